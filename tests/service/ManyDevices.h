#pragma once
// Many generic devices that never get an answer: UDP to ports that take every datagram and
// answer none, each device on a loopback address of its own (so the polling threads share them
// out), written as device files of the configuration folder in force.
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/DeviceKavexProtocolUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "platform/Socket.h"

#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace km::test {

// Ports on every loopback address that take datagrams and never answer.
class TSilentPorts {
 public:
  explicit TSilentPorts(int aCount) {
    for (int i = 0; i < aCount; ++i) {
      TSocket socket;
      if (!socket.BindBroadcastUDP("0.0.0.0")) throw std::runtime_error("cannot bind a silent port");
      sockaddr_in local{};
      socklen_t length = sizeof local;
      getsockname(socket.Handle(), reinterpret_cast<sockaddr*>(&local), &length);
      FPorts.push_back(ntohs(local.sin_port));
      FSockets.push_back(std::move(socket));
    }
  }
  const std::vector<uint16_t>& Ports() const { return FPorts; }

 private:
  std::vector<TSocket> FSockets;
  std::vector<uint16_t> FPorts;
};

// Saves aCount active, autostarted devices of eight parameters each polling a silent port; the
// database files they will have. Each device on a loopback address of its own, or all on aHost
// (then one polling thread takes them all).
inline std::vector<std::string> SaveUnreachableDevices(int aCount, const TSilentPorts& aPorts,
                                                       const std::string& aHost = {}) {
  std::vector<std::string> databases;
  for (int d = 0; d < aCount; ++d) {
    TDeviceKavexProtocol device;
    device.SetName("Прибор " + std::to_string(d));
    device.SetTechNumber(std::to_string(10000000 + d));
    device.SetActive(true);
    device.SetAutostart(true);
    device.SetPollPeriod(1000);
    auto terminal = std::make_shared<TCommunicationTerminalKavexUDP>();
    terminal->SetHost(!aHost.empty() ? aHost : "127.0." + std::to_string(d / 250) + "." + std::to_string(d % 250 + 1));
    terminal->SetPort(aPorts.Ports()[static_cast<size_t>(d) % aPorts.Ports().size()]);
    device.SetCommunicationTerminal(terminal);
    TChannel* channel = device.AddChannel(std::make_unique<TChannel>(&device));
    for (int i = 0; i < 8; ++i)
      static_cast<TKavexDoubleParameter*>(channel->AddParameter(std::make_unique<TKavexDoubleParameter>(channel)))
          ->InitializeParameter('R', 4 * i, 4, false);
    SaveDevice(device);
    databases.push_back(DatabaseFile(device));
  }
  return databases;
}

// Pads every device file of the devices folder to at least aBytes with a section the loader
// does not read (an operator's notes): the whole file is read and parsed at start, and the
// device made from it stays small.
inline void PadDeviceFiles(size_t aBytes) {
  const std::string line = "=" + std::string(60, 'x') + "\r\n";
  for (const auto& entry : std::filesystem::directory_iterator(DevicesConfigDirectory())) {
    std::ofstream file(entry.path(), std::ios::binary | std::ios::app);
    file << "\r\n[Notes]\r\n";
    for (size_t size = std::filesystem::file_size(entry.path()), n = 0; size < aBytes; ++n) {
      const std::string note = "Note" + std::to_string(n) + line;
      file << note;
      size += note.size();
    }
  }
}

// Whether aFile holds a STATISTIC table, read without changing it (a missing file does not).
inline bool HasStatisticTable(const std::string& aFile) {
  sqlite3* db = nullptr;
  bool found = false;
  if (sqlite3_open_v2(aFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='STATISTIC'", -1, &statement,
                           nullptr) == SQLITE_OK)
      found = sqlite3_step(statement) == SQLITE_ROW;
    sqlite3_finalize(statement);
  }
  sqlite3_close_v2(db);
  return found;
}

// How many of aDatabases hold no STATISTIC table yet.
inline int MissingTables(const std::vector<std::string>& aDatabases) {
  int missing = 0;
  for (const std::string& file : aDatabases)
    if (!HasStatisticTable(file)) ++missing;
  return missing;
}

// The rows of aFile's STATISTIC table; -1 when it cannot be read.
inline int64_t StatisticRowCount(const std::string& aFile) {
  sqlite3* db = nullptr;
  int64_t count = -1;
  if (sqlite3_open_v2(aFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM STATISTIC", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      count = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
  }
  sqlite3_close_v2(db);
  return count;
}

// The soft limit of open files systemd gives a service.
constexpr rlim_t kServiceSoftFileLimit = 1024;

// That soft limit for the life of the object; programs started meanwhile inherit it. The hard
// limit stays.
class TServiceFileLimit {
 public:
  TServiceFileLimit() {
    getrlimit(RLIMIT_NOFILE, &FOld);
    rlimit lowered = FOld;
    lowered.rlim_cur = kServiceSoftFileLimit;
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~TServiceFileLimit() { setrlimit(RLIMIT_NOFILE, &FOld); }
  TServiceFileLimit(const TServiceFileLimit&) = delete;
  TServiceFileLimit& operator=(const TServiceFileLimit&) = delete;

 private:
  rlimit FOld{};
};

// A launcher for TServiceRun that starts the service with these open-file limits and leaves this
// process's own as they are (its other threads may be opening files meanwhile). Without aHard,
// the hard limit is this process's.
inline std::vector<std::string> OpenFileLimitLauncher(rlim_t aSoft, std::optional<rlim_t> aHard = std::nullopt) {
  if (!aHard) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    aHard = files.rlim_max;
  }
  const std::string hard = *aHard == RLIM_INFINITY ? "unlimited" : std::to_string(*aHard);
  return {"/usr/bin/prlimit", "--nofile=" + std::to_string(aSoft) + ":" + hard, "--"};
}

}  // namespace km::test
