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
#include "tests/service/FloodClients.h"
#include "base/StringUtils.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "platform/Clock.h"
#include "platform/OpenFileLimit.h"
#include "platform/Process.h"
#include "servers/TCPServerUnit.h"
#include "servers/WebServerLimitsUnit.h"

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

// The sockets a process holds open, as the kernel lists its descriptors.
int SocketCount(pid_t aPid) {
  int count = 0;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/" + std::to_string(aPid) + "/fd", error)) {
    std::error_code unreadable;
    count += fs::read_symlink(entry.path(), unreadable).string().rfind("socket:", 0) == 0 ? 1 : 0;
  }
  return count;
}

// XMVService with its web server (no users) on a free port, and as many descriptors as floods need.
struct TWebService {
  TWebService() : LimitFailure(RaiseOpenFileLimit()), Port(test::WebServerOn(Configuration)) {
    Service = std::make_unique<test::TServiceRun>(Configuration.DataHome());
  }
  ::testing::AssertionResult Ready() {
    if (!LimitFailure.empty()) return ::testing::AssertionFailure() << LimitFailure;
    if (!Service->WaitStarted()) return ::testing::AssertionFailure() << Service->StandardError();
    return test::WaitListening(Port);
  }
  const std::string LimitFailure;
  test::TConfigurationScope Configuration;
  const uint16_t Port;
  std::unique_ptr<test::TServiceRun> Service;
};

