#include "servers/WebConnectionsUnit.h"

#include "base/StringUtils.h"
#include "platform/AllocatorSettings.h"
#include "platform/Socket.h"
#include "servers/ServerConnectionsUnit.h"

#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace km {

namespace {

// Set while a request is handled when its answer or its work was large; the connection's loop
// gives the memory back once the answer went out.
thread_local bool tGiveMemoryBack = false;
// Or, once the answer went out, if this then says so: work of other connections sharing the memory
// may free its part after this one's.
thread_local std::function<bool()> tGiveMemoryBackWhen;
// Set once the connection's answer told its client that the connection ends with it, to give its
// thread to a newcomer.
thread_local bool tGivesWay = false;
// Set when the request came to the handler, and once its answer said whether the connection goes
// on (none: the layer wrote no answer of its own making).
thread_local bool tHandled = false;
thread_local std::optional<bool> tAnswerEnds;

// The longest a kept connection (waiting for its client's next request) is sure not to be taken
// for a newcomer: the keep-alive time its answers tell, at most a second. A client that reuses it
// within that time has its request answered.
std::chrono::seconds KeptGrace(const TWebServerLimits& aLimits) {
  return std::min<std::chrono::seconds>(aLimits.KeepAliveTimeout, std::chrono::seconds(1));
}

// Runs each connection on a thread of its own, up to a cap. Past it a connection waiting without
// a request gives way to the newcomer; when none does (each has its request), the newcomer waits
// for a thread to come free, and every short while one that can give way is looked for again.
// Threads stay for the next connections until the server stops.
class TConnectionThreads : public httplib::TaskQueue {
 public:
  // aWaiting: the connections waiting for a thread, kept up to date for the threads' loops.
  TConnectionThreads(size_t aMax, TServerConnections& aConnections, std::atomic<size_t>& aWaiting)
      : FMax(aMax == 0 ? 1 : aMax), FConnections(aConnections), FWaiting(aWaiting) {
    FRoomKeeper = std::thread([this] { KeepRoom(); });
  }
  ~TConnectionThreads() override { shutdown(); }

  void enqueue(std::function<void()> aTask) override {
    std::lock_guard lock(FLock);
    FTasks.push_back(std::move(aTask));
    if (FTasks.size() > FIdle) {
      if (FThreads.size() < FMax) FThreads.emplace_back([this] { Work(); });
      // Its thread takes the newcomer once that connection ended; when none could go, the
      // keeper asks again shortly.
      else if (!FConnections.MakeRoom(Take()))
        FRoomWanted.notify_one();
    }
    CountWaiting();
    FCondition.notify_one();
  }

  // Called once the listening loop ended: the connections still waiting run (each ends at once,
  // the server being stopped) and every thread is joined.
  void shutdown() override {
    {
      std::lock_guard lock(FLock);
      FShutdown = true;
    }
    FCondition.notify_all();
    FRoomWanted.notify_all();
    for (std::thread& thread : FThreads)
      if (thread.joinable()) thread.join();
    if (FRoomKeeper.joinable()) FRoomKeeper.join();
  }

 private:
  // A connection that had its request a moment ago (bytes just being read) may give way now, and
  // no newcomer may come to ask for it: while some wait without a thread, room is looked for again
  // each while.
  void KeepRoom() {
    constexpr std::chrono::milliseconds kAgain(10);
    std::unique_lock lock(FLock);
    while (!FShutdown) {
      if (NewcomersWait()) {
        FConnections.MakeRoom(Take());
        FRoomWanted.wait_for(lock, kAgain);
      } else
        FRoomWanted.wait(lock, [this] { return FShutdown || NewcomersWait(); });
    }
  }
  // Under FLock.
  bool NewcomersWait() const { return FThreads.size() >= FMax && FTasks.size() > FIdle; }
  // Under FLock: which connections may give way now. One accepted a moment ago (its request may be
  // on its way) only in a flood of newcomers, which would otherwise wait behind each other for
  // threads that such connections hold; a kept connection gives way by saying so instead.
  TServerConnections::TTake Take() const {
    const bool flood = FTasks.size() > FIdle && FTasks.size() - FIdle >= FMax / 4;
    return flood ? TServerConnections::TTake::Any : TServerConnections::TTake::NotFresh;
  }

