// The operator backs the configuration up and restores it through the real desktop program's
// menus, where the databases are a volume of the same disk bind-mounted into the configuration
// folder (one disk, two mounts, between which a file cannot be renamed): the menu, the archive's
// name typed into the file dialog, the question answered yes, the message, and the program ends;
// its next start shows the window the backup held. And the start after a restore cut short whose
// work folder an administrator removed: it touches nothing and tells why, naming the folder and
// what is missing, in place of the system.
#include "model/BackupThreadUnit.h"
#include "tests/e2e/DesktopSession.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/FileContents.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace km::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kTree = "{0000E2E0-0000-4000-8000-0000000000B1}";

class RestoreFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = DesktopSessionUnavailable(); !why.empty()) GTEST_SKIP() << why;
  }
  // The devices tree, detached in a window of its own titled by its caption.
  void WriteTree(const std::string& aCaption) {
    WriteWindowFile(FConfiguration.ConfigurationFolder(), {"devicestrees", kTree, aCaption, ""});
    WriteMainForm(FConfiguration.ConfigurationFolder(), {}, {kTree});
  }
  std::string Journal() const {
    return Sqlite3(FVolume.File("journal.sqlite3"), "SELECT Text FROM Events ORDER BY rowid");
  }
  TConfigurationScope FConfiguration;
  TTempFolder FVolume;  // the databases' volume
};

// Types aText key by key as a person would (lower-case letters, digits, "/", ".", "-").
void Type(const TXDisplay& aDisplay, const std::string& aText) {
  for (const char c : aText) {
    if (c == '/')
      aDisplay.Key("slash");
    else if (c == '.')
      aDisplay.Key("period");
    else if (c == '-')
      aDisplay.Key("minus");
    else
      aDisplay.Key(std::string(1, c));
  }
}

// A window the program opens (a dialog; with aTitle, a window of that title: a message box),
// one not among aKnown.
std::optional<TXWindow> WaitForOpenedWindow(const TXDisplay& aDisplay, const TDesktopProgram& aProgram,
                                            const std::vector<TXWindow>& aKnown, const std::string& aWhat,
                                            const std::string& aTitle = {}) {
  std::optional<TXWindow> found;
  WaitUntil(
      [&] {
        for (const TXWindow& window : NewWindows(aDisplay.Windows(), aKnown, aProgram.Pid()))
          if (aTitle.empty() || window.Title == aTitle) found = window;
        return found.has_value();
      },
      aWhat, 60s);
  return found;
}

// Answers a window with aKey and waits until it has gone.
void Answer(const TXDisplay& aDisplay, const TXWindow& aWindow, const std::string& aKey) {
  aDisplay.Focus(aWindow);
  aDisplay.Key(aKey);
  EXPECT_TRUE(aDisplay.WaitForNoWindow([&](const TXWindow& w) { return w.Id == aWindow.Id; }, "the window to close"));
}

// "Конфигурация", the menu bar's second menu, and its item aUp from its end (1: its last).
void ChooseConfigurationItem(const TXDisplay& aDisplay, const TDesktopProgram& aProgram, const TXWindow& aMain, int aUp,
                             TScreenshots& aShots, const std::string& aShot) {
  aDisplay.Focus(aMain);
  aDisplay.Click(aMain.Geometry.topLeft() + QPoint(20, 10));
  ASSERT_TRUE(aDisplay.WaitForWindow([&](const TXWindow& w) { return w.Pid == aProgram.Pid() && w.Popup; }, "a menu"));
  aDisplay.Key("Right");
  aDisplay.Key("Up", aUp);
  aShots.Save(aShot);
  aDisplay.Key("Return");
}

// Chooses the Configuration menu's item aUp from its end and names aFile in the file dialog it
// opens, typed key by key, and accepts it.
void NameFileThroughItem(const TXDisplay& aDisplay, const TDesktopProgram& aProgram, const TXWindow& aMain, int aUp,
                         TScreenshots& aShots, const std::string& aShot, const std::string& aFile) {
  const std::vector<TXWindow> known = aDisplay.Windows();
  ChooseConfigurationItem(aDisplay, aProgram, aMain, aUp, aShots, aShot + "-item");
  const auto dialog = WaitForOpenedWindow(aDisplay, aProgram, known, "the file dialog");
  ASSERT_TRUE(dialog) << aProgram.StandardError();
  aShots.Save(aShot + "-dialog");
  aDisplay.Focus(*dialog);
  Type(aDisplay, aFile);
  // The name of a file that is there opens the dialog's list of completions a moment after it is
  // typed, and Return then takes the completion first: the operator presses it again.
  aDisplay.Key("Return");
  const auto closed = [&](std::chrono::milliseconds aLimit) {
    return aDisplay.WaitForNoWindow([&](const TXWindow& w) { return w.Id == dialog->Id; }, "the file dialog to close",
                                    aLimit);
  };
  if (closed(5s)) return;
  aDisplay.Focus(*dialog);
  aDisplay.Key("Return");
  EXPECT_TRUE(closed(30s));
}

