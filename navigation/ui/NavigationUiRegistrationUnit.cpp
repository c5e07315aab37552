#include "navigation/ui/NavigationUiRegistrationUnit.h"

#include "navigation/NavigationRegistrationUnit.h"
#include "shell/ShellRegistrationUnit.h"

#include <mutex>

namespace km {

void RegisterNavigationUiClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterShellClasses();
    RegisterNavigationClasses();
  });
}

}  // namespace km
