/*
 * Checks the lock that gives a link to one holder at a time, and the routine that cuts a transfer
 * into blocks. A child process or a second thread competes for a key while the test probes the
 * lock file from outside. Pipes carry the order of events: the child writes 'L' once it holds the
 * key, waits for a byte, releases and writes 'R'. The private lock folder has to exist before the
 * child is forked, so that both processes contend for the same file.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <tuple>

#include "CommTestSupport.h"
#include "TerminalSection.h"
#include "comm/ExchangeUtilityUnit.h"
#include "platform/Monitor.h"

namespace km {
namespace {

using test::LockFileIsFree;
using test::TPrivateLockFolder;
using test::TTimeoutsScope;

char ReadByte(int aFd) {
  pollfd fd{aFd, POLLIN, 0};
  char c = 0;
  // Zero stands for a time-out of 20 seconds, an error or a closed pipe, so a child that never
  // reports fails the test instead of hanging it.
  if (poll(&fd, 1, 20000) != 1 || read(aFd, &c, 1) != 1) return 0;
  return c;
}

// A child process that takes aKey, reports 'L', and releases when told (or never).
pid_t StartHolder(const std::string& aKey, int& aToChild, int& aFromChild) {
  int down[2], up[2];
  if (pipe(down) != 0 || pipe(up) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    // Only the child runs this branch. The 'L' goes out after the acquire returns, so a parent
    // that has read it knows the key is held.
    TExchangeMutexHandle handle = AcquireExchangeMutex(aKey);
    [[maybe_unused]] ssize_t n = write(up[1], "L", 1);
    char c;
    n = read(down[0], &c, 1);
    ReleaseExchangeMutex(handle);
    n = write(up[1], "R", 1);
    // _exit skips the exit handlers and stream buffers copied from the test process, which would
    // otherwise run or be flushed a second time.
    _exit(0);
  }
  close(down[0]);
  // With the parent's copy of the writing end closed, a child that dies shows up as end of file in
  // ReadByte rather than as a 20-second wait.
  close(up[1]);
  aToChild = down[1];
  aFromChild = up[0];
  return pid;
}

// A wait for a link is bounded; these tests are about the order of the holders, so the bound is
// set far beyond anything a loaded machine may add to their short waits.
TExchangeTimeouts PatientTimeouts() {
  TExchangeTimeouts timeouts;
  timeouts.LinkLockMs = 600000;
  return timeouts;
}

TEST(LinkLock, TwoProcessesTakingOneKeySerialise) {
  TPrivateLockFolder folder;
  TTimeoutsScope patient(PatientTimeouts());
  int toChild, fromChild;
  pid_t pid = StartHolder("COM7", toChild, fromChild);
  ASSERT_EQ(ReadByte(fromChild), 'L');
  EXPECT_FALSE(LockFileIsFree("COM7"));
  EXPECT_TRUE(LockFileIsFree("COM8"));  // other keys are independent

  std::atomic<bool> releaseAsked{false}, acquired{false}, acquiredAfterRelease{false};
  std::thread waiter([&] {
    TExchangeMutexLock lock("COM7");
    // Sampled right after the lock is taken: getting in before the release was asked for would
    // record false.
    acquiredAfterRelease = releaseAsked.load();
    acquired = true;
  });
  // However long we wait, the waiter cannot get in while the child holds the key.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(acquired.load());
  // Set before the byte is sent; the other way round, the child could release and the waiter
  // sample the flag while it is still false.
  releaseAsked = true;
  ASSERT_EQ(write(toChild, "x", 1), 1);
  waiter.join();
  EXPECT_TRUE(acquiredAfterRelease.load());
  EXPECT_EQ(ReadByte(fromChild), 'R');
  waitpid(pid, nullptr, 0);
  close(toChild);
  close(fromChild);
}

TEST(LinkLock, KillingTheHolderFreesTheKeyAtOnce) {
  TPrivateLockFolder folder;
  int toChild, fromChild;
  pid_t pid = StartHolder("UDP_10.0.0.5:1337", toChild, fromChild);
  ASSERT_EQ(ReadByte(fromChild), 'L');
  EXPECT_FALSE(LockFileIsFree("UDP_10.0.0.5:1337"));
  kill(pid, SIGKILL);
  // kill only sends the signal. After waitpid the process is gone, and as it never reached its own
  // release, the key can only have come free through its death.
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(LockFileIsFree("UDP_10.0.0.5:1337"));
  TExchangeMutexHandle handle = AcquireExchangeMutex("UDP_10.0.0.5:1337");
  EXPECT_FALSE(LockFileIsFree("UDP_10.0.0.5:1337"));
  ReleaseExchangeMutex(handle);
  close(toChild);
  close(fromChild);
}

TEST(LinkLock, OneThreadMayTakeItsKeyAgainAndOthersWaitForTheLastRelease) {
  TPrivateLockFolder folder;
  // An expired wait would throw inside the thread function and end the whole test program, so the
  // bound is kept long.
  TTimeoutsScope patient(PatientTimeouts());
  TExchangeMutexHandle outer = AcquireExchangeMutex("COM3");
  TExchangeMutexHandle inner = AcquireExchangeMutex("COM3");  // must not deadlock
  std::atomic<bool> acquired{false};
  std::thread other([&] {
    TExchangeMutexLock lock("COM3");
    acquired = true;
  });
  ReleaseExchangeMutex(inner);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(acquired.load());
  EXPECT_FALSE(LockFileIsFree("COM3"));
  ReleaseExchangeMutex(outer);
  other.join();
  EXPECT_TRUE(acquired.load());
  EXPECT_TRUE(LockFileIsFree("COM3"));
}

TEST(LinkLock, ReleasedOnEveryWayOutOfTheScope) {
  TPrivateLockFolder folder;
  try {
    TExchangeMutexLock lock("WiFi_host:502");
    EXPECT_FALSE(LockFileIsFree("WiFi_host:502"));
    // Unwinding destroys the lock before the handler is entered, so the file is already free at
    // the check after it.
    throw std::runtime_error("exchange failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(LockFileIsFree("WiFi_host:502"));
  ReleaseExchangeMutex(nullptr);  // no handle, nothing to do
  // Only the owner may give a lock back.
  TExchangeMutexHandle handle = AcquireExchangeMutex("COM9");
  // The exception is checked inside the thread because it must not leave the thread function. The
  // refused call leaves the lock with its owner, who can still release it.
  std::thread stranger([&] { EXPECT_THROW(ReleaseExchangeMutex(handle), std::logic_error); });
  stranger.join();
  EXPECT_FALSE(LockFileIsFree("COM9"));
  ReleaseExchangeMutex(handle);
  EXPECT_TRUE(LockFileIsFree("COM9"));
}

TEST(LinkLock, ABusyLinkFailsTheExchangeWithAMessageNamingIt) {
  TPrivateLockFolder folder;
  int toChild, fromChild;
  pid_t pid = StartHolder("COM5", toChild, fromChild);
  ASSERT_EQ(ReadByte(fromChild), 'L');
  TExchangeTimeouts timeouts;
  timeouts.LinkLockMs = 100;
  {
    TTimeoutsScope scope(timeouts);
    try {
      TExchangeMutexLock lock("COM5");
      ADD_FAILURE() << "the lock was taken while another process held it";
    } catch (const EExchangeMutexError& e) {
      const std::string message = e.what();
      EXPECT_TRUE(message == "Линия связи \"COM5\" занята!" || message == "Link \"COM5\" is busy!") << message;
    }
  }
  ASSERT_EQ(write(toChild, "x", 1), 1);
  EXPECT_EQ(ReadByte(fromChild), 'R');
  waitpid(pid, nullptr, 0);
  close(toChild);
  close(fromChild);
  // A lock file that cannot be trusted fails the exchange too instead of going on unlocked.
  ASSERT_EQ(symlink("/nonexistent", NamedMutexFileName("XMV_COM6").c_str()), 0);
  // The dangling link now occupies the file name of COM6, so acquiring has to throw; the test asks
  // only that the message contain the key.
  try {
    TExchangeMutexLock lock("COM6");
    ADD_FAILURE() << "went on without the lock";
  } catch (const EExchangeMutexError& e) {
    EXPECT_NE(std::string(e.what()).find("COM6"), std::string::npos) << e.what();
  }
}

TEST(LinkLock, KeysNeverNameAPathOutsideTheLockFolder) {
  TPrivateLockFolder folder;
  // Separators, parent references, an absolute path and 600 slashes: none may lead out of the
  // folder, and the long key must still fit a file name, commonly limited to 255 bytes.
  const std::string keys[] = {
      "../escape", "../../etc/passwd",         "/dev/ttyUSB0",        "..",           "", "a/./b/../c",
      "COM1",      "UDP_255.255.255.255:1337", std::string(600, '/'), "\xD0\x9A\x00z"};
  std::set<std::string> files;
  for (const std::string& key : keys) {
    const std::filesystem::path file = NamedMutexFileName("XMV_" + key);
    EXPECT_EQ(file.parent_path(), std::filesystem::path(folder.Path())) << key;
    EXPECT_LT(file.filename().string().size(), 256u) << key;
    files.insert(file.string());
    TExchangeMutexLock lock(key);
    EXPECT_TRUE(std::filesystem::exists(file)) << key;
  }
  EXPECT_EQ(files.size(), std::size(keys));  // distinct keys, distinct files
  size_t created = 0;
  // Recursive, so a subdirectory made from a slash in a key would be met and fail the regular-file
  // check. The files are counted after the locks are gone: they stay behind on release.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path())) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    ++created;
  }
  EXPECT_EQ(created, std::size(keys));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder.Path()).parent_path() / "escape.lock"));
}

using TTransferredBlock = std::tuple<uint32_t, uint32_t, uint32_t>;  // address, offset, count

TEST(TransferInBlocks, FullBlocksThenTheRemainder) {
  struct TCase {
    uint32_t Address, Count, BlockSize, Mask;
    std::vector<TTransferredBlock> Blocks;
  };
  // 150 bytes in blocks of 64 give 64, 64 and 22. The mask applies to the address alone: 0xFFC0 +
  // 64 = 0x10000 becomes 0 under 0xFFFF, while the offset runs on to 64.
  const TCase cases[] = {
      {0x100, 150, 64, 0xFFFF, {{0x100, 0, 64}, {0x140, 64, 64}, {0x180, 128, 22}}},
      {0x100, 20, 64, 0xFFFF, {{0x100, 0, 20}}},
      {0x100, 128, 64, 0xFFFF, {{0x100, 0, 64}, {0x140, 64, 64}}},
      {0xFFC0, 150, 64, 0xFFFF, {{0xFFC0, 0, 64}, {0x0000, 64, 64}, {0x0040, 128, 22}}},  // 16-bit wrap
      {0x2000, 2500, 1024, 0xFFFFFFFF, {{0x2000, 0, 1024}, {0x2400, 1024, 1024}, {0x2800, 2048, 452}}},
      {0xFFFFFF80, 300, 128, 0xFFFFFFFF, {{0xFFFFFF80, 0, 128}, {0, 128, 128}, {0x80, 256, 44}}},
      {0x100, 0, 64, 0xFFFF, {}},
  };
  for (const TCase& c : cases) {
    std::vector<TTransferredBlock> blocks;
    bool ok = TransferInBlocks(c.Address, c.Count, c.BlockSize, c.Mask, [&](uint32_t a, uint32_t o, uint32_t n) {
      blocks.emplace_back(a, o, n);
      return true;
    });
    // A count of zero makes no callback and returns false.
    EXPECT_EQ(ok, c.Count > 0) << c.Count;
    EXPECT_EQ(blocks, c.Blocks) << c.Count << "/" << c.BlockSize;
  }
}

TEST(TransferInBlocks, TheFirstFailingBlockEndsTheTransfer) {
  std::vector<TTransferredBlock> blocks;
  bool ok = TransferInBlocks(0, 300, 64, 0xFFFF, [&](uint32_t a, uint32_t o, uint32_t n) {
    blocks.emplace_back(a, o, n);
    // True for the first block, false for the second; all 300 bytes would have taken five.
    return blocks.size() < 2;
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(blocks.size(), 2u);
  // The remainder's result is the transfer's result.
  ok = TransferInBlocks(0, 70, 64, 0xFFFF, [&](uint32_t, uint32_t, uint32_t n) { return n == 64; });
  EXPECT_FALSE(ok);
}

// A holder that may wait long (the GSM modem's dialogue) waits while the link stays busy, but gives
// up as soon as it is told to; a lock that cannot be trusted still fails at once.
TEST(LinkLock, AWaitThatGivesUpEndsWithoutTheLockOrTakesItOnceFree) {
  TPrivateLockFolder folder;
  TExchangeMutexHandle held = AcquireExchangeMutex("ttyS7");
  std::atomic<bool> giveUp = false;
  std::atomic<bool> gotIt = false;
  std::thread waiter([&] {
    TExchangeMutexHandle handle = AcquireExchangeMutex("ttyS7", [&] { return giveUp.load(); });
    // A null handle means the wait was given up; releasing null does nothing, so both outcomes
    // share the same ending.
    gotIt = handle != nullptr;
    ReleaseExchangeMutex(handle);
  });
  // The key is held throughout, so it makes no difference whether the flag is set before or after
  // the waiter starts waiting.
  giveUp = true;
  waiter.join();
  EXPECT_FALSE(gotIt);

  giveUp = false;
  std::thread taker([&] {
    TExchangeMutexHandle handle = AcquireExchangeMutex("ttyS7", [&] { return giveUp.load(); });
    gotIt = handle != nullptr;
    ReleaseExchangeMutex(handle);
  });
  ReleaseExchangeMutex(held);
  taker.join();
  EXPECT_TRUE(gotIt);
  EXPECT_TRUE(LockFileIsFree("ttyS7"));

  ASSERT_EQ(symlink("/nonexistent", NamedMutexFileName("XMV_ttyS8").c_str()), 0);
  // The condition never gives up, so treating this file as merely busy would wait without end.
  EXPECT_THROW(AcquireExchangeMutex("ttyS8", [] { return false; }), EExchangeMutexError);
}

}  // namespace
}  // namespace km
