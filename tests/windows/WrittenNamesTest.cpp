// A name or caption an operator typed with "&" in it is shown as written wherever the toolkit
// would take "&" as the mark of an Alt shortcut (tabs, menu items, check boxes, buttons, captions
// with a buddy): "Склад & Co", not "Склад _Co" with Alt+C as a shortcut. One row per such place.
#include "ShellTestSupport.h"

#include "comm/CommunicationTerminalXMVInternalUnit.h"
#include "dialogs/ui/AutobackupSettingsFormUnit.h"
#include "dialogs/ui/CommunicationTerminalXMVInternalSettingsFrameUnit.h"
#include "dialogs/ui/OPCServerSettingsFormUnit.h"
#include "dialogs/ui/ThresholdSettingsFormUnit.h"
#include "model/AutobackupUnit.h"
#include "model/ChannelUnit.h"
#include "model/DevicesUnit.h"
#include "model/MenuDescriptionUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "navigation/MonitoringFrameUnit.h"
#include "navigation/ui/MonitoringFrameBackgroundSettingsFormUnit.h"
#include "navigation/ui/NavigationUiRegistrationUnit.h"
#include "shell/MainFormUnit.h"
#include "shell/MenuRenderUnit.h"
#include "shell/QtMainThreadDispatcherUnit.h"
#include "shell/text/QtTextUnit.h"
#include "statistics/ChartStatisticFrameUnit.h"
#include "statistics/GridStatisticFrameUnit.h"
#include "statistics/SummaryStatisticFrameUnit.h"
#include "statistics/WindowAutoreportUnit.h"
#include "statistics/ui/AutoreportSettingsFormUnit.h"
#include "statistics/ui/ChartStatisticFrameViewUnit.h"
#include "statistics/ui/GridStatisticFrameViewUnit.h"
#include "statistics/ui/StatisticsUiRegistrationUnit.h"
#include "statistics/ui/SummaryStatisticFrameViewUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/support/MeasurementDevice.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace km {
namespace {

// Besides "&" the name has a tag and quotes, so a place that drops or escapes markup fails the
// comparison too. Handed over raw, its "&" would be taken as a mark and the shown text would lack
// it.
const std::string kName = "Склад <b>\"1\"</b> & Co";

// The texts come back with their marks, as handed to the toolkit. Separators are left out because
// the test demands the name in every text it gets.
std::vector<QString> MenuTexts(const QMenu* aMenu) {
  std::vector<QString> texts;
  for (const QAction* action : aMenu->actions())
    if (!action->isSeparator()) texts.push_back(action->text());
  return texts;
}

// The device "Склад … & Co" with one channel whose temperature is also named so.
std::shared_ptr<TDevice> NamedDevice() {
  // The device joins the shared Devices() list, which TearDown empties. Places of one test that
  // call this each add another device, all with the same number and name.
  auto device = MakeDeviceRef(test::MakeTestDevice(1, kName));
  device->Channels()[0]->Parameters()[0]->SetName(kName);
  Devices().Add(device);
  return device;
}

// The texts a statistics window of kind TView shows of the device's temperature: those of
// aTexts, taken with the window on the screen.
template <class TDocument, class TView>
std::vector<QString> WindowTexts(const std::function<std::vector<QString>(TView&)>& aTexts) {
  auto device = NamedDevice();
  auto document = std::make_shared<TDocument>(true);
  // The parameter is attached before the view exists, so the view is built on a document that
  // already has it.
  document->Attach(device->Channels()[0]->Parameters()[0].get());
  TView view(document);
  view.show();
  // The texts are copied while the view is alive and shown; on return the view goes first, then
  // this function's hold on the document and the device.
  std::vector<QString> texts = aTexts(view);
  document->Deattach(device.get());
  return texts;
}

// Gives each test a configuration and a lock folder of its own, and leaves no devices behind for
// the next one.
class WrittenNames : public test::TDesktopTest {
 protected:
  // Runs once, before the first test's fixture is constructed, so the registrations are shared by
  // all tests of the suite.
  static void SetUpTestSuite() {
    RegisterStatisticsUiClasses();
    RegisterNavigationUiClasses();
  }
  void TearDown() override {
    // The devices go while the configuration and the lock folder still exist: gtest destroys the
    // fixture and its members after TearDown.
    Devices().Clear();
    test::TDesktopTest::TearDown();
  }
  test::TConfigurationScope FConfiguration;
  test::TPrivateLockFolder FLocks;
};

// The table holds functions, not results: each window is built when the loop at the end reaches
// its row and is gone before the next row starts. A new place needs just a row that returns the
// texts handed to the toolkit.
TEST_F(WrittenNames, ShowAsTypedWhereTheToolkitTakesAnAmpersandForAShortcut) {
  // Each place: what it hands the toolkit, and what it shows of the name (when it gives the name
  // back, as a folder button does).
  struct TPlace {
    const char* Where;
    // A place that does not give the name back leaves aBack empty, and the loop then skips that
    // check.
    std::function<std::vector<QString>(std::string& aBack)> Texts;
  };
  const std::vector<TPlace> places = {
      {"main window: tab caption, View menu item, tab caption after a rename",
       [&](std::string&) {
         TMainFormOptions options;
         options.SelectLanguage = false;
         TMainForm form(std::move(options));
         test::TTestFrame* frame = test::AddTestFrame(form, kName);
         std::vector<QString> texts{form.TabControl->tabText(form.TabControl->indexOf(frame))};
         // Menu items without the name are left out, since the loop below requires it of every
         // text returned.
         for (const QString& text : MenuTexts(form.Menu("ViewMenuItem")))
           if (ShownText(text).contains(Q(kName))) texts.push_back(text);
         // The new name must be set before RenameForm runs. The added " 2" makes it differ from
         // the old caption while kName remains a part of it, so the same check fits both.
         FDialogs->Typed = kName + " 2";
         form.RenameForm(frame);
         texts.push_back(form.TabControl->tabText(form.TabControl->indexOf(frame)));
         return texts;
       }},
      {"chart: legend, remove-line and colour menus",
       [&](std::string&) {
         // Both types are written out because TDocument appears in no parameter and a lambda does
         // not let the compiler deduce TView through std::function.
         return WindowTexts<TChartStatisticFrame, TChartStatisticFrameView>([](TChartStatisticFrameView& aView) {
           std::vector<QString> texts;
           for (const QCheckBox* box : aView.Legend->findChildren<QCheckBox*>()) texts.push_back(box->text());
           for (const QMenu* menu : {aView.RemoveSeriesPopupMenu, aView.SeriesColorPopupMenu})
             for (const QString& text : MenuTexts(menu)) texts.push_back(text);
           return texts;
         });
       }},
      {"grid: remove-column and column visibility menus",
       [&](std::string&) {
         return WindowTexts<TGridStatisticFrame, TGridStatisticFrameView>([](TGridStatisticFrameView& aView) {
           std::vector<QString> texts = MenuTexts(aView.RemoveColumnPopupMenu);
           for (const QString& text : MenuTexts(aView.VisibilityPopupMenu)) texts.push_back(text);
           return texts;
         });
       }},
      {"summary: remove-parameter menu",
       [&](std::string&) {
         return WindowTexts<TSummaryStatisticFrame, TSummaryStatisticFrameView>(
             [](TSummaryStatisticFrameView& aView) { return MenuTexts(aView.RemovePopupMenu); });
       }},
      {"a device's menu",
       [&](std::string&) {
         TMenuItem root;
         root.Items.push_back(std::make_unique<TMenuItem>());
         // The name goes on a child, as the root stands for the menu itself and its Items become
         // the entries.
         root.Items.back()->Text = kName;
         QMenu menu;
         FillQMenu(menu, root);
         return MenuTexts(&menu);
       }},
      {"threshold dialog: the value's caption with the parameter's units",
       [&](std::string&) {
         auto device = NamedDevice();
         auto* parameter = dynamic_cast<test::TTestDoubleParameter*>(device->Channels()[0]->Parameters()[0].get());
         // The units are set before the threshold is created and the form reads it, so the caption
         // is made from the new ones.
         parameter->SetUnits(kName);
         std::unique_ptr<TThreshold> threshold = parameter->CreateThreshold();
         TThresholdSettingsForm form;
         form.ApplyRestrictions(*threshold);
         return std::vector<QString>{form.NumericValueLabel->text()};
       }},
      {"radio terminal: the data-source device button",
       [&](std::string&) {
         auto device = NamedDevice();
         TCommunicationTerminalXMVInternal terminal;
         // The terminal gets the GUID, not the name; NamedDevice has put the device into
         // Devices(), where it can be found by it.
         terminal.SetDataSource(device->GUID());
         TCommunicationTerminalXMVInternalSettingsFrame frame;
         frame.GetSettings(terminal);
         return std::vector<QString>{frame.DataSourceButton->text()};
       }},
      {"monitoring background: the picture's path button",
       [&](std::string& aBack) {
         TMonitoringFrame monitoring(false);
         TMonitoringFrameBackgroundSettingsForm form(monitoring);
         // The name has a slash of its own, in "</b>", so the last component of this path is "b> &
         // Co.png". A button showing just the file name would fail; the whole path is expected.
         form.SetPath("/tmp/" + kName + ".png");
         aBack = form.Path();
         return std::vector<QString>{form.PathButton->text()};
       }},
      {"autoreport: the folder button",
       [&](std::string& aBack) {
         TAutoreportGrid autoreport(nullptr);
         autoreport.SetSaveFolder("/tmp/" + kName);
         TAutoreportSettingsForm form;
         form.GetSettings(autoreport);
         // Writing the form back shows whether the button's marks leak into the setting: a saved
         // "&& Co" would not contain kName, whose "&" stands between two blanks.
         form.SetSettings(autoreport);
         aBack = autoreport.SaveFolder();
         return std::vector<QString>{form.SaveToFolderButton->text()};
       }},
      {"autobackup: the folder button",
       [&](std::string& aBack) {
         TAutobackup autobackup;
         autobackup.SaveFolder = "/tmp/" + kName;
         TAutobackupSettingsForm form;
         form.GetSettings(autobackup);
         form.SetSettings(autobackup);
         aBack = autobackup.SaveFolder;
         return std::vector<QString>{form.SaveToFolderButton->text()};
       }},
  };
  for (const TPlace& place : places) {
    SCOPED_TRACE(place.Where);
    std::string back;
    const std::vector<QString> texts = place.Texts(back);
    // A place that returned no texts would otherwise pass, as the loop below would have nothing to
    // test.
    EXPECT_FALSE(texts.empty());
    for (const QString& text : texts) {
      EXPECT_TRUE(ShownText(text).contains(Q(kName))) << text.toStdString();
      // Needed beside the check above: a text can show the whole name with "&&" and still carry a
      // shortcut mark elsewhere.
      EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty()) << text.toStdString();
    }
    if (!back.empty()) {
      EXPECT_NE(back.find(kName), std::string::npos) << back;
    }
  }
}

