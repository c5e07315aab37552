// A device and a chart window named with "&" ("Склад <b>"1"</b> &Co"), as an operator meets them
// in the real program: the tab caption, the View menu's item and the chart's legend show the name
// whole, and Alt+C is no shortcut of theirs (a caption whose "&" was taken for a mark showed "Co"
// with C underlined, and Alt+C switched to its tab). Read back from the screen: the legend's text
// of the device is wider, by its "&", than that of a device named the same without it.
#include "tests/e2e/DesktopSession.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/WaitUntil.h"

#include "comm/CommunicationTerminalKavexUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/ParameterUnit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace km::test {
namespace {

using namespace std::chrono_literals;

const std::string kName = "Склад <b>\"1\"</b> &Co";
// The same name without the "&": what the fault showed.
const std::string kPlainName = "Склад <b>\"1\"</b> Co";
const std::string kAmpersandTree = "{0000E2E0-0000-4000-8000-0000000000D0}";
const std::string kChart = "{0000E2E0-0000-4000-8000-0000000000D1}";

// The columns from the first to the last pixel of exactly that colour inside aArea (0 when none):
// the width of a text drawn in a line's pure colour.
int InkWidth(const QImage& aScreen, const QRect& aArea, QRgb aColour) {
  int first = -1, last = -1;
  const QRect area = aArea.intersected(aScreen.rect());
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = aScreen.pixel(x, y);
      if (std::abs(qRed(p) - qRed(aColour)) > 20 || std::abs(qGreen(p) - qGreen(aColour)) > 20 ||
          std::abs(qBlue(p) - qBlue(aColour)) > 20)
        continue;
      first = first < 0 ? x : std::min(first, x);
      last = std::max(last, x);
    }
  return first < 0 ? 0 : last - first + 1;
}

class WrittenNames : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = DesktopSessionUnavailable(); !why.empty()) GTEST_SKIP() << why;
    // Two devices of the maker's protocol, not polled, in the devices tree, named alike but for the
    // "&"; a chart of their temperatures named after the first (its line red, the other's blue).
    // The tree is the first tab, the chart the second.
    std::string tree, series;
    for (const std::string& name : {kName, kPlainName}) {
      auto terminal = std::make_shared<TCommunicationTerminalKavexUDP>();
      terminal->SetHost("127.0.0.1");
      terminal->SetPort(static_cast<uint16_t>(16002 + series.size()));
      auto device = MakeKavexDevice(name, terminal, {KavexDouble(0, 4, 2)});
      device->Channels()[0]->SetName("Канал 1");
      device->Channels()[0]->Parameters()[0]->SetName("Температура");
      device->SetPollPeriod(1000);
      SaveDevice(*device);
      const int index = tree.empty() ? 0 : 1;
      tree += "[Device" + std::to_string(index) + "]\r\nGUID=" + device->GUID().ToString() + "\r\n";
      series += "[Series" + std::to_string(index) +
                "]\r\nGUID=" + device->Channels()[0]->Parameters()[0]->GUID().ToString() + "\r\nActive=1\r\n";
    }
    const std::string configuration = FConfiguration.ConfigurationFolder();
    WriteWindowFile(configuration, {"devicestrees", kAmpersandTree, "Приборы", tree});
    WriteWindowFile(configuration, {"chartstatistics", kChart, kName, series});
    WriteMainForm(configuration, {kAmpersandTree, kChart}, {});
  }
  TConfigurationScope FConfiguration;
};

TEST_F(WrittenNames, ANameWithAnAmpersandShowsWholeAndMakesNoShortcut) {
  TXDisplay display;
  TScreenshots shots(display);
  TDesktopProgram program(display, FConfiguration.ConfigurationFolder());
  const auto main = program.WaitForMainWindow();
  ASSERT_TRUE(main) << program.StandardError();
  display.Focus(*main);
  // The tree's tab is the first one, at the left end of the tab bar under the menu bar.
  const QPoint treeTab = main->Geometry.topLeft() + QPoint(40, 36);
  display.Click(treeTab);
  std::this_thread::sleep_for(500ms);
  const QImage tree = display.Screenshot();
  shots.Save("tree-tab");
  // Alt+C: a caption that made "C" its shortcut would bring the chart's tab up.
  display.Key("alt+c");
  std::this_thread::sleep_for(1s);
  const QImage after = display.Screenshot();
  shots.Save("after-alt-c");
  const QRect content = main->Geometry.adjusted(0, 60, 0, -30);
  EXPECT_LT(ChangedPixels(tree, after, content), 50) << "Alt+C changed the window: " << shots.Folder();

  // The chart's tab: its legend shows the line of the device's temperature.
  display.Focus(*main);
  display.Key("ctrl+Tab");
  QImage chart;
  auto chartUp = [&] {
    chart = display.Screenshot();
    return ChangedPixels(tree, chart, content) > 2000;
  };
  // Where the tab bar does not take Ctrl+Tab, a click on the second tab, right of the first.
  if (!WaitUntil(chartUp, "the chart's tab up", 3s, [] { std::this_thread::sleep_for(200ms); }))
    display.Click(treeTab + QPoint(140, 0));
  EXPECT_TRUE(WaitUntil(chartUp, "the chart's tab up", 10s, [] { std::this_thread::sleep_for(200ms); }));
  shots.Save("chart-tab");
  // The legend above the plot: the first device's text wider than the second's by the "&".
  const QRect legend(main->Geometry.left(), main->Geometry.top() + 60, main->Geometry.width(), 90);
  const int withAmpersand = InkWidth(chart, legend, qRgb(255, 0, 0));
  const int without = InkWidth(chart, legend, qRgb(0, 0, 255));
  EXPECT_GT(without, 100) << shots.Folder();
  EXPECT_GE(withAmpersand - without, 5) << withAmpersand << " " << without << " " << shots.Folder();
  // Alt+C on the chart: a legend box that made "C" its shortcut would hide the line.
  display.Key("alt+c");
  std::this_thread::sleep_for(1s);
  const QImage chartAfter = display.Screenshot();
  shots.Save("chart-after-alt-c");
  EXPECT_LT(ChangedPixels(chart, chartAfter, content), 50) << "Alt+C changed the chart: " << shots.Folder();

  // The View menu (the menu bar's fourth menu): its item of the chart window.
  display.Click(main->Geometry.topLeft() + QPoint(20, 10));
  display.Key("Right", 3);
  std::this_thread::sleep_for(500ms);
  shots.Save("view-menu");
  display.Key("Escape", 2);
  EXPECT_TRUE(program.Running()) << program.EndedHow();
  EXPECT_EQ(program.Stop(), 0) << program.StandardError();
}

}  // namespace
}  // namespace km::test
