#include "platform/ApplicationClassHelperUnit.h"
#include "platform/CommandLine.h"
#include "platform/ConfigurationFolder.h"
#include "platform/InstanceLock.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/Monitor.h"
#include "platform/Process.h"
#include "platform/ServiceUtilityUnit.h"
#include "platform/XMVServiceUtilityUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <csignal>
#include <map>
#include <optional>
#include <mutex>
#include <thread>

namespace km {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Dispatcher, QueuedAndSynchronizedCallsRunOnTheMainThread) {
  THeadlessDispatcher dispatcher;
  const auto mainId = std::this_thread::get_id();
  std::atomic<int> queuedRan{0};
  std::thread::id queuedOn, syncOn;
  std::atomic<bool> syncDone{false};
  std::thread worker([&] {
    dispatcher.Queue([&] {
      queuedOn = std::this_thread::get_id();
      ++queuedRan;
    });
    dispatcher.Synchronize([&] { syncOn = std::this_thread::get_id(); });
    syncDone = true;
  });
  // Pump until the worker's synchronous call has come back (bounded).
  for (int i = 0; i < 500 && !syncDone; ++i) dispatcher.ProcessFor(10ms);
  worker.join();
  EXPECT_EQ(queuedRan, 1);
  EXPECT_EQ(queuedOn, mainId);
  EXPECT_EQ(syncOn, mainId);
  // On the main thread itself Synchronize runs at once.
  bool direct = false;
  dispatcher.Synchronize([&] { direct = true; });
  EXPECT_TRUE(direct);
}

TEST(Dispatcher, SynchronizeRethrowsInTheCallerAndQueuedErrorsGoToTheHandler) {
  THeadlessDispatcher dispatcher;
  std::string handled;
  dispatcher.SetErrorHandler([&](const std::exception& e) { handled = e.what(); });
  std::atomic<bool> done{false};
  std::string caught;
  std::thread worker([&] {
    try {
      dispatcher.Synchronize([] { throw std::runtime_error("sync failed"); });
    } catch (const std::exception& e) {
      caught = e.what();
    }
    done = true;
  });
  for (int i = 0; i < 500 && !done; ++i) dispatcher.ProcessFor(10ms);
  worker.join();
  EXPECT_EQ(caught, "sync failed");
  dispatcher.Queue([] { throw std::runtime_error("queued failed"); });
  EXPECT_EQ(dispatcher.ProcessPending(), 1u);
  EXPECT_EQ(handled, "queued failed");
}

// The main loop may end and free its dispatcher as soon as a wake-up lets the lock go: the
// waker must be done with the dispatcher by then (a sanitizer build sees it otherwise).
TEST(Dispatcher, AWakeUpNeverTouchesADispatcherFreedRightAfterIt) {
  for (int i = 0; i < 400; ++i) {
    auto dispatcher = std::make_unique<THeadlessDispatcher>();
    THeadlessDispatcher* target = dispatcher.get();
    std::thread waker([target, i] {
      if (i % 2 == 0)
        target->Wake();
      else
        target->Queue([] {});
    });
    // Until woken (or the work ran), then the loop ends and frees at once.
    while (dispatcher->ProcessFor(20s) == 0 && i % 2 == 1) {
    }
    dispatcher.reset();
    waker.join();
  }
}

// A second instance on the same lock file does not get it while the first holds it; the lock
// goes with its holder.
TEST(InstanceLock, OneHolderAtATime) {
  test::TTempFolder folder;
  const std::string file = folder.File("XMVService.lock");
  {
    TInstanceLock first(file);
    EXPECT_TRUE(first.Locked());
    TInstanceLock second(file);
    EXPECT_FALSE(second.Locked());
    EXPECT_EQ(second.Error(), "held by another process");
  }
  TInstanceLock again(file);
  EXPECT_TRUE(again.Locked());
  TInstanceLock missing(folder.File("no/such.lock"));
  EXPECT_FALSE(missing.Locked());
  EXPECT_FALSE(missing.Error().empty());
}

