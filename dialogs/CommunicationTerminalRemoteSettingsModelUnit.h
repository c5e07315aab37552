#pragma once
// The frames of the network and remote-source terminals without their widgets: Modbus TCP, OPC,
// the radio-modem clients, the pushed-JSON receiver, the MQTT broker and the TCP JSON client.
// What each frame marks as taken, the rows its pickers offer, and the checks on what another
// instance or a broker sends before it fills a frame.
#include "base/GUID.h"
#include "comm/CommunicationTerminalSettingsFrameHelperUnit.h"
#include "comm/KavexPassiveJSONUDPServerUnit.h"
#include "comm/OPCInterfacesUnit.h"
#include "dialogs/CommunicationTerminalKavexSettingsModelUnit.h"
#include "model/ClientDataUnit.h"
#include "platform/ResourceString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace km {

class TDevice;
class TDeviceSearchRun;
class TMQTTClient;
struct TMQTTCredentials;

// Values other devices use, grouped under a key (a "host:port", a broker, a data source).
template <class TKey, class TValue>
class TRestrictedValues {
 public:
  // Replaces everything; groups of an equal key are merged.
  void Assign(const TRestrictedGroups<TKey, TValue>& aGroups) {
    FGroups.clear();
    for (const auto& [key, values] : aGroups) {
      auto& list = Find(key);
      list.insert(list.end(), values.begin(), values.end());
    }
  }
  void Clear() { FGroups.clear(); }
  // One occurrence only: two other devices with the value keep it taken.
  void RemoveOne(const TKey& aKey, const TValue& aValue) {
    auto& list = Find(aKey);
    for (auto it = list.begin(); it != list.end(); ++it)
      if (*it == aValue) {
        list.erase(it);
        return;
      }
  }
  bool Contains(const TKey& aKey, const TValue& aValue) const {
    for (const auto& [key, values] : FGroups)
      if (key == aKey)
        for (const TValue& value : values)
          if (value == aValue) return true;
    return false;
  }

 private:
  std::vector<TValue>& Find(const TKey& aKey) {
    for (auto& [key, values] : FGroups)
      if (key == aKey) return values;
    return FGroups.emplace_back(aKey, std::vector<TValue>{}).second;
  }
  TRestrictedGroups<TKey, TValue> FGroups;
};

// Dark goldenrod with the hint when taken, black otherwise.
TValueMark TakenMark(bool aTaken);
// Red while not eight characters, black at eight, dark goldenrod with the hint when taken.
TValueMark TechNumberMark(const std::string& aTechNumber, bool aTaken);

// ---- Modbus TCP ----

inline constexpr uint16_t ModbusTCPDefaultPort = 502;
// "host:port" with the port box's text.
std::string HostPortKey(const std::string& aHost, const std::string& aPortText);
// The unit ids of the other Modbus TCP devices per "host:port"; the edited terminal's own id
// removed once.
TRestrictedValues<std::string, int32_t> ModbusTCPRestrictions(const ICommunicationTerminalSettingsFrameHelper* aHelper,
                                                              const TCommunicationTerminal* aTerminal = nullptr);
// Taken when the identifier text is a whole number listed under the host and port.
bool ModbusTCPIdentifierTaken(const TRestrictedValues<std::string, int32_t>& aRestricted, const std::string& aHost,
                              const std::string& aPortText, const std::string& aIdentifierText);

// ---- OPC ----

// Whether a host names this computer: empty or its own name.
bool IsLocalOPCHost(const std::string& aHost);
// The server classes registered on this computer: name, ProgID, CLSID. Raises for another host:
// remote servers are out of reach without DCOM.
std::vector<std::vector<std::string>> OPCServerRows(const std::string& aHost);
std::vector<std::string> OPCServerHeaders();
// The status window's lines, each only when it applies.
std::vector<std::string> OPCServerStatusLines(const TOPCServerStatus& aStatus);
// Connects a terminal of its own with those settings, asks the status and lets it go. Raises for
// another host, a class id that is no GUID, an unknown class, a refused logon or a failing call.
TOPCServerStatus ReadOPCServerStatus(const std::string& aHost, const std::string& aClassIDText,
                                     bool aUsePrivateSecurity, const std::string& aUsername,
                                     const std::string& aPassword);

// ---- radio-modem clients ----

// "name {tech number}" of the data-source device, empty for none.
std::string DataSourceCaption(const TDevice* aDevice);
bool IsDataSourceDevice(const TDevice* aDevice);
// The clients the source hears now, oldest first. Raises when the device is no data source or
// the source cannot read them.
std::vector<TClientDataRef> ReadDevicesOnAir(TDevice* aDevice);
std::vector<std::string> DevicesOnAirHeaders();
std::vector<std::vector<std::string>> DevicesOnAirRows(const std::vector<TClientDataRef>& aClients);
// The addresses other clients use per data source; the edited terminal's own removed once.
TRestrictedValues<TGUID, int32_t> XMVInternalRestrictions(const ICommunicationTerminalSettingsFrameHelper* aHelper,
                                                          const TCommunicationTerminal* aTerminal = nullptr);

// ---- pushed JSON ----

// The numbers other pushed-JSON devices use; the edited terminal's own removed once.
std::vector<std::string> PassiveJSONRestrictedTechNumbers(const ICommunicationTerminalSettingsFrameHelper* aHelper,
                                                          const TCommunicationTerminal* aTerminal = nullptr);
