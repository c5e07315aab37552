// The one-call wait and read of a datagram: a reply that comes is read, a silent peer ends at the
// time-out, a closed port at once, and a stop request within a slice of a long wait. The wait for
// a server's socket until a deadline: ready at once, the deadline kept, a shutdown from another
// thread ending it at once.
#include "platform/Socket.h"
#include "platform/StopRequest.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace km {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

struct TPeer {
  TSocket Socket;
  TPeer() { EXPECT_TRUE(Socket.BindUDP("127.0.0.1", 0)); }
  uint16_t Port() const { return Socket.LocalPort(); }
};

TEST(Socket, ReceiveWithinEndsAtTheReplyTheTimeOutARefusalOrAStop) {
  std::array<uint8_t, 64> buffer{};
  const std::array<uint8_t, 3> request{1, 2, 3};

  // A reply: read in full.
  TPeer echo;
  TSocket client;
  ASSERT_TRUE(client.ConnectUDP("127.0.0.1", echo.Port()));
  ASSERT_TRUE(client.Send(request, 1000));
  std::string from;
  uint16_t fromPort = 0;
  std::array<uint8_t, 64> received{};
  for (auto start = TClock::now(); echo.Socket.Receive(received, &from, &fromPort) < 0 && TClock::now() - start < 5s;)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(echo.Socket.SendTo(std::span<const uint8_t>(received.data(), 3), from, fromPort));
  EXPECT_EQ(client.ReceiveWithin(buffer, 5000), 3);

  // A silent peer: nothing after the time-out, which is neither cut short nor overrun by a slice.
  TPeer silent;
  TSocket waiting;
  ASSERT_TRUE(waiting.ConnectUDP("127.0.0.1", silent.Port()));
  ASSERT_TRUE(waiting.Send(request, 1000));
  auto start = TClock::now();
  EXPECT_EQ(waiting.ReceiveWithin(buffer, 250), TSocket::ReceiveNothing);
  EXPECT_GE(TClock::now() - start, 250ms);
  EXPECT_LT(TClock::now() - start, 2s);

  // A closed port: the refusal ends the wait at once.
  uint16_t closedPort;
  {
    TPeer gone;
    closedPort = gone.Port();
  }
  TSocket refused;
  ASSERT_TRUE(refused.ConnectUDP("127.0.0.1", closedPort));
  ASSERT_TRUE(refused.Send(request, 1000));
  start = TClock::now();
  EXPECT_EQ(refused.ReceiveWithin(buffer, 20000), TSocket::ReceiveError);
  EXPECT_LT(TClock::now() - start, 10s);

  // A stop request ends a long wait within a slice.
  std::atomic<bool> stop{false};
  SetThreadStopFlag(&stop);
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    stop = true;
  });
  start = TClock::now();
  EXPECT_EQ(waiting.ReceiveWithin(buffer, 60000), TSocket::ReceiveNothing);
  EXPECT_LT(TClock::now() - start, 20s);
  stopper.join();
  SetThreadStopFlag(nullptr);
}

TEST(Socket, WaitForSocketUntilEndsWhenReadyAtTheDeadlineOrAtAShutdown) {
  // A connected pair: one end's data makes the other readable; a fresh end is writable at once.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const int near = pair[0], far = pair[1];

  EXPECT_TRUE(WaitForSocketUntil(near, POLLOUT, TClock::now() + 5s)) << "writable at once";

  // Nothing to read: false once the deadline passed, not before it and not long after it.
  auto start = TClock::now();
  EXPECT_FALSE(WaitForSocketUntil(near, POLLIN, start + 250ms));
  EXPECT_GE(TClock::now() - start, 250ms);
  EXPECT_LT(TClock::now() - start, 5s);
  EXPECT_FALSE(WaitForSocketUntil(near, POLLIN, start)) << "a deadline already past";

  ASSERT_EQ(::send(far, "x", 1, 0), 1);
  EXPECT_TRUE(WaitForSocketUntil(near, POLLIN, TClock::now() + 5s)) << "data waiting";
  char byte;
  ASSERT_EQ(::recv(near, &byte, 1, 0), 1);

  // A long wait ended by another thread shutting the socket down, as a server's stop does; no
  // stop request is consulted.
  std::atomic<bool> stop{true};
  SetThreadStopFlag(&stop);
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    ::shutdown(near, SHUT_RDWR);
  });
  start = TClock::now();
  EXPECT_TRUE(WaitForSocketUntil(near, POLLIN, start + 60s));
  EXPECT_LT(TClock::now() - start, 20s);
  stopper.join();
  SetThreadStopFlag(nullptr);
  ::close(near);
  ::close(far);
}

}  // namespace
}  // namespace km
