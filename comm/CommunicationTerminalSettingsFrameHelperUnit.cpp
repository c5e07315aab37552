/*
 * Collects from the global device list the values that devices already occupy, so that a settings
 * frame can compare a new choice with them. A gathering method makes one pass of ForEachTerminal,
 * which picks terminals by dynamic_cast, and appends to a flat list or, through AddToGroup, to
 * groups under a shared line or endpoint. Nothing is cached: a result is built anew in each call
 * from the terminals the devices have at that moment. Duplicates are kept, so a value used by two
 * devices appears twice.
 */
#include "comm/CommunicationTerminalSettingsFrameHelperUnit.h"

#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalModbusUnit.h"
#include "comm/CommunicationTerminalXMVEthernetUnit.h"
#include "comm/CommunicationTerminalXMVMQTTUnit.h"
#include "model/CommunicationTerminalXMVInternalInterfaceUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"

#include <algorithm>

namespace km {

namespace {

// Calls aVisit with the terminal of every device in list order that is a T.
template <class T, class TVisit>
void ForEachTerminal(TVisit aVisit) {
  for (const TDeviceRef& device : Devices().Snapshot()) {
    // The local reference keeps the terminal alive during the visit, even if the device is given
    // another one meanwhile.
    ICommunicationTerminalRef terminal = device->CommunicationTerminal();
    // A device without a terminal gives a null pointer, which the cast passes on as null, so it is
    // skipped like a terminal of another kind. T may be a base class or an interface and then
    // matches whatever derives from it.
    if (const auto* t = dynamic_cast<const T*>(terminal.get())) aVisit(*t);
  }
}

// Keys are compared exactly: "COM3" and "com3" are two groups. Groups in first-seen order.
template <class TKey, class TValue>
void AddToGroup(TRestrictedGroups<TKey, TValue>& aGroups, const TKey& aKey, TValue aValue) {
  // A linear search keeps the first-seen order: the pairs COM3/5, COM1/2, COM3/7 give COM3 with 5
  // and 7, then COM1 with 2.
  auto it = std::find_if(aGroups.begin(), aGroups.end(), [&](const auto& g) { return g.first == aKey; });
  // The iterator is taken from insert because growing the vector invalidates the old one.
  if (it == aGroups.end()) it = aGroups.insert(aGroups.end(), {aKey, {}});
  it->second.push_back(std::move(aValue));
}

// Host "plc1" and port 502 give "plc1:502". The host is compared as text, so a computer's name and
// its numeric form make two keys.
template <class T>
std::string HostKey(const T& aTerminal) {
  return aTerminal.Host() + ":" + std::to_string(aTerminal.Port());
}

}  // namespace

TRestrictedGroups<std::string, int32_t>
TDevicesTerminalValuesInUse::TCommunicationTerminalKavexCOM_RestrictedAddresses() const {
  TRestrictedGroups<std::string, int32_t> result;
  // The cast gives the value the exact type stored in the groups: AddToGroup deduces TValue from
  // both arguments and does not compile when they differ.
  ForEachTerminal<TCommunicationTerminalKavexCOM>(
      [&](const auto& t) { AddToGroup(result, t.Port(), int32_t(t.Address())); });
  return result;
}

std::vector<std::string> TDevicesTerminalValuesInUse::TCommunicationTerminalKavexUSB_RestrictedTechNumbers() const {
  std::vector<std::string> result;
  ForEachTerminal<TCommunicationTerminalKavexUSB>([&](const auto& t) { result.push_back(t.TechNumber()); });
  return result;
}

std::vector<std::string> TDevicesTerminalValuesInUse::TCommunicationTerminalKavexUDP_RestrictedHosts() const {
  std::vector<std::string> result;
  ForEachTerminal<TCommunicationTerminalKavexUDP>([&](const auto& t) { result.push_back(HostKey(t)); });
  return result;
}

std::vector<std::string> TDevicesTerminalValuesInUse::TCommunicationTerminalKavexWiFi_RestrictedHosts() const {
  std::vector<std::string> result;
  ForEachTerminal<TCommunicationTerminalKavexWiFi>([&](const auto& t) { result.push_back(HostKey(t)); });
  return result;
}

std::vector<std::string> TDevicesTerminalValuesInUse::TCommunicationTerminalKavexBLE_RestrictedTechNumbers() const {
  return {};
}

TRestrictedGroups<std::string, int32_t>
TDevicesTerminalValuesInUse::TCommunicationTerminalModbusCOM_RestrictedIdentifiers() const {
  TRestrictedGroups<std::string, int32_t> result;
  // RTU and ASCII share a port's group: one serial line cannot carry both.
  ForEachTerminal<TCommunicationTerminalModbusCOM>(
      [&](const auto& t) { AddToGroup(result, t.Port(), int32_t(t.SlaveID())); });
  return result;
}

TRestrictedGroups<std::string, int32_t>
TDevicesTerminalValuesInUse::TCommunicationTerminalModbusTCP_RestrictedIdentifiers() const {
  TRestrictedGroups<std::string, int32_t> result;
  ForEachTerminal<TCommunicationTerminalModbusTCP>(
      [&](const auto& t) { AddToGroup(result, HostKey(t), int32_t(t.UnitID())); });
  return result;
}

TRestrictedGroups<TGUID, int32_t> TDevicesTerminalValuesInUse::TCommunicationTerminalXMVInternal_RestrictedAddresses()
    const {
  TRestrictedGroups<TGUID, int32_t> result;
  // Selected by interface rather than by class, so a terminal of any class that implements it is
  // included.
  ForEachTerminal<ICommunicationTerminalXMVInternal>(
      [&](const auto& t) { AddToGroup(result, t.DataSource(), t.ClientAddress()); });
  return result;
}

TRestrictedGroups<std::string, std::string>
TDevicesTerminalValuesInUse::TCommunicationTerminalXMVEthernet_RestrictedTechNumbers() const {
  TRestrictedGroups<std::string, std::string> result;
  ForEachTerminal<TCommunicationTerminalXMVEthernet>(
      [&](const auto& t) { AddToGroup(result, HostKey(t), t.TechNumber()); });
  return result;
}

TRestrictedGroups<std::string, std::string>
TDevicesTerminalValuesInUse::TCommunicationTerminalXMVMQTT_RestrictedTechNumbers() const {
  TRestrictedGroups<std::string, std::string> result;
  // The broker's connection as the frames key it (the TLS flag is not part of it); it holds the
  // password and lives only in memory.
  ForEachTerminal<TCommunicationTerminalXMVMQTT>(
      [&](const auto& t) { AddToGroup(result, HostKey(t) + ":" + t.Username() + ":" + t.Password(), t.TechNumber()); });
  return result;
}

std::vector<std::string> TDevicesTerminalValuesInUse::TCommunicationTerminalKavexPassiveJSONWiFi_RestrictedTechNumbers()
    const {
  return {};
}

}  // namespace km
