// Windows in live mode follow a device that the program polls every 2 s (kavex-emu over UDP): a
// grid in "Autoupdate" gains rows on the screen once the device has stored more polls, and a
// summary in live mode changes with them. Read back from the screen, as the operator sees it.
#include "tests/e2e/DesktopSession.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"

#include "model/DeviceConfigFileUnit.h"
#include "statistics/GridStatisticFrameUnit.h"
#include "statistics/SummaryStatisticFrameUnit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace km::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kPollPeriod = 2s;

// How much text an area of the screen holds: its dark pixels.
int Ink(const QImage& aScreen, const QRect& aArea) {
  int ink = 0;
  const QRect area = aArea.intersected(aScreen.rect());
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ink += qGray(aScreen.pixel(x, y)) < 100;
  return ink;
}

class LiveWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = DesktopSessionUnavailable(); !why.empty()) GTEST_SKIP() << why;
    // 19.25 as a little-endian single, then 0x1234.
    FEmulator = StartEmulator(KavexUDPLink(), {"--set", "R:0000=" + HexOf({0x00, 0x00, 0x9A, 0x41, 0x34, 0x12})});
    auto device = MakeStoringKavexDevice(TerminalFor(KavexUDPLink(), *FEmulator));
    device->SetPollPeriod(std::chrono::duration_cast<std::chrono::milliseconds>(kPollPeriod).count());
    SaveDevice(*device);
    FDatabase = FConfiguration.File("databases/" + device->GUID().ToString() + ".sqlite3");
    TGridStatisticFrame grid(true);
    grid.SetCaption("Таблица");
    grid.Attach(device.get());
    grid.SetAutoUpdateMode(true);
    grid.SaveGridStatistic();
    TSummaryStatisticFrame summary(true);
    summary.SetCaption("Сводка");
    summary.Attach(device.get());
    summary.SetAutoUpdateMode(true);
    summary.SaveSummaryStatistic();
    const std::string tree = "{0000E2E0-0000-4000-8000-0000000000C0}";
    const std::string configuration = FConfiguration.ConfigurationFolder();
    WriteWindowFile(configuration,
                    {"devicestrees", tree, "Приборы", "[Device0]\r\nGUID=" + device->GUID().ToString() + "\r\n"});
    WriteMainForm(configuration, {grid.GUID().ToString()}, {summary.GetGUID().ToString(), tree});
    grid.Deattach(device.get());
    summary.Deattach(device.get());
  }
  int Rows() { return std::atoi(Sqlite3Raw(FDatabase, "SELECT count(*) FROM STATISTIC").Output.c_str()); }

  TConfigurationScope FConfiguration;
  std::unique_ptr<TEmulatorProcess> FEmulator;
  std::string FDatabase;
};

TEST_F(LiveWindows, AGridAndASummaryFollowADevicePolledEveryTwoSeconds) {
  TXDisplay display;
  TScreenshots shots(display);
  TDesktopProgram program(display, FConfiguration.ConfigurationFolder());
  const auto main = program.WaitForMainWindow();
  ASSERT_TRUE(main) << program.StandardError();
  const auto summary = program.WaitForWindow("Сводка");
  ASSERT_TRUE(summary);
  ASSERT_TRUE(WaitUntil([&] { return Rows() >= 1; }, "the first stored poll")) << program.StandardError();
  // The grid's rows lie below the menu, the tab and the tool bar, above the status bar.
  const QRect grid = main->Geometry.adjusted(0, 90, 0, -30);
  // A screen read while the window is being painted can come back dark: the first picture is one
  // that shows the grid.
  QImage first;
  ASSERT_TRUE(WaitUntil(
      [&] {
        first = display.Screenshot();
        return Ink(first, grid) < grid.width() * grid.height() / 2;
      },
      "the grid painted", 60s, [] { std::this_thread::sleep_for(100ms); }));
  shots.Save("first-poll");
  // Two more polls stored: however late the program's turns come on a loaded machine, a grid that
  // follows the device shows at least one of them within a poll period more.
  const int stored = Rows();
  ASSERT_TRUE(WaitUntil([&] { return Rows() >= stored + 2; }, "two more stored polls")) << program.StandardError();
  QImage now;
  EXPECT_TRUE(WaitUntil(
      [&] {
        now = display.Screenshot();
        return Ink(now, grid) > Ink(first, grid) + 40;
      },
      "a new row in the grid", kPollPeriod + 3s, [] { std::this_thread::sleep_for(100ms); }))
      << "grid area " << grid.x() << "," << grid.y() << " " << grid.width() << "x" << grid.height() << " ink "
      << Ink(first, grid) << " -> " << Ink(now, grid) << " stored " << stored << " -> " << Rows() << " screens in "
      << shots.Folder() << "\n"
      << program.StandardError();
  shots.Save("later-polls");
  EXPECT_GT(ChangedPixels(first, now, summary->Geometry.adjusted(0, 60, 0, 0)), 20) << "the summary did not change";
  EXPECT_TRUE(program.Running()) << program.EndedHow();
  EXPECT_EQ(program.Stop(), 0) << program.StandardError();
}

}  // namespace
}  // namespace km::test