std::vector<std::string> PassiveJSONDeviceHeaders();
// Name, number, local receive time, address; one row per number of the snapshot.
std::vector<std::vector<std::string>> PassiveJSONDeviceRows(
    const std::vector<std::pair<std::string, TKavexPassiveJSONDeviceData>>& aSnapshot);
std::string PassiveJSONSearchLabel(size_t aFound);
// Main thread. With the receiver open (or none made: tools), the picker over what the store holds
// at once; otherwise the receiver is opened in a thread behind a cancellable window counting the
// numbers as datagrams arrive, let go at the Cancel, and the picker follows. A pick gets the
// sender's address and number.
void FindPassiveJSONDevices(TDeviceSearchRun& aRun, TKavexPassiveJSONUDPServer* aServer,
                            std::function<void(const std::string& aIP, const std::string& aTechNumber)> aPicked);

// ---- texts that other instances send ----

inline constexpr size_t MaxRemoteNameLength = 256;
// A name shown from another instance's answer: not empty, at most MaxRemoteNameLength bytes, no
// control characters.
bool IsAcceptableRemoteName(const std::string& aName);
// Exactly eight digits.
bool IsTechNumber(const std::string& aText);

// ---- MQTT ----

// "host:port:user name:password", as the values in use are grouped.
std::string MQTTConnectionKey(const std::string& aHost, const std::string& aPortText, const std::string& aUsername,
                              const std::string& aPassword);
TRestrictedValues<std::string, std::string> MQTTRestrictions(const ICommunicationTerminalSettingsFrameHelper* aHelper,
                                                             const TCommunicationTerminal* aTerminal = nullptr);
// "KAVEX/<number>/full"; the scan's filter for several devices.
std::string MQTTTopicFilterText(const std::string& aTechNumber);
inline constexpr const char* MQTTScanTopicFilter = "KAVEX/+/full";
std::vector<std::string> MQTTDeviceHeaders();
// One row per document with an acceptable "name", an eight-digit "techNumber" and an integer
// "timestamp": name, number, local data time to the second.
std::vector<std::vector<std::string>> MQTTDeviceRows(const std::vector<std::string>& aDocuments);
// Main thread: the broker scan in a thread behind a cancellable window, then the picker over the
// documents found (nothing after a Cancel); a pick gets the row's tech number.
void FindMQTTDevices(TDeviceSearchRun& aRun, const TMQTTCredentials& aBroker,
                     std::function<void(const std::string& aTechNumber)> aPicked);

// The broker frame's connection test: a private client in test mode whose messages become log
// lines "[local time] message", handed to aOnLine on the main thread. Freeing the test stops the
// client and no line follows.
class TMQTTConnectionTest {
 public:
  TMQTTConnectionTest(const TMQTTCredentials& aBroker, std::function<void(const std::string&)> aOnLine,
                      const std::string& aTLSCAFile = {});
  ~TMQTTConnectionTest();
  TMQTTConnectionTest(const TMQTTConnectionTest&) = delete;
  TMQTTConnectionTest& operator=(const TMQTTConnectionTest&) = delete;
  void Start();
  bool Connected() const;
  // The client stopped at a failure (its message is the log's last line).
  bool Failed() const;

 private:
  struct TSink;
  std::shared_ptr<TSink> FSink;
  std::unique_ptr<TMQTTClient> FClient;
};

// ---- TCP JSON client ----

// One device of another instance that can be picked.
struct TRemoteDevice {
  std::string Name;
  std::string TechNumber;
  bool operator==(const TRemoteDevice&) const = default;
};
// One devices-tree window of a LIST answer with the devices that can be picked.
struct TRemoteDevicesWindow {
  std::string Caption;
  std::vector<TRemoteDevice> Devices;
  bool operator==(const TRemoteDevicesWindow&) const = default;
};
struct TRemoteDevicesList {
  std::vector<TRemoteDevicesWindow> Windows;
  // Filling ran to the end (nothing that is no object stopped it).
  bool Complete = false;
};
// The "data" array of a LIST answer: a window without an acceptable "caption" is
// "Неизвестное окно"; a device without an acceptable string "name" and an eight-digit
// "techNumber" is left out. Never raises.
TRemoteDevicesList ParseRemoteDevicesList(const std::string& aListJSON);

KM_RESOURCESTRING_EXTERN(SRemoteOPCServersUnavailable);
KM_RESOURCESTRING_EXTERN(SOPCServerList);
KM_RESOURCESTRING_EXTERN(SOPCServerStatus);
KM_RESOURCESTRING_EXTERN(SNotDataSource);
KM_RESOURCESTRING_EXTERN(SDevicesOnAirError);
KM_RESOURCESTRING_EXTERN(SDevicesOnAirCaption);
KM_RESOURCESTRING_EXTERN(SPassiveJSONSearchCaption);
KM_RESOURCESTRING_EXTERN(SPassiveJSONSearchWaiting);
KM_RESOURCESTRING_EXTERN(SMQTTDevicesCaption);
KM_RESOURCESTRING_EXTERN(SMQTTConnectionLogCaption);
KM_RESOURCESTRING_EXTERN(SUnknownRemoteWindow);

}  // namespace km
