#pragma once
// The terminals of instruments that push their documents: a device reads the documents the
// receiver stored for its tech number, and the newest one stands in until the device's next poll
// period has passed. Only the Wi-Fi kind is registered, so it is the class device files name.
#include "comm/CommunicationTerminalKavexPassiveJSONInterfaceUnit.h"
#include "comm/CommunicationTerminalUnit.h"
#include "model/GatheredDataTerminalInterfaceUnit.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace km {

class TKavexPassiveJSONUDPServer;

// Its documents may be older than the poll that takes them (the device then warns).
class TCommunicationTerminalKavexPassiveJSON : public TCommunicationTerminal,
                                               public ICommunicationTerminalKavexPassiveJSON,
                                               public IGatheredDataTerminal {
  KM_COMMUNICATION_TERMINAL_CLASS
 public:
  const std::string& TechNumber() const { return FTechNumber; }
  void SetTechNumber(std::string aValue) { FTechNumber = std::move(aValue); }
  // Only the newest of the documents waiting at a poll is handed over; the others are dropped.
  bool KeepOnlyLastData() const { return FKeepOnlyLastData; }
  void SetKeepOnlyLastData(bool aValue) { FKeepOnlyLastData = aValue; }

  // "[name] tech number".
  std::string Description() const override;
  using TCommunicationTerminal::Load;
  using TCommunicationTerminal::Save;
  void Save(TMemIniFile& aIniFile, const std::string& aSection) const override;
  void Load(const TMemIniFile& aIniFile, const std::string& aSection) override;

  // Called by the device's polling thread only (the cache is its own).
  std::vector<TKavexPassiveJSONDeviceData> Retrieve(int64_t aCachePeriod) override;
  bool Peek(int64_t aCachePeriod, TKavexPassiveJSONDeviceData& aKavexPassiveJSONDeviceData) override;

 private:
  void RenewCache(const TKavexPassiveJSONDeviceData& aData, int64_t aCachePeriod, int64_t aNow);

  std::string FTechNumber = "10000000";
  bool FKeepOnlyLastData = false;
  // Expiry time (Unix milliseconds) and the newest document handed over.
  std::pair<int64_t, TKavexPassiveJSONDeviceData> FCachedKavexPassiveJSONDeviceData{0, {}};
};

// Holds one use of the process's UDP server from its creation to its end, so the server
// listens while any such terminal exists.
class TCommunicationTerminalKavexPassiveJSONUDP : public TCommunicationTerminalKavexPassiveJSON {
  KM_COMMUNICATION_TERMINAL_CLASS
 public:
  TCommunicationTerminalKavexPassiveJSONUDP();
  ~TCommunicationTerminalKavexPassiveJSONUDP() override;

  // "[name] tech number @ 16445".
  std::string Description() const override;
  // Tries the server again first when it was not open; a port that cannot be opened raises.
  std::vector<TKavexPassiveJSONDeviceData> Retrieve(int64_t aCachePeriod) override;

  // The server this terminal listens through while it is open, else nullptr.
  const TKavexPassiveJSONUDPServer* UDPServer() const {
    return FUDPServer != nullptr && FUDPServer == CountedServer() ? FUDPServer : nullptr;
  }

 private:
  void Activate();

  // The process's server as it stands now, when it is the one this terminal counts on.
  TKavexPassiveJSONUDPServer* CountedServer() const;

  TKavexPassiveJSONUDPServer* FUDPServer = nullptr;
  // The serial of the server whose use this terminal counts (at most one use per terminal).
  uint64_t FCountedServer = 0;
};

class TCommunicationTerminalKavexPassiveJSONWiFi final : public TCommunicationTerminalKavexPassiveJSONUDP {
  KM_COMMUNICATION_TERMINAL_CLASS
};

KM_RESOURCESTRING_EXTERN(SCommunicationTerminalKavexPassiveJSONUDPName);
KM_RESOURCESTRING_EXTERN(SCommunicationTerminalKavexPassiveJSONWiFiName);

}  // namespace km
