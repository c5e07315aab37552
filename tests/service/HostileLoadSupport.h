#pragma once
// What the hostile-load tests of both programs share: a plain HTTP client that can speak from any
// loopback address (127.x.y.z, or IPv6 ones in a TOwnNetwork, so the server tells the clients
// apart), Basic credentials, a web server without users and a chart window whose pictures are real
// work, a mail server that takes connections and never answers, the desktop program started as
// its operator starts it, and the texts of a configuration's journal.
#include "tests/service/ServiceTestSupport.h"
#include "base/IniFilesClassHelperUnit.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/ParameterUnit.h"
#include "model/UserUnit.h"
#include "statistics/ChartStatisticFrameUnit.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/FreePort.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/MeasurementRows.h"
#include "tests/support/OwnNetwork.h"
#include "tests/support/SilentServer.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/TempFolder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace km::test {

using THostileClock = std::chrono::steady_clock;

struct THttpAnswer {
  int Status = 0;  // 0: no answer
  std::string Head;
  std::string Body;
  std::chrono::milliseconds Took{0};
};

// One GET of aTarget from the loopback address aFrom (IPv4, or IPv6 to the IPv6 loopback, from
// an address of a prefix that TOwnNetwork routed there), the connection closed after the answer.
inline THttpAnswer HttpGet(uint16_t aPort, const std::string& aTarget, const std::string& aFrom = "127.0.0.1",
                           const std::string& aHeaders = "",
                           std::chrono::milliseconds aLimit = std::chrono::seconds(60)) {
  THttpAnswer answer;
  const auto start = THostileClock::now();
  const bool v6 = aFrom.find(':') != std::string::npos;
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return answer;
  sockaddr_storage local{}, server{};
  socklen_t length = sizeof(sockaddr_in);
  if (v6) {
    BindFreely(fd);
    auto& from = reinterpret_cast<sockaddr_in6&>(local);
    from.sin6_family = AF_INET6;
    inet_pton(AF_INET6, aFrom.c_str(), &from.sin6_addr);
    auto& to = reinterpret_cast<sockaddr_in6&>(server);
    to.sin6_family = AF_INET6;
    to.sin6_addr = in6addr_loopback;
    to.sin6_port = htons(aPort);
    length = sizeof(sockaddr_in6);
  } else {
    auto& from = reinterpret_cast<sockaddr_in&>(local);
    from.sin_family = AF_INET;
    inet_pton(AF_INET, aFrom.c_str(), &from.sin_addr);
    auto& to = reinterpret_cast<sockaddr_in&>(server);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(aPort);
  }
  std::string received;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), length) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&server), length) == 0) {
    const std::string request =
        "GET " + aTarget + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + aHeaders + "\r\n";
    (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[65536];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + aLimit - THostileClock::now());
      pollfd readable{fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  answer.Took = std::chrono::duration_cast<std::chrono::milliseconds>(THostileClock::now() - start);
  const size_t end = received.find("\r\n\r\n");
  if (received.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return answer;
  answer.Status = std::atoi(received.c_str() + 9);
  answer.Head = received.substr(0, end);
  answer.Body = received.substr(end + 4);
  return answer;
}

// An "Authorization" header line of Basic credentials ("name:password").
inline std::string BasicAuthorization(const std::string& aCredentials) {
  static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  for (size_t i = 0; i < aCredentials.size(); i += 3) {
    const size_t left = aCredentials.size() - i;
    uint32_t bits = static_cast<uint32_t>(static_cast<uint8_t>(aCredentials[i])) << 16;
    if (left > 1) bits |= static_cast<uint32_t>(static_cast<uint8_t>(aCredentials[i + 1])) << 8;
    if (left > 2) bits |= static_cast<uint8_t>(aCredentials[i + 2]);
    for (size_t k = 0; k < 4; ++k) encoded += k <= left ? digits[(bits >> (18 - 6 * k)) & 63] : '=';
  }
  return "Authorization: Basic " + encoded + "\r\n";
}

// The web server of the configuration, listening on a free port, no users.
inline uint16_t WebServerOn(const TConfigurationScope& aConfiguration) {
  const uint16_t port = FreePort();
  aConfiguration.Write("webserver.ini", "[WebServer]\nActive=1\nPort=" + std::to_string(port) + "\n");
  return port;
}

inline ::testing::AssertionResult WaitListening(uint16_t aPort) {
  return WaitUntil([&] { return HttpGet(aPort, "/", "127.0.0.1", "", std::chrono::seconds(2)).Status == 200; },
                   "the web server", std::chrono::seconds(60));
}

// A maker's instrument "Склад" saved to its file and never polled (inactive, at an address nobody
// answers), with aRows stored rows of its first parameter a second apart from aStart (Unix ms),
// valued (n % 1000) * 0.25 for the n-th.
inline std::unique_ptr<TDeviceKavexProtocol> SavedDeviceOfStoredRows(int64_t aStart, int64_t aRows) {
  auto terminal = std::make_shared<TCommunicationTerminalKavexUDP>();
  terminal->SetHost("127.0.0.1");
  terminal->SetPort(9);
  auto device = MakeStoringKavexDevice(terminal);
  device->SetActive(false);
  device->SetAutostart(false);
  SaveDevice(*device);
  device->InitializeDatabase();
  StoreRowsOfTheFirstParameter(*device, aStart, aRows, "(n % 1000) * 0.25");
  return device;
}

// A device that is never polled, holding aRows stored rows of one value a second from kT0 on, and
// a chart window over its value: each picture of it is real work.
inline constexpr int64_t kT0 = 1600000000000;
inline const std::string kStoredRowsChart = "{C4A27000-0000-4000-8000-000000000001}";

inline void MakeChartOfStoredRows(const TConfigurationScope& aConfiguration, int64_t aRows) {
  auto device = SavedDeviceOfStoredRows(kT0, aRows);
  TChartStatisticFrame frame(true);
  frame.SetCaption("График склада");
  std::filesystem::create_directories(aConfiguration.File("chartstatistics"));
  TMemIniFile ini(aConfiguration.File("chartstatistics/" + kStoredRowsChart + ".ini"));
  frame.SaveToIni(ini);
  ini.WriteString("AttachableFrame", "GUID", kStoredRowsChart);
  ini.WriteString("Series0", "GUID", device->Parameters()[0]->GUID().ToString());
  // A small picture: forty of them still take seconds.
  ini.WriteInteger("ChartStatisticFrame", "ExportWidth", 640);
  ini.WriteInteger("ChartStatisticFrame", "ExportHeight", 480);
  ini.UpdateFile();
}

// The picture of the chart window over all its rows.
inline const std::string kChartPicture =
    "/?request=chart&guid=" + kStoredRowsChart + "&start=2020-01-01&end=2021-01-01&format=1";

// The users file of the configuration: users of the web right who may see every window, by name
// and stored password hash.
inline void SaveWebUsers(const std::vector<std::pair<std::string, std::string>>& aNamesAndHashes) {
  Users = std::make_unique<TUsers>();
  for (const auto& [name, hash] : aNamesAndHashes) {
    TUserPtr user = Users->Add();
    user->SetName(name);
    user->SetPasswordHash(hash);
    user->SetPermissions({TUserPermission::upWebServerAccess});
    user->SetAllObjects(true);
  }
  SaveUsers();
  Users.reset();
}

// Threads that guess web passwords until aEnd, each as fast as it is answered, the i-th from
// aFrom[i] with aCredentials(i, n) as its n-th guess; a guess told to come back (503) comes back
// at once, only not in a loop that starves the machine's cores.
class TGuessers {
 public:
  using TGuess = std::function<std::string(size_t aGuesser, int aGuess)>;
  TGuessers(uint16_t aPort, const std::vector<std::string>& aFrom, THostileClock::time_point aEnd, TGuess aCredentials)
      : TGuessers(
            aPort, aFrom.size(), [aFrom](size_t aGuesser, int) { return aFrom[aGuesser]; }, aEnd,
            std::move(aCredentials)) {}
  // aGuessers threads, the i-th guessing for the n-th time from aFrom(i, n).
  TGuessers(uint16_t aPort, size_t aGuessers, TGuess aFrom, THostileClock::time_point aEnd, TGuess aCredentials) {
    for (size_t i = 0; i < aGuessers; ++i)
      FThreads.emplace_back([this, aPort, aFrom, aEnd, aCredentials, i] {
        for (int n = 0; THostileClock::now() < aEnd; ++n) {
          const THttpAnswer answer =
              HttpGet(aPort, "/", aFrom(i, n), BasicAuthorization(aCredentials(i, n)), std::chrono::seconds(60));
          (answer.Status == 401 ? Refused : answer.Status == 503 ? Busy : Other)++;
          if (answer.Status == 503) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      });
  }
  ~TGuessers() { Join(); }
  TGuessers(const TGuessers&) = delete;
  TGuessers& operator=(const TGuessers&) = delete;
  // Waits for the last guesses, answered after aEnd when they waited for their turn then.
  void Join() {
    for (std::thread& thread : FThreads)
      if (thread.joinable()) thread.join();
  }
  std::atomic<int> Refused{0}, Busy{0}, Other{0};

 private:
  std::vector<std::thread> FThreads;
};

// The desktop program on a configuration folder under aDataHome, started as its operator starts
// it (its own entry, no splash), offscreen, with a lock folder and a home of its own; SIGTERM
// ends it as a session's end would. aLauncher: a program that starts it in its own place (as
// another user), by its full path.
class TDesktopRun {
 public:
  explicit TDesktopRun(const std::string& aDataHome, std::vector<std::string> aSwitches = {"-russian"},
                       const std::vector<std::string>& aLauncher = {}) {
    std::vector<std::string> args = aLauncher;
    args.insert(args.end(), {KM_DESKTOP_PATH, "-nosplash"});
    args.insert(args.end(), aSwitches.begin(), aSwitches.end());
    std::vector<std::string> environment = DesktopProgramEnvironment(FLocks.Path(), aDataHome);
    environment.push_back("XDG_DATA_HOME=" + aDataHome);
    std::vector<std::string> dropped = DesktopProgramDroppedVariables;
    dropped.push_back("XDG_DATA_HOME=");
    FPid = SpawnChildProcess(args, environment, dropped);
  }
  ~TDesktopRun() {
    if (FPid > 0) StopChildProcess(FPid, SIGKILL);
  }
  TDesktopRun(const TDesktopRun&) = delete;
  TDesktopRun& operator=(const TDesktopRun&) = delete;
  pid_t Pid() const { return FPid; }
  // The exit code after the signal, or -1 (bounded wait; killed after it).
  int Signal(int aSignal) {
    const int code = StopChildProcess(FPid, aSignal);
    FPid = -1;
    return code;
  }

 private:
  TTempFolder FLocks;
  pid_t FPid = 0;
};

// XMVService or the desktop program on one configuration folder.
class TProgramRun {
 public:
  // aLauncher, aLogName: as TServiceRun takes them (the desktop program's standard error goes to
  // the test's).
  TProgramRun(bool aDesktop, const std::string& aDataHome, std::vector<std::string> aSwitches = {"-russian"},
              const std::vector<std::string>& aLauncher = {}, const std::string& aLogName = "stderr.log") {
    if (aDesktop)
      FDesktop = std::make_unique<TDesktopRun>(aDataHome, std::move(aSwitches), aLauncher);
    else
      FService = std::make_unique<TServiceRun>(aDataHome, std::move(aSwitches), aLogName, aLauncher);
  }
  pid_t Pid() const { return FDesktop ? FDesktop->Pid() : FService->Pid(); }
  int Signal(int aSignal) { return FDesktop ? FDesktop->Signal(aSignal) : FService->Signal(aSignal); }
  // What the service said on its standard error (the desktop program's goes to the test's).
  std::string StandardError() const { return FService ? FService->StandardError() : std::string(); }

 private:
  std::unique_ptr<TServiceRun> FService;
  std::unique_ptr<TDesktopRun> FDesktop;
};

// Every journal entry of the configuration as "severity|text" lines in their order.
inline std::string JournalTexts(const std::string& aConfigurationFolder) {
  return Sqlite3(aConfigurationFolder + "/databases/journal.sqlite3",
                 "SELECT Severity, Text FROM Events ORDER BY rowid");
}

}  // namespace km::test