// A lock taken with patience waits out another holder that lets go within it (one that only asked
// whether the lock was held), and still finds a holder that keeps it.
TEST(InstanceLock, APatientLockWaitsOutAHolderOfAnInstant) {
  test::TTempFolder folder;
  const std::string file = folder.File(XMVServiceLockFileName);
  auto asking = std::make_unique<TInstanceLock>(file);
  ASSERT_TRUE(asking->Locked());
  std::thread letGo([&] {
    std::this_thread::sleep_for(100ms);
    asking.reset();
  });
  TInstanceLock patient(file, 30s);
  letGo.join();
  EXPECT_TRUE(patient.Locked()) << patient.Error();
  const TInstanceLock second(file, 200ms);
  EXPECT_FALSE(second.Locked());
  EXPECT_EQ(second.ErrorCode(), EWOULDBLOCK);
}

// Whether a service process holds a folder is told by its lock alone, and asking makes no file.
TEST(InstanceLock, AServiceHoldsAFolderWhileItsLockIsHeld) {
  test::TTempFolder folder;
  const std::string file = folder.File(XMVServiceLockFileName);
  EXPECT_FALSE(ServiceDaemonHoldsFolder(folder.Path()));
  EXPECT_FALSE(std::filesystem::exists(file)) << "asking made the lock file";
  {
    TInstanceLock service(file);
    ASSERT_TRUE(service.Locked());
    EXPECT_TRUE(ServiceDaemonHoldsFolder(folder.Path()));
    EXPECT_TRUE(ServiceDaemonHoldsFolder(folder.Path() + "/")) << "a folder named with its delimiter";
  }
  EXPECT_FALSE(ServiceDaemonHoldsFolder(folder.Path())) << "the lock file outlived its holder";
  TInstanceLock again(file);
  EXPECT_TRUE(again.Locked()) << "asking kept the lock";
}

TEST(Event, ManualAndAutoReset) {
  TEvent autoEvent(false, false);
  EXPECT_EQ(autoEvent.WaitFor(1ms), TWaitResult::wrTimeout);
  autoEvent.SetEvent();
  EXPECT_EQ(autoEvent.WaitFor(0ms), TWaitResult::wrSignaled);
  EXPECT_EQ(autoEvent.WaitFor(0ms), TWaitResult::wrTimeout);  // cleared by the first waiter

  TEvent manual(true, false);
  manual.SetEvent();
  EXPECT_EQ(manual.WaitFor(0ms), TWaitResult::wrSignaled);
  EXPECT_EQ(manual.WaitFor(0ms), TWaitResult::wrSignaled);
  manual.ResetEvent();
  EXPECT_EQ(manual.WaitFor(0ms), TWaitResult::wrTimeout);

  TEvent wake(false, false);
  std::thread setter([&] { wake.SetEvent(); });
  EXPECT_EQ(wake.WaitFor(30s), TWaitResult::wrSignaled);
  setter.join();
}

class TEnvScope {
 public:
  TEnvScope(const char* aName, const char* aValue) : FName(aName) {
    if (const char* old = getenv(aName)) FOld = old;
    if (aValue)
      setenv(aName, aValue, 1);
    else
      unsetenv(aName);
  }
  ~TEnvScope() {
    if (FOld)
      setenv(FName.c_str(), FOld->c_str(), 1);
    else
      unsetenv(FName.c_str());
  }

 private:
  std::string FName;
  std::optional<std::string> FOld;
};