// The system's own text with "&" in it (the OPC server's security check box in English) is shown
// whole too, and a screen reader reads it as shown.
TEST_F(WrittenNames, TheSystemsOwnTextWithAnAmpersandShowsWhole) {
  // The language is switched before the form is constructed, so that its texts are created in
  // English.
  test::SetLanguage(TLanguageManager::TLanguage::English);
  TOPCServerSettingsForm form;
  bool found = false;
  for (const QCheckBox* box : form.findChildren<QCheckBox*>()) {
    // The box is found by what it shows: "users && permissions" reads as "users & permissions" and
    // matches, whereas a single "&" would vanish, leave found false and fail the test at its end.
    if (!ShownText(box->text()).contains("users & permissions")) continue;
    found = true;
    EXPECT_TRUE(QKeySequence::mnemonic(box->text()).isEmpty());
    // The accessible name is spoken as it stands, so it must hold the single "&" and not the
    // doubled one of the box's text.
    EXPECT_EQ(box->accessibleName(), ShownText(box->text()));
  }
  EXPECT_TRUE(found);
}

// What the toolkit shows of a text, as the places above are read.
TEST(ShownText, ReadsMarksAsTheToolkitDoes) {
  // A pair gives one "&", and a single one disappears, even before a blank or at the end. In
  // "&&&x" the first two give "&" and the third marks the x, hence "&x".
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {{"", ""},          {"Склад", "Склад"}, {"&Да", "Да"}, {"a && b", "a & b"},
               {"a & b", "a  b"}, {"a&", "a"},        {"&&&x", "&x"}};
  for (const auto& c : cases) EXPECT_EQ(ShownText(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
  // AsWritten has to undo exactly what ShownText does, also for names made of nothing but signs:
  // "&&" comes back whole if four signs are handed over.
  for (const char* name : {"Склад & Co", "&&", "&", "a &b &&c"})
    EXPECT_EQ(ShownText(AsWritten(std::string(name))), QString::fromUtf8(name)) << name;
}

}  // namespace
}  // namespace km
