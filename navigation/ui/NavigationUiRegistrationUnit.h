#pragma once

namespace km {

// The texts and window kinds of the navigation views, those of the desktop shell and of the
// headless side (once).
void RegisterNavigationUiClasses();

}  // namespace km