  void Work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(FLock);
        ++FIdle;
        FCondition.wait(lock, [this] { return FShutdown || !FTasks.empty(); });
        --FIdle;
        if (FTasks.empty()) return;
        task = std::move(FTasks.front());
        FTasks.pop_front();
        CountWaiting();
        // Newcomers still wait: the next connection that can give way goes too, so that each
        // newcomer comes to a thread at once (they arrive faster than threads start).
        if (!FTasks.empty() && FIdle == 0 && FThreads.size() >= FMax) FConnections.MakeRoom(Take());
      }
      task();
    }
  }

  // The connections no thread is free or to be made for; under FLock.
  void CountWaiting() { FWaiting = NewcomersWait() ? FTasks.size() - FIdle : 0; }

  const size_t FMax;
  TServerConnections& FConnections;
  std::atomic<size_t>& FWaiting;
  std::mutex FLock;
  std::condition_variable FCondition;
  std::condition_variable FRoomWanted;
  std::deque<std::function<void()>> FTasks;
  std::vector<std::thread> FThreads;
  std::thread FRoomKeeper;
  size_t FIdle = 0;
  bool FShutdown = false;
};

// The connection a thread serves now (the request handler marks it answering), and its socket.
thread_local TServerConnections::TConnection* tConnection = nullptr;
thread_local int tSocket = -1;

// One connection's socket as the HTTP layer's parser reads and writes it: reads end at the
// request's deadline and past its byte budget, writes after the write time-out, both at once
// when the socket is shut down. The connection is marked received once the request's head is
// whole in the buffer, so that it is not the one to give way, and receiving again while it waits
// for a body that is late (TWebServerLimits::BodyGrace).
class TConnectionStream : public httplib::Stream {
 public:
  using TClock = std::chrono::steady_clock;

  TConnectionStream(int aSocket, const TWebServerLimits& aLimits, TServerConnections::TConnection& aConnection)
      : FSocket(aSocket),
        FWriteTimeout(aLimits.WriteTimeout),
        FBodyGrace(aLimits.BodyGrace),
        FMinBodyRate(std::max<size_t>(aLimits.MinBodyRate, 1)),
        FConnection(aConnection) {}

  // Bytes of the next request are in the buffer already (a client that sent it with the last).
  bool Buffered() const { return FBegin < FEnd; }
  // Whether a request begins (a byte or the end of the connection comes) before aDeadline.
  bool WaitForRequest(TClock::time_point aDeadline) const { return FBegin < FEnd || Wait(POLLIN, aDeadline); }
  // The request begun must be read whole by aDeadline, within aBudget bytes: the connection is
  // receiving it, or has received it when its head is in the buffer already.
  void BeginRequest(TClock::time_point aDeadline, size_t aBudget) {
    FDeadline = aDeadline;
    FBudget = aBudget;
    FHeadWhole = false;
    FLineEmpty = false;
    FBodyBytes = 0;
    FConnection.SetReading(true);
    FConnection.SetPhase(TServerConnections::TPhase::Receiving);
    ScanForHeadEnd(FBuffer + FBegin, FEnd - FBegin);
    FConnection.SetReading(false);
  }

  bool is_readable() const override { return FBegin < FEnd || WaitForBytes(); }
  bool is_writable() const override { return Wait(POLLOUT, TClock::now() + FWriteTimeout); }

  // A read failed: the request's time or bytes ran out, or the connection ended.
  bool ReadFailed() const { return FReadFailed; }

