// End to end: XMVService against clients that hold its servers. Slow web clients and idle TCP
// clients fill both servers, yet a plain request is answered at once and SIGTERM stops the
// service promptly with its stop journalled; idle and slow web clients of many addresses that
// connect again as soon as they are closed drop no real request, neither of clients that connect
// for each request nor of those that keep their connection; more clients keeping their connection
// than either server has threads have every request answered (the TCP server's lose one line in a
// hundred at most, to the moment a kept connection is closed as its client sends); eight large
// archives at once leave the polling of the device they read at its period.
#include "tests/service/ServiceTestSupport.h"
#include "tests/servers/TCPServerTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/KeptHttpConnection.h"
#include "tests/support/MeasurementRows.h"
#include "tests/support/FixedPort.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"
#include "tests/service/HostileLoadSupport.h"
#include "base/StringUtils.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "platform/Clock.h"
#include "platform/OpenFileLimit.h"
#include "platform/Process.h"
#include "servers/TCPServerUnit.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <thread>
#include <vector>

namespace km {
namespace {

namespace fs = std::filesystem;
using test::Sqlite3;
using test::WaitUntil;
using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// A connected socket that sends what it is given and reads nothing.
class TRawClient {
 public:
  explicit TRawClient(uint16_t aPort) {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(aPort);
    FConnected = FSocket >= 0 && ::connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~TRawClient() {
    if (FSocket >= 0) ::close(FSocket);
  }
  TRawClient(const TRawClient&) = delete;
  TRawClient& operator=(const TRawClient&) = delete;
  bool Connected() const { return FConnected; }
  void Send(const std::string& aText) { (void)!::send(FSocket, aText.data(), aText.size(), MSG_NOSIGNAL); }
  int Socket() const { return FSocket; }

 private:
  int FSocket = -1;
  bool FConnected = false;
};

using test::FreePort;

std::string Journalled(const test::TConfigurationScope& aConfiguration, const std::string& aText) {
  return Sqlite3(aConfiguration.File("databases/journal.sqlite3"),
                 "SELECT count(*) FROM Events WHERE Text = '" + aText + "'");
}

// The resident memory of a process in MiB, 0 when it cannot be read.
int64_t ResidentMiB(pid_t aPid) { return test::ResidentKiB(aPid) / 1024; }

TEST(ServiceHostileClients, SlowWebClientsAndIdleTCPClientsHoldNeitherAPlainRequestNorTheStop) {
  test::TFixedPort tcpPort(TTCPServer::DefaultPort);
  ASSERT_TRUE(tcpPort.Held());
  test::TConfigurationScope configuration;
  const uint16_t webPort = FreePort();
  configuration.Write("tcpserver.ini", "[TCPServer]\nActive=1\nFullAccess=1\n");
  configuration.Write("webserver.ini", "[WebServer]\nActive=1\nPort=" + std::to_string(webPort) + "\n");
  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  ASSERT_TRUE(
      WaitUntil([&] { return TRawClient(webPort).Connected() && TRawClient(TTCPServer::DefaultPort).Connected(); },
                "both servers to listen"));

  std::vector<std::unique_ptr<TRawClient>> idle, slow;
  for (int i = 0; i < 256; ++i) {
    idle.push_back(std::make_unique<TRawClient>(TTCPServer::DefaultPort));
    ASSERT_TRUE(idle.back()->Connected());
  }
  for (int i = 0; i < 300; ++i) {
    slow.push_back(std::make_unique<TRawClient>(webPort));
    ASSERT_TRUE(slow.back()->Connected());
    slow.back()->Send("GET / HTTP/1.1\r\nHost: x\r\n");
  }
  // The slow ones go on with their heads, a line every 2 s, until the service is gone.
  std::mutex dripLock;
  std::condition_variable dripStop;
  bool stopped = false;
  std::thread dripper([&] {
    std::unique_lock lock(dripLock);
    for (int line = 0; !dripStop.wait_for(lock, 2s, [&] { return stopped; }); ++line)
      for (auto& client : slow) client->Send("X-Slow: " + std::to_string(line) + "\r\n");
  });
  auto stopDripping = [&] {
    {
      std::lock_guard lock(dripLock);
      stopped = true;
    }
    dripStop.notify_all();
    dripper.join();
  };
  const std::string web = "http://127.0.0.1:" + std::to_string(webPort) + "/";
  // Each server starts a thread for each connection it takes, in the order they came, so a first
  // request of each kind is answered once the clients above were taken up: not timed, as that
  // measures how fast threads start (milliseconds for the 556 clients in the plain build, some
  // 15 ms a thread under ThreadSanitizer, seconds in all). The requests timed below meet every
  // thread the cap allows held by a slow or an idle client.
  EXPECT_EQ(RunProcess({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "60", web}).Output, "200");
  {
    test::TLineClient first(TTCPServer::DefaultPort);
    first.Send("{\"request\":\"ping\"}\n");
    EXPECT_EQ(first.ReadLines(1, 60s).size(), 1u) << "a first TCP request";
  }
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (const std::vector<std::string>& request :
         {std::vector<std::string>{"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "10", web},
          std::vector<std::string>{"curl", "-s", "--max-time", "10", "--data-binary", R"({"request":"ping"})", web}}) {
      const auto start = TClock::now();
      const TProcessResult answer = RunProcess(request);
      EXPECT_LT(TClock::now() - start, test::EndBound(2s)) << request.back();
      EXPECT_TRUE(answer.Output == "200" || answer.Output.find("xmvVersion") != std::string::npos) << answer.Output;
    }
    const auto start = TClock::now();
    test::TLineClient client(TTCPServer::DefaultPort);
    client.Send("{\"request\":\"ping\"}\n");
    EXPECT_EQ(client.ReadLines(1, test::EndBound(2s)).size(), 1u) << "a plain TCP request";
    EXPECT_LT(TClock::now() - start, test::EndBound(2s));
  }

  const auto stop = TClock::now();
  EXPECT_EQ(service.Signal(SIGTERM), 0);
  EXPECT_LT(TClock::now() - stop, test::EndBound(5s)) << "the stop waited for the clients";
  stopDripping();
  EXPECT_EQ(Journalled(configuration, "Служба остановлена"), "1");
}

// Connections from many loopback addresses, every other one idle and the others sending a
// request head a line at a time (one each 500 ms, never ending it), or all idle, each opened
// again at once whenever the server closes it; one thread polls them all.
class TConnectionFlood {
 public:
  TConnectionFlood(uint16_t aPort, size_t aCount, bool aSlowHalf = true) : FPort(aPort), FSlots(aCount) {
    for (size_t i = 0; i < aCount; ++i) {
      FSlots[i].From = "127.1." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
      FSlots[i].Slow = aSlowHalf && i % 2 == 1;
      Open(FSlots[i]);
    }
    FThread = std::thread([this] { Run(); });
  }
  ~TConnectionFlood() {
    FStop = true;
    FThread.join();
    for (TSlot& slot : FSlots)
      if (slot.Socket >= 0) ::close(slot.Socket);
  }
  TConnectionFlood(const TConnectionFlood&) = delete;
  TConnectionFlood& operator=(const TConnectionFlood&) = delete;