TEST(ConfigurationFolder, XdgDataHomeAndPortableSwitch) {
  test::TTempFolder temp;
  fs::path base = fs::path(temp.Path()) / "data";  // not made yet: the configuration folder makes it
  {
    TEnvScope xdg("XDG_DATA_HOME", base.c_str());
    SetCommandLine({"XMVService"});
    EXPECT_EQ(ConfigurationDirectory(), (base / "kavexmerovia").string());
    EXPECT_TRUE(fs::is_directory(base / "kavexmerovia"));
    EXPECT_EQ(ConfigurationSubdirectory("devices"), (base / "kavexmerovia" / "devices").string());
    EXPECT_TRUE(fs::is_directory(base / "kavexmerovia" / "devices"));

    for (const char* sw : {"-portable", "/PORTABLE", "-Portable"}) {
      SetCommandLine({"XMVService", sw});
      EXPECT_EQ(ConfigurationDirectory(), (fs::path(ExeFileName()).parent_path() / "kavexmerovia").string()) << sw;
    }
    SetCommandLine({"XMVService", "portable"});  // without "-" or "/" it is no switch
    EXPECT_EQ(ConfigurationDirectory(), (base / "kavexmerovia").string());
  }
  SetCommandLine({"XMVService"});
  {
    TEnvScope xdg("XDG_DATA_HOME", nullptr);
    std::string folder = CommonAppDataFolder();
    EXPECT_TRUE(folder == "/var/lib" || folder.ends_with("/.local/share")) << folder;
  }
  fs::remove_all(fs::path(ExeFileName()).parent_path() / "kavexmerovia");
}

// The common folder over the facts it is chosen from. The shared folder itself decides, not
// /var/lib (which only root may write): an administrator who makes /var/lib/kavexmerovia a group's
// (2770) gives that group's users the folder the service works on.
TEST(ConfigurationFolder, TheCommonFolderRule) {
  struct TCase {
    const char* Name;
    TCommonAppDataFacts Facts;
    const char* Folder;  // nullptr: no folder (raises)
  };
  const TCase cases[] = {
      {"root, no shared folder yet", {"", false, false, true, "/root"}, "/var/lib"},
      {"root, the shared folder", {"", true, true, true, "/root"}, "/var/lib"},
      {"a user with the shared folder group-writable", {"", true, true, false, "/home/u"}, "/var/lib"},
      {"a user without", {"", true, false, false, "/home/u"}, "/home/u/.local/share"},
      {"a user, no shared folder", {"", false, false, false, "/home/u"}, "/home/u/.local/share"},
      {"a shared folder read-only to root", {"", true, false, true, "/root"}, "/root/.local/share"},
      {"XDG_DATA_HOME set, a user with", {"/srv/data", true, true, false, "/home/u"}, "/srv/data"},
      {"XDG_DATA_HOME set, root", {"/srv/data", false, false, true, "/root"}, "/srv/data"},
      {"a user without and no home", {"", true, false, false, ""}, nullptr},
      {"a user without and a relative home", {"", false, false, false, "home/u"}, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Folder)
      EXPECT_EQ(ChooseCommonAppDataFolder(c.Facts), c.Folder);
    else
      EXPECT_THROW(ChooseCommonAppDataFolder(c.Facts), std::runtime_error);
  }
}

