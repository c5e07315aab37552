/*
 * Connects the dialogs to the rest of the program. RegisterDialogsUiClasses does its work once per
 * process: it registers the shell, dialogs and navigation classes first, then the dialogs' texts,
 * the factories that build a settings frame for a terminal class name, and the callbacks through
 * which other modules open dialogs. Most callbacks are slots of the object DevicesTreeWizards
 * returns, so the devices tree calls a slot and the lambda or function stored there runs the
 * dialog and hands its result back.
 */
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
#include "navigation/ui/NavigationUiRegistrationUnit.h"
#include "dialogs/ui/CommunicationTerminalKavexPassiveJSONEthernetSettingsFrameUnit.h"
#include "dialogs/ui/CommunicationTerminalModbusTCPSettingsFrameUnit.h"
#include "dialogs/ui/CommunicationTerminalOPCSettingsFrameUnit.h"
#include "dialogs/ui/CommunicationTerminalXMVEthernetSettingsFrameUnit.h"
#include "dialogs/ui/CommunicationTerminalXMVInternalSettingsFrameUnit.h"
#include "dialogs/ui/CommunicationTerminalXMVMQTTSettingsFrameUnit.h"
#include "dialogs/ui/KavexPassiveJSONWiFiConfigurationFormUnit.h"
#include "comm/CommunicationTerminalSettingsFrameHelperUnit.h"
#include "dialogs/ui/AddDeviceFormUnit.h"
#include "dialogs/ui/AddXMVDeviceFormUnit.h"
#include "dialogs/ui/DataSourceClientsFormUnit.h"
#include "dialogs/ui/ServerSettingsCommandsUnit.h"
#include "dialogs/ui/CommunicationTerminalSettingsFormUnit.h"
#include "navigation/ui/DevicesTreeFrameViewUnit.h"
#include "dialogs/ui/AddParameterFormUnit.h"
#include "dialogs/ui/DeviceCommonSettingsFormUnit.h"
#include "dialogs/ui/DeviceDataExportSettingsFormUnit.h"
#include "dialogs/ui/NotificationsFormUnit.h"
#include "dialogs/ui/ParameterSettingsFormUnit.h"
#include "dialogs/ui/SharedDialogTextsUnit.h"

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
void RegisterCommunicationTerminalModbusTCPSettingsFrameTexts();
void RegisterCommunicationTerminalOPCSettingsFrameTexts();
void RegisterCommunicationTerminalXMVInternalSettingsFrameTexts();
void RegisterCommunicationTerminalKavexPassiveJSONEthernetSettingsFrameTexts();
void RegisterMQTTBrokerSettingsFrameTexts();
void RegisterCommunicationTerminalXMVMQTTSettingsFrameTexts();
void RegisterCommunicationTerminalXMVEthernetSettingsFrameTexts();
void RegisterSelectRemoteDeviceFormTexts();
void RegisterKavexPassiveJSONWiFiConfigurationFormTexts();

