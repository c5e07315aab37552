// A thousand devices under the open-file limit a service gets from systemd by default (soft
// 1024): the service takes its hard limit, so every device opens its database (three files each)
// and none is journalled as "unable to open"; and it still stops cleanly with all of them
// waiting for instruments that never answer. The databases are opened and made beside the
// start: a stop while they are made leaves none half made, and the next start makes the rest.
#include "platform/Process.h"
#include "tests/service/ManyDevices.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

namespace km {
namespace {

namespace fs = std::filesystem;

constexpr int kDevices = 1000;

// The journal's entries of a database that could not be opened, made or written. Polls of the
// silent instruments that end while the databases are made are journalled as link errors.
std::string DatabaseFailures(const std::string& aJournal) {
  return RunProcess({"sqlite3", "-batch", aJournal,
                     "SELECT COUNT(*) FROM Events WHERE Severity <> 0 AND Text LIKE '%баз_ данных%'"})
      .Output;
}

TEST(ServiceManyDevices, AThousandDevicesOpenTheirDatabasesUnderTheDefaultServiceFileLimit) {
  test::TConfigurationScope configuration;
  test::TSilentPorts silent(4);
  const std::vector<std::string> databases = test::SaveUnreachableDevices(kDevices, silent);
  {
    test::TServiceFileLimit limit;
    test::TServiceRun service(configuration.DataHome());
    ASSERT_TRUE(service.WaitStarted(std::chrono::seconds(300)));
    // Each database made stays open with its log and shared memory.
    EXPECT_TRUE(test::WaitUntil([&] { return test::MissingTables(databases) == 0; }, "every database made",
                                std::chrono::seconds(300)));
    EXPECT_EQ(service.Signal(SIGTERM), 0);
    const std::string log = service.StandardError();
    EXPECT_EQ(log.find("unable to open"), std::string::npos) << log.substr(0, 2000);
    EXPECT_NE(log.find("1000, загружено: 1000, пропущено: 0, опрос запущен: 1000"), std::string::npos)
        << log.substr(0, 2000);
  }
  EXPECT_EQ(test::MissingTables(databases), 0);
  // Nothing in the journal says a database could not be made.
  const std::string journal = configuration.File("databases/journal.sqlite3");
  EXPECT_EQ(DatabaseFailures(journal), "0\n");
}

TEST(ServiceManyDevices, AStopWhileTheDatabasesAreMadeLeavesNoneHalfMade) {
  test::TConfigurationScope configuration;
  test::TSilentPorts silent(4);
  const std::vector<std::string> databases = test::SaveUnreachableDevices(kDevices, silent);
  const std::string journal = configuration.File("databases/journal.sqlite3");
  {
    test::TServiceRun service(configuration.DataHome());
    ASSERT_TRUE(service.WaitStarted(std::chrono::seconds(300)));
    EXPECT_EQ(service.Signal(SIGTERM), 0);
  }
  // What the stop found under way was finished; what it found not begun has no file yet.
  for (const std::string& file : databases) {
    if (fs::exists(file)) {
      EXPECT_TRUE(test::HasStatisticTable(file)) << file;
    }
  }

  test::TServiceRun again(configuration.DataHome(), {"-russian"}, "second.log");
  ASSERT_TRUE(again.WaitStarted(std::chrono::seconds(300)));
  EXPECT_TRUE(test::WaitUntil([&] { return test::MissingTables(databases) == 0; }, "every database made",
                              std::chrono::seconds(300)));
  EXPECT_EQ(again.Signal(SIGTERM), 0);
  EXPECT_EQ(DatabaseFailures(journal), "0\n");
}

// A hard limit the service cannot raise: one warning before any database is opened says how many
// devices will fail and how to raise it, and the devices that fit still get their databases.
TEST(ServiceManyDevices, AnOpenFileLimitTooLowIsSaidOnceAndTheDevicesThatFitStillWork) {
  test::TConfigurationScope configuration;
  test::TSilentPorts silent(1);
  const std::vector<std::string> databases = test::SaveUnreachableDevices(40, silent);
  // Descriptors the test runner leaves open are inherited by the service: they count too.
  size_t inherited = 0;
  for ([[maybe_unused]] const auto& fd : fs::directory_iterator("/proc/self/fd")) ++inherited;
  const uint64_t limit = 120 + inherited;
  const size_t failing = DevicesBeyondOpenFileLimit(40, limit);
  ASSERT_GT(failing, 0u);
  {
    test::TServiceRun service(configuration.DataHome(), {"-russian"}, "stderr.log",
                              test::OpenFileLimitLauncher(limit, limit));
    ASSERT_TRUE(service.WaitStarted(std::chrono::seconds(120)));
    // Which devices get the files left is a race between the opening threads and the first polls.
    EXPECT_TRUE(test::WaitUntil(
        [&] {
          int made = 0;
          for (const std::string& file : databases) made += test::HasStatisticTable(file) ? 1 : 0;
          return made >= 5;
        },
        "some databases made", std::chrono::seconds(120)))
        << service.StandardError().substr(0, 3000);
    EXPECT_EQ(service.Signal(SIGTERM), 0);
    const std::string log = service.StandardError();
    const std::string warning = "Процессу разрешено открыть " + std::to_string(limit) +
                                " файлов, а 40 приборам нужно 184: базы данных " + std::to_string(failing) +
                                " приборов";
    const size_t first = log.find(warning);
    ASSERT_NE(first, std::string::npos) << log.substr(0, 2000);
    EXPECT_EQ(log.find(warning, first + 1), std::string::npos) << "said once";
    EXPECT_LT(first, test::TServiceRun::StartedAt(log));
  }
  const std::string journal = configuration.File("databases/journal.sqlite3");
  EXPECT_EQ(
      RunProcess({"sqlite3", "-batch", journal, "SELECT COUNT(*) FROM Events WHERE Text LIKE 'Процессу разрешено%'"})
          .Output,
      "1\n");
}

}  // namespace
}  // namespace km
