// A thousand devices under the open-file limit a service gets from systemd by default (soft
// 1024): the service takes its hard limit, so every device opens its database (three files each)
// and none is journalled as "unable to open"; and it still stops cleanly with all of them
// waiting for instruments that never answer.
#include "platform/Process.h"
#include "tests/service/ManyDevices.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <filesystem>
#include <string>

namespace km {
namespace {

namespace fs = std::filesystem;

constexpr int kDevices = 1000;

// Whether aFile holds a STATISTIC table, read without changing it.
bool HasStatisticTable(const std::string& aFile) {
  sqlite3* db = nullptr;
  bool found = false;
  if (sqlite3_open_v2(aFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='STATISTIC'", -1, &statement,
                           nullptr) == SQLITE_OK)
      found = sqlite3_step(statement) == SQLITE_ROW;
    sqlite3_finalize(statement);
  }
  sqlite3_close_v2(db);
  return found;
}

TEST(ServiceManyDevices, AThousandDevicesOpenTheirDatabasesUnderTheDefaultServiceFileLimit) {
  test::TConfigurationScope configuration;
  test::TSilentPorts silent(4);
  const std::vector<std::string> databases = test::SaveUnreachableDevices(kDevices, silent);
  {
    test::TServiceFileLimit limit;
    test::TServiceRun service(configuration.DataHome());
    ASSERT_TRUE(service.WaitStarted(std::chrono::seconds(300)));
    EXPECT_EQ(service.Signal(SIGTERM), 0);
    const std::string log = service.StandardError();
    EXPECT_EQ(log.find("unable to open"), std::string::npos) << log.substr(0, 2000);
    EXPECT_NE(log.find("1000, загружено: 1000, пропущено: 0, опрос запущен: 1000"), std::string::npos)
        << log.substr(0, 2000);
  }
  int missing = 0;
  for (const std::string& file : databases)
    if (!HasStatisticTable(file)) ++missing;
  EXPECT_EQ(missing, 0);
  // Nothing in the journal says a database could not be made.
  const std::string journal = configuration.File("databases/journal.sqlite3");
  EXPECT_EQ(RunProcess({"sqlite3", "-batch", journal, "SELECT COUNT(*) FROM Events WHERE Severity <> 0"}).Output, "0\n");
}

}  // namespace
}  // namespace km
