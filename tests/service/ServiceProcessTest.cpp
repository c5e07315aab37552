// The service program as systemd runs it: a process in the foreground with its configuration
// folder given by XDG_DATA_HOME, stopped by SIGTERM.
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/Sqlite3.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

using km::test::Sqlite3;

TEST(ServiceProgram, StartsAndStopsOnSigtermAndJournalsBoth) {
  km::test::TConfigurationScope configuration;
  km::test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted());
  EXPECT_EQ(service.Signal(SIGTERM), 0);
  std::string journal = configuration.File("databases/journal.sqlite3");
  EXPECT_EQ(Sqlite3(journal, "SELECT Severity, Text FROM Events ORDER BY rowid"),
            "0|Служба запущена\n0|Служба остановлена");
  EXPECT_EQ(Sqlite3(journal, "PRAGMA integrity_check"), "ok");
}

// A start that fails part-way ends the program with the reason on standard error (where systemd
// keeps it) and, when the journal works, in the journal between the start and the stop.
TEST(ServiceProgram, AFailedStartEndsTheProgramAndSaysWhy) {
  km::test::TConfigurationScope configuration;
  configuration.Write("devices", "not a folder");
  const std::string reason = "Не удалось создать папку \"" + configuration.File("devices") + "\"";
  km::test::TServiceRun service(configuration.DataHome());
  EXPECT_EQ(service.Exit(), 1);
  EXPECT_NE(service.StandardError().find("XMVService: " + reason), std::string::npos) << service.StandardError();
  EXPECT_EQ(service.StandardError().find("started"), std::string::npos) << service.StandardError();
  const std::string journal = configuration.File("databases/journal.sqlite3");
  const std::string entries = Sqlite3(journal, "SELECT Severity, Text FROM Events ORDER BY rowid");
  EXPECT_EQ(entries.rfind("0|Служба запущена\n2|" + reason, 0), 0u) << entries;
  EXPECT_TRUE(entries.ends_with("\n0|Служба остановлена")) << entries;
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
