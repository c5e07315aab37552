#pragma once
// A peer that takes TCP connections on a loopback port and never says a word: a mail server that
// hangs, holding every client that reaches it until the client gives up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace km::test {

// Accepts connections on a loopback port and never says a word: a mail server that hangs.
class TSilentServer {
 public:
  TSilentServer() {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(FSocket, 16);
    ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length);
    FPort = ntohs(address.sin_port);
    FThread = std::thread([this] {
      for (;;) {
        pollfd readable{FSocket, POLLIN, 0};
        if (FStop || ::poll(&readable, 1, 50) < 0) break;
        if (readable.revents == 0) continue;
        const int client = ::accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        FClients.push_back(client);
        ++FAccepted;
      }
      for (int client : FClients) ::close(client);
    });
  }
  ~TSilentServer() {
    FStop = true;
    FThread.join();
    ::close(FSocket);
  }
  TSilentServer(const TSilentServer&) = delete;
  TSilentServer& operator=(const TSilentServer&) = delete;
  uint16_t Port() const { return FPort; }
  int Accepted() const { return FAccepted; }

 private:
  int FSocket = -1;
  uint16_t FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<int> FAccepted{0};
  std::vector<int> FClients;
  std::thread FThread;
};

}  // namespace km::test
