// The devices tree driven with the keyboard and the mouse as an operator drives it: a right click
// on a device with Ctrl held shows its "Information" item (one item more than without Ctrl), and
// the item shows the device's identifiers; Ctrl+C in one tree and Ctrl+V in another copies the
// device through the copy wizard; Ctrl+X and Ctrl+V move it after the question. The trees'
// window files show where each device is.
#include "tests/e2e/DesktopSession.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/WaitUntil.h"

#include "model/DeviceConfigFileUnit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace km::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kTreeA = "{0000E2E0-0000-4000-8000-00000000000A}";
const std::string kTreeB = "{0000E2E0-0000-4000-8000-00000000000B}";

class DevicesTreeKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = DesktopSessionUnavailable(); !why.empty()) GTEST_SKIP() << why;
    // A device of the maker's protocol, not polled, in tree A (docked); tree B, empty, detached.
    auto terminal = std::make_shared<TCommunicationTerminalKavexUDP>();
    terminal->SetHost("127.0.0.1");
    terminal->SetPort(16001);
    auto device = MakeKavexDevice("Склад", terminal, {KavexDouble(0, 4, 2)});
    // Named as an operator names them, so that the pictures of the copy show what was copied.
    device->Channels()[0]->SetName("Канал 1");
    device->Channels()[0]->Parameters()[0]->SetName("Температура");
    device->SetTechNumber("00000001");
    device->SetPollPeriod(1000);
    SaveDevice(*device);
    FDevice = device->GUID().ToString();
    const std::string configuration = FConfiguration.ConfigurationFolder();
    WriteWindowFile(configuration, {"devicestrees", kTreeA, "Окно А", "[Device0]\r\nGUID=" + FDevice + "\r\n"});
    WriteWindowFile(configuration, {"devicestrees", kTreeB, "Окно Б", ""});
    WriteMainForm(configuration, {kTreeA}, {kTreeB});
  }

  std::string TreeFile(const std::string& aGUID) const {
    return ReadText(FConfiguration.File("devicestrees/" + aGUID + ".ini"));
  }
  size_t DeviceFiles() const {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(FConfiguration.File("devices"))) count += entry.is_regular_file();
    return count;
  }
  // The device's row of tree A, selected from the keyboard; its middle on the screen. Each key is
  // followed by the screen: Home selects the root, the tree's first row (its place learnt the first
  // time as the selection the screen settles on), Down the device's row below it.
  QPoint SelectDevice(const TXDisplay& aDisplay, const TXWindow& aMain) {
    aDisplay.Focus(aMain);
    aDisplay.Click(aMain.Center());
    aDisplay.Key("Home");
    std::vector<int> rows;
    auto selected = [&] { return !(rows = SelectedRows(aDisplay.Screenshot(), aMain.Geometry)).empty(); };
    if (FRootRows.empty()) {
      auto settled = [&] {
        const std::vector<int> previous = rows;
        return selected() && rows == previous;
      };
      if (!WaitUntil(settled, "the root selected", 10s, [] { usleep(100000); })) return {};
      FRootRows = rows;
    } else if (!WaitUntil([&] { return selected() && rows == FRootRows; }, "the root selected", 10s)) {
      return {};
    }
    aDisplay.Key("Down");
    if (!WaitUntil([&] { return selected() && rows.front() > FRootRows.back(); }, "the device selected", 10s))
      return {};
    return {aMain.Geometry.left() + 80, (rows.front() + rows.back()) / 2};
  }
  // The copy wizard as an operator goes through it: the connection page as proposed, then a
  // technological number of the copy's own (the source's is in use), each page left with the
  // forward button at the wizard's lower right corner.
  void CopyWizard(const TXDisplay& aDisplay, TScreenshots& aShots, const TXWindow& aWizard) {
    const QPoint forward = aWizard.Geometry.bottomRight() - QPoint(40, 20);
    aShots.Save("copy-wizard-connection");
    aDisplay.Click(forward);
    aDisplay.Focus(aWizard);
    aDisplay.Key("Tab");
    aDisplay.Key("ctrl+a");
    aDisplay.Key("0", 7);
    aDisplay.Key("2");
    aShots.Save("copy-wizard-device");
    aDisplay.Click(forward);
    EXPECT_TRUE(aDisplay.WaitForNoWindow([&](const TXWindow& w) { return w.Id == aWizard.Id; }, "the wizard done"));
  }
  // Answers a window the program opened with Return until it closes.
  void AnswerWithReturn(const TXDisplay& aDisplay, TScreenshots& aShots, const TXWindow& aWindow,
                        const std::string& aName) {
    for (int i = 0; i < 8; ++i) {
      aShots.Save(aName + "-" + std::to_string(i));
      aDisplay.Focus(aWindow);
      aDisplay.Key("Return");
      if (aDisplay.WaitForNoWindow([&](const TXWindow& w) { return w.Id == aWindow.Id; }, aName + " closed", 2s))
        return;
    }
    ADD_FAILURE() << aName << " did not close";
  }

  TConfigurationScope FConfiguration;
  std::string FDevice;
  // The screen rows of the selected root of tree A.
  std::vector<int> FRootRows;
};

