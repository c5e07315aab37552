// The parts of the test support that no other test drives to their end: a child that will not
// stop, a wait that gives up, a child whose standard error holds a sanitizer's report, a fixed
// port that another program holds, and a process's record locks read while other processes take
// and free many.
#include "tests/support/ChildProcess.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/FixedPort.h"
#include "tests/support/FreePort.h"
#include "tests/support/RecordLocks.h"
#include "tests/support/ReportingChild.h"
#include "tests/support/SanitizerReport.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

// A report is found from its first line on, whichever sanitizer wrote it and whatever the program
// wrote before; a program's own words, even about a sanitizer, are no report.
TEST(SanitizerReport, IsFoundFromItsFirstLineWhicheverSanitizerWroteIt) {
  const struct {
    const char* Name;
    std::string Text;
    std::string Report;
  } cases[] = {
      {"undefined behaviour", "started\nmodel/Unit.cpp:3:9: runtime error: load of value 7\n    #0 0x4 in f\n",
       "model/Unit.cpp:3:9: runtime error: load of value 7\n    #0 0x4 in f\n"},
      {"address", "==========\n==12==ERROR: AddressSanitizer: heap-use-after-free on address 0x1\nREAD of size 8",
       "==12==ERROR: AddressSanitizer: heap-use-after-free on address 0x1\nREAD of size 8"},
      {"leak", "stopped\n\n==9==ERROR: LeakSanitizer: detected memory leaks\n\nDirect leak of 64 byte(s)\n",
       "==9==ERROR: LeakSanitizer: detected memory leaks\n\nDirect leak of 64 byte(s)\n"},
      {"thread", "==================\nWARNING: ThreadSanitizer: data race (pid=5)\n",
       "WARNING: ThreadSanitizer: data race (pid=5)\n"},
      {"the first of two", "==3==ERROR: LeakSanitizer: detected memory leaks\nb.cpp:1:1: runtime error: x\n",
       "==3==ERROR: LeakSanitizer: detected memory leaks\nb.cpp:1:1: runtime error: x\n"},
      {"a program's own words", "XMVService: Служба запущена\nQt: the leak checker is off\n", ""},
      {"a leak check that could not run", "==5==LeakSanitizer has encountered a fatal error.\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SanitizerReport(c.Text), c.Report) << c.Name;
  std::string stack = "a.cpp:1:1: runtime error: x\n";
  for (int i = 0; i < 40; ++i) stack += "    #" + std::to_string(i) + "\n";
  EXPECT_EQ(SanitizerReport(stack), stack.substr(0, stack.find("    #29\n"))) << "thirty lines at most";
}

// A child SpawnChildProcess started that reports on its standard error fails the test when
// StopChildProcess has reaped it; what it wrote still reaches the test's own standard error.
TEST(ChildProcess, ASanitizerReportOnItsStandardErrorFailsTheTest) {
  for (const TReportingChildCase& c : ReportingChildCases()) {
    SCOPED_TRACE(c.Name);
    const std::vector<std::string> failures = FailuresOf([&] {
      const pid_t pid = SpawnChildProcess(ReportingLauncher(c), {}, {});
      ASSERT_NE(pid, 0);
      StopChildProcess(pid, 0, 60s);
    });
    ExpectReportFailures(c, failures);
  }
}

// The emulator's standard error is checked when it stops, also when it never started.
TEST(EmulatorProcess, ASanitizerReportOnItsStandardErrorFailsTheTest) {
  for (const TReportingChildCase& c : ReportingChildCases()) {
    SCOPED_TRACE(c.Name);
    bool started = false;
    const std::vector<std::string> failures = FailuresOf([&] {
      try {
        TEmulatorProcess emulator({"--link", "udp", "--port", "0"}, ReportingLauncher(c));
        started = !emulator.Endpoint().empty();
      } catch (const std::runtime_error&) {
      }
    });
    EXPECT_EQ(started, c.Runs);
    ExpectReportFailures(c, failures);
  }
}

// A socket of this thread's network on 127.0.0.1:aPort: listening, or connected (-1 when refused).
int LoopbackSocket(uint16_t aPort, bool aListen) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(aPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto* at = reinterpret_cast<const sockaddr*>(&address);
  const bool done =
      aListen ? bind(fd, at, sizeof address) == 0 && listen(fd, 4) == 0 : connect(fd, at, sizeof address) == 0;
  if (done) return fd;
  close(fd);
  return -1;
}

// Whether a connection waits on the listening socket aFd (taken off it).
bool Accepted(int aFd) {
  pollfd waiting{aFd, POLLIN, 0};
  if (poll(&waiting, 1, 2000) != 1) return false;
  close(accept4(aFd, nullptr, nullptr, SOCK_CLOEXEC));
  return true;
}

// As root the port is the test's own in a network of its own: a listener the machine has on it is
// neither met nor in the way, from this thread or one started inside, and is met again once the
// object goes. Without root the port is the test's through the lock, which a second taker waits
// for and, past its limit, does not get.
TEST(FixedPort, IsTheTestsOwnWhateverHoldsItOnTheMachine) {
  const uint16_t port = FreePort();
  const int machine = LoopbackSocket(port, true);
  ASSERT_GE(machine, 0);
  {
    TFixedPort fixed(port);
    ASSERT_TRUE(fixed.Held());
    EXPECT_EQ(fixed.OwnNetwork(), geteuid() == 0);
    if (fixed.OwnNetwork()) {
      const int own = LoopbackSocket(port, true);
      ASSERT_GE(own, 0) << "the machine's listener was in the way";
      int fromThread = -1;
      std::thread([&] { fromThread = LoopbackSocket(port, false); }).join();
      EXPECT_GE(fromThread, 0);
      EXPECT_TRUE(Accepted(own)) << "a thread started inside met another listener";
      close(fromThread);
      close(own);
      EXPECT_EQ(LoopbackSocket(port, false), -1) << "met the machine's listener";
    } else {
      TFixedPort second(port, 1s);
      EXPECT_FALSE(second.Held());
    }
  }
  const int again = LoopbackSocket(port, false);
  EXPECT_GE(again, 0);
  EXPECT_TRUE(Accepted(machine)) << "the thread did not come back to the machine's network";
  close(again);
  close(machine);
}

// A record lock of aLength bytes from aStart on aFd, or its release.
bool SetRecordLock(int aFd, short aType, off_t aStart, off_t aLength = 1) {
  struct flock lock {};
  lock.l_type = aType;
  lock.l_whence = SEEK_SET;
  lock.l_start = aStart;
  lock.l_len = aLength;
  return fcntl(aFd, F_SETLK, &lock) == 0;
}

// A child that takes aCount one-byte locks of aFile apart from each other (as many lines of
// /proc/locks) and frees them again, over and over, until it is killed.
pid_t StartLockChurner(const std::string& aFile, int aCount) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(aFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) _exit(2);
    for (;;) {
      for (int i = 0; i < aCount; ++i) SetRecordLock(fd, F_WRLCK, 2 * i);
      for (int i = 0; i < aCount; ++i) SetRecordLock(fd, F_UNLCK, 2 * i);
    }
  }
  return pid;
}