// Three hundred clients keep one connection each to the web server, as browsers do, more than its
// 256 threads, and ask for the home page every 0.2 s, all connecting at once once all have
// started: every request sent is answered. The service held more connections than its threads
// (else the test says that it could not pass the cap), and the connections gave way to each other
// between requests by saying so in an answer.
TEST(ServiceHostileClients, ThreeHundredClientsKeepingTheirWebConnectionsHaveEveryRequestAnswered) {
  TWebService web;
  ASSERT_TRUE(web.Ready());
  test::TServiceRun& service = *web.Service;
  const uint16_t webPort = web.Port;
  // The service's own sockets, the listening one among them, then the most it held beside them.
  const int own = SocketCount(service.Pid());
  std::atomic<int> held{0};
  std::atomic<bool> done{false};
  std::thread counter([&] {
    for (; !done; std::this_thread::sleep_for(10ms)) held = std::max(held.load(), SocketCount(service.Pid()) - own);
  });

  test::TKeptWebClients clients(webPort, 300, 6s, 2);
  clients.Join();
  done = true;
  counter.join();
  EXPECT_GT(held, static_cast<int>(TWebServerLimits().MaxConnections))
      << "the clients could not pass the cap on this machine: the service held " << held << " connections at most";
  EXPECT_EQ(clients.Dropped, 0) << "requests sent on an open connection that ended without their answer, of "
                                << clients.Sent << " (" << clients.DroppedKept << " on kept connections)";
  EXPECT_EQ(clients.Unsent, 0);
  EXPECT_GE(clients.Answered, 300 * 2) << "the clients were answered at all";
  EXPECT_GT(clients.Told, 0) << "past the threads no kept connection gave way";
  // How many requests find their connection kept depends on how fast the answers come (a kept
  // connection is reused within its keep-alive second): a sanitizer's build shows only that some do.
  EXPECT_GT(clients.Reused, test::kSanitizerBuild ? 0 : clients.Sent / 2) << "the connections were kept";
  std::printf(
      "%d of %d requests answered (%d on a kept connection), %d answers ended their connection; the "
      "service held %d connections at most\n",
      clients.Answered.load(), clients.Sent.load(), clients.Reused.load(), clients.Told.load(), held.load());
  RecordProperty("Sent", clients.Sent.load());
  RecordProperty("Told", clients.Told.load());
  RecordProperty("Reused", clients.Reused.load());
  RecordProperty("Held", held.load());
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

  test::TConnectionFlood flood(webPort, 900, {test::SilentSpeech(), test::SlowHeadSpeech()});
  // The flood fills the server's threads and the server has begun closing it to make room.
  ASSERT_TRUE(WaitUntil([&] { return flood.Connected() >= 600 && flood.Closed() >= 300; }, "the flood", 60s))
      << flood.Connected() << " connected, " << flood.Closed() << " closed";
  // Four clients ask for pages one after the other for six seconds.
  constexpr int kClients = 4;
  const auto end = TClock::now() + 6s;
  const size_t closedBefore = flood.Closed();
  test::TKeptWebClients kept(webPort, kClients, 6s, 3);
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

// XMVService with its TCP server (full access) on its fixed port, in a network of the test's own
// when it may, and as many descriptors as floods need.
struct TTCPService {
  TTCPService() : LimitFailure(RaiseOpenFileLimit()) {
    Configuration.Write("tcpserver.ini", "[TCPServer]\nActive=1\nFullAccess=1\n");
    Service = std::make_unique<test::TServiceRun>(Configuration.DataHome());
  }
  ::testing::AssertionResult Ready() {
    if (!LimitFailure.empty()) return ::testing::AssertionFailure() << LimitFailure;
    if (!Port.Held()) return ::testing::AssertionFailure() << "the TCP server's port is not the test's";
    if (!Service->WaitStarted()) return ::testing::AssertionFailure() << Service->StandardError();
    return WaitUntil([] { return TRawClient(TTCPServer::DefaultPort).Connected(); }, "the TCP server to listen");
  }
  test::TFixedPort Port{TTCPServer::DefaultPort};
  const std::string LimitFailure;
  test::TConfigurationScope Configuration;
  std::unique_ptr<test::TServiceRun> Service;
};

// The TCP server past its 256 connections, with clients that keep their connections and send a
// line every 0.2 s without looking whether the server closed it. Twelve hundred addresses hold
// idle connections that never send a line and connect again as soon as they are closed, while
// forty such clients send: those that never sent a line give way, never a kept one, and every line
// is answered. Three hundred such clients alone: the forty-four past the cap wait for their turn
// and are served, and of the kept connections that give way to them, one line in a hundred at
// most is sent on a connection already closed.
TEST(ServiceHostileClients, TCPClientsKeepingTheirConnectionsPastTheCapHaveTheirLinesAnswered) {
  TTCPService tcp;
  ASSERT_TRUE(tcp.Ready());
  test::TServiceRun& service = *tcp.Service;
  {
    test::TConnectionFlood flood(TTCPServer::DefaultPort, 1200, {test::SilentSpeech()});
    ASSERT_TRUE(WaitUntil([&] { return flood.Connected() >= 1000 && flood.Closed() >= 300; }, "the flood", 60s))
        << flood.Connected() << " connected, " << flood.Closed() << " closed";
    const size_t closedBefore = flood.Closed();
    test::TKeptLineClients clients(TTCPServer::DefaultPort, 40, 6s);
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
  test::TKeptLineClients clients(TTCPServer::DefaultPort, 300, 7s);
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

// Floods of one address or of many (the parameter: of one), each connection opened again at once
// whenever the server closes it.
class ServiceHostileFloods : public ::testing::TestWithParam<bool> {
 protected:
  bool OneAddress() const { return GetParam(); }
};

// Six hundred connections each send half a request line and nothing more (half of them after a
// whole line, answered), past the TCP server's 256, beside forty clients that keep their
// connections and send a line every 0.2 s and ten that connect for one line each: a line that
// stalled gives way at once, never a kept connection, and a newcomer whose line came is never
// closed for the stallers waiting: one kept client's line in a hundred unanswered at most (as past
// the cap alone), every one-shot line answered.
TEST_P(ServiceHostileFloods, TCPClientsBesideHalfLineStallersHaveTheirLinesAnswered) {
  TTCPService tcp;
  ASSERT_TRUE(tcp.Ready());
  test::TServiceRun& service = *tcp.Service;
  test::TConnectionFlood flood(TTCPServer::DefaultPort, 600, {test::HalfLineSpeech(), test::LineThenHalfLineSpeech()},
                               OneAddress());
  ASSERT_TRUE(WaitUntil([&] { return flood.Closed() >= 600; }, "the stallers to fill the server", 60s))
      << flood.Connected() << " connected, " << flood.Closed() << " closed";
  const size_t closedBefore = flood.Closed();
  test::TKeptLineClients clients(TTCPServer::DefaultPort, 40, 6s);
  std::vector<std::future<bool>> oneShots;
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(500ms);
    oneShots.push_back(std::async(std::launch::async, [] {
      test::TLineClient client(TTCPServer::DefaultPort);
      client.Send("{\"request\":\"ping\"}\n");
      return client.ReadLines(1, 30s).size() == 1;
    }));
  }
  clients.Join();
  int answered = 0;
  for (auto& oneShot : oneShots) answered += oneShot.get() ? 1 : 0;
  EXPECT_LE(clients.Unanswered * 100, clients.Sent) << clients.Unanswered << " of " << clients.Sent << " unanswered";
  EXPECT_GE(clients.Answered, 40 * 10) << "the clients were answered at all";
  EXPECT_EQ(answered, 10) << "one-shot lines answered";
  EXPECT_GE(flood.Closed() - closedBefore, 600u) << "the stallers were not closed to make room meanwhile";
  std::printf(
      "beside 600 stallers: %d of %d lines answered over %d connections, %d of 10 one-shot lines; %zu "
      "stallers closed\n",
      clients.Answered.load(), clients.Sent.load(), clients.Connections.load(), answered,
      flood.Closed() - closedBefore);
  RecordProperty("Unanswered", clients.Unanswered.load());
  RecordProperty("Lines", clients.Sent.load());
  EXPECT_EQ(service.Signal(SIGTERM), 0);
}

// Six hundred connections each send a whole POST head announcing a body of 10,000 bytes, then ten
// of them and a byte every 4 s (half of them a body of 16 KiB trickling in at 4.4 KiB a second),
// past the web server's 256 threads, beside thirty clients that keep their connections and ask
// for the home page every 0.2 s: a body late after its head gives way as a slow head does, and the
// clients have their pages within a second (99 in a hundred).
TEST_P(ServiceHostileFloods, WebClientsBesideSlowRequestBodiesHaveTheirPagesWithinASecond) {
  TWebService web;
  ASSERT_TRUE(web.Ready());
  test::TServiceRun& service = *web.Service;
  const uint16_t webPort = web.Port;
  test::TConnectionFlood flood(webPort, 600, {test::SlowBodySpeech(), test::TricklingBodySpeech()}, OneAddress());
  ASSERT_TRUE(WaitUntil([&] { return flood.Closed() >= 600; }, "the slow bodies to fill the server", 60s))
      << flood.Connected() << " connected, " << flood.Closed() << " closed";
  const size_t closedBefore = flood.Closed();
  test::TKeptWebClients clients(webPort, 30, 6s, 3);
  clients.Join();
  const auto p99 = clients.AnswerTime(0.99);
  EXPECT_EQ(clients.Dropped + clients.Unsent, 0) << "of " << clients.Sent;
  EXPECT_GE(clients.Answered, 30 * 10) << "the clients were answered at all";
  EXPECT_LT(p99, test::EndBound(1s)) << "99 pages in a hundred came within " << p99.count() << " ms";
  EXPECT_GE(flood.Closed() - closedBefore, 600u) << "the slow bodies were not closed to make room meanwhile";
  std::printf(
      "beside 600 slow bodies: %d of %d pages, 99 in a hundred within %d ms, the slowest %d ms; %zu slow "
      "bodies closed\n",
      clients.Answered.load(), clients.Sent.load(), static_cast<int>(p99.count()),
      static_cast<int>(clients.AnswerTime(1).count()), flood.Closed() - closedBefore);
  RecordProperty("P99Ms", static_cast<int>(p99.count()));
  EXPECT_EQ(service.Signal(SIGTERM), 0);
}

INSTANTIATE_TEST_SUITE_P(From, ServiceHostileFloods, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& aInfo) {
                           return aInfo.param ? "OneAddress" : "ManyAddresses";
                         });

// One request on aSocket and its answer's head, its body read whole by its Content-Length (none:
// none); empty when the connection ends first or nothing comes within 30 s.
std::string Exchange(int aSocket, const std::string& aRequest) {
  if (::send(aSocket, aRequest.data(), aRequest.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(aRequest.size()))
    return {};
  std::string received;
  size_t headEnd = std::string::npos, length = 0;
  const auto deadline = TClock::now() + 30s;
  while (headEnd == std::string::npos || received.size() < headEnd + 4 + length) {
    char chunk[16384];
    pollfd readable{aSocket, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) <= 0) return {};
    const ssize_t got = ::recv(aSocket, chunk, sizeof chunk, 0);
    if (got <= 0) return {};
    received.append(chunk, static_cast<size_t>(got));
    if (headEnd == std::string::npos && (headEnd = received.find("\r\n\r\n")) != std::string::npos) {
      const std::string head = LowerCaseASCII(received.substr(0, headEnd));
      const size_t at = head.find("\r\ncontent-length:");
      length = at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 17, nullptr, 10);
    }
  }
  return received.substr(0, headEnd);
}