  // Connections the server closed (each opened again at once), and those connected now.
  size_t Closed() const { return FClosed; }
  size_t Connected() const { return FConnected; }

 private:
  struct TSlot {
    std::string From;
    bool Slow = false;
    int Socket = -1;
    bool Connected = false;
    int Lines = 0;
    TClock::time_point NextLine;
  };

  void Open(TSlot& aSlot) {
    aSlot.Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    aSlot.Connected = false;
    aSlot.Lines = 0;
    sockaddr_in local{}, server{};
    local.sin_family = server.sin_family = AF_INET;
    inet_pton(AF_INET, aSlot.From.c_str(), &local.sin_addr);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(FPort);
    (void)::bind(aSlot.Socket, reinterpret_cast<sockaddr*>(&local), sizeof local);
    (void)::connect(aSlot.Socket, reinterpret_cast<sockaddr*>(&server), sizeof server);
  }
  void Reopen(TSlot& aSlot) {
    ::close(aSlot.Socket);
    ++FClosed;
    Open(aSlot);
  }
  void Send(TSlot& aSlot, const std::string& aText) {
    (void)!::send(aSlot.Socket, aText.data(), aText.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  void Run() {
    std::vector<pollfd> polled(FSlots.size());
    char sink[4096];
    while (!FStop) {
      for (size_t i = 0; i < FSlots.size(); ++i)
        polled[i] = {FSlots[i].Socket, static_cast<short>(FSlots[i].Connected ? POLLIN : POLLOUT), 0};
      ::poll(polled.data(), polled.size(), 50);
      const auto now = TClock::now();
      size_t connected = 0;
      for (size_t i = 0; i < FSlots.size(); ++i) {
        TSlot& slot = FSlots[i];
        const short events = polled[i].revents;
        if (!slot.Connected && (events & (POLLOUT | POLLERR | POLLHUP))) {
          int error = 0;
          socklen_t length = sizeof error;
          ::getsockopt(slot.Socket, SOL_SOCKET, SO_ERROR, &error, &length);
          if (error != 0 || (events & (POLLERR | POLLHUP))) {
            Reopen(slot);
            continue;
          }
          slot.Connected = true;
          slot.NextLine = now + 500ms;
          if (slot.Slow) Send(slot, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        } else if (slot.Connected && (events & (POLLIN | POLLERR | POLLHUP))) {
          // The server's end (or an answer it gives before closing): open again at once.
          const ssize_t got = ::recv(slot.Socket, sink, sizeof sink, MSG_DONTWAIT);
          if (got <= 0) {
            Reopen(slot);
            continue;
          }
        }
        if (slot.Connected && slot.Slow && now >= slot.NextLine) {
          Send(slot, "X-Slow-" + std::to_string(slot.Lines++) + ": 1\r\n");
          slot.NextLine = now + 500ms;
        }
        connected += slot.Connected ? 1 : 0;
      }
      FConnected = connected;
    }
  }

  const uint16_t FPort;
  std::vector<TSlot> FSlots;
  std::atomic<bool> FStop{false};
  std::atomic<size_t> FClosed{0}, FConnected{0};
  std::thread FThread;
};

// Clients that each keep one HTTP/1.1 connection (TKeptHttpConnection: reused as its last answer
// allows, never looked at before) and ask for the home page every 0.2 s until aEnd, all on the
// same beat (as one client program serving many users does), the i-th from
// 127.<aNetwork>.<i / 250>.<1 + i % 250>. A request sent whose connection ends before its whole
// answer is dropped; a 503 is an answer.
class TKeptWebClients {
 public:
  TKeptWebClients(uint16_t aPort, size_t aCount, TClock::time_point aEnd, int aNetwork) {
    const TClock::time_point start = TClock::now();
    for (size_t i = 0; i < aCount; ++i)
      FThreads.emplace_back(
          [this, aPort, start, aEnd, from = Format("127.%d.%zu.%zu", aNetwork, i / 250, 1 + i % 250)] {
            test::TKeptHttpConnection connection(aPort, from);
            for (TClock::time_point next = start; next < aEnd; next += 200ms) {
              std::this_thread::sleep_until(next);
              const test::TKeptHttpConnection::TResult result = connection.Get("/", 60s);
              Sent += result.Sent ? 1 : 0;
              (result.Status != 0 ? Answered : result.Sent ? Dropped : Unsent)++;
              if (result.Sent && result.Status == 0 && result.Reused) ++DroppedKept;
              Reused += result.Reused ? 1 : 0;
              Told += result.Closes ? 1 : 0;
            }
          });
  }
  ~TKeptWebClients() { Join(); }
  TKeptWebClients(const TKeptWebClients&) = delete;
  TKeptWebClients& operator=(const TKeptWebClients&) = delete;
  void Join() {
    for (std::thread& thread : FThreads)
      if (thread.joinable()) thread.join();
  }
  // Requests sent, answered, dropped, not sent (no connection); sent on a kept connection; answers
  // that said the connection ends.
  std::atomic<int> Sent{0}, Answered{0}, Dropped{0}, Unsent{0}, Reused{0}, Told{0};
  // Of those dropped, sent on a kept connection.
  std::atomic<int> DroppedKept{0};

 private:
  std::vector<std::thread> FThreads;
};

// Three hundred clients keep one connection each to the web server, as browsers do, more than its
// 256 threads, and ask for the home page every 0.2 s: every request sent is answered. The
// connections give way to each other between requests by saying so in an answer.
TEST(ServiceHostileClients, ThreeHundredClientsKeepingTheirWebConnectionsHaveEveryRequestAnswered) {
  ASSERT_EQ(RaiseOpenFileLimit(), "");
  test::TConfigurationScope configuration;
  const uint16_t webPort = test::WebServerOn(configuration);
  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  ASSERT_TRUE(test::WaitListening(webPort));

  TKeptWebClients clients(webPort, 300, TClock::now() + 6s, 2);
  clients.Join();
  EXPECT_EQ(clients.Dropped, 0) << "requests sent on an open connection that ended without their answer, of "
                                << clients.Sent << " (" << clients.DroppedKept << " on kept connections)";
  EXPECT_EQ(clients.Unsent, 0);
  EXPECT_GE(clients.Answered, 300 * 2) << "the clients were answered at all";
  EXPECT_GT(clients.Told, 0) << "past the threads no kept connection gave way";
  EXPECT_GT(clients.Reused, clients.Sent / 2) << "the connections were kept";
  std::printf("%d of %d requests answered (%d on a kept connection), %d answers ended their connection\n",
              clients.Answered.load(), clients.Sent.load(), clients.Reused.load(), clients.Told.load());
  RecordProperty("Sent", clients.Sent.load());
  RecordProperty("Told", clients.Told.load());
  EXPECT_EQ(service.Signal(SIGTERM), 0);
}

// Nine hundred addresses hold idle and slow connections to the web server, more than its
// threads, and connect again as soon as they are closed, while four clients of their own
// addresses ask for pages one after the other, each on a new connection, and four more keep
// their connections and ask every 0.2 s: the server makes room for the newcomers among the
// flood, never of a kept connection, and every page is answered, none of their connections
// closed without an answer.
TEST(ServiceHostileClients, IdleAndSlowWebClientsThatConnectAgainAtOnceDropNoRealRequest) {
  ASSERT_EQ(RaiseOpenFileLimit(), "");
  test::TConfigurationScope configuration;
  const uint16_t webPort = FreePort();
  configuration.Write("webserver.ini", "[WebServer]\nActive=1\nPort=" + std::to_string(webPort) + "\n");
  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  ASSERT_TRUE(WaitUntil([&] { return TRawClient(webPort).Connected(); }, "the web server to listen"));

  TConnectionFlood flood(webPort, 900);
  // The flood fills the server's threads and the server has begun closing it to make room.
  ASSERT_TRUE(WaitUntil([&] { return flood.Connected() >= 600 && flood.Closed() >= 300; }, "the flood", 60s))
      << flood.Connected() << " connected, " << flood.Closed() << " closed";
  // Four clients ask for pages one after the other for six seconds.
  constexpr int kClients = 4;
  const auto end = TClock::now() + 6s;
  const size_t closedBefore = flood.Closed();
  TKeptWebClients kept(webPort, kClients, end, 3);
  std::vector<std::future<std::map<int, int>>> clients;
  for (int c = 0; c < kClients; ++c)
    clients.push_back(std::async(std::launch::async, [webPort, c, end] {
      std::map<int, int> statuses;
      while (TClock::now() < end)
        ++statuses[test::HttpGet(webPort, "/", "127.0.0." + std::to_string(2 + c), "", 60s).Status];
      return statuses;
    }));
  std::map<int, int> statuses;
  int pages = 0;
  for (auto& client : clients)
    for (const auto& [status, count] : client.get()) {
      statuses[status] += count;
      pages += count;
    }
  kept.Join();
  const size_t closed = flood.Closed() - closedBefore;
  EXPECT_EQ(statuses[200], pages) << statuses[0] << " pages without an answer among " << pages;
  EXPECT_EQ(kept.Dropped, 0) << "of " << kept.Sent << " pages asked on kept connections";
  EXPECT_GE(kept.Answered, kClients * 10);
  EXPECT_GE(pages, 20) << "the pages were asked at all";
  EXPECT_GE(closed, 900u) << "the flood was not closed to make room while the pages were asked";
  std::printf("%d of %d pages answered among the flood; %zu flood connections closed meanwhile\n", statuses[200], pages,
              closed);
  RecordProperty("Pages", pages);
  RecordProperty("FloodClosed", static_cast<int>(closed));
  EXPECT_EQ(service.Signal(SIGTERM), 0);
}

// Clients that each keep one connection to the TCP server and send a ping line every 0.2 s until
// aEnd, all on the same beat (as one client program polling many devices does), reading its
// answer. A client sends without looking whether the server has closed its connection meanwhile:
// a line sent whose connection ends before its answer is unanswered, and the client connects anew
// for its next line.
class TKeptLineClients {
 public:
  TKeptLineClients(uint16_t aPort, size_t aCount, TClock::time_point aEnd) {
    const TClock::time_point start = TClock::now();
    for (size_t i = 0; i < aCount; ++i)
      FThreads.emplace_back([this, aPort, start, aEnd] {
        int socket = -1;
        bool answered = false;
        for (TClock::time_point next = start; next < aEnd; next += 200ms) {
          std::this_thread::sleep_until(next);
          if (socket < 0 && (socket = Connect(aPort)) < 0) continue;
          ++Sent;
          if (Ping(socket)) {
            ++Answered;
            answered = true;
            continue;
          }
          ++Unanswered;
          ::close(socket);
          socket = -1;
        }
        if (socket >= 0) ::close(socket);
        Served += answered ? 1 : 0;
      });
  }
  ~TKeptLineClients() { Join(); }
  TKeptLineClients(const TKeptLineClients&) = delete;
  TKeptLineClients& operator=(const TKeptLineClients&) = delete;
  void Join() {
    for (std::thread& thread : FThreads)
      if (thread.joinable()) thread.join();
  }
  // Lines sent, answered, unanswered; connections made; clients with a line answered.
  std::atomic<int> Sent{0}, Answered{0}, Unanswered{0}, Connections{0}, Served{0};

 private:
  int Connect(uint16_t aPort) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(aPort);
    if (socket >= 0 && ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      ++Connections;
      return socket;
    }
    if (socket >= 0) ::close(socket);
    return -1;
  }
  // One ping line and its one answer line within 60 s.
  static bool Ping(int aSocket) {
    static const std::string line = "{\"request\":\"ping\"}\n";
    if (::send(aSocket, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return false;
    std::string answer;
    const auto deadline = TClock::now() + 60s;
    while (answer.find("\r\n") == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
      pollfd readable{aSocket, POLLIN, 0};
      char chunk[4096];
      if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) <= 0) return false;
      const ssize_t got = ::recv(aSocket, chunk, sizeof chunk, 0);
      if (got <= 0) return false;
      answer.append(chunk, static_cast<size_t>(got));
    }
    return answer.find("xmvVersion") != std::string::npos;
  }

  std::vector<std::thread> FThreads;
};

// The TCP server past its 256 connections, with clients that keep their connections and send a
// line every 0.2 s without looking whether the server closed it. Twelve hundred addresses hold
// idle connections that never send a line and connect again as soon as they are closed, while
// forty such clients send: those that never sent a line give way, never a kept one, and every line
// is answered. Three hundred such clients alone: the forty-four past the cap wait for their turn
// and are served, and of the kept connections that give way to them, one line in a hundred at
// most is sent on a connection already closed.
TEST(ServiceHostileClients, TCPClientsKeepingTheirConnectionsPastTheCapHaveTheirLinesAnswered) {
  ASSERT_EQ(RaiseOpenFileLimit(), "");
  test::TFixedPort tcpPort(TTCPServer::DefaultPort);
  ASSERT_TRUE(tcpPort.Held());
  test::TConfigurationScope configuration;
  configuration.Write("tcpserver.ini", "[TCPServer]\nActive=1\nFullAccess=1\n");
  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  ASSERT_TRUE(WaitUntil([&] { return TRawClient(TTCPServer::DefaultPort).Connected(); }, "the TCP server to listen"));
  {
    TConnectionFlood flood(TTCPServer::DefaultPort, 1200, false);
    ASSERT_TRUE(WaitUntil([&] { return flood.Connected() >= 1000 && flood.Closed() >= 300; }, "the flood", 60s))
        << flood.Connected() << " connected, " << flood.Closed() << " closed";
    const size_t closedBefore = flood.Closed();
    TKeptLineClients clients(TTCPServer::DefaultPort, 40, TClock::now() + 6s);
    clients.Join();
    EXPECT_EQ(clients.Unanswered, 0) << "of " << clients.Sent << " lines beside the flood";
    EXPECT_EQ(clients.Connections, 40) << "a kept connection was closed for the flood";
    EXPECT_GE(clients.Answered, 40 * 10);
    EXPECT_GE(flood.Closed() - closedBefore, 300u) << "the flood was not closed to make room meanwhile";
    std::printf("beside the flood: %d of %d lines answered over %d connections; %zu flood connections closed\n",
                clients.Answered.load(), clients.Sent.load(), clients.Connections.load(),
                flood.Closed() - closedBefore);
    RecordProperty("FloodLines", clients.Sent.load());
  }
  TKeptLineClients clients(TTCPServer::DefaultPort, 300, TClock::now() + 7s);
  clients.Join();
  EXPECT_LE(clients.Unanswered * 100, clients.Sent) << clients.Unanswered << " of " << clients.Sent << " unanswered";
  EXPECT_EQ(clients.Served, 300) << "a client past the cap was never served";
  EXPECT_GE(clients.Answered, 300 * 5) << "the clients were answered at all";
  std::printf("300 alone: %d of %d lines answered, %d unanswered, over %d connections\n", clients.Answered.load(),
              clients.Sent.load(), clients.Unanswered.load(), clients.Connections.load());
  RecordProperty("Unanswered", clients.Unanswered.load());
  RecordProperty("Lines", clients.Sent.load());
  EXPECT_EQ(service.Signal(SIGTERM), 0);
}

// 200,000 stored rows asked for by eight clients at once, again and again, while the instrument
// is polled every second: the rows of the polls keep their period, and the service does not
// grow by the archives it sends.
TEST(ServiceHostileClients, EightLargeArchivesLeaveThePollingAtItsPeriod) {
  constexpr int64_t kRows = 200000;
  constexpr int64_t kT0 = 1600000000000;
  test::TFixedPort port(TTCPServer::DefaultPort);
  ASSERT_TRUE(port.Held());
  test::TConfigurationScope configuration;
  auto emulator = test::StartEmulator(test::KavexUDPLink(), {"--set", "R:0000=00009A413412"});
  auto device = test::MakeStoringKavexDevice(test::TerminalFor(test::KavexUDPLink(), *emulator));
  SaveDevice(*device);
  device->InitializeDatabase();
  test::StoreRowsOfTheFirstParameter(*device, kT0, kRows, "n * 0.25");
  const std::string database = DatabaseFile(*device);
  configuration.Write("tcpserver.ini", "[TCPServer]\nActive=1\nFullAccess=1\n");

  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  auto liveRows = [&](int64_t aFrom, int64_t aTo) {
    return std::atoll(
        Sqlite3(database, "SELECT count(*) FROM STATISTIC WHERE DataSource = 0 AND DataDateTime BETWEEN " +
                              std::to_string(aFrom) + " AND " + std::to_string(aTo))
            .c_str());
  };
  ASSERT_TRUE(WaitUntil([&] { return liveRows(0, INT64_MAX) >= 2; }, "the polls to store rows"));
  const int64_t idleMiB = ResidentMiB(service.Pid());

  const std::string request =
      "{\"request\":\"archive\",\"device\":\"00000001\",\"start\":0,\"end\":" + std::to_string(kT0 + kRows * 1000) +
      "}\n";
  const int64_t windowStart = NowUnixMs();
  const auto windowEnd = TClock::now() + 12s;
  std::atomic<int> answers{0}, wrong{0};
  std::atomic<int64_t> peakMiB{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 8; ++i)
    clients.emplace_back([&] {
      while (TClock::now() < windowEnd) {
        test::TLineClient client(TTCPServer::DefaultPort);
        client.Send(request);
        // The header, then every row counted by its line end as it comes.
        const std::vector<std::string> header = client.ReadLines(1, 60s);
        if (header.size() != 1 || header[0].find("\"rows\":200000}") == std::string::npos) {
          ++wrong;
          return;
        }
        if (client.CountLines(static_cast<size_t>(kRows), 120s) != static_cast<size_t>(kRows)) {
          ++wrong;
          return;
        }
        ++answers;
      }
    });
  while (TClock::now() < windowEnd) {
    peakMiB = std::max<int64_t>(peakMiB, ResidentMiB(service.Pid()));
    std::this_thread::sleep_for(100ms);
  }
  const int64_t windowEndMs = NowUnixMs();
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_GE(answers, 8) << "every client had at least one whole archive";
  const int64_t stored = liveRows(windowStart, windowEndMs);
  EXPECT_GE(stored, (windowEndMs - windowStart) / 1000 - 2) << "one row a second while the archives are sent";
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // A sanitizer keeps freed memory aside and adds its own: the bound is the plain build's.
  const int64_t boundMiB = 400;
#else
  const int64_t boundMiB = 100;
#endif
  EXPECT_LT(peakMiB - idleMiB, boundMiB) << "idle " << idleMiB << " MiB, peak " << peakMiB << " MiB";
  RecordProperty("ArchivesSent", answers.load());
  RecordProperty("PeakGrowthMiB", static_cast<int>(peakMiB - idleMiB));
  EXPECT_EQ(service.Signal(SIGTERM), 0);
}

}  // namespace
}  // namespace km
