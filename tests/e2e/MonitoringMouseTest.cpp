// A monitoring window edited with the mouse and the keyboard as an operator edits it: an element
// dragged with Ctrl held moves by the way the pointer went, snapped to the grid; Ctrl+C with the
// pointer on an element and Ctrl+V with the pointer elsewhere paste a copy there. The window's
// file and the journal show what happened; the screen shows where the elements are.
#include "tests/e2e/DesktopSession.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"

#include "base/IniFilesClassHelperUnit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace km::test {
namespace {

const std::string kEditedMonitoring = "{0000E2E0-0000-4000-8000-0000000000D0}";
const std::string kMonitoringTree = "{0000E2E0-0000-4000-8000-0000000000D1}";
constexpr int kLeft = 40, kTop = 40, kWidth = 240, kHeight = 60;

// The red ink of the elements' texts inside aArea, a rectangle round each text.
std::vector<QRect> RedBlobs(const QImage& aScreen, const QRect& aArea) {
  std::vector<QRect> blobs;
  const QRect area = aArea.intersected(aScreen.rect());
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb pixel = aScreen.pixel(x, y);
      if (qRed(pixel) < 180 || qGreen(pixel) > 90 || qBlue(pixel) > 90) continue;
      // Ink within 40 pixels of a blob belongs to it (the letters of one text).
      bool joined = false;
      for (QRect& blob : blobs)
        if (blob.adjusted(-40, -40, 40, 40).contains(x, y)) {
          blob = blob.united(QRect(x, y, 1, 1));
          joined = true;
          break;
        }
      if (!joined) blobs.emplace_back(x, y, 1, 1);
    }
  return blobs;
}

struct TElementPlace {
  std::string GUID;
  double Left = 0, Top = 0;
};

class MonitoringMouse : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = DesktopSessionUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const std::string configuration = FConfiguration.ConfigurationFolder();
    WriteWindowFile(configuration, {"monitorings", kEditedMonitoring, "Мнемосхема",
                                    RedTextMonitoring("{0000E2E0-0000-4000-8000-0000000000E0}",
                                                      QRect(kLeft, kTop, kWidth, kHeight), "НАСОС")});
    WriteWindowFile(configuration, {"devicestrees", kMonitoringTree, "Приборы", ""});
    WriteMainForm(configuration, {kEditedMonitoring}, {kMonitoringTree});
  }
  std::vector<TElementPlace> Elements() const {
    TMemIniFile file(FConfiguration.File("monitorings/" + kEditedMonitoring + ".ini"));
    std::vector<TElementPlace> elements;
    for (int i = 0; file.SectionExists("MonitoringElement" + std::to_string(i)); ++i) {
      const std::string section = "MonitoringElement" + std::to_string(i);
      elements.push_back({file.ReadString(section, "GUID", ""), file.ReadFloat(section, "Left", -1),
                          file.ReadFloat(section, "Top", -1)});
    }
    return elements;
  }
  int Journalled(const std::string& aText) {
    return std::stoi(Sqlite3(FConfiguration.File("databases/journal.sqlite3"),
                             "SELECT count(*) FROM Events WHERE Text LIKE '%" + aText + "%'"));
  }

  TConfigurationScope FConfiguration;
};

TEST_F(MonitoringMouse, CtrlDragMovesAnElementAndCtrlCCtrlVCopiesIt) {
  TXDisplay display;
  TScreenshots shots(display);
  TDesktopProgram program(display, FConfiguration.ConfigurationFolder());
  const auto main = program.WaitForMainWindow();
  ASSERT_TRUE(main) << program.StandardError();
  display.Focus(*main);
  // Below the menu, the tab and the tool bar (whose pictures have red of their own).
  const QRect panel = main->Geometry.adjusted(0, 90, 0, -25);
  std::vector<QRect> blobs;
  ASSERT_TRUE(WaitUntil([&] { return (blobs = RedBlobs(display.Screenshot(), panel)).size() == 1; },
                        "the element on the screen"));
  shots.Save("element");
  // The panel's origin on the screen: the text is centred in the element.
  const QPoint origin = blobs[0].center() - QPoint(kLeft + kWidth / 2, kTop + kHeight / 2);

  // Ctrl held, the element carried 103 right and 66 down: the grid takes it back to 100 and 60.
  display.Drag(blobs[0].center(), blobs[0].center() + QPoint(103, 66), "ctrl");
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto elements = Elements();
        return elements.size() == 1 && elements[0].Left == kLeft + 100 && elements[0].Top == kTop + 60;
      },
      "the element moved and kept", std::chrono::seconds(10)))
      << ReadText(FConfiguration.File("monitorings/" + kEditedMonitoring + ".ini"));
  EXPECT_EQ(Journalled("перемещён элемент мониторинга"), 1);
  ASSERT_TRUE(WaitUntil([&] { return (blobs = RedBlobs(display.Screenshot(), panel)).size() == 1; },
                        "the moved element on the screen"));
  EXPECT_NEAR(blobs[0].center().x() - origin.x(), kLeft + 100 + kWidth / 2, 3);
  EXPECT_NEAR(blobs[0].center().y() - origin.y(), kTop + 60 + kHeight / 2, 3);
  shots.Save("moved");

  // A drag without Ctrl moves nothing (the window's file written for the copy below tells).
  display.Drag(blobs[0].center(), blobs[0].center() + QPoint(-80, 50));

  // The pointer on the element, Ctrl+C; the pointer on the empty panel, Ctrl+V: a copy there, not
  // snapped, with a GUID of its own.
  display.Click(blobs[0].center());
  display.Key("ctrl+c");
  const QPoint target = origin + QPoint(300, 300);
  display.Click(target);
  display.Key("ctrl+v");
  std::vector<TElementPlace> elements;
  ASSERT_TRUE(WaitUntil([&] { return (elements = Elements()).size() == 2; }, "the copy kept"));
  EXPECT_EQ(elements[0].Left, kLeft + 100) << "moved without Ctrl";
  EXPECT_EQ(elements[0].Top, kTop + 60) << "moved without Ctrl";
  EXPECT_EQ(Journalled("перемещён элемент мониторинга"), 1);
  EXPECT_NE(elements[1].GUID, elements[0].GUID);
  EXPECT_NEAR(elements[1].Left, 300, 3);
  EXPECT_NEAR(elements[1].Top, 300, 3);
  EXPECT_TRUE(WaitUntil([&] { return RedBlobs(display.Screenshot(), panel).size() == 2; }, "the copy on the screen"));
  shots.Save("copied");
  EXPECT_TRUE(program.Running()) << program.EndedHow();
  EXPECT_EQ(program.Stop(), 0) << program.StandardError();
}

}  // namespace
}  // namespace km::test
