// The operator's first start on a fresh computer (no lock folder yet, as after every boot): the
// main window opens; a second copy on the same computer is refused and says why. And the help
// menu on a desktop that has no viewer for the manual tells that the file cannot be opened.
#include "tests/e2e/DesktopSession.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ReportingChild.h"
#include "tests/support/SanitizerReport.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace km::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DesktopStart : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = DesktopSessionUnavailable(); !why.empty()) GTEST_SKIP() << why;
  }
  TConfigurationScope FConfiguration;
};

TEST_F(DesktopStart, OpensWithoutALockFolderAndRefusesASecondCopy) {
  TXDisplay display;
  TScreenshots shots(display);
  TDesktopProgram program(display, FConfiguration.ConfigurationFolder());
  const auto main = program.WaitForMainWindow();
  ASSERT_TRUE(main) << program.StandardError();
  // The lock folder was made, and the whole start ran: the first devices tree is kept.
  EXPECT_TRUE(fs::exists(program.PathInside("/run/lock/kavexmerovia/KavexMerovia.mutex")));
  ASSERT_TRUE(WaitUntil(
      [&] {
        return fs::exists(FConfiguration.File("devicestrees")) && !fs::is_empty(FConfiguration.File("devicestrees"));
      },
      "the first devices tree kept"));
  EXPECT_EQ(program.Windows().size(), 1u);
  shots.Save("main-window");

  // The second copy shows why it stops before its window, then its window with the reason.
  const pid_t second = program.StartSecondCopy();
  const auto box = display.WaitForWindow([&](const TXWindow& w) { return w.Pid == second && !w.Popup; },
                                         "the second copy's message");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->Title, "Kavex Merovia");
  EXPECT_LT(box->Geometry.height(), main->Geometry.height());
  shots.Save("second-copy-message");
  display.Focus(*box);
  display.Key("Return");
  const auto refused = display.WaitForWindow(
      [&](const TXWindow& w) { return w.Pid == second && !w.Popup && w.Id != box->Id && w.Geometry.width() >= 500; },
      "the second copy's window");
  ASSERT_TRUE(refused);
  shots.Save("second-copy-window");
  // It started nothing: one start in the journal, the first copy's.
  EXPECT_EQ(Sqlite3(FConfiguration.File("databases/journal.sqlite3"),
                    "SELECT count(*) FROM Events WHERE Text = 'Программа запущена'"),
            "1");
  EXPECT_EQ(StopChildProcess(second, SIGTERM, 60s), 0);
  EXPECT_TRUE(program.Running()) << program.EndedHow();
  EXPECT_EQ(program.Stop(), 0) << program.StandardError();
}

// Help, the user manual: the desktop's opener finds no viewer and says so by its exit status; the
// program tells the operator, naming the file.
TEST_F(DesktopStart, TheManualWithoutAViewerIsToldAsNotOpened) {
  TXDisplay display;
  TScreenshots shots(display);
  TDesktopOptions options;
  options.NoViewer = true;
  TDesktopProgram program(display, FConfiguration.ConfigurationFolder(), options);
  const auto main = program.WaitForMainWindow();
  ASSERT_TRUE(main) << program.StandardError();
  display.Focus(*main);
  // The menu bar's first menu, then round to the last one, the help menu, and its first item.
  display.Click(main->Geometry.topLeft() + QPoint(20, 10));
  ASSERT_TRUE(display.WaitForWindow([&](const TXWindow& w) { return w.Pid == program.Pid() && w.Popup; }, "a menu"));
  display.Key("Left");
  shots.Save("help-menu");
  display.Key("Return");
  const auto box = display.WaitForWindow(
      [&](const TXWindow& w) { return w.Pid == program.Pid() && !w.Popup && w.Id != main->Id; }, "the message");
  ASSERT_TRUE(box) << program.StandardError();
  EXPECT_EQ(box->Title, "Kavex Merovia");
  shots.Save("manual-not-opened");
  display.Focus(*box);
  display.Key("Return");
  EXPECT_TRUE(display.WaitForNoWindow([&](const TXWindow& w) { return w.Id == box->Id; }, "the message closed"));
  EXPECT_TRUE(program.Running()) << program.EndedHow();
  EXPECT_EQ(program.Stop(), 0) << program.StandardError();
}

// The program's standard error is kept in a folder that goes with the program: a sanitizer's
// report there fails the test once the program has ended, whether it ran or the report ended it.
TEST_F(DesktopStart, ASanitizerReportOnTheProgramsStandardErrorFailsTheTest) {
  TXDisplay display;
  for (const TReportingChildCase& c : ReportingChildCases()) {
    SCOPED_TRACE(c.Name);
    TDesktopOptions options;
    options.Launcher = ReportingLauncher(c);
    const std::vector<std::string> failures = FailuresOf([&] {
      TDesktopProgram program(display, FConfiguration.ConfigurationFolder(), options);
      if (c.Runs)
        EXPECT_TRUE(program.WaitForMainWindow()) << program.StandardError();
      else
        EXPECT_TRUE(WaitUntil([&] { return !program.Running(); }, "the report's end of the child"));
    });
    ExpectReportFailures(c, failures);
  }
}

}  // namespace
}  // namespace km::test
