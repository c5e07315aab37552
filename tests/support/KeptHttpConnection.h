#pragma once
// An HTTP/1.1 client that keeps its connection as browsers do: a request goes on the open
// connection while the last answer allowed it (it did not say "Connection: close", and the
// connection has been idle for less than the keep-alive time it told, less a margin for the
// server's own clock), else on a new one. It never looks whether the server closed the connection
// meanwhile, so a server that ends a kept connection without saying so loses the next request.
// Every wait is bounded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

namespace km::test {

class TKeptHttpConnection {
 public:
  using TClock = std::chrono::steady_clock;

  // What one request came to.
  struct TResult {
    bool Sent = false;    // the request was sent (false: no connection could be made)
    int Status = 0;       // 0: no whole answer (the connection ended or the limit passed)
    bool Reused = false;  // sent on a connection kept from an earlier answer
    bool Closes = false;  // the answer said that the connection ends with it
  };

  // aFrom: the IPv4 loopback address the connections leave from; aVersion: the requests' HTTP
  // version, aHeaders: header lines they carry besides "Host".
  explicit TKeptHttpConnection(uint16_t aPort, std::string aFrom = "127.0.0.1", std::string aVersion = "HTTP/1.1",
                               std::string aHeaders = "")
      : FPort(aPort), FFrom(std::move(aFrom)), FVersion(std::move(aVersion)), FHeaders(std::move(aHeaders)) {}
  ~TKeptHttpConnection() { Close(); }
  TKeptHttpConnection(const TKeptHttpConnection&) = delete;
  TKeptHttpConnection& operator=(const TKeptHttpConnection&) = delete;

  // One GET of aTarget, its answer read whole (by its Content-Length) within aLimit.
  TResult Get(const std::string& aTarget, std::chrono::milliseconds aLimit = std::chrono::seconds(30)) {
    TResult result;
    const TClock::time_point start = TClock::now();
    result.Reused = FSocket >= 0 && start < FKeptUntil;
    if (!result.Reused) {
      Close();
      if (!Connect()) return result;
    }
    // Sent, whether or not the connection still takes it: a failed send on a kept connection is a
    // request the server dropped too.
    result.Sent = true;
    const std::string request = "GET " + aTarget + " " + FVersion + "\r\nHost: 127.0.0.1\r\n" + FHeaders + "\r\n";
    if (::send(FSocket, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      Close();
      return result;
    }
    std::string received;
    size_t headEnd = std::string::npos, length = 0;
    const TClock::time_point deadline = start + aLimit;
    while (headEnd == std::string::npos || received.size() < headEnd + 4 + length) {
      if (!Receive(received, deadline)) {
        Close();
        return result;
      }
      if (headEnd == std::string::npos && (headEnd = received.find("\r\n\r\n")) != std::string::npos)
        length = std::strtoul(Header(received.substr(0, headEnd), "content-length").c_str(), nullptr, 10);
    }
    const std::string head = received.substr(0, headEnd);
    if (head.rfind("HTTP/1.1 ", 0) != 0) {
      Close();
      return result;
    }
    result.Status = std::atoi(head.c_str() + 9);
    result.Closes = Header(head, "connection") == "close";
    // "Keep-Alive: timeout=N, ...": reused for N seconds less the margin.
    const std::string keepAlive = Header(head, "keep-alive");
    const size_t timeout = keepAlive.find("timeout=");
    const long seconds = timeout == std::string::npos ? 0 : std::strtol(keepAlive.c_str() + timeout + 8, nullptr, 10);
    if (result.Closes)
      Close();
    else
      FKeptUntil = TClock::now() + std::chrono::seconds(seconds) - std::chrono::milliseconds(300);
    return result;
  }

 private:
  bool Connect() {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{}, server{};
    local.sin_family = server.sin_family = AF_INET;
    inet_pton(AF_INET, FFrom.c_str(), &local.sin_addr);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(FPort);
    if (FSocket >= 0 && ::bind(FSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::connect(FSocket, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0)
      return true;
    Close();
    return false;
  }
  void Close() {
    if (FSocket >= 0) ::close(FSocket);
    FSocket = -1;
    FKeptUntil = {};
  }
  // Appends what comes before aDeadline; false on the connection's end, an error or the deadline.
  bool Receive(std::string& aReceived, TClock::time_point aDeadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(aDeadline - TClock::now()).count();
    pollfd readable{FSocket, POLLIN, 0};
    if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[16384];
    const ssize_t got = ::recv(FSocket, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    aReceived.append(buffer, static_cast<size_t>(got));
    return true;
  }
  // The value of a header (its name in any case) in a head, "" when absent.
  static std::string Header(const std::string& aHead, const std::string& aName) {
    size_t line = aHead.find("\r\n");
    while (line != std::string::npos) {
      const size_t begin = line + 2, end = aHead.find("\r\n", begin);
      const std::string field = aHead.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
      const size_t colon = field.find(':');
      if (colon == aName.size() && strncasecmp(field.c_str(), aName.c_str(), colon) == 0) {
        size_t value = colon + 1;
        while (value < field.size() && field[value] == ' ') ++value;
        return field.substr(value);
      }
      line = end;
    }
    return {};
  }

  const uint16_t FPort;
  const std::string FFrom;
  const std::string FVersion, FHeaders;
  int FSocket = -1;
  TClock::time_point FKeptUntil{};
};

}  // namespace km::test
