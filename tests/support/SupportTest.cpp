// The parts of the test support that no other test drives to their end: a child that will not
// stop, and a wait that gives up.
#include "tests/support/ChildProcess.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <unistd.h>

namespace km::test {
namespace {

using namespace std::chrono_literals;

// A child that ignores SIGTERM, known to have done so when this returns.
pid_t StartStubbornChild() {
  int ready[2];
  EXPECT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGTERM, SIG_IGN);
    const char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    for (;;) pause();
  }
  char byte = 0;
  EXPECT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  close(ready[1]);
  return pid;
}

TEST(ChildProcess, OneThatIgnoresSigtermIsKilledAfterTheLimitAndReaped) {
  const pid_t pid = StartStubbornChild();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(StopChildProcess(pid, SIGTERM, 200ms), -1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), -1);  // nothing left to reap
  EXPECT_EQ(errno, ECHILD);
}

TEST(ChildProcess, OneThatEndsGivesItsExitCode) {
  const pid_t pid = fork();
  if (pid == 0) _exit(7);
  EXPECT_EQ(StopChildProcess(pid, 0, 60s), 7);
}

TEST(WaitUntil, GivingUpSaysWhatItWaitedForAndHowLong) {
  int looks = 0;
  const ::testing::AssertionResult result = WaitUntil([&] { return ++looks < 0; }, "a miracle", 30ms);
  EXPECT_FALSE(result);
  EXPECT_STREQ(result.message(), "gave up after 30 ms waiting for a miracle");
  EXPECT_GT(looks, 1);
  EXPECT_TRUE(WaitUntil([&] { return ++looks > 5; }, "five more looks", 60s, [] {}));
}

}  // namespace
}  // namespace km::test