TEST(Process, RunsWithoutAShell) {
  auto r = RunProcess({"printf", "%s|", "a b", "$(echo no)", ";ls"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Output, "a b|$(echo no)|;ls|");
  EXPECT_EQ(RunProcess({"false"}).ExitCode, 1);
  EXPECT_THROW(RunProcess({"/nonexistent/program"}), std::runtime_error);
}

// Children nobody waits for are reaped by the watching thread as they end, more of them than it
// watches through descriptors too, and each end is told with its exit status (-1 when killed).
TEST(Process, WatchedChildrenAreReapedAndTheirEndsTold) {
  std::mutex lock;
  std::map<int, int> ends;
  constexpr int Children = 80;
  for (int i = 0; i < Children; ++i)
    StartDetachedProcess({"sh", "-c", "exit " + std::to_string(i % 5)}, i % 2 == 0, [&, i](int aExitCode) {
      std::lock_guard guard(lock);
      ends[i] = aExitCode;
    });
  const int hanging = SpawnProcess({"sleep", "600"});
  WatchProcess(hanging, [&](int aExitCode) {
    std::lock_guard guard(lock);
    ends[-1] = aExitCode;
  });
  kill(hanging, SIGKILL);
  const auto told = [&] {
    std::lock_guard guard(lock);
    return ends.size();
  };
  ASSERT_TRUE(test::WaitUntil([&] { return told() == Children + 1; }, "every end", 30s)) << told();
  std::lock_guard guard(lock);
  for (int i = 0; i < Children; ++i) EXPECT_EQ(ends[i], i % 5) << i;
  EXPECT_EQ(ends[-1], -1);
  EXPECT_EQ(ProcessExitCode(hanging), std::optional<int>(-1)) << "not reaped";
}

class TFakeServiceManager : public IServiceManager {
 public:
  std::map<std::string, int> States;  // installed services and their states
  bool Fail = false;
  bool ServiceInstalled(const std::string& n) override {
    if (Fail) throw std::runtime_error("no access");
    return States.count(n) > 0;
  }
  int ServiceState(const std::string& n) override {
    if (Fail) throw std::runtime_error("no access");
    auto it = States.find(n);
    return it == States.end() ? ssUnknown : it->second;
  }
  bool StartService(const std::string&) override { return true; }
  bool StopService(const std::string&) override { return true; }
};

TEST(ServiceUtility, DaemonStates) {
  auto fake = std::make_shared<TFakeServiceManager>();
  SetServiceManager(fake);
  EXPECT_FALSE(ServiceDaemonInstalled());
  EXPECT_FALSE(ServiceDaemonRunning());
  EXPECT_FALSE(ServiceDaemonStopped());
  struct {
    int state;
    bool running, stopped;
  } cases[] = {{ssStopped, false, true},      {ssRunning, true, false},          {ssStartPending, false, false},
               {ssStopPending, false, false}, {ssContinuePending, false, false}, {ssPausePending, false, false},
               {ssPaused, false, false}};
  for (auto c : cases) {
    fake->States["KavexMeroviaService"] = c.state;
    EXPECT_TRUE(ServiceDaemonInstalled());
    EXPECT_EQ(ServiceDaemonRunning(), c.running) << c.state;
    EXPECT_EQ(ServiceDaemonStopped(), c.stopped) << c.state;
  }
  fake->Fail = true;  // a user without the right to query sees no service
  EXPECT_FALSE(ServiceDaemonInstalled());
  EXPECT_FALSE(ServiceDaemonRunning());
  SetServiceManager(nullptr);
}

// Where the desktop program stands aside it asks one question: the service manager runs the
// service, or a service process (one started by hand too) holds the configuration folder's lock.
// The service panel still shows the service manager's state alone.
TEST(ServiceUtility, TheServiceIsAtWorkUnderTheManagerOrHoldingTheFolder) {
  const test::TConfigurationScope configuration;
  const std::string folder = configuration.ConfigurationFolder();
  auto fake = std::make_shared<TFakeServiceManager>();
  SetServiceManager(fake);
  const struct {
    int State;  // the manager's, 0: not installed
    bool Held;
    bool AtWork;
  } cases[] = {{0, false, false}, {ssStopped, false, false}, {ssRunning, false, true},
               {0, true, true},   {ssStopped, true, true},   {ssRunning, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.State) + (c.Held ? ", the folder's lock held" : ""));
    fake->States.clear();
    if (c.State) fake->States[XMVServiceName] = c.State;
    std::optional<TInstanceLock> service;
    if (c.Held) service.emplace(IncludeTrailingPathDelimiter(folder) + XMVServiceLockFileName);
    EXPECT_EQ(ServiceDaemonAtWork(), c.AtWork);
    EXPECT_EQ(ServiceDaemonRunning(), c.State == ssRunning);
  }
  SetServiceManager(nullptr);
}

TEST(ServiceUtility, SystemdAnswersForAnUnknownService) {
  // Without systemd (containers, CI) or without the unit, the queries read "not installed".
  EXPECT_FALSE(ServiceInstalled("km-no-such-service-" + std::to_string(getpid())));
  EXPECT_EQ(ServiceState("km-no-such-service"), ssUnknown);
}

TEST(ApplicationClassHelper, ExeFileNameIsAbsolute) {
  std::string exe = ExeFileName();
  EXPECT_TRUE(fs::path(exe).is_absolute()) << exe;
  EXPECT_TRUE(fs::exists(exe)) << exe;
}

}  // namespace
}  // namespace km