  ssize_t read(char* aData, size_t aSize) override {
    // The parser takes the request line and the headers a byte at a time.
    if (aSize == 1 && FBegin < FEnd && FBudget > 0) {
      *aData = FBuffer[FBegin++];
      --FBudget;
      return 1;
    }
    if (FBegin == FEnd) {
      // Taken at once when it is there (a request's bytes mostly are); waited for otherwise.
      for (;;) {
        FConnection.SetReading(true);
        const ssize_t got = ::recv(FSocket, FBuffer, sizeof FBuffer, MSG_DONTWAIT);
        if (got > 0) {
          FBegin = 0;
          FEnd = static_cast<size_t>(got);
          ScanForHeadEnd(FBuffer, FEnd);
        }
        FConnection.SetReading(false);
        if (got > 0) break;
        if (got < 0 && errno == EAGAIN) {
          if (!WaitForBytes()) return Fail();
        } else if (!(got < 0 && errno == EINTR))
          return Fail();
      }
    }
    const size_t n = std::min({aSize, FEnd - FBegin, FBudget});
    if (n == 0) return Fail();  // past the budget
    std::memcpy(aData, FBuffer + FBegin, n);
    FBegin += n;
    FBudget -= n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* aData, size_t aSize) override {
    const TClock::time_point deadline = TClock::now() + FWriteTimeout;
    size_t sent = 0;
    // Sent at once while the socket takes it; waited for only when it is full.
    while (sent < aSize) {
      const ssize_t n = ::send(FSocket, aData + sent, aSize - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0)
        sent += static_cast<size_t>(n);
      else if (n < 0 && errno == EAGAIN) {
        if (!Wait(POLLOUT, deadline)) return -1;
      } else if (!(n < 0 && errno == EINTR))
        return -1;
    }
    return static_cast<ssize_t>(sent);
  }

  // Asked for with every request: looked up once for the connection.
  void get_remote_ip_and_port(std::string& aIP, int& aPort) const override {
    if (!FRemote) FRemote = Address(::getpeername);
    aIP = FRemote->first;
    aPort = FRemote->second;
  }
  void get_local_ip_and_port(std::string& aIP, int& aPort) const override {
    if (!FLocal) FLocal = Address(::getsockname);
    aIP = FLocal->first;
    aPort = FLocal->second;
  }
  socket_t socket() const override { return FSocket; }

 private:
  ssize_t Fail() {
    FReadFailed = true;
    return -1;
  }
  // Bytes of the request in their order: the first empty line ends its head (lines end with a
  // line feed, a carriage return before it or not), and what follows is its body. Bytes that came
  // after the head make the connection received again.
  void ScanForHeadEnd(const char* aData, size_t aSize) {
    const bool before = FHeadWhole;
    size_t i = 0;
    for (; i < aSize && !FHeadWhole; ++i) {
      if (aData[i] == '\n') {
        FHeadWhole = FLineEmpty;
        FLineEmpty = true;
      } else if (aData[i] != '\r')
        FLineEmpty = false;
    }
    FBodyBytes += aSize - i;
    if (FHeadWhole && !before) FHeadWholeAt = TClock::now();
    if (FHeadWhole) FConnection.SetPhase(TServerConnections::TPhase::Received);
  }
  // Waits for the request's next bytes until its deadline; false when none came. The layer waits
  // for them only while its request is not whole: a body still to come once it is late (its grace
  // and its bytes' time at the least rate passed) is a request arriving, and may give way.
  bool WaitForBytes() const {
    if (FHeadWhole) {
      const TClock::time_point late =
          FHeadWholeAt + FBodyGrace +
          std::chrono::nanoseconds(static_cast<int64_t>(FBodyBytes) * 1000000000 / static_cast<int64_t>(FMinBodyRate));
      if (late < FDeadline) {
        FConnection.SetPhase(TServerConnections::TPhase::AwaitingBody);
        if (TClock::now() < late && Wait(POLLIN, late)) return true;
        FConnection.SetPhase(TServerConnections::TPhase::Receiving);
      }
    }
    return Wait(POLLIN, FDeadline);
  }
  // A shut-down socket is readable and writable at once (the call then fails).
  bool Wait(short aEvents, TClock::time_point aDeadline) const {
    return WaitForSocketUntil(FSocket, aEvents, aDeadline);
  }
  using TAddress = std::pair<std::string, int>;
  TAddress Address(int (*aGet)(int, sockaddr*, socklen_t*)) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    char host[NI_MAXHOST] = "";
    if (aGet(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) !=
            0)
      return {};
    return {host, ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                                      : reinterpret_cast<sockaddr_in&>(address).sin_port)};
  }

  const int FSocket;
  const std::chrono::milliseconds FWriteTimeout;
  const std::chrono::milliseconds FBodyGrace;
  const size_t FMinBodyRate;
  TServerConnections::TConnection& FConnection;
  // The request's head is whole (since when, and how many bytes came after it); the bytes since
  // the last line feed were none or a carriage return.
  bool FHeadWhole = false;
  TClock::time_point FHeadWholeAt;
  size_t FBodyBytes = 0;
  bool FLineEmpty = false;
  TClock::time_point FDeadline;
  size_t FBudget = 0;
  bool FReadFailed = false;
  char FBuffer[4096];
  size_t FBegin = 0, FEnd = 0;
  mutable std::optional<TAddress> FRemote, FLocal;
};