// The locks a process holds on a file are counted, its own and another's, each range once, and
// none once they are freed or on a missing file. One lock this process holds all along is found
// at every look while three other processes take and free hundreds each: read from /proc/locks a
// page at a time, it was passed over a few times in a thousand on a busy machine.
TEST(RecordLocks, ALockHeldAllAlongIsFoundAtEveryLookWhileOthersTakeAndFreeMany) {
  TTempFolder folder;
  const std::string file = folder.File("held");
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(RecordLocksHeld(getpid(), file), 0);
  EXPECT_EQ(RecordLocksHeld(getpid(), folder.File("missing")), 0);
  ASSERT_TRUE(SetRecordLock(fd, F_RDLCK, 120, 8));
  ASSERT_TRUE(SetRecordLock(fd, F_WRLCK, 1 << 30));
  // A second descriptor of the same file shows the same locks, counted once.
  const int again = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(again, 0);
  EXPECT_EQ(RecordLocksHeld(getpid(), file), 2);
  ASSERT_TRUE(SetRecordLock(fd, F_UNLCK, 1 << 30));
  EXPECT_EQ(RecordLocksHeld(getpid(), file), 1);

  std::vector<pid_t> churners;
  for (int i = 0; i < 3; ++i) churners.push_back(StartLockChurner(folder.File("churn" + std::to_string(i)), 300));
  ASSERT_TRUE(HoldsRecordLocks(churners.front(), folder.File("churn0"))) << "another process's locks";
  EXPECT_EQ(RecordLocksHeld(churners.front(), file), 0) << "this process's locks are not the child's";
  int missed = 0;
  for (int i = 0; i < 3000; ++i) missed += RecordLocksHeld(getpid(), file) == 1 ? 0 : 1;
  EXPECT_EQ(missed, 0) << "of 3000 looks";
  for (const pid_t churner : churners) {
    kill(churner, SIGKILL);
    waitpid(churner, nullptr, 0);
  }
  close(again);
  close(fd);
  EXPECT_EQ(RecordLocksHeld(getpid(), file), 0) << "closing the file frees its locks";
}

}  // namespace
}  // namespace km::test