namespace {

// The frames the terminal classes name; the serial frame edits the Modbus serial terminals
// through their common base.
void RegisterCommunicationTerminalSettingsFrames() {
  using TFrame = std::unique_ptr<ICommunicationTerminalSettingsFrame>;
  // The key is the terminal class's name as a string, so it has to match the name the frame is
  // looked up by; the compiler cannot check this. The factory returns a unique_ptr, which makes
  // the caller the owner of the new frame.
  RegisterCommunicationTerminalSettingsFrame("TCommunicationTerminalKavexCOM", [](const TCommunicationTerminalClass&) {
    return TFrame(new TCommunicationTerminalCOMSettingsFrame(TCommunicationTerminalKavexCOM::StaticClass()));
  });
  // The loop variable is used just as the key and is not captured, so both names get the same
  // factory. An RTU and an ASCII terminal therefore open identical frames, built for
  // TCommunicationTerminalModbusCOM and not for the class passed in.
  for (const char* modbus : {"TCommunicationTerminalModbusRTU", "TCommunicationTerminalModbusASCII"})
    RegisterCommunicationTerminalSettingsFrame(modbus, [](const TCommunicationTerminalClass&) {
      return TFrame(new TCommunicationTerminalCOMSettingsFrame(TCommunicationTerminalModbusCOM::StaticClass()));
    });
  RegisterCommunicationTerminalSettingsFrame("TCommunicationTerminalKavexUSB", [](const TCommunicationTerminalClass&) {
    return TFrame(new TCommunicationTerminalKavexUSBSettingsFrame);
  });
  // Unlike the serial factories above, this one passes the requested class on to the frame, so one
  // frame type can serve both names and still know which class it was created for.
  for (const char* ip : {"TCommunicationTerminalKavexUDP", "TCommunicationTerminalKavexWiFi"})
    RegisterCommunicationTerminalSettingsFrame(ip, [](const TCommunicationTerminalClass& aClass) {
      return TFrame(new TCommunicationTerminalKavexIPSettingsFrame(aClass));
    });
  RegisterCommunicationTerminalSettingsFrame("TCommunicationTerminalKavexBLE", [](const TCommunicationTerminalClass&) {
    return TFrame(new TCommunicationTerminalKavexBLESettingsFrame);
  });
  RegisterCommunicationTerminalSettingsFrame("TCommunicationTerminalModbusTCP", [](const TCommunicationTerminalClass&) {
    return TFrame(new TCommunicationTerminalModbusTCPSettingsFrame);
  });
  RegisterCommunicationTerminalSettingsFrame("TCommunicationTerminalOPC", [](const TCommunicationTerminalClass&) {
    return TFrame(new TCommunicationTerminalOPCSettingsFrame);
  });
  RegisterCommunicationTerminalSettingsFrame(
      "TCommunicationTerminalXMVInternal",
      [](const TCommunicationTerminalClass&) { return TFrame(new TCommunicationTerminalXMVInternalSettingsFrame); });
  // The frame's constructor takes the terminal class here too, so the factory forwards its
  // argument instead of ignoring it.
  RegisterCommunicationTerminalSettingsFrame(
      "TCommunicationTerminalKavexPassiveJSON", [](const TCommunicationTerminalClass& aClass) {
        return TFrame(new TCommunicationTerminalKavexPassiveJSONEthernetSettingsFrame(aClass));
      });
  RegisterCommunicationTerminalSettingsFrame("TCommunicationTerminalXMVMQTT", [](const TCommunicationTerminalClass&) {
    return TFrame(new TCommunicationTerminalXMVMQTTSettingsFrame);
  });
  RegisterCommunicationTerminalSettingsFrame(
      "TCommunicationTerminalXMVEthernet",
      [](const TCommunicationTerminalClass&) { return TFrame(new TCommunicationTerminalXMVEthernetSettingsFrame); });
}

}  // namespace
// These declarations stand after the unnamed namespace is closed. Inside it they would declare
// separate functions with internal linkage, and the calls below would not reach the definitions in
// the other modules. The compiler does not compare them with those definitions, so a renamed
// function shows up as a link error.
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
void RegisterThresholdSettingsFormTexts();
void RegisterThresholdsSettingsFrameTexts();
void RegisterAddParameterFormTexts();
void RegisterDeviceCommonSettingsFrameTexts();
void RegisterDeviceCommonSettingsFormTexts();
void RegisterAddDeviceFormTexts();
void RegisterDeviceDataExportSettingsFormTexts();
void RegisterAddXMVDeviceFormTexts();
void RegisterDataSourceClientsFormTexts();
void RegisterWebServerSettingsFormTexts();
void RegisterTCPServerSettingsFormTexts();
void RegisterMQTTExporterSettingsFormTexts();
void RegisterOPCServerSettingsFormTexts();

