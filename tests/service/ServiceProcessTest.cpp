// The service program as systemd runs it: a process in the foreground with its configuration
// folder given by XDG_DATA_HOME, stopped by SIGTERM.
#include "tests/service/ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path FreshFolder(const std::string& aName) {
  fs::path p = fs::temp_directory_path() / ("km_service_" + aName + "_" + std::to_string(getpid()));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

std::string ReadAll(const std::string& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

// Help and unknown switches end the program at once; a program that started the service instead
// is killed by the time-out and fails the case.
TEST(ServiceProgram, HelpAndUnknownSwitchesExitWithoutStarting) {
  fs::path home = FreshFolder("switches");
  struct {
    const char* args;
    int exitCode;
    bool usageOnStdout;
    const char* onStderr;
  } cases[] = {
      {"--help", 0, true, ""},
      {"-help", 0, true, ""},
      {"/HELP", 0, true, ""},
      {"'/?'", 0, true, ""},
      {"-russian -Help", 0, true, ""},
      {"-bogus", 2, false, "unknown switch \"-bogus\""},
      {"-russian /Silent", 2, false, "unknown switch \"/Silent\""},
      {"-installservice", 2, false, "unknown switch \"-installservice\""},
      {"stray", 2, false, "unknown switch \"stray\""},
      {"-", 2, false, "unknown switch \"-\""},
  };
  const std::string out = (home / "out").string(), err = (home / "err").string();
  for (const auto& c : cases) {
    std::string cmd = "XDG_DATA_HOME='" + home.string() + "' timeout 20 " + KM_SERVICE_PATH + " " + c.args + " >" + out +
                      " 2>" + err;
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.args;
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.args;
    std::string stdoutText = ReadAll(out), stderrText = ReadAll(err);
    EXPECT_EQ(stdoutText.find("-portable") != std::string::npos, c.usageOnStdout) << c.args << ": " << stdoutText;
    if (*c.onStderr) {
      EXPECT_NE(stderrText.find(c.onStderr), std::string::npos) << c.args << ": " << stderrText;
      EXPECT_NE(stderrText.find("-portable"), std::string::npos) << c.args << ": " << stderrText;
    } else {
      EXPECT_EQ(stderrText, "") << c.args;
    }
  }
  EXPECT_FALSE(fs::exists(home / "kavexmerovia" / "databases")) << "the service started";
  fs::remove_all(home);
}

}  // namespace