// Two requests on one connection, of each HTTP version and Connection header: the answer says
// "Connection: close" exactly when the server ends the connection after it, which it does when
// the client asked so in any spelling, and an HTTP/1.0 client that asks to keep it, in any
// spelling, is kept and told so.
TEST(ServiceHostileClients, AWebAnswerSaysWhetherTheConnectionGoesOn) {
  TWebService web;
  ASSERT_TRUE(web.Ready());
  test::TServiceRun& service = *web.Service;
  const uint16_t webPort = web.Port;
  struct TCase {
    const char* Version;
    const char* Connection;  // nullptr: no Connection header
    bool Kept;
  };
  for (const TCase& c : std::vector<TCase>{{"HTTP/1.1", nullptr, true},
                                           {"HTTP/1.1", "keep-alive", true},
                                           {"HTTP/1.1", "close", false},
                                           {"HTTP/1.1", "Close", false},
                                           {"HTTP/1.1", "CLOSE", false},
                                           {"HTTP/1.1", "keep-alive, close", false},
                                           {"HTTP/1.0", nullptr, false},
                                           {"HTTP/1.0", "close", false},
                                           {"HTTP/1.0", "Keep-Alive", true},
                                           {"HTTP/1.0", "keep-alive", true},
                                           {"HTTP/1.0", "KEEP-ALIVE", true},
                                           {"HTTP/1.0", "TE, keep-alive", true}}) {
    SCOPED_TRACE(std::string(c.Version) + " " + (c.Connection ? c.Connection : "(none)"));
    const std::string request = std::string("GET / ") + c.Version + "\r\nHost: 127.0.0.1\r\n" +
                                (c.Connection ? std::string("Connection: ") + c.Connection + "\r\n" : "") + "\r\n";
    TRawClient client(webPort);
    ASSERT_TRUE(client.Connected());
    const std::string head = Exchange(client.Socket(), request);
    ASSERT_EQ(head.rfind("HTTP/1.1 200 ", 0), 0u) << head;
    const std::string lower = LowerCaseASCII(head);
    EXPECT_EQ(lower.find("\r\nconnection: close") != std::string::npos, !c.Kept) << head;
    if (std::string(c.Version) == "HTTP/1.0" && c.Kept) {
      EXPECT_NE(lower.find("\r\nconnection: keep-alive"), std::string::npos) << head;
    }
    const std::string second = Exchange(client.Socket(), request);
    if (c.Kept)
      EXPECT_EQ(second.rfind("HTTP/1.1 200 ", 0), 0u) << "the second request on the kept connection";
    else
      EXPECT_EQ(second, "") << "the connection went on after an answer that said it ends";
  }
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
  // Archives answered whole, and those not: late (the time ran out while the connection stayed
  // open), cut (the connection ended first) or wrong (a header of another count).
  std::atomic<int> answers{0}, late{0}, cut{0}, wrong{0};
  std::atomic<int64_t> peakMiB{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 8; ++i)
    clients.emplace_back([&] {
      while (TClock::now() < windowEnd) {
        test::TLineClient client(TTCPServer::DefaultPort);
        client.Send(request);
        // The header, then every row counted by its line end as it comes.
        const std::vector<std::string> header = client.ReadLines(1, test::EndBound(60s));
        if (header.size() == 1 && header[0].find("\"rows\":200000}") == std::string::npos) {
          ++wrong;
          return;
        }
        if (header.size() != 1 ||
            client.CountLines(static_cast<size_t>(kRows), test::EndBound(120s)) != static_cast<size_t>(kRows)) {
          ++(client.Ended() ? cut : late);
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
  std::printf("%d archives whole, %d late, %d cut, %d of another count\n", answers.load(), late.load(), cut.load(),
              wrong.load());
  EXPECT_EQ(late, 0) << "archives not whole within their time";
  EXPECT_EQ(cut, 0) << "archives whose connection ended before their last row";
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
