#pragma once
// What the hostile-load tests of both programs share: a plain HTTP client that can speak from any
// loopback address (127.0.0.x, so the server tells the clients apart), a mail server that takes
// connections and never answers, the desktop program started as its operator starts it, and the
// texts of a configuration's journal.
#include "tests/service/ServiceTestSupport.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/MeasurementRows.h"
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
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace km::test {

using THostileClock = std::chrono::steady_clock;

struct THttpAnswer {
  int Status = 0;  // 0: no answer
  std::string Head;
  std::string Body;
  std::chrono::milliseconds Took{0};
};

// One GET of aTarget from the loopback address aFrom, the connection closed after the answer.
inline THttpAnswer HttpGet(uint16_t aPort, const std::string& aTarget, const std::string& aFrom = "127.0.0.1",
                           const std::string& aHeaders = "",
                           std::chrono::milliseconds aLimit = std::chrono::seconds(60)) {
  THttpAnswer answer;
  const auto start = THostileClock::now();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return answer;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, aFrom.c_str(), &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  server.sin_port = htons(aPort);
  std::string received;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0) {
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

// The desktop program on a configuration folder under aDataHome, started as its operator starts
// it (its own entry, no splash), offscreen, with a lock folder and a home of its own; SIGTERM
// ends it as a session's end would.
class TDesktopRun {
 public:
  explicit TDesktopRun(const std::string& aDataHome, std::vector<std::string> aSwitches = {"-russian"}) {
    std::vector<std::string> args{KM_DESKTOP_PATH, "-nosplash"};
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
  TProgramRun(bool aDesktop, const std::string& aDataHome, std::vector<std::string> aSwitches = {"-russian"}) {
    if (aDesktop)
      FDesktop = std::make_unique<TDesktopRun>(aDataHome, std::move(aSwitches));
    else
      FService = std::make_unique<TServiceRun>(aDataHome, std::move(aSwitches));
  }
  pid_t Pid() const { return FDesktop ? FDesktop->Pid() : FService->Pid(); }
  int Signal(int aSignal) { return FDesktop ? FDesktop->Signal(aSignal) : FService->Signal(aSignal); }
  // What the service said on its standard error (the desktop program's goes to the test's).
  std::string StandardError() const { return FService ? FService->StandardError() : std::string(); }

 private:
  std::unique_ptr<TServiceRun> FService;
  std::unique_ptr<TDesktopRun> FDesktop;
};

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

// Every journal entry of the configuration as "severity|text" lines in their order.
inline std::string JournalTexts(const std::string& aConfigurationFolder) {
  return Sqlite3(aConfigurationFolder + "/databases/journal.sqlite3",
                 "SELECT Severity, Text FROM Events ORDER BY rowid");
}

}  // namespace km::test
