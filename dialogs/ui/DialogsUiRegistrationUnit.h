#pragma once

namespace km {

// The texts of the settings dialogs, those of the desktop shell and of the headless side (once).
void RegisterDialogsUiClasses();

}  // namespace km
