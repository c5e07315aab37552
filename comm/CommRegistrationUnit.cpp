/*
 * Makes the communication library known to the model in a single pass that runs once per process.
 * The model's own registration comes first, then the texts, the device classes, the terminal
 * classes and last the loader callback. The model gets terminals through that callback and the
 * ICommunicationTerminalRef type, so the concrete terminal classes are named here and handed over
 * at run time.
 */
#include "comm/CommRegistrationUnit.h"

#include "comm/CommunicationTerminalKavexPassiveJSONUnit.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalModbusUnit.h"
#include "comm/CommunicationTerminalOPCUnit.h"
#include "comm/CommunicationTerminalUnit.h"
#include "comm/CommunicationTerminalXMVEthernetUnit.h"
#include "comm/CommunicationTerminalXMVInternalUnit.h"
#include "comm/CommunicationTerminalXMVMQTTUnit.h"
#include "comm/DeviceKavexProtocolUnit.h"
#include "comm/DeviceModbusProtocolUnit.h"
#include "comm/DeviceOPCUnit.h"
#include "comm/DeviceXMVRemoteUnit.h"
#include "model/CommunicationTerminalInterfaceUnit.h"
#include "model/ModelRegistrationUnit.h"

#include <mutex>

namespace km {

// Defined by the modules whose English texts they register.
void RegisterCommunicationTerminalKavexTexts();
// These are declared by hand, so a name that matches no definition is noticed only by the linker,
// once it is called below.
void RegisterCommunicationTerminalModbusTexts();
void RegisterCommunicationTerminalTexts();
void RegisterCommunicationTerminalXMVInternalTexts();
void RegisterDeviceKavexProtocolTexts();
void RegisterExchangeUtilityTexts();
void RegisterMQTTClientTexts();
void RegisterDeviceModbusProtocolTexts();
void RegisterCommunicationTerminalOPCTexts();
void RegisterDeviceOPCTexts();
void RegisterCommunicationTerminalXMVEthernetTexts();
void RegisterCommunicationTerminalXMVMQTTTexts();
void RegisterDeviceXMVRemoteTexts();

void RegisterCommClasses() {
  // Threads that arrive during the first call wait until it has finished, so each returns with the
  // registration complete. If a step throws, the flag stays unset and the next call starts again
  // from the first step. Nothing called inside may call RegisterCommClasses itself, as it would
  // wait on its own flag.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterModelClasses();

    // A module with texts needs both its declaration above and its call here; leaving out the call
    // still compiles and links, and its texts are just not registered.
    RegisterCommunicationTerminalKavexTexts();
    RegisterCommunicationTerminalTexts();
    RegisterCommunicationTerminalXMVInternalTexts();
    RegisterDeviceKavexProtocolTexts();
    RegisterExchangeUtilityTexts();
    RegisterMQTTClientTexts();
    RegisterCommunicationTerminalModbusTexts();
    RegisterDeviceModbusProtocolTexts();
    RegisterCommunicationTerminalOPCTexts();
    RegisterDeviceOPCTexts();
    RegisterCommunicationTerminalXMVEthernetTexts();
    RegisterCommunicationTerminalXMVMQTTTexts();
    RegisterDeviceXMVRemoteTexts();

    // The name is a string separate from the template argument, so renaming a class in the code
    // does not change the name it is registered under.
    RegisterDeviceClass<TDeviceKavexProtocol>("TDeviceKavexProtocol");
    RegisterDeviceClass<TDeviceModbusProtocol>("TDeviceModbusProtocol");
    RegisterDeviceClass<TDeviceOPC>("TDeviceOPC");
    RegisterDeviceClass<TDeviceXMVRemote>("TDeviceXMVRemote");

    // In the order dialogs offer them.
    RegisterCommunicationTerminalClass(TCommunicationTerminalKavexCOM::StaticClass());
    // A new terminal class goes in at the place where it should be offered, not simply at the end.
    RegisterCommunicationTerminalClass(TCommunicationTerminalKavexUSB::StaticClass());
    RegisterCommunicationTerminalClass(TCommunicationTerminalKavexUDP::StaticClass());
    RegisterCommunicationTerminalClass(TCommunicationTerminalKavexWiFi::StaticClass());
    RegisterCommunicationTerminalClass(TCommunicationTerminalKavexBLE::StaticClass());
    RegisterCommunicationTerminalClass(TCommunicationTerminalModbusRTU::StaticClass());
    RegisterCommunicationTerminalClass(TCommunicationTerminalModbusASCII::StaticClass());
    RegisterCommunicationTerminalClass(TCommunicationTerminalModbusTCP::StaticClass());
    RegisterCommunicationTerminalClass(TCommunicationTerminalKavexPassiveJSONWiFi::StaticClass());
    RegisterCommunicationTerminalClass(TCommunicationTerminalOPC::StaticClass());
    RegisterCommunicationTerminalClass(TCommunicationTerminalXMVInternal::StaticClass());
    RegisterCommunicationTerminalClass(TCommunicationTerminalXMVEthernet::StaticClass());
    RegisterCommunicationTerminalClass(TCommunicationTerminalXMVMQTT::StaticClass());

    // The model's device loader reaches the terminal registry through this.
    SetCommunicationTerminalLoader([](const TMemIniFile& aIniFile, const std::string& aSection) {
      // The lambda captures nothing, so it stays valid after this function returns.
      return ICommunicationTerminalRef(TCommunicationTerminal::LoadCommunicationTerminal(aIniFile, aSection));
    });
  });
}

}  // namespace km
