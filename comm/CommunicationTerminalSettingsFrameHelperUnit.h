#pragma once
// The addresses, tech numbers and endpoints other devices already use, which the terminal
// settings frames warn about or refuse. Gathered over every device of the global list, whichever
// window shows it, the device being edited included (the frame decides about its own value).
#include "base/GUID.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace km {

// A key (port, "host:port", data source) with the values found under it, in device-list order.
template <class TKey, class TValue>
using TRestrictedGroups = std::vector<std::pair<TKey, std::vector<TValue>>>;

class ICommunicationTerminalSettingsFrameHelper {
 public:
  virtual ~ICommunicationTerminalSettingsFrameHelper() = default;
  // Address of each maker's serial terminal, grouped under its port.
  virtual TRestrictedGroups<std::string, int32_t> TCommunicationTerminalKavexCOM_RestrictedAddresses() const = 0;
  // Tech number of each maker's USB terminal.
  virtual std::vector<std::string> TCommunicationTerminalKavexUSB_RestrictedTechNumbers() const = 0;
  // "host:port" of each maker's UDP terminal, and of each Wi-Fi terminal.
  virtual std::vector<std::string> TCommunicationTerminalKavexUDP_RestrictedHosts() const = 0;
  virtual std::vector<std::string> TCommunicationTerminalKavexWiFi_RestrictedHosts() const = 0;
  // Always empty: Bluetooth tech numbers are not restricted.
  virtual std::vector<std::string> TCommunicationTerminalKavexBLE_RestrictedTechNumbers() const = 0;
  // Slave id of each Modbus RTU and ASCII terminal, both kinds grouped under their port.
  virtual TRestrictedGroups<std::string, int32_t> TCommunicationTerminalModbusCOM_RestrictedIdentifiers() const = 0;
  // Unit id of each Modbus TCP terminal, grouped under "host:port".
  virtual TRestrictedGroups<std::string, int32_t> TCommunicationTerminalModbusTCP_RestrictedIdentifiers() const = 0;
  // Client address of each radio-modem client terminal, grouped under its data source.
  virtual TRestrictedGroups<TGUID, int32_t> TCommunicationTerminalXMVInternal_RestrictedAddresses() const = 0;
  // Tech numbers of the remote-instance terminals (TCP by "host:port", MQTT by broker) and of
  // the pushed-JSON terminals.
  virtual TRestrictedGroups<std::string, std::string> TCommunicationTerminalXMVEthernet_RestrictedTechNumbers()
      const = 0;
  virtual TRestrictedGroups<std::string, std::string> TCommunicationTerminalXMVMQTT_RestrictedTechNumbers() const = 0;
  virtual std::vector<std::string> TCommunicationTerminalKavexPassiveJSONWiFi_RestrictedTechNumbers() const = 0;
};

// The helper over the global device list that every devices-tree window hands to the frames.
class TDevicesTerminalValuesInUse final : public ICommunicationTerminalSettingsFrameHelper {
 public:
  TRestrictedGroups<std::string, int32_t> TCommunicationTerminalKavexCOM_RestrictedAddresses() const override;
  std::vector<std::string> TCommunicationTerminalKavexUSB_RestrictedTechNumbers() const override;
  std::vector<std::string> TCommunicationTerminalKavexUDP_RestrictedHosts() const override;
  std::vector<std::string> TCommunicationTerminalKavexWiFi_RestrictedHosts() const override;
  std::vector<std::string> TCommunicationTerminalKavexBLE_RestrictedTechNumbers() const override;
  TRestrictedGroups<std::string, int32_t> TCommunicationTerminalModbusCOM_RestrictedIdentifiers() const override;
  TRestrictedGroups<std::string, int32_t> TCommunicationTerminalModbusTCP_RestrictedIdentifiers() const override;
  TRestrictedGroups<TGUID, int32_t> TCommunicationTerminalXMVInternal_RestrictedAddresses() const override;
  TRestrictedGroups<std::string, std::string> TCommunicationTerminalXMVEthernet_RestrictedTechNumbers() const override;
  // Keyed "host:port:user name:password".
  TRestrictedGroups<std::string, std::string> TCommunicationTerminalXMVMQTT_RestrictedTechNumbers() const override;
  // The pushed-JSON terminals' tech numbers are not gathered yet: nothing.
  std::vector<std::string> TCommunicationTerminalKavexPassiveJSONWiFi_RestrictedTechNumbers() const override;
};

}  // namespace km
