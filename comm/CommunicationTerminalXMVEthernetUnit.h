#pragma once
// The client of another instance's TCP JSON server: asks it, by host and port, for the list of
// its devices, for the documents of one remote device (by tech number) and for that device's
// stored rows of a period. Every request is a connection of its own; nothing is held between
// requests, so the terminal has nothing to open when polling starts.
#include "comm/CommunicationTerminalUnit.h"
#include "model/GatheredDataTerminalInterfaceUnit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace km {

class ICommunicationTerminalXMVEthernet {
 public:
  virtual ~ICommunicationTerminalXMVEthernet() = default;
  // Each sends one request line and gives the reply line as it came (without its line end):
  // true when a line came before the read time-out. Whether the reply says success is for the
  // caller to examine.
  virtual bool Ping(std::string& aPingJSON) = 0;
  virtual bool List(std::string& aListJSON) = 0;
  // aType: "full", "structure" or "values".
  virtual bool Data(std::string& aDataJSON, const std::string& aType) = 0;
  // The stored rows of [aStartDateTime, aEndDateTime] (Unix ms), one reply line per row in
  // aStatisticJSON. True only when the header and every row it announced arrived. aProgressCallback
  // (0..100, may be empty) is called while waiting; what it raises (a cancel) reaches the caller,
  // as does a connection that breaks while the rows come.
  virtual bool Archive(int64_t aStartDateTime, int64_t aEndDateTime, std::vector<std::string>& aStatisticJSON,
                       const std::function<void(int)>& aProgressCallback) = 0;
};
using ICommunicationTerminalXMVEthernetRef = std::shared_ptr<ICommunicationTerminalXMVEthernet>;

class TCommunicationTerminalXMVEthernet final : public TCommunicationTerminal,
                                                public ICommunicationTerminalXMVEthernet,
                                                public IGatheredDataTerminal {
  KM_COMMUNICATION_TERMINAL_CLASS
 public:
  static constexpr uint16_t DefaultPort = 15445;
  static constexpr uint32_t ConnectTimeoutMs = 3000;
  static constexpr uint32_t ReadTimeoutMs = 15000;
  // Bounds of our own: one reply line, and the rows one archive answer may announce.
  static constexpr size_t MaxReplyLineLength = 16 * 1024 * 1024;
  static constexpr int64_t MaxArchiveRows = 200000;
  static constexpr size_t MaxArchiveBytes = 1024 * 1024 * 1024;

  const std::string& Host() const { return FHost; }
  void SetHost(std::string aValue) { FHost = std::move(aValue); }
  uint16_t Port() const { return FPort; }
  void SetPort(uint16_t aValue) { FPort = aValue; }
  const std::string& TechNumber() const { return FTechNumber; }
  void SetTechNumber(std::string aValue) { FTechNumber = std::move(aValue); }
  // The read time-out of one line (tests shorten it; never saved).
  uint32_t ReadTimeout() const { return FReadTimeoutMs; }
  void SetReadTimeout(uint32_t aMs) { FReadTimeoutMs = aMs; }

  // "[Kavex Merovia (TCP/IP)] host:port, tech number".
  std::string Description() const override;
  using TCommunicationTerminal::Load;
  using TCommunicationTerminal::Save;
  // "Host", "Port", "TechNumber".
  void Save(TMemIniFile& aIniFile, const std::string& aSection) const override;
  void Load(const TMemIniFile& aIniFile, const std::string& aSection) override;

  bool Ping(std::string& aPingJSON) override;
  bool List(std::string& aListJSON) override;
  bool Data(std::string& aDataJSON, const std::string& aType) override;
  bool Archive(int64_t aStartDateTime, int64_t aEndDateTime, std::vector<std::string>& aStatisticJSON,
               const std::function<void(int)>& aProgressCallback) override;

  // The request lines as they go on the wire (without CR LF); texts are JSON-escaped.
  static std::string DataRequest(const std::string& aTechNumber, const std::string& aType);
  static std::string ArchiveRequest(const std::string& aTechNumber, int64_t aStartDateTime, int64_t aEndDateTime);

 private:
  bool Request(const std::string& aLine, std::string& aReply) const;

  std::string FHost;
  uint16_t FPort = DefaultPort;
  std::string FTechNumber;
  uint32_t FReadTimeoutMs = ReadTimeoutMs;
};

// The remote instance's device list as the settings frame and the add-remote-devices dialog
// fetch it: the JSON text of the LIST answer's "data" array, from a terminal of aHost and aPort.
// Raises "Ошибка связи с удалённым компьютером!", "Некорректный JSON!" or "Ошибка получения
// списка приборов удалённого компьютера!". Blocks the calling thread up to the time-outs.
std::string RetrieveDevicesListJSONString(const std::string& aHost, uint16_t aPort);

ICommunicationTerminalXMVEthernetRef CommunicationTerminalXMVEthernetOf(const ICommunicationTerminalRef& aTerminal);

KM_RESOURCESTRING_EXTERN(SRemoteComputerConnectionError);
KM_RESOURCESTRING_EXTERN(SRemoteDevicesListError);
KM_RESOURCESTRING_EXTERN(SRemoteInvalidJSON);

}  // namespace km
