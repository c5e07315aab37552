// The service program as systemd runs it: a process in the foreground with its configuration
// folder given by XDG_DATA_HOME, stopped by SIGTERM.
#include "tests/service/ServiceTestSupport.h"
#include "base/VersionUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ReportingChild.h"
#include "tests/support/SanitizerReport.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/TempFolder.h"
#include "tests/support/FileContents.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <string>
#include <vector>

namespace {

using km::VersionString;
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
  EXPECT_EQ(km::test::TServiceRun::StartedAt(service.StandardError()), std::string::npos) << service.StandardError();
  const std::string journal = configuration.File("databases/journal.sqlite3");
  const std::string entries = Sqlite3(journal, "SELECT Severity, Text FROM Events ORDER BY rowid");
  EXPECT_EQ(entries.rfind("0|Служба запущена\n2|" + reason, 0), 0u) << entries;
  EXPECT_TRUE(entries.ends_with("\n0|Служба остановлена")) << entries;
}

// The line that says the service runs is in the language chosen, as everything else it says.
TEST(ServiceProgram, SaysItStartedInTheChosenLanguage) {
  const std::string russian = "Служба XMVService " + VersionString() + " запущена\n";
  const std::string english = "XMVService " + VersionString() + " started\n";
  const struct {
    const char* Switch;
    std::string Said, NotSaid;
  } cases[] = {{"-russian", russian, english}, {"-english", english, russian}};
  for (const auto& c : cases) {
    km::test::TConfigurationScope configuration;
    km::test::TServiceRun service(configuration.DataHome(), {c.Switch});
    ASSERT_TRUE(service.WaitStarted()) << c.Switch;
    EXPECT_EQ(service.Signal(SIGTERM), 0);
    const std::string log = service.StandardError();
    EXPECT_NE(log.find(c.Said), std::string::npos) << log;
    EXPECT_EQ(log.find(c.NotSaid), std::string::npos) << log;
  }
}

TEST(ServiceProgram, VersionSwitch) {
  for (const char* form : {" -version", " /VERSION", " --version", " -english --version"}) {
    std::string cmd = std::string(KM_SERVICE_PATH) + form;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[128] = {};
    ASSERT_NE(fgets(buf, sizeof buf, p), nullptr) << form;
    EXPECT_EQ(pclose(p), 0) << form;
    EXPECT_EQ(std::string(buf), "XMVService " + VersionString() + "\n") << form;
  }
}

// Help and unknown switches end the program at once; a program that started the service instead
// is killed by the time-out and fails the case.
TEST(ServiceProgram, HelpAndUnknownSwitchesExitWithoutStarting) {
  km::test::TTempFolder home;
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
      {"-h", 0, true, ""},
      {"-H", 0, true, ""},
      {"-bogus", 2, false, "unknown switch \"-bogus\""},
      {"-russian /Silently", 2, false, "unknown switch \"/Silently\""},
      {"-reinstallservice", 2, false, "unknown switch \"-reinstallservice\""},
      {"--root", 2, false, "unknown switch \"--root\""},
      {"stray", 2, false, "unknown switch \"stray\""},
      {"-", 2, false, "unknown switch \"-\""},
  };
  const std::string out = home.Path() + "/out", err = home.Path() + "/err";
  for (const auto& c : cases) {
    std::string cmd =
        "XDG_DATA_HOME='" + home.Path() + "' timeout 20 " + KM_SERVICE_PATH + " " + c.args + " >" + out + " 2>" + err;
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.args;
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.args;
    std::string stdoutText = km::test::ReadWholeFile(out), stderrText = km::test::ReadWholeFile(err);
    km::test::ExpectNoSanitizerReport(std::string("XMVService ") + c.args, stderrText);
    EXPECT_EQ(stdoutText.find("-portable") != std::string::npos, c.usageOnStdout) << c.args << ": " << stdoutText;
    if (*c.onStderr) {
      EXPECT_NE(stderrText.find(c.onStderr), std::string::npos) << c.args << ": " << stderrText;
      EXPECT_NE(stderrText.find("-portable"), std::string::npos) << c.args << ": " << stderrText;
    } else {
      EXPECT_EQ(stderrText, "") << c.args;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(home.Path() + "/kavexmerovia/databases")) << "the service started";
}

// A start that cannot go on says why once, in the language asked for, and exits non-zero
// instead of aborting; a configuration folder that cannot be made is such a start.
TEST(ServiceProgram, AnUncreatableConfigurationFolderEndsTheStartWithAMessageInTheChosenLanguage) {
  km::test::TTempFolder home;
  const std::string file = home.Path() + "/file";
  std::ofstream(file) << "x";
  const std::string err = home.Path() + "/err";
  const struct {
    const char* args;
    const char* locale;
    const char* message;
  } cases[] = {
      {"-english", "ru_RU.UTF-8", "Failed to create folder"},
      {"-russian", "C", "Не удалось создать папку"},
      {"", "C", "Failed to create folder"},
      {"", "ru_RU.UTF-8", "Не удалось создать папку"},
  };
  for (const auto& c : cases) {
    const std::string cmd = "LC_ALL=" + std::string(c.locale) + " XDG_DATA_HOME='" + file + "' timeout 20 " +
                            KM_SERVICE_PATH + " " + c.args + " 2>" + err;
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.args;
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.args << " " << c.locale;
    const std::string text = km::test::ReadWholeFile(err);
    km::test::ExpectNoSanitizerReport(std::string("XMVService ") + c.args, text);
    EXPECT_NE(text.find(c.message), std::string::npos) << c.args << " " << c.locale << ": " << text;
    EXPECT_NE(text.find(file + "/kavexmerovia"), std::string::npos) << text;
  }
}