TEST_F(DevicesTreeKeys, CtrlRightClickInformationAndCopyAndMoveBetweenTrees) {
  TXDisplay display;
  TScreenshots shots(display);
  TDesktopProgram program(display, FConfiguration.ConfigurationFolder());
  const auto main = program.WaitForMainWindow();
  ASSERT_TRUE(main) << program.StandardError();
  const auto treeB = program.WaitForWindow("Окно Б");
  ASSERT_TRUE(treeB);
  const auto popup = [&](const TXWindow& w) { return w.Pid == program.Pid() && w.Popup && w.Geometry.height() > 40; };

  // The device's menu without Ctrl, then with Ctrl held: one item more, "Information".
  const QPoint device = SelectDevice(display, *main);
  ASSERT_FALSE(device.isNull()) << "no selected row on the screen";
  shots.Save("device-selected");
  display.Click(device, 3);
  const auto plain = display.WaitForWindow(popup, "the device menu");
  ASSERT_TRUE(plain);
  shots.Save("device-menu");
  display.Key("Escape");
  ASSERT_TRUE(display.WaitForNoWindow(popup, "the menu closed"));
  display.Click(device, 3, "ctrl");
  const auto withCtrl = display.WaitForWindow(popup, "the device menu with Ctrl");
  ASSERT_TRUE(withCtrl);
  shots.Save("device-menu-with-ctrl");
  EXPECT_GT(withCtrl->Geometry.height(), plain->Geometry.height());
  // The item above the last one (deletion): the information.
  display.Key("Up");
  display.Key("Up");
  display.Key("Return");
  const auto information = program.WaitForWindow("Информация о приборе");
  ASSERT_TRUE(information);
  shots.Save("device-information");
  display.Focus(*information);
  display.Key("Escape");
  ASSERT_TRUE(display.WaitForNoWindow([&](const TXWindow& w) { return w.Id == information->Id; }, "closed"));

  // Ctrl+C in tree A, Ctrl+V in tree B: the copy wizard, then a new device in B.
  ASSERT_FALSE(SelectDevice(display, *main).isNull());
  display.Key("ctrl+c");
  display.Focus(*treeB);
  display.Click(treeB->Center());
  const std::vector<TXWindow> known = program.Windows();
  display.Key("ctrl+v");
  std::vector<TXWindow> opened;
  ASSERT_TRUE(WaitUntil([&] { return !(opened = NewWindows(program.Windows(), known, program.Pid())).empty(); },
                        "the copy wizard"));
  CopyWizard(display, shots, opened.front());
  ASSERT_TRUE(WaitUntil([&] { return DeviceFiles() == 2 && TreeFile(kTreeB).find("[Device0]") != std::string::npos; },
                        "the copy in tree B"))
      << TreeFile(kTreeB);
  EXPECT_EQ(TreeFile(kTreeB).find(FDevice), std::string::npos) << "a copy has a GUID of its own";
  EXPECT_NE(TreeFile(kTreeA).find(FDevice), std::string::npos);
  shots.Save("copied");

  // Ctrl+X in tree A, Ctrl+V in tree B: the question, then the device is in B alone.
  ASSERT_FALSE(SelectDevice(display, *main).isNull());
  display.Key("ctrl+x");
  display.Focus(*treeB);
  display.Click(treeB->Center());
  display.Key("ctrl+v");
  ASSERT_TRUE(WaitUntil([&] { return !(opened = NewWindows(program.Windows(), known, program.Pid())).empty(); },
                        "the move question"));
  AnswerWithReturn(display, shots, opened.front(), "move-question");
  ASSERT_TRUE(WaitUntil([&] { return TreeFile(kTreeB).find(FDevice) != std::string::npos; }, "the device in tree B"))
      << TreeFile(kTreeB);
  EXPECT_EQ(TreeFile(kTreeA).find(FDevice), std::string::npos) << TreeFile(kTreeA);
  EXPECT_EQ(DeviceFiles(), 2u);
  shots.Save("moved");
  EXPECT_TRUE(program.Running()) << program.EndedHow();
  EXPECT_EQ(program.Stop(), 0) << program.StandardError();
}

}  // namespace
}  // namespace km::test
