// The link lock against other local users and stuck holders: nobody outside the system's own
// users may take or block it, and no wait for it outlasts its time-out.
#include "platform/InstanceLock.h"
#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/StopRequest.h"

namespace km {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TKind = ENamedMutexError::TKind;

constexpr uid_t kNobody = 65534;

// A child process that holds a lock from its construction until Release (or its own end).
class THoldingProcess {
 public:
  explicit THoldingProcess(const std::string& aName) {
    if (pipe(FToChild) != 0 || pipe(FFromChild) != 0) return;
    FPid = fork();
    if (FPid == 0) {
      TNamedMutexHandle handle = AcquireNamedMutex(aName, 5s);
      char c = 'L';
      [[maybe_unused]] ssize_t n = write(FFromChild[1], &c, 1);
      n = read(FToChild[0], &c, 1);
      ReleaseNamedMutex(handle);
      _exit(0);
    }
    char c = 0;
    FHolding = read(FFromChild[0], &c, 1) == 1;
  }
  ~THoldingProcess() {
    Release();
    for (int fd : {FToChild[0], FToChild[1], FFromChild[0], FFromChild[1]})
      if (fd >= 0) close(fd);
  }
  THoldingProcess(const THoldingProcess&) = delete;
  THoldingProcess& operator=(const THoldingProcess&) = delete;

  bool Holding() const { return FHolding; }
  void Release() {
    if (FPid <= 0) return;
    [[maybe_unused]] ssize_t n = write(FToChild[1], "x", 1);
    waitpid(FPid, nullptr, 0);
    FPid = -1;
  }

