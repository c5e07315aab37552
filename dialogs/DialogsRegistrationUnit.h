#pragma once

namespace km {

// The texts of the settings dialogs' headless side, and those of the libraries below (once).
void RegisterDialogsClasses();

}  // namespace km
