// Keys an operator presses in every kind of document window, docked as a tab and detached in a
// window of its own: twenty real presses of each key a window does not take (F1, F5, Ctrl alone),
// of its copy, cut, paste and select-all keys and of an arrow key, first wherever the window put
// the keyboard, then after a click inside it. The program keeps running; whatever a key opens is
// closed again.
#include "tests/e2e/DesktopSession.h"
#include "tests/support/ConfigurationScope.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <ostream>

namespace km::test {
namespace {

struct TKind {
  const char* Name;
  const char* Folder;
};

// ctest names the cases by the kind.
void PrintTo(const TKind& aKind, std::ostream* aOut) { *aOut << aKind.Name; }

class DesktopKeys : public ::testing::TestWithParam<TKind> {
 protected:
  void SetUp() override {
    if (const std::string why = DesktopSessionUnavailable(); !why.empty()) GTEST_SKIP() << why;
  }
  TConfigurationScope FConfiguration;
};

const char* const kKeys[] = {"F1", "F5", "ctrl", "ctrl+c", "ctrl+x", "ctrl+v", "ctrl+a", "Down"};
constexpr int kPresses = 20;

TEST_P(DesktopKeys, KeysNobodyTakesLeaveTheProgramRunning) {
  const TKind kind = GetParam();
  const std::string docked = "{0000E2E0-0000-4000-8000-000000000001}";
  const std::string detached = "{0000E2E0-0000-4000-8000-000000000002}";
  const std::string tree = "{0000E2E0-0000-4000-8000-000000000003}";
  const std::string configuration = FConfiguration.ConfigurationFolder();
  WriteWindowFile(configuration, {kind.Folder, docked, std::string(kind.Name) + " docked", ""});
  WriteWindowFile(configuration, {kind.Folder, detached, std::string(kind.Name) + " detached", ""});
  std::vector<std::string> containers{detached};
  // A devices tree always exists; out of the way, so the window under test stays the active tab.
  if (std::string(kind.Folder) != "devicestrees") {
    WriteWindowFile(configuration, {"devicestrees", tree, "devices", ""});
    containers.push_back(tree);
  }
  WriteMainForm(configuration, {docked}, containers);

  TXDisplay display;
  TScreenshots shots(display);
  TDesktopProgram program(display, configuration);
  const auto main = program.WaitForMainWindow();
  ASSERT_TRUE(main) << program.StandardError();
  const auto container = program.WaitForWindow(std::string(kind.Name) + " detached");
  ASSERT_TRUE(container);
  // Every detached window is up (they come one after another) before the windows are counted.
  if (containers.size() > 1) {
    ASSERT_TRUE(program.WaitForWindow("devices"));
  }
  const std::vector<TXWindow> known = program.Windows();
  shots.Save("started");

  for (const TXWindow& target : {*main, *container}) {
    const std::string place = target.Id == main->Id ? "docked" : "detached";
    SCOPED_TRACE(place);
    for (const bool clicked : {false, true}) {
      display.Focus(target);
      // Inside the window's own area: the keyboard goes to what is under the mouse.
      if (clicked) display.Click(target.Center());
      for (const char* key : kKeys) {
        display.Key(key, kPresses);
        ASSERT_TRUE(program.Running()) << key << ": " << program.EndedHow() << "\n" << program.StandardError();
        // A key may open a window (a question, a wizard): it is closed, and the keys go on.
        bool closed = false;
        for (int round = 0; round < 5; ++round) {
          const std::vector<TXWindow> opened = NewWindows(display.Windows(), known, program.Pid());
          if (opened.empty()) break;
          shots.Save(place + "-opened-by-" + key);
          display.Focus(opened.back());
          display.Key("Escape");
          (void)display.WaitForNoWindow([&](const TXWindow& w) { return w.Id == opened.back().Id; },
                                        "the window closed", std::chrono::seconds(5));
          closed = true;
        }
        EXPECT_TRUE(NewWindows(display.Windows(), known, program.Pid()).empty()) << key;
        if (closed) display.Focus(target);
      }
    }
    shots.Save(std::string(kind.Name) + "-" + place);
  }
  EXPECT_TRUE(program.Running()) << program.EndedHow();
  EXPECT_EQ(program.Stop(), 0) << program.StandardError();
}

INSTANTIATE_TEST_SUITE_P(EveryWindowKind, DesktopKeys,
                         ::testing::Values(TKind{"tree", "devicestrees"}, TKind{"monitoring", "monitorings"},
                                           TKind{"chart", "chartstatistics"}, TKind{"grid", "gridstatistics"},
                                           TKind{"summary", "summarystatistics"}, TKind{"journal", "journals"}),
                         [](const ::testing::TestParamInfo<TKind>& aInfo) { return std::string(aInfo.param.Name); });

}  // namespace
}  // namespace km::test
