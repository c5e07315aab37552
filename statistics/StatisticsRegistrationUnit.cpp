#include "statistics/StatisticsRegistrationUnit.h"

#include "model/ModelRegistrationUnit.h"

#include <mutex>

namespace km {

// Defined by the modules whose English texts they register.
void RegisterInputDialogRulesTexts();

void RegisterStatisticsClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterModelClasses();
    RegisterInputDialogRulesTexts();
  });
}

}  // namespace km
