// The windows of the desktop program on an operator's desktop, where a window manager frames,
// places and stacks them: every window placed from "mainform.ini" shows its title bar, a window on
// the desktop stays where the file puts it, the detached windows come up above the main window in
// the file's order, and a layout saved by the program comes back where it was.
#include "tests/e2e/DesktopSession.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/WaitUntil.h"

#include "base/IniFilesClassHelperUnit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>

namespace km::test {
namespace {

using namespace std::chrono_literals;

class WindowPlacement : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = DesktopSessionUnavailable(); !why.empty()) GTEST_SKIP() << why;
  }
  TConfigurationScope FConfiguration;
};

// The windows of the program by title, once all of aTitles are on the screen, framed by the window
// manager (a title bar above each), with their frames on the desktop (the program fits them once
// they are shown), and the same on two looks in a row.
std::map<std::string, TXWindow> WaitForFittedWindows(const TDesktopProgram& aProgram,
                                                     const std::vector<std::string>& aTitles) {
  std::map<std::string, TXWindow> windows, last;
  (void)WaitUntil(
      [&] {
        windows.clear();
        for (const TXWindow& window : aProgram.Windows())
          if (!window.Popup) windows[window.Title] = window;
        for (const std::string& title : aTitles) {
          auto it = windows.find(title);
          if (it == windows.end()) return false;
          const TXWindow& window = it->second;
          if (window.Frame.top() < 0 || window.Frame.left() < 0 || window.Geometry.top() <= window.Frame.top())
            return false;
        }
        bool settled = last.size() == windows.size();
        for (const auto& [title, window] : windows)
          settled = settled && last.count(title) && last.at(title).Frame == window.Frame &&
                    last.at(title).Geometry == window.Geometry;
        last = windows;
        usleep(200000);
        return settled;
      },
      "the windows framed on the desktop", 30s);
  return windows;
}

// The index of each window in the screen's stacking, bottom to top.
int StackIndex(const TXDisplay& aDisplay, const TXWindow& aWindow) {
  const std::vector<TXWindow> stack = aDisplay.Windows();
  for (size_t i = 0; i < stack.size(); ++i)
    if (stack[i].Id == aWindow.Id) return static_cast<int>(i);
  return -1;
}

TEST_F(WindowPlacement, TitleBarsShowAndDetachedWindowsComeUpAboveTheMainWindowInTheirOrder) {
  const std::string configuration = FConfiguration.ConfigurationFolder();
  const std::string docked = "{0000E2E0-0000-4000-8000-000000000A00}";
  // Where the file puts each detached window (Top and Left of its own area), and where its frame
  // must begin on the screen at an edge it crossed (-1: that coordinate stays the file's).
  struct TPlaced {
    std::string GUID;
    std::string Title;
    QRect File;
    int FrameLeft, FrameTop;
  };
  const std::vector<TPlaced> placed{
      {"{0000E2E0-0000-4000-8000-000000000A01}", "at the corner", {0, 0, 420, 360}, 0, 0},
      {"{0000E2E0-0000-4000-8000-000000000A02}", "above the screen", {300, -30, 420, 360}, -1, 0},
      {"{0000E2E0-0000-4000-8000-000000000A03}", "on the desktop", {200, 150, 420, 360}, -1, -1},
      {"{0000E2E0-0000-4000-8000-000000000A04}", "beyond the right edge", {2400, 420, 420, 360}, 0, -1},
  };
  WriteWindowFile(configuration, {"devicestrees", docked, "Приборы", ""});
  std::vector<std::pair<std::string, QRect>> detached;
  for (const TPlaced& window : placed) {
    WriteWindowFile(configuration, {"devicestrees", window.GUID, window.Title, ""});
    detached.emplace_back(window.GUID, window.File);
  }
  // The main window at the corner too, under all of them.
  WriteMainForm(configuration, QRect(0, 0, 900, 640), {docked}, detached);

  TXDisplay display(1600, 1000, true);
  TScreenshots shots(display);
  TDesktopProgram program(display, configuration);
  const auto main = program.WaitForMainWindow();
  ASSERT_TRUE(main) << program.StandardError();
  std::vector<std::string> titles{main->Title};
  for (const TPlaced& window : placed) titles.push_back(window.Title);
  auto windows = WaitForFittedWindows(program, titles);
  shots.Save("started");
  for (const std::string& title : titles) ASSERT_TRUE(windows.count(title)) << title << " is not on the screen";

  // Each frame, the title bar with it, is on the desktop; the frames are those of a window
  // manager (the title bar above the window's own area).
  const TXWindow& mainWindow = windows.at(main->Title);
  EXPECT_EQ(mainWindow.Frame.topLeft(), QPoint(0, 0));
  EXPECT_GT(mainWindow.Geometry.top(), mainWindow.Frame.top() + 10) << "no title bar";
  EXPECT_EQ(mainWindow.Geometry.size(), QSize(900, 640));
  for (const TPlaced& window : placed) {
    SCOPED_TRACE(window.Title);
    const TXWindow& shown = windows.at(window.Title);
    EXPECT_EQ(shown.Geometry.size(), window.File.size()) << "the size changed";
    if (window.FrameLeft >= 0)
      EXPECT_EQ(shown.Frame.left(), window.FrameLeft);
    else
      EXPECT_EQ(shown.Geometry.left(), window.File.left());
    if (window.FrameTop >= 0)
      EXPECT_EQ(shown.Frame.top(), window.FrameTop);
    else
      EXPECT_EQ(shown.Geometry.top(), window.File.top());
  }

  // Stacked above the main window, each above the one before it in the file.
  int below = StackIndex(display, mainWindow);
  ASSERT_GE(below, 0);
  for (const TPlaced& window : placed) {
    const int index = StackIndex(display, windows.at(window.Title));
    EXPECT_GT(index, below) << window.Title << " is below the window before it";
    below = index;
  }
  EXPECT_TRUE(program.Running()) << program.EndedHow();
  EXPECT_EQ(program.Stop(), 0) << program.StandardError();
}