// The stream of the connection a thread serves now.
thread_local TConnectionStream* tStream = nullptr;

}  // namespace

bool RequestKeepsConnection(std::string_view aVersion, std::string_view aConnection) {
  bool close = false, keep = false;
  for (const std::string& option : SplitString(aConnection, ',')) {
    const std::string name = LowerCaseASCII(Trim(option));
    close = close || name == "close";
    keep = keep || name == "keep-alive";
  }
  return !close && (aVersion == "HTTP/1.1" || keep);
}

// The HTTP layer's parser and handlers over connection threads of our own: each thread serves
// its connection's requests one after the other within the bounds of TWebServerLimits. Outside
// the anonymous namespace: TWebListener's state, a class with linkage, holds one.
class THTTPServer : public httplib::Server {
 public:
  THTTPServer(const TWebServerLimits& aLimits, TServerConnections& aConnections, size_t aMaxRequestLength)
      : FLimits(aLimits), FConnections(aConnections), FMaxRequestLength(aMaxRequestLength) {}

  // Connections waiting for a thread, kept up to date by the threads.
  std::atomic<size_t> Waiting{0};

  // Last before an answer's head goes out on a connection thread: the answer says whether the
  // connection ends with it ("Connection: close", which a client keeping its connection looks for),
  // and the connection does as it says. It ends when the client asked so, when its request could
  // not be read whole (the layer's own refusal: what follows in the connection is no request), when
  // an HTTP/1.0 client gets a body sent in chunks (its end is the connection's), or to give a
  // newcomer its thread; an HTTP/1.0 client asking to keep it is told it is kept.
  void SayWhetherConnectionGoesOn(const httplib::Request& aRequest, httplib::Response& aResponse) {
    const bool http11 = aRequest.version == "HTTP/1.1";
    const bool ends = !RequestKeepsConnection(aRequest.version, ConnectionOptions(aRequest)) ||
                      (!tHandled && aResponse.status >= 400) || (tStream && tStream->ReadFailed()) ||
                      (!http11 && aResponse.is_chunked_content_provider_) ||
                      aResponse.get_header_value("Connection") == "close" || GiveWayWithAnswer();
    tAnswerEnds = ends;
    if (ends) {
      aResponse.headers.erase("Keep-Alive");
      aResponse.set_header("Connection", "close");
    } else if (!http11)
      aResponse.set_header("Connection", "keep-alive");
  }

 private:
  // Whether the connection ends with the answer, to give its thread to a newcomer that waits for
  // one when no connection without a request can give way, nor will soon (a request awaiting its
  // body is whole or late within its grace). One connection gives way for each newcomer waiting.
  bool GiveWayWithAnswer() {
    if (tGivesWay) return true;
    size_t leaving = FLeaving;
    do
      if (Waiting <= leaving || FConnections.Count(TServerConnections::TPhase::AwaitingBody) > 0) return false;
    while (!FLeaving.compare_exchange_weak(leaving, leaving + 1));
    if (FConnections.MakeRoom(TServerConnections::TTake::NotFresh)) {
      --FLeaving;
      return false;
    }
    tGivesWay = true;
    return true;
  }

