#pragma once

namespace km {

// The texts of the statistics dialogs, those of the desktop shell and of the headless side (once).
void RegisterStatisticsUiClasses();

}  // namespace km