TEST_F(RestoreFlow, AnOperatorBacksUpAndRestoresWhereTheDatabasesAreABindMountOfTheSameDisk) {
  const std::string configuration = FConfiguration.ConfigurationFolder();
  fs::create_directories(configuration + "/databases");
  const std::string archiveFolder = "/tmp/kmrestore" + std::to_string(getpid());
  fs::create_directories(archiveFolder);
  const std::string archive = archiveFolder + "/backup.xmvzip";
  TDesktopOptions options;
  options.Mounts = {{FVolume.Path(), "databases"}};
  TXDisplay display;
  TScreenshots shots(display);
  WriteTree("Дерево из копии");
  {
    TDesktopProgram program(display, configuration, options);
    const auto main = program.WaitForMainWindow();
    ASSERT_TRUE(main) << program.StandardError();
    ASSERT_TRUE(program.WaitForWindow("Дерево из копии"));
    const std::vector<TXWindow> known = display.Windows();
    // "Создать резервную копии конфигурации и баз данных", before the restore and the schedule.
    ASSERT_NO_FATAL_FAILURE(NameFileThroughItem(display, program, *main, 3, shots, "backup", archive));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(archive); }, "the backup", 60s)) << program.StandardError();
    const auto made = WaitForOpenedWindow(display, program, known, "the backup's message", "Kavex Merovia");
    ASSERT_TRUE(made);
    shots.Save("backup-made");
    Answer(display, *made, "Return");
    EXPECT_EQ(program.Stop(), 0) << program.StandardError();
  }
  // Changed after the backup.
  WriteTree("Дерево после копии");
  {
    TDesktopProgram program(display, configuration, options);
    const auto main = program.WaitForMainWindow();
    ASSERT_TRUE(main) << program.StandardError();
    ASSERT_TRUE(program.WaitForWindow("Дерево после копии"));
    const std::vector<TXWindow> known = display.Windows();
    // "Восстановить конфигурацию и базы данных из резервной копии", before the schedule.
    ASSERT_NO_FATAL_FAILURE(NameFileThroughItem(display, program, *main, 2, shots, "restore", archive));
    const auto question = WaitForOpenedWindow(display, program, known, "the question", "Kavex Merovia");
    ASSERT_TRUE(question) << program.StandardError();
    shots.Save("question");
    display.Focus(*question);
    // "Нет" is the default: "Да" is the button before it.
    display.Key("shift+Tab");
    Answer(display, *question, "Return");
    const auto restored = WaitForOpenedWindow(display, program, known, "the restore's message", "Kavex Merovia");
    ASSERT_TRUE(restored) << program.StandardError();
    shots.Save("restored");
    Answer(display, *restored, "Return");
    EXPECT_TRUE(WaitUntil([&] { return !program.Running(); }, "the program to end", 60s));
    EXPECT_EQ(program.EndedHow(), "exit 0") << program.StandardError();
  }
  EXPECT_EQ(ReadText(configuration + "/devicestrees/" + std::string(kTree) + ".ini").find("после"), std::string::npos);
  {
    TDesktopProgram program(display, configuration, options);
    ASSERT_TRUE(program.WaitForMainWindow()) << program.StandardError();
    EXPECT_TRUE(program.WaitForWindow("Дерево из копии")) << program.StandardError();
    shots.Save("after-restore");
    EXPECT_EQ(program.Stop(), 0) << program.StandardError();
  }
  for (const auto& entry : fs::directory_iterator(configuration))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".restore-")) << entry.path();
  EXPECT_NE(Journal().find("восстановлены из резервной копии"), std::string::npos) << Journal();
  fs::remove_all(archiveFolder);
}

// A restore was cut short, and an administrator then removed the folder of its unpacked files: the
// plan is whole, but the archive's files are gone. The start touches nothing (no file moved, no
// journal opened, no window loaded) and says why in place of the system, naming the folder and
// the work folder that is missing; the operator's message box closes and the program stops.
TEST_F(RestoreFlow, AStartThatCannotAccountForARestoresFilesTouchesNothingAndSaysWhy) {
  const std::string configuration = FConfiguration.ConfigurationFolder();
  WriteTree("Дерево до восстановления");
  const std::string tree = std::string("devicestrees/") + kTree + ".ini";
  FConfiguration.Write(".restore-plan",
                       "KavexMerovia restore plan 1\nbackup 1700000000\nuser -\n"
                       "folders . .restore-new-a1b2c3 .restore-old-a1b2c3\n"
                       "aside " +
                           tree + " .restore-old-a1b2c3/" + tree +
                           "\n"
                           "in .restore-new-a1b2c3/" +
                           tree + " " + tree + "\nend 2\n");
  fs::create_directories(configuration + "/.restore-old-a1b2c3");
  const std::map<std::string, std::string> before = FilesUnder(configuration);

  TXDisplay display;
  TScreenshots shots(display);
  TDesktopProgram program(display, configuration);
  // The message comes first, before the main window.
  const auto message = display.WaitForWindow([&](const TXWindow& w) { return w.Pid == program.Pid(); }, "the message");
  ASSERT_TRUE(message) << program.StandardError();
  shots.Save("refused-start");
  Answer(display, *message, "Return");
  const auto main = program.WaitForMainWindow();
  ASSERT_TRUE(main) << program.StandardError();
  shots.Save("in-place-of-the-system");
  for (const TXWindow& window : program.Windows())
    EXPECT_NE(window.Title, "Дерево до восстановления") << "the start loaded the windows";
  EXPECT_TRUE(program.Running()) << program.EndedHow();
  EXPECT_EQ(program.Stop(), 0) << program.StandardError();
  std::map<std::string, std::string> after = FilesUnder(configuration);
  after.erase("XMVService.lock");
  EXPECT_EQ(after, before) << "the start touched the configuration";
  EXPECT_FALSE(fs::exists(configuration + "/databases/journal.sqlite3")) << "the start opened the journal";
}

}  // namespace
}  // namespace km::test
