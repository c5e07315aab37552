#pragma once
// A line client over a real socket, as other instances and operators' scripts talk to the TCP
// JSON server: every wait bounded.
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <poll.h>
#include <string>
#include <vector>

namespace km::test {

class TLineClient {
 public:
  explicit TLineClient(uint16_t aPort, const std::string& aHost = "127.0.0.1") {
    EXPECT_TRUE(FSocket.ConnectTCP(aHost, aPort, 5000)) << "connect to port " << aPort;
  }
  bool Send(const std::string& aText) {
    return FSocket.Send({reinterpret_cast<const uint8_t*>(aText.data()), aText.size()}, 10000);
  }
  // The next aCount lines with their CR LF ends; fewer when the server closes or aLimit passes.
  std::vector<std::string> ReadLines(size_t aCount, std::chrono::milliseconds aLimit = std::chrono::seconds(10)) {
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + aLimit;
    while (lines.size() < aCount) {
      size_t end = FBuffer.find("\r\n");
      if (end != std::string::npos) {
        lines.push_back(FBuffer.substr(0, end + 2));
        FBuffer.erase(0, end + 2);
        continue;
      }
      if (!Fill(deadline)) break;
    }
    return lines;
  }
  // Reads on until aCount further line ends came (fewer when the server closes or aLimit
  // passes); the lines are counted, not kept.
  size_t CountLines(size_t aCount, std::chrono::milliseconds aLimit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + aLimit;
    size_t count = 0;
    for (;;) {
      size_t start = 0, end;
      while (count < aCount && (end = FBuffer.find("\r\n", start)) != std::string::npos) {
        ++count;
        start = end + 2;
      }
      FBuffer.erase(0, start);
      if (count == aCount || !Fill(deadline)) return count;
    }
  }
  std::string ReadLine() {
    auto lines = ReadLines(1);
    return lines.empty() ? std::string() : lines[0].substr(0, lines[0].size() - 2);
  }
  // Whether the connection has ended: a read met its end or an error.
  bool Ended() const { return FClosed; }
  // Whether the server closed the connection within aLimit (whatever it sent first is dropped).
  bool ClosedByServer(std::chrono::milliseconds aLimit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + aLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!Fill(deadline)) return FClosed;
      FBuffer.clear();
    }
    return false;
  }

 private:
  // Reads what comes before aDeadline; false on close, error or time-out.
  bool Fill(std::chrono::steady_clock::time_point aDeadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(aDeadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !WaitForSocket(FSocket.Handle(), POLLIN, static_cast<uint32_t>(left.count())))
      return false;
    uint8_t chunk[65536];
    const ssize_t got = FSocket.Receive(chunk);
    if (got == TSocket::ReceiveNothing) return true;
    if (got <= 0) {
      FClosed = true;
      return false;
    }
    FBuffer.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(got));
    return true;
  }

  TSocket FSocket;
  std::string FBuffer;
  bool FClosed = false;
};

}  // namespace km::test
