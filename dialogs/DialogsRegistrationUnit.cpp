/*
 * Gathers the registration calls of the dialog models and of the model, comm, instruments and
 * notify libraries behind one entry point. The sequence runs under std::call_once, so repeated or
 * simultaneous calls perform it one time, and a caller that arrives meanwhile waits until it has
 * completed.
 */
#include "dialogs/DialogsRegistrationUnit.h"

#include "dialogs/AutobackupSettingsModelUnit.h"
#include "dialogs/ParameterReadSettingsModelUnit.h"
#include "dialogs/ParameterSettingsFrameInterfaceUnit.h"

#include "comm/CommRegistrationUnit.h"
#include "instruments/InstrumentsRegistrationUnit.h"
#include "model/ModelRegistrationUnit.h"
#include "notify/NotifyRegistrationUnit.h"

#include <mutex>

namespace km {

// Defined by the modules whose English texts they register.
void RegisterSchedulesSettingsModelTexts();
// These declarations must agree in name and namespace with the definitions in the modules; a
// mismatch shows up only when the program is linked.
void RegisterCommunicationTerminalCOMSettingsModelTexts();
void RegisterCommunicationTerminalKavexSettingsModelTexts();
void RegisterNotificationSettingsModelTexts();
void RegisterNotificationsListModelTexts();
void RegisterRecipientsModelTexts();
void RegisterClientSettingsModelTexts();
void RegisterCalculationSettingsModelTexts();
void RegisterOPCParameterSettingsModelTexts();
void RegisterCommunicationTerminalRemoteSettingsModelTexts();
void RegisterKavexPassiveJSONWiFiConfigurationModelTexts();
void RegisterThresholdsSettingsModelTexts();
void RegisterParameterWizardModelTexts();
void RegisterDeviceCommonSettingsModelTexts();
void RegisterAddDeviceWizardModelTexts();
void RegisterDeviceDataExportSettingsModelTexts();
void RegisterAddXMVDeviceModelTexts();
void RegisterDataSourceClientsModelTexts();
void RegisterServerSettingsModelTexts();
void RegisterOPCServerSettingsModelTexts();

void RegisterDialogsClasses() {
  // The flag is static to the function, so callers from different places share it.
  static std::once_flag once;
  // If a registration throws, call_once passes the exception on and leaves the flag unset; the
  // next call then starts again from the first registration.
  std::call_once(once, [] {
    // A new model needs both a declaration above and a call in this list: with the declaration
    // alone the program still builds, but the English texts are not added.
    RegisterModelClasses();
    RegisterSchedulesSettingsModelTexts();
    RegisterCommClasses();
    RegisterInstrumentsClasses();
    RegisterParameterSettingsFrameInterfaceTexts();
    RegisterParameterReadSettingsModelTexts();
    RegisterAutobackupSettingsModelTexts();
    RegisterCommunicationTerminalCOMSettingsModelTexts();
    RegisterCommunicationTerminalKavexSettingsModelTexts();
    RegisterNotifyClasses();
    RegisterNotificationSettingsModelTexts();
    RegisterNotificationsListModelTexts();
    RegisterRecipientsModelTexts();
    RegisterClientSettingsModelTexts();
    RegisterCalculationSettingsModelTexts();
    RegisterOPCParameterSettingsModelTexts();
    RegisterCommunicationTerminalRemoteSettingsModelTexts();
    RegisterKavexPassiveJSONWiFiConfigurationModelTexts();
    RegisterThresholdsSettingsModelTexts();
    RegisterParameterWizardModelTexts();
    RegisterDeviceCommonSettingsModelTexts();
    RegisterAddDeviceWizardModelTexts();
    RegisterDeviceDataExportSettingsModelTexts();
    RegisterAddXMVDeviceModelTexts();
    RegisterDataSourceClientsModelTexts();
    RegisterServerSettingsModelTexts();
    RegisterOPCServerSettingsModelTexts();
  });
}

}  // namespace km
