#include "dialogs/DialogsRegistrationUnit.h"

#include "comm/CommRegistrationUnit.h"
#include "instruments/InstrumentsRegistrationUnit.h"
#include "model/ModelRegistrationUnit.h"

#include <mutex>

namespace km {

// Defined by the modules whose English texts they register.
void RegisterSchedulesSettingsModelTexts();
void RegisterCommunicationTerminalCOMSettingsModelTexts();
void RegisterCommunicationTerminalKavexSettingsModelTexts();

void RegisterDialogsClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterModelClasses();
    RegisterSchedulesSettingsModelTexts();
    RegisterCommClasses();
    RegisterInstrumentsClasses();
    RegisterCommunicationTerminalCOMSettingsModelTexts();
    RegisterCommunicationTerminalKavexSettingsModelTexts();
  });
}

}  // namespace km
