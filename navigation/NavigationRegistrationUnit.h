#pragma once

namespace km {

// The texts of the navigation windows' headless side, and those of the libraries below (once).
void RegisterNavigationClasses();

}  // namespace km