  // The values of the request's Connection headers, joined by commas.
  static std::string ConnectionOptions(const httplib::Request& aRequest) {
    std::string options;
    const size_t count = aRequest.get_header_value_count("Connection");
    for (size_t i = 0; i < count; ++i) options += (i ? "," : "") + aRequest.get_header_value("Connection", i);
    return options;
  }

  bool process_and_close_socket(socket_t aSocket) override {
    using TClock = std::chrono::steady_clock;
    using TPhase = TServerConnections::TPhase;
    {
      TServerConnections::TConnection connection(FConnections, aSocket);
      TConnectionStream stream(aSocket, FLimits, connection);
      tConnection = &connection;
      tStream = &stream;
      tSocket = aSocket;
      // A new connection's first request may take as long as any request; later ones come
      // within the keep-alive time.
      std::chrono::milliseconds wait = FLimits.RequestTimeout;
      TPhase waiting = TPhase::Idle;
      tGivesWay = false;
      while (!connection.ShutDown()) {
        // A next request in the buffer already goes on from answering to receiving: it never
        // waits, which would let it give way.
        if (!stream.Buffered()) {
          connection.SetPhase(waiting);
          if (!stream.WaitForRequest(TClock::now() + wait)) break;
        }
        stream.BeginRequest(TClock::now() + FLimits.RequestTimeout, FMaxRequestLength);
        bool closed = false;
        tGiveMemoryBack = false;
        tGiveMemoryBackWhen = nullptr;
        tHandled = false;
        tAnswerEnds.reset();
        const bool processed = process_request(stream, false, closed, nullptr);
        // The answer and what was made for it are freed by now; glibc keeps freed memory of its
        // arenas for later, and large work would otherwise hold its peak for the process's life.
        if (tGiveMemoryBack || (tGiveMemoryBackWhen && tGiveMemoryBackWhen())) GiveMemoryBack();
        tGiveMemoryBackWhen = nullptr;
        // As the answer said; a request cut short (answered 400 at most) ends it too.
        if (!processed || tAnswerEnds.value_or(closed) || stream.ReadFailed() || tGivesWay) break;
        wait = FLimits.KeepAliveTimeout;
        waiting = TPhase::Kept;
      }
      tConnection = nullptr;
      tStream = nullptr;
      tSocket = -1;
    }
    // Its thread is free for the newcomer it gave way to.
    if (tGivesWay) --FLeaving;
    tGivesWay = false;
    ::shutdown(aSocket, SHUT_RDWR);
    ::close(aSocket);
    return true;
  }

  const TWebServerLimits& FLimits;
  TServerConnections& FConnections;
  const size_t FMaxRequestLength;
  // Connections whose answer said they end, not ended yet.
  std::atomic<size_t> FLeaving{0};
};

void MarkConnectionAnswering() {
  if (tConnection) tConnection->SetPhase(TServerConnections::TPhase::Answering);
}

void GiveMemoryBackAfterAnswer() { tGiveMemoryBack = true; }

void GiveMemoryBackAfterAnswerWhen(std::function<bool()> aWhen) { tGiveMemoryBackWhen = std::move(aWhen); }

