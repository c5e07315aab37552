#pragma once
// A stand-in for another instance's TCP JSON server: one request line per connection, answered
// as a script says, byte for byte, including what a real server never sends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace km::test {

// An answer ending in this closes the connection at once.
inline constexpr char kClose = '\x04';

// A server that reads one request line per connection, records it as it came, writes what the
// script gives for it and keeps the connection open until the client closes it.
class TScriptedLineServer {
 public:
  using TScript = std::function<std::string(const std::string& aRequest)>;

  explicit TScriptedLineServer(TScript aScript) : FScript(std::move(aScript)) {
    FListen = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(FListen, 16);
    socklen_t length = sizeof address;
    getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length);
    FPort = ntohs(address.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~TScriptedLineServer() {
    FStop = true;
    FThread.join();
    close(FListen);
  }

  uint16_t Port() const { return FPort; }
  std::vector<std::string> Requests() const {
    std::lock_guard lock(FLock);
    return FRequests;
  }

 private:
  bool Readable(int aFd) {
    pollfd p{aFd, POLLIN, 0};
    return poll(&p, 1, 20) > 0;
  }
  void Serve() {
    while (!FStop) {
      if (!Readable(FListen)) continue;
      const int fd = accept(FListen, nullptr, nullptr);
      if (fd < 0) continue;
      std::string request;
      char c;
      while (!FStop && request.find('\n') == std::string::npos) {
        if (!Readable(fd)) continue;
        if (read(fd, &c, 1) != 1) break;
        request += c;
      }
      {
        std::lock_guard lock(FLock);
        FRequests.push_back(request);
      }
      std::string answer = FScript(request);
      const bool closeNow = !answer.empty() && answer.back() == kClose;
      if (closeNow) answer.pop_back();
      if (!answer.empty() && write(fd, answer.data(), answer.size()) < 0) {
      }
      // Until the client has gone.
      while (!FStop && !closeNow) {
        if (Readable(fd) && read(fd, &c, 1) <= 0) break;
      }
      close(fd);
    }
  }

  TScript FScript;
  int FListen = -1;
  uint16_t FPort = 0;
  std::atomic<bool> FStop{false};
  mutable std::mutex FLock;
  std::vector<std::string> FRequests;
  std::thread FThread;
};

}  // namespace km::test