// A fresh start shows the main window's title bar. Then, from a layout with the main window at the
// corner and a detached window on the desktop, the operator moves a tab (the program keeps the
// layout), and the next start brings both windows back where they were: the file's Top and Left
// are those of the windows' own areas, the fitted place of the main window included.
TEST_F(WindowPlacement, AFreshStartShowsTheTitleBarAndAKeptLayoutComesBackWhereItWas) {
  const std::string configuration = FConfiguration.ConfigurationFolder();
  {
    TXDisplay display(1600, 1000, true);
    TScreenshots shots(display);
    TDesktopProgram program(display, configuration);
    const auto main = program.WaitForMainWindow();
    ASSERT_TRUE(main) << program.StandardError();
    const auto windows = WaitForFittedWindows(program, {main->Title});
    ASSERT_TRUE(windows.count(main->Title));
    EXPECT_EQ(windows.at(main->Title).Frame.topLeft(), QPoint(0, 0));
    shots.Save("fresh-start");
    EXPECT_EQ(program.Stop(), 0) << program.StandardError();
  }

  const std::string first = "{0000E2E0-0000-4000-8000-000000000B01}";
  const std::string second = "{0000E2E0-0000-4000-8000-000000000B02}";
  const std::string detached = "{0000E2E0-0000-4000-8000-000000000B03}";
  WriteWindowFile(configuration, {"devicestrees", first, "first", ""});
  WriteWindowFile(configuration, {"devicestrees", second, "second", ""});
  WriteWindowFile(configuration, {"devicestrees", detached, "detached", ""});
  WriteMainForm(configuration, QRect(0, 0, 800, 560), {first, second}, {{detached, QRect(700, 300, 480, 520)}});
  const std::vector<std::string> titles{"Kavex Merovia", "detached"};
  std::map<std::string, TXWindow> before;
  {
    TXDisplay display(1600, 1000, true);
    TScreenshots shots(display);
    TDesktopProgram program(display, configuration);
    const auto main = program.WaitForMainWindow();
    ASSERT_TRUE(main) << program.StandardError();
    before = WaitForFittedWindows(program, titles);
    ASSERT_EQ(before.size(), titles.size());
    // The first tab's menu, "Переместить вкладку вправо" (past the disabled move to the left).
    display.Click(before.at(titles[0]).Geometry.topLeft() + QPoint(40, 36), 3);
    ASSERT_TRUE(
        display.WaitForWindow([&](const TXWindow& w) { return w.Pid == program.Pid() && w.Popup; }, "the tab's menu"));
    display.Key("Down", 2);
    shots.Save("tab-menu");
    display.Key("Return");
    ASSERT_TRUE(WaitUntil(
        [&] { return TMemIniFile(configuration + "/mainform.ini").ReadString("TabItems", "GUID0", "") == second; },
        "the layout kept with the tabs in their new order"));
    shots.Save("tab-moved");
    EXPECT_EQ(program.Stop(), 0) << program.StandardError();
  }
  TMemIniFile layout(configuration + "/mainform.ini");
  for (const auto& [section, title] : {std::pair{"MainForm", titles[0]}, std::pair{"Window0", titles[1]}}) {
    SCOPED_TRACE(section);
    EXPECT_EQ(layout.ReadInteger(section, "Top", -1), before.at(title).Geometry.top());
    EXPECT_EQ(layout.ReadInteger(section, "Left", -1), before.at(title).Geometry.left());
  }

  TXDisplay display(1600, 1000, true);
  TScreenshots shots(display);
  TDesktopProgram program(display, configuration);
  ASSERT_TRUE(program.WaitForMainWindow()) << program.StandardError();
  const auto after = WaitForFittedWindows(program, titles);
  shots.Save("restarted");
  for (const std::string& title : titles) {
    SCOPED_TRACE(title);
    ASSERT_TRUE(after.count(title));
    EXPECT_EQ(after.at(title).Geometry, before.at(title).Geometry);
    EXPECT_EQ(after.at(title).Frame, before.at(title).Frame);
  }
  EXPECT_GT(StackIndex(display, after.at(titles[1])), StackIndex(display, after.at(titles[0])));
  EXPECT_EQ(program.Stop(), 0) << program.StandardError();
}

}  // namespace
}  // namespace km::test