 private:
  int FToChild[2] = {-1, -1};
  int FFromChild[2] = {-1, -1};
  pid_t FPid = -1;
  bool FHolding = false;
};

// A world-writable sticky base folder like /run/lock, the lock folder to be made inside it, and
// a configuration folder of its own so the test never touches the machine's.
class NamedMutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "km-mutex-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FBase = pattern;
    chmod(FBase.c_str(), 01777);
    const char* data = getenv("XDG_DATA_HOME");
    if (data != nullptr) FOldData = data;
    FHadData = data != nullptr;
    fs::create_directories(FBase / "data");
    setenv("XDG_DATA_HOME", (FBase / "data").c_str(), 1);
    SetNamedMutexFolder(Folder());
  }
  void TearDown() override {
    SetNamedMutexFolder("");
    if (FHadData)
      setenv("XDG_DATA_HOME", FOldData.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    fs::remove_all(FBase, ec);
  }
  std::string Folder() const { return (FBase / "kavexmerovia").string(); }

  // The kind of error AcquireNamedMutex raises for aName, or nothing when it succeeds.
  static std::optional<TKind> TryAcquire(const std::string& aName, std::chrono::milliseconds aTimeout) {
    try {
      ReleaseNamedMutex(AcquireNamedMutex(aName, aTimeout));
      return std::nullopt;
    } catch (const ENamedMutexError& e) {
      return e.Kind();
    }
  }

  // Runs aBody in a child process under the user nobody; true when it returned true.
  static bool AsNobody(const std::function<bool()>& aBody) {
    pid_t pid = fork();
    if (pid == 0) {
      if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
      _exit(aBody() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  fs::path FBase;
  std::string FOldData;
  bool FHadData = false;
};

TEST_F(NamedMutexTest, AnotherLocalUserCanNeitherTakeNorBlockALink) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  ASSERT_EQ(TryAcquire("XMV_COM1", 1s), std::nullopt);
  struct stat st {};
  ASSERT_EQ(lstat(Folder().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & S_IRWXO, 0u) << std::oct << st.st_mode;

  const std::string file = NamedMutexFileName("XMV_COM1");
  EXPECT_TRUE(AsNobody([&] {
    // Not the existing file, not a new one, not through the lock routine itself (nor through
    // the mapping this child inherited from a parent that used the lock).
    if (open(file.c_str(), O_RDWR | O_NONBLOCK) >= 0) return false;
    if (open((Folder() + "/XMV_COM2.mutex").c_str(), O_RDWR | O_CREAT, 0644) >= 0) return false;
    return TryAcquire("XMV_COM1", 100ms) == TKind::bkUnusable && TryAcquire("XMV_COM2", 100ms) == TKind::bkUnusable;
  }));
  EXPECT_EQ(TryAcquire("XMV_COM1", 1s), std::nullopt);
}

TEST_F(NamedMutexTest, AFolderOrFileThatIsNotOursIsRefusedAtOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand files to a second user";
  const fs::path folder = Folder();
  const fs::path target = FBase / "target";
  const std::string lockName = "XMV_COM3";
  struct TCase {
    const char* What;
    std::function<void()> Plant;
  };
  const TCase cases[] = {
      {"a folder made by another user before us",
       [&] {
         ASSERT_TRUE(AsNobody([&] { return mkdir(folder.c_str(), 0777) == 0 && chmod(folder.c_str(), 0777) == 0; }));
       }},
      {"a folder of ours that everyone may write",
       [&] {
         mkdir(folder.c_str(), 0700);
         chmod(folder.c_str(), 0777);
       }},
      {"a symbolic link in place of the folder",
       [&] {
         fs::create_directory(target);
         fs::create_directory_symlink(target, folder);
       }},
      {"a symbolic link in place of the lock file",
       [&] {
         mkdir(folder.c_str(), 0700);
         fs::create_directory(target);
         fs::create_symlink(target / "victim", NamedMutexFileName(lockName));
       }},
      {"a FIFO in place of the lock file",
       [&] {
         mkdir(folder.c_str(), 0700);
         mkfifo(NamedMutexFileName(lockName).c_str(), 0600);
       }},
      {"a lock file of another user",
       [&] {
         mkdir(folder.c_str(), 0700);
         int fd = open(NamedMutexFileName(lockName).c_str(), O_RDONLY | O_CREAT, 0644);
         fchown(fd, kNobody, kNobody);
         close(fd);
       }},
      {"an empty lock file",
       [&] {
         mkdir(folder.c_str(), 0700);
         close(open(NamedMutexFileName(lockName).c_str(), O_RDWR | O_CREAT, 0600));
       }},
      {"a lock file of the right size without our mutex",
       [&] {
         mkdir(folder.c_str(), 0700);
         const int fd = open(NamedMutexFileName(lockName).c_str(), O_RDWR | O_CREAT, 0600);
         ASSERT_EQ(ftruncate(fd, 48), 0);
         close(fd);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::remove(folder, ec);
    fs::remove_all(target, ec);
    c.Plant();
    // Refused, not waited for: a wait would end busy (or with the lock) instead.
    EXPECT_EQ(TryAcquire(lockName, 5s), TKind::bkUnusable);
    EXPECT_FALSE(fs::exists(target / "victim"));
  }
}

TEST_F(NamedMutexTest, AWaitEndsAtItsTimeOutAndLeavesTheLockUsable) {
  // Held by another process: the shared mutex.
  THoldingProcess holder("XMV_COM7");
  ASSERT_TRUE(holder.Holding());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(TryAcquire("XMV_COM7", 150ms), TKind::bkBusy);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
  holder.Release();
  EXPECT_EQ(TryAcquire("XMV_COM7", 5s), std::nullopt);

  // Held by another thread of this process: the in-process owner.
  TNamedMutexHandle held = AcquireNamedMutex("XMV_COM8", 1s);
  std::optional<TKind> other;
  std::thread waiter([&] { other = TryAcquire("XMV_COM8", 100ms); });
  waiter.join();
  EXPECT_EQ(other, TKind::bkBusy);
  ReleaseNamedMutex(held);
  std::thread taker([&] { other = TryAcquire("XMV_COM8", 1s); });
  taker.join();
  EXPECT_EQ(other, std::nullopt);
}

// A process that dies holding a link (killed, crashed) hands it to the next taker at once, and
// a waiter that was already waiting gets it when the holder dies, not at its time-out.
TEST_F(NamedMutexTest, AHolderThatDiesLeavesTheLockToTheNextTaker) {
  for (const bool waiting : {false, true}) {
    SCOPED_TRACE(waiting ? "waited for" : "taken afterwards");
    int fromChild[2];
    ASSERT_EQ(pipe(fromChild), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      AcquireNamedMutex("XMV_COM9", 5s);
      [[maybe_unused]] ssize_t n = write(fromChild[1], "L", 1);
      pause();
      _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(fromChild[0], &c, 1), 1);
    EXPECT_FALSE(NamedMutexFree("XMV_COM9"));
    std::thread killer;
    if (waiting) {
      killer = std::thread([pid] {
        std::this_thread::sleep_for(200ms);
        kill(pid, SIGKILL);
      });
    } else {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TryAcquire("XMV_COM9", 30s), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    if (killer.joinable()) {
      killer.join();
      waitpid(pid, nullptr, 0);
    }
    EXPECT_TRUE(NamedMutexFree("XMV_COM9"));
    close(fromChild[0]);
    close(fromChild[1]);
  }
}

// A stop request ends a wait for a lock that another thread or another process keeps, long before
// its time-out; a lock that is free is still had under a stop request.
TEST_F(NamedMutexTest, AStopRequestEndsTheWaitForAHolderThatKeepsTheLock) {
  THoldingProcess process("XMV_COM10");
  ASSERT_TRUE(process.Holding());
  TNamedMutexHandle thread = AcquireNamedMutex("XMV_COM11", 1s);
  for (const char* name : {"XMV_COM10", "XMV_COM11"}) {
    SCOPED_TRACE(name);
    std::atomic<bool> stop = false;
    std::optional<TKind> result;
    const auto start = std::chrono::steady_clock::now();
    std::thread waiter([&] {
      SetThreadStopFlag(&stop);
      result = TryAcquire(name, 60s);
      SetThreadStopFlag(nullptr);
    });
    stop = true;
    waiter.join();
    EXPECT_EQ(result, TKind::bkBusy);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  }
  ReleaseNamedMutex(thread);
  std::atomic<bool> stop = true;
  SetThreadStopFlag(&stop);
  EXPECT_EQ(TryAcquire("XMV_COM11", 1s), std::nullopt);
  SetThreadStopFlag(nullptr);
}

// With a report handler a lock folder or lock file that is refused sends the lock to the private
// folder, told once per refusal; with the private folder refused too the lock is had inside the
// process, told once, and its end once. Without a handler the refusal raises, as above.
TEST_F(NamedMutexTest, WithAReportHandlerARefusedLockIsTakenPrivatelyAndToldOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand files to a second user";
  const std::string privateFolder = (FBase / "private").string();
  SetNamedMutexPrivateFolder(privateFolder);
  std::vector<std::pair<TNamedMutexEvent, std::string>> told;
  SetNamedMutexReport([&](TNamedMutexEvent aEvent, const std::string& aText) { told.emplace_back(aEvent, aText); });
  ASSERT_TRUE(AsNobody([&] { return mkdir(Folder().c_str(), 0777) == 0 && chmod(Folder().c_str(), 0777) == 0; }));
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(TryAcquire("XMV_COM12", 1s), std::nullopt);
    EXPECT_EQ(TryAcquire("XMV_COM13", 1s), std::nullopt);
  }
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].first, TNamedMutexEvent::neRefused);
  EXPECT_NE(told[0].second.find("the lock folder belongs to another user"), std::string::npos) << told[0].second;
  EXPECT_TRUE(fs::exists(fs::path(privateFolder) / "XMV_COM12.mutex"));
  struct stat st {};
  ASSERT_EQ(stat(privateFolder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u) << std::oct << st.st_mode;

  // The private folder lost too: inside the process only, told once for both names.
  told.clear();
  fs::remove_all(privateFolder);
  ASSERT_TRUE(AsNobody([&] { return mkdir(privateFolder.c_str(), 0700) == 0; }));
  SetNamedMutexPrivateFolder(privateFolder + "/");  // another text: the open files are let go
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(TryAcquire("XMV_COM12", 1s), std::nullopt);
    EXPECT_EQ(TryAcquire("XMV_COM13", 1s), std::nullopt);
  }
  // The shared folder's refusal was told already.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].first, TNamedMutexEvent::neInProcessOnly);
  EXPECT_NE(told[0].second.find("the lock folder belongs to another user \"" + privateFolder), std::string::npos)
      << told[0].second;
  // Still one owner at a time inside the process.
  TNamedMutexHandle held = AcquireNamedMutex("XMV_COM12", 1s);
  std::optional<TKind> other;
  std::thread([&] { other = TryAcquire("XMV_COM12", 100ms); }).join();
  EXPECT_EQ(other, TKind::bkBusy);
  ReleaseNamedMutex(held);

  told.clear();
  fs::remove_all(privateFolder);
  EXPECT_EQ(TryAcquire("XMV_COM12", 1s), std::nullopt);
  EXPECT_TRUE(told.empty()) << "back while another name is still inside the process";
  EXPECT_EQ(TryAcquire("XMV_COM13", 1s), std::nullopt);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].first, TNamedMutexEvent::neFileLocksBack);

  SetNamedMutexReport(nullptr);
  SetNamedMutexPrivateFolder("");
  fs::remove_all(privateFolder);
  EXPECT_EQ(TryAcquire("XMV_COM14", 1s), TKind::bkUnusable);
}

}  // namespace
}  // namespace km

