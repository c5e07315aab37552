// The service's start at the edges of what it is given: device files near their size bound, a
// stop asked in the middle of reading them, and a task limit (as a service manager sets one) too
// low for the threads it would like. It never aborts, ends promptly when told to, and says once
// that it had to make do with fewer threads.
#include "platform/Process.h"
#include "tests/service/ManyDevices.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/SanitizerReport.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace km {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer's runtime starts a thread of its own in a process once the process starts its
// first, which a task limit counts like the service's.
constexpr int kSanitizerThreads = 1;
#else
constexpr int kSanitizerThreads = 0;
#endif

// Twenty device files of 15 MiB each (under the 16 MiB bound): a SIGTERM while they are read ends
// the start after the file at hand, and the service within 5 s (it took the whole start before,
// 18 s and more, with every file held parsed at once); a sanitizer build has its allowance, since
// LeakSanitizer's scan of the files' memory at the end is no part of the stop.
TEST(ServiceStartLimits, ASIGTERMWhileBigDeviceFilesAreReadEndsTheServiceWithinSeconds) {
  test::TConfigurationScope configuration;
  test::TSilentPorts silent(1);
  test::SaveUnreachableDevices(20, silent, "127.0.0.1");
  test::PadDeviceFiles(15u << 20);
  const std::string journal = configuration.File("databases/journal.sqlite3");
  test::TServiceRun service(configuration.DataHome());
  // The journal runs before the devices are read: its first entry says the start is under way.
  ASSERT_TRUE(test::WaitUntil(
      [&] { return std::atoi(test::Sqlite3Raw(journal, "SELECT count(*) FROM Events").Output.c_str()) > 0; },
      "the start's first journal entry"))
      << service.StandardError();
  const auto stop = std::chrono::steady_clock::now();
  EXPECT_EQ(service.Signal(SIGTERM), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - stop, test::EndBound(5s));
  const std::string log = service.StandardError();
  EXPECT_EQ(test::TServiceRun::StartedAt(log), std::string::npos) << "the start was not cut short:\n" << log;
  EXPECT_EQ(test::Sqlite3(journal, "SELECT Text FROM Events WHERE Text LIKE 'Служба%' ORDER BY rowid"),
            "Служба запущена\nСлужба остановлена");
}

// Each task limit from 1 up to the first at which the service runs, counted for a user of its own:
// below it the start ends with the refused thread's message and status 1, whichever thread of
// the start it was, never with an abort; at it the service starts and stops well. Without devices
// it lives on four threads: the main thread, its stop signals, the journal and the scheduler.
TEST(ServiceStartLimits, EachTaskLimitBelowTheFirstThatRunsEndsTheStartWithAMessage) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the service as a user of its own";
  constexpr int kRuns = 4 + kSanitizerThreads;
  test::TConfigurationScope configuration;
  std::random_device device;
  const std::string user = std::to_string(2000000000u + device() % 1000000000u);
  const uid_t uid = static_cast<uid_t>(std::stoul(user));
  ASSERT_EQ(chown(configuration.DataHome().c_str(), uid, uid), 0);
  ASSERT_EQ(chown(configuration.ConfigurationFolder().c_str(), uid, uid), 0);
  for (int limit = 1; limit <= kRuns; ++limit) {
    SCOPED_TRACE("task limit " + std::to_string(limit));
    const std::string limits = std::to_string(limit) + ":" + std::to_string(limit);
    test::TServiceRun service(configuration.DataHome(), {"-english"}, "stderr-" + std::to_string(limit) + ".log",
                              {"/usr/bin/prlimit", "--nproc=" + limits, "--", "/usr/bin/setpriv", "--reuid=" + user,
                               "--regid=" + user, "--clear-groups"});
    if (limit == kRuns) {
      ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
      EXPECT_EQ(service.Signal(SIGTERM), 0) << service.StandardError();
      continue;
    }
    EXPECT_EQ(service.Exit(), 1) << service.StandardError();
    const std::string log = service.StandardError();
    EXPECT_NE(log.find("XMVService: The system refused a thread of the service (Resource temporarily unavailable): "
                       "the service did not start!\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("terminate called"), std::string::npos) << log;
    EXPECT_EQ(test::TServiceRun::StartedAt(log), std::string::npos) << log;
  }
}

// Under a task limit that leaves no room for the helpers it would like (two of the three that
// read the device files, most of those that open the databases): the service starts and runs
// with the threads it gets, every database is made, the shortage is journalled once, and the stop
// (whose closing helpers are refused too) ends it well. It once aborted, a helper made being
// destroyed unjoined when the next one was refused.
TEST(ServiceStartLimits, ATaskLimitTooLowForTheHelpersIsJournalledOnceAndTheServiceRuns) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the service as a user of its own";
  test::TConfigurationScope configuration;
  test::TSilentPorts silent(1);
  // One host: one polling thread takes every device.
  const std::vector<std::string> databases = test::SaveUnreachableDevices(40, silent, "127.0.0.1");
  // A user no other process has: the limit counts this service's threads alone. The service lives
  // on five (the main thread, its stop signals, the journal, the scheduler, the polling thread).
  std::random_device device;
  const std::string user = std::to_string(2000000000u + device() % 1000000000u);
  for (const auto& entry : fs::recursive_directory_iterator(configuration.DataHome()))
    ASSERT_EQ(chown(entry.path().c_str(), std::stoul(user), std::stoul(user)), 0);
  ASSERT_EQ(chown(configuration.DataHome().c_str(), std::stoul(user), std::stoul(user)), 0);
  const std::string journal = configuration.File("databases/journal.sqlite3");
  {
    const std::string limit = std::to_string(5 + kSanitizerThreads);
    // The polls take their link locks in a lock folder of the service's own: the system's one,
    // made by this user, would be another user's to every later service of root's on this system.
    test::TServiceRun service(configuration.DataHome(), {"-russian"}, "stderr.log",
                              {"/usr/bin/unshare", "-m", "--", "/bin/sh", "-c",
                               "mount --make-rprivate / && mount -t tmpfs tmpfs /run/lock && exec \"$@\"", "sh",
                               "/usr/bin/prlimit", "--nproc=" + limit + ":" + limit, "--", "/usr/bin/setpriv",
                               "--reuid=" + user, "--regid=" + user, "--clear-groups"});
    ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
    EXPECT_TRUE(test::WaitUntil([&] { return test::MissingTables(databases) == 0; }, "every database made"))
        << service.StandardError();
    EXPECT_EQ(service.Signal(SIGTERM), 0) << service.StandardError();
    EXPECT_NE(service.StandardError().find("40, загружено: 40, пропущено: 0, опрос запущен: 40"), std::string::npos)
        << service.StandardError();
  }
  EXPECT_EQ(test::Sqlite3(journal,
                          "SELECT count(*) FROM Events WHERE Text = 'Система не дала запустить ещё один "
                          "поток (Resource temporarily unavailable): работа идёт в тех потоках, что есть'"),
            "1");
  EXPECT_EQ(test::Sqlite3(journal, "SELECT Text FROM Events WHERE Text LIKE 'Служба%' ORDER BY rowid"),
            "Служба запущена\nСлужба остановлена");
  EXPECT_EQ(test::MissingTables(databases), 0);
}

}  // namespace
}  // namespace km
