#include "comm/CommunicationTerminalKavexPassiveJSONUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "comm/KavexPassiveJSONUDPServerUnit.h"
#include "platform/Clock.h"

#include <exception>

namespace km {

// Neither has an English twin.
KM_RESOURCESTRING(SCommunicationTerminalKavexPassiveJSONUDPName, "UDP/IP");
KM_RESOURCESTRING(SCommunicationTerminalKavexPassiveJSONWiFiName, "Wi-Fi (UDP/IP)");

KM_DEFINE_COMMUNICATION_TERMINAL_CLASS(TCommunicationTerminalKavexPassiveJSON, "TCommunicationTerminalKavexPassiveJSON",
                                       TCommunicationTerminal, nullptr);
KM_DEFINE_COMMUNICATION_TERMINAL_CLASS(TCommunicationTerminalKavexPassiveJSONUDP,
                                       "TCommunicationTerminalKavexPassiveJSONUDP",
                                       TCommunicationTerminalKavexPassiveJSON,
                                       &SCommunicationTerminalKavexPassiveJSONUDPName);
KM_DEFINE_COMMUNICATION_TERMINAL_CLASS(TCommunicationTerminalKavexPassiveJSONWiFi,
                                       "TCommunicationTerminalKavexPassiveJSONWiFi",
                                       TCommunicationTerminalKavexPassiveJSONUDP,
                                       &SCommunicationTerminalKavexPassiveJSONWiFiName);

// ---- Documents by tech number ----

std::string TCommunicationTerminalKavexPassiveJSON::Description() const {
  return TCommunicationTerminal::Description() + " " + FTechNumber;
}

void TCommunicationTerminalKavexPassiveJSON::Save(TMemIniFile& aIniFile, const std::string& aSection) const {
  TCommunicationTerminal::Save(aIniFile, aSection);
  aIniFile.WriteString(aSection, "TechNumber", FTechNumber);
  aIniFile.WriteBool(aSection, "KeepOnlyLastData", FKeepOnlyLastData);
}

void TCommunicationTerminalKavexPassiveJSON::Load(const TMemIniFile& aIniFile, const std::string& aSection) {
  TCommunicationTerminal::Load(aIniFile, aSection);
  FTechNumber = aIniFile.ReadString(aSection, "TechNumber", FTechNumber);
  FKeepOnlyLastData = aIniFile.ReadBool(aSection, "KeepOnlyLastData", FKeepOnlyLastData);
}

void TCommunicationTerminalKavexPassiveJSON::RenewCache(const TKavexPassiveJSONDeviceData& aData, int64_t aCachePeriod,
                                                        int64_t aNow) {
  // A document at least as new as the cached one renews the cache, and any document renews an
  // expired one. Document times are compared with document times: they run on the instrument's
  // clock, which keeps this computer's local time and so stands hours off UTC in most zones.
  auto& [expiry, cached] = FCachedKavexPassiveJSONDeviceData;
  if (expiry == 0 || aNow >= expiry || KavexPassiveJSONDocumentTime(aData) >= KavexPassiveJSONDocumentTime(cached))
    FCachedKavexPassiveJSONDeviceData = {aNow + aCachePeriod, aData};
}

std::vector<TKavexPassiveJSONDeviceData> TCommunicationTerminalKavexPassiveJSON::Retrieve(int64_t aCachePeriod) {
  const int64_t now = NowUnixMs();
  std::vector<TKavexPassiveJSONDeviceData> result = KavexPassiveJSONStore().Take(FTechNumber, FKeepOnlyLastData);
  if (!result.empty())
    RenewCache(result.back(), aCachePeriod, now);
  else if (now < FCachedKavexPassiveJSONDeviceData.first)
    result.push_back(FCachedKavexPassiveJSONDeviceData.second);
  return result;
}

bool TCommunicationTerminalKavexPassiveJSON::Peek(int64_t aCachePeriod,
                                                  TKavexPassiveJSONDeviceData& aKavexPassiveJSONDeviceData) {
  const int64_t now = NowUnixMs();
  if (std::optional<TKavexPassiveJSONDeviceData> newest = KavexPassiveJSONStore().Newest(FTechNumber)) {
    aKavexPassiveJSONDeviceData = std::move(*newest);
    RenewCache(aKavexPassiveJSONDeviceData, aCachePeriod, now);
    return true;
  }
  aKavexPassiveJSONDeviceData = FCachedKavexPassiveJSONDeviceData.second;
  return now < FCachedKavexPassiveJSONDeviceData.first;
}

// ---- Over the process's UDP server ----

TCommunicationTerminalKavexPassiveJSONUDP::TCommunicationTerminalKavexPassiveJSONUDP() {
  try {
    Activate();
  } catch (const std::exception&) {
    // Journalled by the server; the terminal tries again at each poll, where the failure is seen.
  }
}

TCommunicationTerminalKavexPassiveJSONUDP::~TCommunicationTerminalKavexPassiveJSONUDP() {
  // A server of an earlier start of the system is gone and counts nothing of ours.
  if (TKavexPassiveJSONUDPServer* server = CountedServer()) server->Release();
  FUDPServer = nullptr;
}

TKavexPassiveJSONUDPServer* TCommunicationTerminalKavexPassiveJSONUDP::CountedServer() const {
  TKavexPassiveJSONUDPServer* server = KavexPassiveJSONUDPServer.get();
  return server != nullptr && FCountedServer != 0 && server->Serial() == FCountedServer ? server : nullptr;
}

void TCommunicationTerminalKavexPassiveJSONUDP::Activate() {
  TKavexPassiveJSONUDPServer* server = KavexPassiveJSONUDPServer.get();
  FUDPServer = nullptr;
  if (server == nullptr) return;
  // One use per terminal however often it tries: the use it still holds is given back first.
  if (CountedServer() == server) server->Release();
  FCountedServer = 0;
  server->Activate();
  FCountedServer = server->Serial();
  if (server->Active()) FUDPServer = server;
}

std::string TCommunicationTerminalKavexPassiveJSONUDP::Description() const {
  return Format("%s @ %d", TCommunicationTerminalKavexPassiveJSON::Description().c_str(),
                static_cast<int>(TKavexPassiveJSONUDPServer::KavexPassiveJSONUDPPort));
}

std::vector<TKavexPassiveJSONDeviceData> TCommunicationTerminalKavexPassiveJSONUDP::Retrieve(int64_t aCachePeriod) {
  TKavexPassiveJSONUDPServer* server = CountedServer();
  if (FUDPServer == nullptr || FUDPServer != server || !server->Active()) Activate();
  return TCommunicationTerminalKavexPassiveJSON::Retrieve(aCachePeriod);
}

}  // namespace km
