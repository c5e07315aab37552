// The one wait of a thread that serves a socket: what ends it and in which order it says so.
#include "platform/WakeablePoll.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace km {
namespace {

using namespace std::chrono_literals;
using TResult = TWakeablePoll::TWaitResult;
using TClock = std::chrono::steady_clock;

// Two connected stream sockets, closed with the object.
struct TSocketPair {
  int Fd[2] = {-1, -1};
  TSocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Fd), 0); }
  ~TSocketPair() {
    close(Fd[0]);
    close(Fd[1]);
  }
  void Send() { EXPECT_EQ(write(Fd[1], "x", 1), 1); }
};

TEST(WakeablePoll, AWakeIsKeptUntilReportedOnceAndComesBeforeAReadySocket) {
  TWakeablePoll poll;
  TSocketPair pair;
  EXPECT_EQ(poll.Wait(pair.Fd[0], POLLIN, 0), TResult::TimedOut);
  poll.Wake();
  poll.Wake();
  pair.Send();
  // Two wakes given while nobody waited: one report, then the ready socket.
  EXPECT_EQ(poll.Wait(pair.Fd[0], POLLIN, 1000), TResult::Woken);
  EXPECT_EQ(poll.Wait(pair.Fd[0], POLLIN, 1000), TResult::Ready);
  // Without a descriptor only a wake or the time-out ends the wait.
  EXPECT_EQ(poll.Wait(-1, POLLIN, 0), TResult::TimedOut);
  poll.Wake();
  EXPECT_EQ(poll.Wait(-1, POLLIN, 1000), TResult::Woken);
}

TEST(WakeablePoll, TheTimeOutIsKeptAndAWakeFromAnotherThreadEndsAWaitWithoutOne) {
  TWakeablePoll poll;
  TSocketPair pair;
  auto start = TClock::now();
  EXPECT_EQ(poll.Wait(pair.Fd[0], POLLIN, 100), TResult::TimedOut);
  EXPECT_GE(TClock::now() - start, 100ms);

  std::thread waker([&] {
    std::this_thread::sleep_for(20ms);
    poll.Wake();
  });
  EXPECT_EQ(poll.Wait(pair.Fd[0], POLLIN, -1), TResult::Woken);
  waker.join();

  std::thread sender([&] {
    std::this_thread::sleep_for(20ms);
    pair.Send();
  });
  EXPECT_EQ(poll.Wait(pair.Fd[0], POLLIN, -1), TResult::Ready);
  sender.join();
}

}  // namespace
}  // namespace km
