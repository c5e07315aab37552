#include "statistics/ui/StatisticsUiRegistrationUnit.h"

#include "shell/ShellRegistrationUnit.h"
#include "statistics/StatisticsRegistrationUnit.h"

#include <mutex>

namespace km {

// Defined by the modules whose English texts they register.
void RegisterInputDialogsTexts();

void RegisterStatisticsUiClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterShellClasses();
    RegisterStatisticsClasses();
    RegisterInputDialogsTexts();
  });
}

}  // namespace km
