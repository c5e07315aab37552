// The service program as systemd runs it: a process in the foreground with its configuration
// folder given by XDG_DATA_HOME, stopped by SIGTERM.
#include "tests/service/ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path FreshFolder(const std::string& aName) {
  fs::path p = fs::temp_directory_path() / ("km_service_" + aName + "_" + std::to_string(getpid()));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

std::string Query(const fs::path& aDatabase, const std::string& aSQL) {
  std::string cmd = "sqlite3 '" + aDatabase.string() + "' \"" + aSQL + "\" 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

TEST(ServiceProgram, StartsAndStopsOnSigtermAndJournalsBoth) {
  fs::path home = FreshFolder("empty");
  km::test::TServiceRun service(home);
  ASSERT_TRUE(service.WaitStarted());
  EXPECT_EQ(service.Signal(SIGTERM), 0);
  fs::path journal = home / "kavexmerovia" / "databases" / "journal.sqlite3";
  EXPECT_EQ(Query(journal, "SELECT Severity, Text FROM Events ORDER BY rowid"),
            "0|Служба запущена\n0|Служба остановлена\n");
  EXPECT_EQ(Query(journal, "PRAGMA integrity_check"), "ok\n");
  fs::remove_all(home);
}

TEST(ServiceProgram, VersionSwitch) {
  std::string cmd = std::string(KM_SERVICE_PATH) + " -version";
  FILE* p = popen(cmd.c_str(), "r");
  char buf[128] = {};
  ASSERT_NE(fgets(buf, sizeof buf, p), nullptr);
  EXPECT_EQ(pclose(p), 0);
  EXPECT_STREQ(buf, "XMVService 6.5.0\n");
}

}  // namespace
