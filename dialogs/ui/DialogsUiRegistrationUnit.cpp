#include "dialogs/ui/DialogsUiRegistrationUnit.h"

#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalModbusUnit.h"
#include "dialogs/DialogsRegistrationUnit.h"
#include "dialogs/ui/CommunicationTerminalCOMSettingsFrameUnit.h"
#include "dialogs/ui/CommunicationTerminalKavexBLESettingsFrameUnit.h"
#include "dialogs/ui/CommunicationTerminalKavexIPSettingsFrameUnit.h"
#include "dialogs/ui/CommunicationTerminalKavexUSBSettingsFrameUnit.h"
#include "navigation/ui/NavigationUiRegistrationUnit.h"
#include "shell/ShellRegistrationUnit.h"

#include <mutex>

namespace km {

// Defined by the modules whose English texts they register.
void RegisterAutobackupSettingsFormTexts();
void RegisterScheduleSettingsFormTexts();
void RegisterSchedulesSettingsFormTexts();
void RegisterSchedulesSettingsFrameTexts();
void RegisterCommunicationTerminalSettingsFrameTexts();
void RegisterCommunicationTerminalSettingsFormTexts();
void RegisterCommunicationTerminalCOMSettingsFrameTexts();
void RegisterKavexTechNumberSettingsFrameTexts();
void RegisterCommunicationTerminalKavexBLESettingsFrameTexts();
void RegisterCommunicationTerminalKavexIPSettingsFrameTexts();

namespace {

// The frames the terminal classes name; the serial frame edits the Modbus serial terminals
// through their common base.
void RegisterCommunicationTerminalSettingsFrames() {
  using TFrame = std::unique_ptr<ICommunicationTerminalSettingsFrame>;
  RegisterCommunicationTerminalSettingsFrame("TCommunicationTerminalKavexCOM", [](const TCommunicationTerminalClass&) {
    return TFrame(new TCommunicationTerminalCOMSettingsFrame(TCommunicationTerminalKavexCOM::StaticClass()));
  });
  for (const char* modbus : {"TCommunicationTerminalModbusRTU", "TCommunicationTerminalModbusASCII"})
    RegisterCommunicationTerminalSettingsFrame(modbus, [](const TCommunicationTerminalClass&) {
      return TFrame(new TCommunicationTerminalCOMSettingsFrame(TCommunicationTerminalModbusCOM::StaticClass()));
    });
  RegisterCommunicationTerminalSettingsFrame("TCommunicationTerminalKavexUSB", [](const TCommunicationTerminalClass&) {
    return TFrame(new TCommunicationTerminalKavexUSBSettingsFrame);
  });
  for (const char* ip : {"TCommunicationTerminalKavexUDP", "TCommunicationTerminalKavexWiFi"})
    RegisterCommunicationTerminalSettingsFrame(ip, [](const TCommunicationTerminalClass& aClass) {
      return TFrame(new TCommunicationTerminalKavexIPSettingsFrame(aClass));
    });
  RegisterCommunicationTerminalSettingsFrame("TCommunicationTerminalKavexBLE", [](const TCommunicationTerminalClass&) {
    return TFrame(new TCommunicationTerminalKavexBLESettingsFrame);
  });
}

}  // namespace
void RegisterRecipientsNotificationSettingsFrames();
void RegisterCommandLineNotificationSettingsFrame();
void RegisterNotificationSettingsFormTexts();
void RegisterNotificationsFormTexts();
void RegisterRecipientsFormTexts();
void RegisterClientSettingsFormTexts();
void RegisterSMTPSettingsFormTexts();
void RegisterGSMSettingsFormTexts();
void RegisterMessengerSettingsFormTexts();
void RegisterParameterCommonSettingsFrameTexts();
void RegisterParameterReadSettingsFrameTexts();
void RegisterKavexParameterSettingsFrameTexts();
void RegisterModbusParameterSettingsFrameTexts();
void RegisterPolynomialCoefficientsFormTexts();
void RegisterCalculationSettingsFrameTexts();
void RegisterTreeViewSelectionFormTexts();
void RegisterOPCParameterSettingsFrameTexts();

void RegisterDialogsUiClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterShellClasses();
    RegisterDialogsClasses();
    RegisterAutobackupSettingsFormTexts();
    RegisterScheduleSettingsFormTexts();
    RegisterSchedulesSettingsFormTexts();
    RegisterSchedulesSettingsFrameTexts();
    RegisterCommunicationTerminalSettingsFrameTexts();
    RegisterCommunicationTerminalSettingsFormTexts();
    RegisterCommunicationTerminalCOMSettingsFrameTexts();
    RegisterKavexTechNumberSettingsFrameTexts();
    RegisterCommunicationTerminalKavexBLESettingsFrameTexts();
    RegisterCommunicationTerminalKavexIPSettingsFrameTexts();
    RegisterCommunicationTerminalSettingsFrames();
    RegisterRecipientsNotificationSettingsFrames();
    RegisterCommandLineNotificationSettingsFrame();
    RegisterNotificationSettingsFormTexts();
    RegisterNotificationsFormTexts();
    RegisterRecipientsFormTexts();
    RegisterClientSettingsFormTexts();
    RegisterSMTPSettingsFormTexts();
    RegisterGSMSettingsFormTexts();
    RegisterMessengerSettingsFormTexts();
    // The calculation frame's variables are picked in the devices tree.
    RegisterNavigationUiClasses();
    RegisterParameterCommonSettingsFrameTexts();
    RegisterParameterReadSettingsFrameTexts();
    RegisterKavexParameterSettingsFrameTexts();
    RegisterModbusParameterSettingsFrameTexts();
    RegisterPolynomialCoefficientsFormTexts();
    RegisterCalculationSettingsFrameTexts();
    RegisterTreeViewSelectionFormTexts();
    RegisterOPCParameterSettingsFrameTexts();
  });
}

}  // namespace km
