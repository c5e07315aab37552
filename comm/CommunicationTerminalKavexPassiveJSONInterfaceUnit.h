#pragma once
// The documents that instruments with a Wi-Fi module push as UDP datagrams, as the terminals of
// those instruments hand them to their device classes.
#include "model/CommunicationTerminalInterfaceUnit.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace km {

// One received document.
struct TKavexPassiveJSONDeviceData {
  // When the datagram arrived, Unix seconds UTC.
  int64_t Timestamp = 0;
  // The document's "deviceName", "???" when it has none.
  std::string DeviceName;
  // The sender's IPv4 address.
  std::string IP;
  // The whole datagram as UTF-8 text.
  std::string JSON;

  bool operator==(const TKavexPassiveJSONDeviceData&) const = default;
};

// Implemented beside ICommunicationTerminal by the pushed-JSON terminals. aCachePeriod is the
// device's poll period in milliseconds: the newest document stands in for that long when no new
// one has come.
class ICommunicationTerminalKavexPassiveJSON {
 public:
  virtual ~ICommunicationTerminalKavexPassiveJSON() = default;
  // The documents received for the terminal's tech number since the last call, oldest first
  // (consumed); the cached newest one when none came and the cache is still valid.
  virtual std::vector<TKavexPassiveJSONDeviceData> Retrieve(int64_t aCachePeriod) = 0;
  // The newest waiting document without consuming it, else the cached one while it is valid.
  virtual bool Peek(int64_t aCachePeriod, TKavexPassiveJSONDeviceData& aKavexPassiveJSONDeviceData) = 0;
};

using ICommunicationTerminalKavexPassiveJSONRef = std::shared_ptr<ICommunicationTerminalKavexPassiveJSON>;

// The terminal seen through the pushed-JSON interface; nullptr when it has none.
ICommunicationTerminalKavexPassiveJSONRef CommunicationTerminalKavexPassiveJSONOf(
    const ICommunicationTerminalRef& aTerminal);
// The same, raising std::runtime_error with "Некорректный интерфейс связи!" when there is none.
ICommunicationTerminalKavexPassiveJSONRef RequireCommunicationTerminalKavexPassiveJSON(
    const ICommunicationTerminalRef& aTerminal);

// The time a document orders by: its "timestamp" member when that is an integer (seconds), else
// the moment it was received. Never raises, whatever the text holds.
int64_t KavexPassiveJSONDocumentTime(const TKavexPassiveJSONDeviceData& aData);

}  // namespace km
