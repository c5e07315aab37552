#pragma once
// The clients of the flood tests of both servers: a flood of connections that hold places and
// connect again at once whenever the server closes them (silent ones, slow request heads, half
// lines, slow request bodies), and real clients beside them that keep one connection each and
// ask on a fixed beat, counting what went unanswered.
#include "base/StringUtils.h"
#include "tests/support/KeptHttpConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace km::test {

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A client on a beat of 0.2 s whose answer came after its next beat asks again on the first beat
// still to come, as a program polling on a timer does: aNext, its last beat, moves on to the one
// before that.
inline void SkipBeatsMissed(TClock::time_point& aNext) {
  while (aNext + 200ms < TClock::now()) aNext += 200ms;
}

// What one connection of a flood says: First once connected, then Drip(n) for the n-th time every
// Every (no Drip: nothing more).
struct TFloodSpeech {
  std::string First;
  std::function<std::string(int aLine)> Drip;
  std::chrono::milliseconds Every{500};
};

// A connection that never sends.
inline TFloodSpeech SilentSpeech() { return {}; }
// A request head sent a line each 500 ms, never ended.
inline TFloodSpeech SlowHeadSpeech() {
  return {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", [](int aLine) { return Format("X-Slow-%d: 1\r\n", aLine); }};
}
// Half a request line of the TCP server, never ended.
inline TFloodSpeech HalfLineSpeech() { return {"{\"request\":"}; }
// A whole line of the TCP server (answered), then half of the next, never ended.
inline TFloodSpeech LineThenHalfLineSpeech() { return {"{\"request\":\"ping\"}\n{\"request\":"}; }
// A whole POST head announcing a body of 10,000 bytes, then 10 of them at once and one each 4 s.
inline TFloodSpeech SlowBodySpeech() {
  return {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10000\r\n\r\n{\"request\"",
          [](int) { return std::string(" "); }, std::chrono::seconds(4)};
}

// A whole POST head announcing a body of 16 KiB (the most the server takes), then 1,100 bytes of it
// each 250 ms: a body that keeps ahead of a low rate and holds its connection for seconds.
inline TFloodSpeech TricklingBodySpeech() {
  return {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 16384\r\n\r\n{\"request\"",
          [](int) { return std::string(1100, ' '); }, std::chrono::milliseconds(250)};
}

// Connections each saying aSpeeches[i % size] from its own loopback address (127.1.<i / 250>.<1 +
// i % 250>), or all from 127.1.0.1, opened again at once whenever the server closes one; one
// thread polls them all.
class TConnectionFlood {
 public:
  TConnectionFlood(uint16_t aPort, size_t aCount, std::vector<TFloodSpeech> aSpeeches, bool aOneAddress = false)
      : FPort(aPort), FSpeeches(std::move(aSpeeches)), FSlots(aCount) {
    for (size_t i = 0; i < aCount; ++i) {
      FSlots[i].From = aOneAddress ? "127.1.0.1" : Format("127.1.%zu.%zu", i / 250, 1 + i % 250);
      FSlots[i].Speech = &FSpeeches[i % FSpeeches.size()];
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
    const TFloodSpeech* Speech = nullptr;
    int Socket = -1;
    bool Connected = false;
    int Lines = 0;
    TClock::time_point NextLine;
  };

  void Open(TSlot& aSlot) {
    aSlot.Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    aSlot.Connected = false;
    aSlot.Lines = 0;
    // The port is chosen by the connect: many connections of one address reuse those closed.
    const int one = 1;
    ::setsockopt(aSlot.Socket, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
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
  static void Send(TSlot& aSlot, const std::string& aText) {
    if (!aText.empty()) (void)!::send(aSlot.Socket, aText.data(), aText.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  // Connected now, or closed by the server (opened again); false while the connection is made.
  bool Connect(TSlot& aSlot, short aEvents, TClock::time_point aNow) {
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(aSlot.Socket, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0 || (aEvents & (POLLERR | POLLHUP))) {
      Reopen(aSlot);
      return false;
    }
    aSlot.Connected = true;
    aSlot.NextLine = aNow + aSlot.Speech->Every;
    Send(aSlot, aSlot.Speech->First);
    return true;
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
          if (!Connect(slot, events, now)) continue;
        } else if (slot.Connected && (events & (POLLIN | POLLERR | POLLHUP))) {
          // The server's end (or an answer it gives before closing): open again at once.
          if (::recv(slot.Socket, sink, sizeof sink, MSG_DONTWAIT) <= 0) {
            Reopen(slot);
            continue;
          }
        }
        if (slot.Connected && slot.Speech->Drip && now >= slot.NextLine) {
          Send(slot, slot.Speech->Drip(slot.Lines++));
          slot.NextLine = now + slot.Speech->Every;
        }
        connected += slot.Connected ? 1 : 0;
      }
      FConnected = connected;
    }
  }

  const uint16_t FPort;
  const std::vector<TFloodSpeech> FSpeeches;
  std::vector<TSlot> FSlots;
  std::atomic<bool> FStop{false};
  std::atomic<size_t> FClosed{0}, FConnected{0};
  std::thread FThread;
};

// Threads that begin together: each runs aRun(i, start) once every one of them has started, start
// being that moment, so that threads started slowly (under a sanitizer) do not spread their work.
class TTogetherThreads {
 public:
  TTogetherThreads(size_t aCount, const std::function<void(size_t aThread, TClock::time_point aStart)>& aRun)
      : FStarted(static_cast<std::ptrdiff_t>(aCount)) {
    std::shared_future<TClock::time_point> start = FStart.get_future().share();
    for (size_t i = 0; i < aCount; ++i)
      FThreads.emplace_back([this, i, start, aRun] {
        FStarted.count_down();
        aRun(i, start.get());
      });
    FStarted.wait();
    FStart.set_value(TClock::now());
  }
  ~TTogetherThreads() { Join(); }
  TTogetherThreads(const TTogetherThreads&) = delete;
  TTogetherThreads& operator=(const TTogetherThreads&) = delete;
  void Join() {
    for (std::thread& thread : FThreads)
      if (thread.joinable()) thread.join();
  }

 private:
  std::latch FStarted;
  std::promise<TClock::time_point> FStart;
  std::vector<std::thread> FThreads;
};

// Clients that each keep one connection to the web server (TKeptHttpConnection: reused as its last
// answer allows, never looked at before) and ask for the home page every 0.2 s for aFor once all
// have started, all on the same beat (as one client program serving many users does), the i-th from
// 127.<aNetwork>.<i / 250>.<1 + i % 250>, in HTTP/1.1 unless aVersion says otherwise, with the
// header lines aHeaders. A request sent whose connection ends before its whole answer is dropped;
// a 503 is an answer.
class TKeptWebClients {
 public:
  TKeptWebClients(uint16_t aPort, size_t aCount, std::chrono::milliseconds aFor, int aNetwork,
                  const std::string& aVersion = "HTTP/1.1", const std::string& aHeaders = "") {
    FThreads = std::make_unique<TTogetherThreads>(aCount, [=, this](size_t aClient, TClock::time_point aStart) {
      test::TKeptHttpConnection connection(aPort, Format("127.%d.%zu.%zu", aNetwork, aClient / 250, 1 + aClient % 250),
                                           aVersion, aHeaders);
      for (TClock::time_point next = aStart; next < aStart + aFor; next += 200ms) {
        std::this_thread::sleep_until(next);
        const TClock::time_point asked = TClock::now();
        const test::TKeptHttpConnection::TResult result = connection.Get("/", 60s);
        SkipBeatsMissed(next);
        Sent += result.Sent ? 1 : 0;
        (result.Status != 0 ? Answered : result.Sent ? Dropped : Unsent)++;
        if (result.Sent && result.Status == 0 && result.Reused) ++DroppedKept;
        Reused += result.Reused ? 1 : 0;
        Told += result.Closes ? 1 : 0;
        if (result.Status == 0) continue;
        std::lock_guard lock(FTimesLock);
        FTimes.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - asked));
      }
    });
  }
  ~TKeptWebClients() { Join(); }
  TKeptWebClients(const TKeptWebClients&) = delete;
  TKeptWebClients& operator=(const TKeptWebClients&) = delete;
  void Join() { FThreads->Join(); }
  // The time within which aShare (0 to 1) of the answers came, from the request to its answer's
  // end; once joined.
  std::chrono::milliseconds AnswerTime(double aShare) {
    if (FTimes.empty()) return std::chrono::milliseconds::max();
    std::sort(FTimes.begin(), FTimes.end());
    return FTimes[std::min(FTimes.size() - 1, static_cast<size_t>(aShare * static_cast<double>(FTimes.size())))];
  }
  // Requests sent, answered, dropped, not sent (no connection); sent on a kept connection; answers
  // that said the connection ends.
  std::atomic<int> Sent{0}, Answered{0}, Dropped{0}, Unsent{0}, Reused{0}, Told{0};
  // Of those dropped, sent on a kept connection.
  std::atomic<int> DroppedKept{0};

 private:
  std::mutex FTimesLock;
  std::vector<std::chrono::milliseconds> FTimes;
  std::unique_ptr<TTogetherThreads> FThreads;
};

// Clients that each keep one connection to the TCP server and send a ping line every 0.2 s for aFor
// once all have started, all on the same beat (as one client program polling many devices does), reading its
// answer. A client sends without looking whether the server has closed its connection meanwhile:
// a line sent whose connection ends before its answer is unanswered, and the client connects anew
// for its next line.
class TKeptLineClients {
 public:
  TKeptLineClients(uint16_t aPort, size_t aCount, std::chrono::milliseconds aFor) {
    FThreads = std::make_unique<TTogetherThreads>(aCount, [=, this](size_t, TClock::time_point aStart) {
      int socket = -1;
      bool answered = false;
      for (TClock::time_point next = aStart; next < aStart + aFor; next += 200ms) {
        std::this_thread::sleep_until(next);
        if (socket < 0 && (socket = Connect(aPort)) < 0) continue;
        ++Sent;
        const bool pinged = Ping(socket);
        SkipBeatsMissed(next);
        if (pinged) {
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
  void Join() { FThreads->Join(); }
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

  std::unique_ptr<TTogetherThreads> FThreads;
};

}  // namespace km::test