bool ConnectionClosedByClient() {
  if (tSocket < 0) return false;
  // A request whole and answered not yet: what comes now is the client's end, or the next request
  // of a client that pipelines (still wanted).
  char byte;
  const ssize_t got = ::recv(tSocket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

struct TWebListener::TState {
  TState(const TWebServerLimits& aLimits, size_t aMaxRequestLength)
      : Limits(aLimits), Http(Limits, Connections, aMaxRequestLength) {}
  const TWebServerLimits Limits;
  // Before the server, which serves them: it goes first. A client sends its request as soon as it
  // is connected: one accepted a moment ago has it on its way. A kept connection gives way within
  // its keep-alive time only by saying so in an answer (THTTPServer::GiveWayWithAnswer).
  TServerConnections Connections{{.FreshIdleTime = std::chrono::milliseconds(100), .KeptGrace = KeptGrace(Limits)}};
  THTTPServer Http;
  std::thread Thread;
  std::atomic<bool> Ended{false};
  uint16_t Port = 0;
};

TWebListener::TWebListener(const TWebServerLimits& aLimits, uint16_t aPort, size_t aMaxHeadLength,
                           size_t aMaxBodyLength, THandler aHandler)
    : FState(std::make_unique<TState>(aLimits, aMaxHeadLength + aMaxBodyLength)) {
  TState& s = *FState;
  httplib::Server& http = s.Http;
  const size_t maxConnections = s.Limits.MaxConnections;
  TServerConnections& connections = s.Connections;
  std::atomic<size_t>& waiting = s.Http.Waiting;
  http.new_task_queue = [maxConnections, &connections, &waiting] {
    return new TConnectionThreads(maxConnections, connections, waiting);
  };
  http.set_tcp_nodelay(true);
  // The address alone may be reused, never the port: a second program on the same port (the
  // desktop's beside the service's) must fail to start, not share the connections.
  int listening = -1;
  http.set_socket_options([&listening](int aSocket) {
    const int one = 1;
    ::setsockopt(aSocket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    listening = aSocket;
  });
  // Told to the clients in the Keep-Alive header: the time a kept connection is sure to stay; the
  // connection loop keeps the time itself.
  http.set_keep_alive_max_count(1000000);
  http.set_keep_alive_timeout(KeptGrace(s.Limits).count());
  // Last before the answer's head goes out: a connection that ends with its answer says so, so its
  // client sends its next request on a new one.
  THTTPServer& server = s.Http;
  http.set_post_routing_handler([&server](const httplib::Request& aRequest, httplib::Response& aResponse) {
    server.SayWhetherConnectionGoesOn(aRequest, aResponse);
  });
  http.set_payload_max_length(aMaxBodyLength);
  // On every answer, refusals and the library's own error answers included.
  http.set_default_headers({{"Access-Control-Allow-Origin", "*"}});
  const THandler handler = [aHandler](const httplib::Request& aRequest, httplib::Response& aResponse) {
    tHandled = true;
    aHandler(aRequest, aResponse);
  };
  http.Get(".*", handler);
  http.Post(".*", handler);
  http.Put(".*", handler);
  http.Patch(".*", handler);
  http.Delete(".*", handler);
  http.Options(".*", handler);

  // Every local address, IPv6 taking IPv4 too, else IPv4 alone.
  int bound = -1;
  errno = 0;
  for (const char* host : {"::", "0.0.0.0"}) {
    if (aPort == 0)
      bound = http.bind_to_any_port(host);
    else
      bound = http.bind_to_port(host, aPort) ? aPort : -1;
    if (bound > 0 || errno == EADDRINUSE) break;
  }
  if (bound <= 0)
    throw std::runtime_error(Format("%d: %s", static_cast<int>(aPort), std::strerror(errno ? errno : EADDRNOTAVAIL)));
  // The HTTP layer listens with a backlog of five: past it a flood of connections would drop the
  // connections of real clients before they are accepted (their clients trying again a second
  // later and later still), where accepted ones wait for a thread, and make room, in order.
  ::listen(listening, SOMAXCONN);
  s.Port = static_cast<uint16_t>(bound);
  s.Thread = std::thread([&s] {
    s.Http.listen_after_bind();
    s.Ended = true;
  });
  // A stop before the loop runs would be lost by the library: wait for it (briefly).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!s.Http.is_running() && !s.Ended && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!s.Http.is_running()) {
    s.Http.stop();
    s.Thread.join();
    throw std::runtime_error("the listening loop did not start");
  }
}

TWebListener::~TWebListener() {
  // Every connection ends at once, whatever its client does; those not served yet end as they
  // come to a thread.
  FState->Connections.StopAll();
  FState->Http.stop();
  FState->Thread.join();
}

uint16_t TWebListener::Port() const { return FState->Port; }

}  // namespace km