// In the foreground the service says on stderr where it works, what it made of the device files
// and every error as it is journalled, in the chosen language.
TEST(ServiceProgram, SaysOnStderrWhatItLoadedAndWhyFilesWereSkipped) {
  km::test::TConfigurationScope configuration;
  configuration.Write("devices/{6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E1}.ini",
                      "[Device]\nIdentifier={0BADC0DE-0000-4000-8000-000000000000}\nName=Чужой\n");
  configuration.Write("devices/{6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E2}.ini", std::string("\x01\xff[\x00junk", 8));
  {
    km::test::TServiceRun service(configuration.DataHome(), {"-english"});
    ASSERT_TRUE(service.WaitStarted());
    EXPECT_EQ(service.Signal(SIGTERM), 0);
  }
  const std::string err = km::test::ReadWholeFile(configuration.DataHome() + "/stderr.log");
  EXPECT_NE(err.find("XMVService: Configuration folder: \"" + configuration.ConfigurationFolder() + "\""),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("XMVService: Device files: 2, loaded: 0, skipped: 2, polling started: 0"), std::string::npos)
      << err;
  for (const char* name : {"{6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E1}.ini", "{6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E2}.ini"})
    EXPECT_NE(err.find(std::string("Failed to load device file \"") + configuration.ConfigurationFolder() +
                       "/devices/" + name + "\""),
              std::string::npos)
        << err;
}

// A report on the service's standard error fails the test once the service has ended, whether
// the test looked at how it ended or not, and whether the service ran or the report ended it first.
TEST(ServiceProgram, ASanitizerReportOnItsStandardErrorFailsTheTest) {
  for (const km::test::TReportingChildCase& c : km::test::ReportingChildCases()) {
    SCOPED_TRACE(c.Name);
    km::test::TConfigurationScope configuration;
    const std::vector<std::string> failures = km::test::FailuresOf([&] {
      km::test::TServiceRun service(configuration.DataHome(), {"-russian"}, "stderr.log",
                                    km::test::ReportingLauncher(c));
      if (c.Runs) {
        EXPECT_TRUE(service.WaitStarted());
        EXPECT_EQ(service.Signal(SIGTERM), 0);
      } else {
        EXPECT_NE(service.Exit(), 0);
      }
    });
    km::test::ExpectReportFailures(c, failures);
  }
}

// The emulator answers the usual switches like any tool, and refuses what it does not know.
TEST(EmulatorProgram, HelpVersionAndUnknownSwitches) {
  km::test::TTempFolder home;
  const struct {
    const char* args;
    int exitCode;
    std::string onStdout;
    const char* onStderr;
  } cases[] = {
      {"--help", 0, "Usage: kavex-emu", ""},
      {"-h", 0, "Usage: kavex-emu", ""},
      {"--version", 0, "kavex-emu " + VersionString(), ""},
      {"--bogus", 2, "", "unknown option --bogus"},
      {"--link", 2, "", "missing value after --link"},
      {"--link carrier-pigeon", 2, "", "--link must be serial, udp, tcp or push"},
      {"--link push --push-to 127.0.0.1", 2, "", "bad --push-to (HOST:PORT): 127.0.0.1"},
      {"--link push --push-to 127.0.0.1:0", 2, "", "bad --push-to: 0"},
      {"--link push --push-ms x", 2, "", "bad --push-ms: x"},
  };
  const std::string out = home.Path() + "/out", err = home.Path() + "/err";
  for (const auto& c : cases) {
    const std::string cmd = std::string("timeout 20 ") + KM_EMULATOR_PATH + " " + c.args + " >" + out + " 2>" + err;
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.args;
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.args;
    const std::string stdoutText = km::test::ReadWholeFile(out), stderrText = km::test::ReadWholeFile(err);
    km::test::ExpectNoSanitizerReport(std::string("kavex-emu ") + c.args, stderrText);
    if (!c.onStdout.empty()) {
      EXPECT_NE(stdoutText.find(c.onStdout), std::string::npos) << c.args << ": " << stdoutText;
    }
    if (*c.onStderr) {
      EXPECT_NE(stderrText.find(c.onStderr), std::string::npos) << c.args << ": " << stderrText;
      EXPECT_NE(stderrText.find("Usage: kavex-emu"), std::string::npos) << c.args << ": " << stderrText;
    }
  }
}

}  // namespace