// May be called repeatedly and from several threads: the first call does the work, and a
// concurrent caller waits until it is finished. If a registration throws, call_once leaves the
// flag unset, so the next call starts again from the first step.
void RegisterDialogsUiClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The modules this one builds on are registered here as well, so a caller needs just this one
    // function to have the dialogs and what they use ready.
    RegisterShellClasses();
    RegisterDialogsClasses();
    // The calculation frame's variables and the internal terminal's data source are picked in
    // the devices tree.
    RegisterNavigationUiClasses();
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
    // Registers frame factories and not texts. No frame is created at this point; each factory
    // runs when a frame for its class name is requested.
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
    RegisterParameterCommonSettingsFrameTexts();
    RegisterParameterReadSettingsFrameTexts();
    RegisterKavexParameterSettingsFrameTexts();
    RegisterModbusParameterSettingsFrameTexts();
    RegisterPolynomialCoefficientsFormTexts();
    RegisterCalculationSettingsFrameTexts();
    RegisterTreeViewSelectionFormTexts();
    RegisterOPCParameterSettingsFrameTexts();
    RegisterCommunicationTerminalModbusTCPSettingsFrameTexts();
    RegisterCommunicationTerminalOPCSettingsFrameTexts();
    RegisterCommunicationTerminalXMVInternalSettingsFrameTexts();
    RegisterCommunicationTerminalKavexPassiveJSONEthernetSettingsFrameTexts();
    RegisterMQTTBrokerSettingsFrameTexts();
    RegisterCommunicationTerminalXMVMQTTSettingsFrameTexts();
    RegisterCommunicationTerminalXMVEthernetSettingsFrameTexts();
    RegisterSelectRemoteDeviceFormTexts();
    RegisterKavexPassiveJSONWiFiConfigurationFormTexts();
    RegisterThresholdSettingsFormTexts();
    RegisterThresholdsSettingsFrameTexts();
    RegisterSharedDialogTexts();
    RegisterAddParameterFormTexts();
    // Supplies the dialog as a callback, so the code that asks for a WiFi configuration does not
    // call the form directly. The configuration goes by reference, which lets the form fill the
    // caller's object, and the form's result is returned unchanged.
    SetPassiveJSONWiFiConfigurationForm([](TKavexPassiveJSONWiFiConfiguration& aConfiguration) {
      return ExecutePassiveJSONWiFiConfigurationForm(aConfiguration);
    });
    RegisterDeviceCommonSettingsFrameTexts();
    RegisterDeviceCommonSettingsFormTexts();
    RegisterAddDeviceFormTexts();
    RegisterDeviceDataExportSettingsFormTexts();
    RegisterAddXMVDeviceFormTexts();
    // This slot passes the tree frame on to the wizard, while the add-device slot below ignores
    // it.
    DevicesTreeWizards().AddXMVDeviceWizard = [](TDevicesTreeFrame& aFrame) { AddXMVDeviceWizard(aFrame); };
    // The devices tree's add command runs the wizard with the terminal values the system uses.
    DevicesTreeWizards().AddDeviceWizard = [](TDevicesTreeFrame&) {
      // The wizard receives a pointer to this object. Being static, it is created on the first
      // call and lives until the program ends, so the pointer stays valid even if it is kept
      // beyond the call.
      static const TDevicesTerminalValuesInUse valuesInUse;
      return AddDeviceWizard(&valuesInUse);
    };
    RegisterDataSourceClientsFormTexts();
    // The radio modem's command asks the operator's dialogs for it.
    SetDataSourceClientsDialog([](TDevice& aDataSource) { ShowDataSourceClients(aDataSource); });
    RegisterWebServerSettingsFormTexts();
    RegisterTCPServerSettingsFormTexts();
    RegisterMQTTExporterSettingsFormTexts();
    RegisterOPCServerSettingsFormTexts();
    RegisterServerSettingsCommands();
    // The terminal reference is forwarded as a non-const reference, so the form works on the
    // caller's own variable and not on a copy. The list of classes is passed through as the tree
    // supplies it.
    DevicesTreeWizards().CommunicationTerminalSettingsForm =
        [](ICommunicationTerminalRef& aTerminal, const std::vector<const TCommunicationTerminalClass*>& aClasses) {
          // Each lambda has its own static object, separate from the one in the add-device slot
          // although the type and name are the same.
          static const TDevicesTerminalValuesInUse valuesInUse;
          return ExecuteCommunicationTerminalSettingsForm(aTerminal, aClasses, &valuesInUse, false);
        };
    // The devices tree's paste and group settings.
    TDevicesTreeWizards& wizards = DevicesTreeWizards();
    // wizards is bound by reference, so these assignments fill the same object the accessor
    // returns. With a copy they would be lost when this function ends. The source device is const:
    // the wizard reads it as a template and cannot change it through this parameter.
    wizards.CopyDeviceWizard = [](const TDevice& aSource, TDevicesTreeFrame&) {
      static const TDevicesTerminalValuesInUse valuesInUse;
      return CopyDeviceWizard(aSource, &valuesInUse);
    };
    // Functions whose parameters already suit the slot are stored directly; a lambda is used where
    // arguments have to be added, dropped or converted. A change to the signature of such a
    // function has to keep it callable with the slot's arguments.
    wizards.CopyCalculatedParameterWizard = CopyCalculatedParameterWizard;
    wizards.CopyKavexParameterWizard = CopyKavexParameterWizard;
    wizards.CopyModbusParameterWizard = CopyModbusParameterWizard;
    wizards.CopyOPCParameterWizard = CopyOPCParameterWizard;
    wizards.DevicesCommonSettingsForm = ShowDevicesCommonSettingsForm;
    // The notifications form takes plain device pointers, so the group is converted first, in the
    // same order. The pointers are borrowed from aDevices, which the caller holds during the call,
    // and the temporary list is gone on return, so the form must not keep either. An empty group
    // yields an empty list.
    wizards.DevicesNotificationsForm = [](const std::vector<TDeviceRef>& aDevices) {
      std::vector<TDevice*> devices;
      for (const TDeviceRef& device : aDevices) devices.push_back(device.get());
      return ShowDevicesNotificationsForm(devices);
    };
    // The result tells the tree whether the operator confirmed: true after OK, when the devices'
    // fields have been written but not yet saved, and false when nothing was changed.
    wizards.DevicesDataExportSettingsForm = ShowDevicesDataExportSettingsForm;
    wizards.ParametersCommonSettingsForm = ShowParametersCommonSettingsForm;
    wizards.ParametersThresholdsSettingsForm = ShowParametersThresholdsSettingsForm;
    wizards.ParametersCalculationSettingsForm = ShowParametersCalculationSettingsForm;
    // The node menus of the devices trees open these dialogs and wizards.
    TDevicesTreeWizards& nodes = DevicesTreeWizards();
    // nodes refers to the same object as wizards above. These slots work on a single object where
    // the previous ones take a group. The exemption flag is decided by the calling menu and just
    // passed through.
    nodes.ShowDeviceCommonSettingsForm = [](TDevice& aDevice, bool aOwnNumberExempt) {
      return ShowDeviceCommonSettingsForm(aDevice, aOwnNumberExempt);
    };
    nodes.ShowNotificationsForm = [](TDevice& aDevice) { return ShowNotificationsForm(aDevice); };
    nodes.ShowDeviceDataExportSettingsForm = [](TDevice& aDevice) { return ShowDeviceDataExportSettingsForm(aDevice); };
    nodes.ShowParameterCommonSettingsForm = [](TParameter& aParameter) {
      return ShowParameterCommonSettingsForm(aParameter);
    };
    nodes.ShowParameterThresholdsSettingsForm = [](TParameter& aParameter) {
      return ShowParameterThresholdsSettingsForm(aParameter);
    };
    // This slot takes a TCalculatedParameter and not a plain TParameter, so the caller has to
    // establish the parameter's type before it opens the dialog.
    nodes.ShowParameterCalculationSettingsForm = [](TCalculatedParameter& aParameter) {
      return ShowParameterCalculationSettingsForm(aParameter);
    };
    nodes.ShowParameterReadSettingsForm = [](TParameter& aParameter) {
      return ShowParameterReadSettingsForm(aParameter);
    };
    nodes.ShowParameterOPCSettingsForm = [](TParameter& aParameter) {
      return ShowParameterOPCSettingsForm(aParameter);
    };
    // The add wizards receive the channel by non-const reference, unlike the copy wizards' device
    // source above, because they work on the channel itself. There is one slot per kind of
    // parameter, and the caller picks the slot.
    nodes.AddCalculatedParameterWizard = [](TChannel& aChannel) { return AddCalculatedParameterWizard(aChannel); };
    nodes.AddKavexParameterWizard = [](TChannel& aChannel) { return AddKavexParameterWizard(aChannel); };
    nodes.AddModbusParameterWizard = [](TChannel& aChannel) { return AddModbusParameterWizard(aChannel); };
    nodes.AddOPCParameterWizard = [](TChannel& aChannel) { return AddOPCParameterWizard(aChannel); };
  });
}

}  // namespace km
