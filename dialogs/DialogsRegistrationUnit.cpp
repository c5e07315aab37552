#include "dialogs/DialogsRegistrationUnit.h"

#include "model/ModelRegistrationUnit.h"

#include <mutex>

namespace km {

// Defined by the modules whose English texts they register.
void RegisterSchedulesSettingsModelTexts();

void RegisterDialogsClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterModelClasses();
    RegisterSchedulesSettingsModelTexts();
  });
}

}  // namespace km