namespace km {
namespace {

// The single-instance lock of the desktop program after a boot emptied the system's lock folder:
// its folder is made, and one holder at a time gets the lock. A lock folder others could spoil is
// refused: the lock goes to the private folder, and the refusal says why.
TEST_F(NamedMutexTest, TheInstanceLockMakesItsFolderAndFallsBackToThePrivateOne) {
  ASSERT_FALSE(fs::exists(Folder()));
  std::string refusal = "stale";
  const std::string file = InstanceLockFileName("KavexMerovia", refusal);
  EXPECT_EQ(file, Folder() + "/KavexMerovia.mutex");
  EXPECT_EQ(refusal, "");
  EXPECT_TRUE(fs::is_directory(Folder()));
  {
    TInstanceLock first(file);
    EXPECT_TRUE(first.Locked());
    TInstanceLock second(file);
    EXPECT_FALSE(second.Locked());
    EXPECT_EQ(second.ErrorCode(), EWOULDBLOCK);
  }
  ASSERT_EQ(chmod(Folder().c_str(), 0777), 0);
  SetNamedMutexPrivateFolder((FBase / "private").string());
  const std::string privateFile = InstanceLockFileName("KavexMerovia", refusal);
  SetNamedMutexPrivateFolder("");
  EXPECT_EQ(privateFile, (FBase / "private" / "KavexMerovia.mutex").string());
  EXPECT_NE(refusal.find("the lock folder is writable by other users"), std::string::npos) << refusal;
  TInstanceLock held(privateFile);
  EXPECT_TRUE(held.Locked());
}

}  // namespace
}  // namespace km
