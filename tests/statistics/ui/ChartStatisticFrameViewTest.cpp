// The chart window on screen: its toolbar and menus in both languages, the legend's check boxes
// under the users' rights, the marker fixed by Space, and the kind's wrapping of loaded windows.
#include "base/DateUtils.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicesUnit.h"
#include "model/DoubleThresholdUnit.h"
#include "model/StatisticDataUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "model/UserUnit.h"
#include "platform/Clock.h"
#include "platform/MainThreadDispatcher.h"
#include "statistics/ChartStatisticFrameUnit.h"
#include "statistics/ui/ChartStatisticFrameViewUnit.h"
#include "statistics/ui/StatisticsUiRegistrationUnit.h"
#include "shell/MainFormUnit.h"
#include "navigation/ui/DevicesTreeFrameViewUnit.h"
#include "model/ChannelUnit.h"

#include "ShellTestSupport.h"
#include "tests/statistics/StatisticsTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/MeasurementRows.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMenu>
#include <QDateEdit>
#include <QDateTime>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

namespace km {
namespace {

namespace fs = std::filesystem;
using test::JuneNoon;
using test::Minute;

// Gives each test a clock starting at noon, dialogs that record instead of showing, and one device
// in the global list holding forty rows a minute apart. The clock, the dialogs and the device list
// are global, so whatever the constructor installs there the destructor has to take out again, or
// the next test would start with it.
class ChartStatisticFrameViewTest : public ::testing::Test {
 protected:
  // The database is initialised before any row is written to it, and the clock is set before the
  // device exists, so everything after runs on fixed time.
  ChartStatisticFrameViewTest() {
    RegisterStatisticsUiClasses();
    SetClock(FClock);
    SetUserDialogs(FDialogs);
    FDevice = MakeDeviceRef(test::MakeTestDevice(1, "Котельная", "77"));
    FDevice->InitializeDatabase();
    Devices().Add(FDevice);
    // The temperature rows follow 20 + 6·sin(i/7), so 24.5 is crossed both ways: rows 6 to 16 lie
    // above it (row 6 is about 24.54) and the rest below. The cast relies on this parameter making
    // thresholds of the double kind.
    auto* threshold = static_cast<TDoubleThreshold*>(Param(0)->AddThreshold(Param(0)->CreateThreshold()));
    threshold->SetValue(24.5);
    for (int i = 0; i < 40; ++i) {
      // Row 20 carries a null temperature, while the second parameter still has its value there,
      // so the first line has a hole the second does not.
      const double t = i == 20 ? NAN : 20 + 6 * std::sin(i / 7.0);
      TFieldData field =
          std::isnan(t) ? TFieldData{Param(0)->MeasureFieldName(), nullptr} : MeasureFieldData(*Param(0), t);
      // The integer division makes a staircase: rows 0 to 4 give 10, rows 5 to 9 give 11, up to 17
      // for rows 35 to 39.
      WriteToDatabaseDownload(*FDevice, JuneNoon + i * Minute,
                              {field, MeasureFieldData(*Param(1), int64_t{10 + i / 5})},
                              TDevice::TDataSource::dsRealTime);
    }
  }
  // Runs before the members are destroyed, so the device is dropped from both the fixture and the
  // global list while the configuration scope still stands.
  ~ChartStatisticFrameViewTest() override {
    SetUserDialogs(nullptr);
    FDevice.reset();
    Devices().Clear();
    SetClock(nullptr);
  }
  // The index is not checked; the tests use 0 for the temperature and 1 for the staircase. The
  // pointer is only good while the device lives.
  TParameter* Param(size_t aIndex) { return FDevice->Channels()[0]->Parameters()[aIndex].get(); }
  // Builds a fully dressed window: two lines in the order attached, thresholds, extremes, labels
  // and a marker. The period runs from a minute before the first row to two minutes past the last
  // one, which is at minute 39. The caller owns the view.
  std::unique_ptr<TChartStatisticFrameView> View() {
    auto document = std::make_shared<TChartStatisticFrame>(true);
    document->SetCaption("Котельная: температура");
    document->Attach(Param(0));
    document->Attach(Param(1));
    document->SetPeriod(UnixMsToLocalDateTime(JuneNoon - Minute), UnixMsToLocalDateTime(JuneNoon + 41 * Minute));
    document->Settings().ShowThresholds = true;
    document->Settings().ShowMinMax = true;
    document->Settings().ShowLabels = true;
    document->SetVerticalLine(true);
    document->Plot();
    // The range is asked for after plotting, and the marker is fixed at 30 % of it. The view
    // therefore starts with a fixed marker, which a test of the free marker must release first.
    double xMin = 0, xMax = 0;
    document->DataRange(xMin, xMax);
    document->MarkerSpace(xMin + (xMax - xMin) * 0.3, xMin, xMax);
    auto view = std::make_unique<TChartStatisticFrameView>(document);
    view->resize(1000, 640);
    view->Present();
    return view;
  }

  // Declared first, so it is made before the other members and destroyed after them.
  test::TConfigurationScope FConfiguration;
  std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>(JuneNoon);
  std::shared_ptr<test::TRecordingDialogs> FDialogs = std::make_shared<test::TRecordingDialogs>();
  TDeviceRef FDevice;
};

// The window and each of its menus, in both languages.
TEST_F(ChartStatisticFrameViewTest, PicturesOfTheWindowAndItsMenus) {
  // The window is built anew inside the callback, so its texts are made for the language of that
  // pass and not carried over from the one before.
  test::SavePicturesInBothLanguages("chart-window", [&](const std::string& aName) {
    auto view = View();
    // Every tool button is named by its hint.
    for (QToolButton* button : view->findChildren<QToolButton*>()) {
      // Asks whether the button would show if the window did, so it works whether or not the
      // window is on screen; buttons hidden on purpose are left out.
      if (!button->isVisibleTo(view.get())) continue;
      EXPECT_EQ(button->accessibleName(), button->toolTip()) << button->objectName().toStdString();
    }
    test::SavePicture(*view, aName);
    // The menus are not opened by a click here, so they are filled by hand before being drawn.
    view->FillSettingsMenu();
    view->FillSaveChartMenu();
    view->FillLineMenus();
    for (auto [menu, name] :
         {std::pair{view->SettingsPopupMenu, "settings"}, std::pair{view->SaveChartPopupMenu, "save"},
          std::pair{view->AddSeriesPopupMenu, "add"}, std::pair{view->RemoveSeriesPopupMenu, "remove"},
          std::pair{view->SeriesColorPopupMenu, "colors"}}) {
      // A menu that was never popped up has not been sized to its entries yet.
      menu->adjustSize();
      test::SavePicture(*menu, aName + "-menu-" + name);
      menu->hide();
    }
  });
  // The menu texts follow the window's values.
  auto view = View();
  view->Document()->SetExportSize(800, 600);
  // The entry's text is made when the menu is filled, so the menu is filled after the size
  // changes. The expected texts are Russian, so the picture pass has to leave that language in
  // force.
  view->FillSaveChartMenu();
  EXPECT_EQ(view->SaveChartPopupMenu->actions().last()->text().toStdString(), "Размер сохраняемого графика: 800x600");
  // Three days are 259,200,000 ms, shown as 72 hours: the hours are not carried over into days.
  view->Document()->SetDataFrame(3 * 86400000LL);
  view->FillSettingsMenu();
  bool found = false;
  for (QAction* action : view->SettingsPopupMenu->actions())
    if (action->text() == "Период окна просмотра: 72:00:00") found = true;
  EXPECT_TRUE(found);
}

// The toolbar in its form order: the next period before the previous one.
TEST_F(ChartStatisticFrameViewTest, TheToolbarKeepsItsFormOrder) {
  auto view = View();
  // One entry per toolbar action, so an added or missing item fails the comparison even if the
  // rest keep their order.
  std::vector<QWidget*> order;
  for (QAction* action : view->ToolBar->actions()) order.push_back(view->ToolBar->widgetForAction(action));
  const std::vector<QWidget*> expected{
      view->UpdateSpeedButton,         view->StartTimeTimeEdit,     view->StartDateDateEdit,
      view->EndTimeTimeEdit,           view->EndDateDateEdit,       view->SettingsSpeedButton,
      view->SaveChartSpeedButton,      view->AddSeriesSpeedButton,  view->RemoveSeriesSpeedButton,
      view->AutoUpdateModeSpeedButton, view->ColorsSpeedButton,     view->DataForwardSpeedButton,
      view->DataBackwardSpeedButton,   view->AutoreportSpeedButton, view->StatisticViewsSettingsSpeedButton,
      view->OrderSpeedButton};
  EXPECT_EQ(order, expected);
}

// A dense line is held by the chart only as far as the window's width shows it; zoomed in, the
// lines are handed over again for the part shown, so their detail comes back.
TEST_F(ChartStatisticFrameViewTest, AZoomHandsTheLinesOverAgainForThePartShown) {
  // Neighbouring rows jump about: 7919 leaves 19 modulo 100, so rows 0, 1 and 2 give 20.0, 21.9
  // and 23.8, and all hundred values up to 29.9 occur before the pattern repeats. Thinning cannot
  // pass such a line off as a smooth one.
  TDeviceRef device = test::AddDenseDevice(
      JuneNoon, 20000, [](int64_t aRow) { return 20 + static_cast<double>(aRow * 7919 % 100) / 10; });
  TParameter* temperature = device->Channels()[0]->Parameters()[0].get();
  auto document = std::make_shared<TChartStatisticFrame>(true);
  document->Attach(temperature);
  document->SetPeriod(UnixMsToLocalDateTime(JuneNoon), UnixMsToLocalDateTime(JuneNoon + 20000 * 1000LL));
  document->Plot();
  TChartStatisticFrameView view(document);
  view.resize(1000, 640);
  // The column count depends on the laid-out width, so the window is really shown and both the Qt
  // events and the queued work are run before it is read.
  view.show();
  QApplication::processEvents();
  MainThread().ProcessPending();
  const int columns = view.ChartColumns();
  EXPECT_GT(columns, 500);
  // Reads back what the chart itself holds: writes the time axis ends in milliseconds and returns
  // how many points of all series lie between them. Points kept beyond the ends are not counted.
  auto handed = [&](double& aMin, double& aMax) {
    QChart* chart = view.ChartView->chart();
    auto* axis = qobject_cast<QDateTimeAxis*>(chart->axes(Qt::Horizontal).value(0));
    aMin = static_cast<double>(axis->min().toMSecsSinceEpoch());
    aMax = static_cast<double>(axis->max().toMSecsSinceEpoch());
    int inside = 0;
    for (QAbstractSeries* series : chart->series())
      for (const QPointF& point : static_cast<QLineSeries*>(series)->points())
        if (point.x() >= aMin && point.x() <= aMax) ++inside;
    return inside;
  };
  double min = 0, max = 0;
  const int whole = handed(min, max);
  // At 900 columns the limit is 7216 points, far below the 20000 rows, so passing means the line
  // was thinned.
  EXPECT_LE(whole, 8 * (columns + 2));
  // The tenth in the middle.
  const double from = min + (max - min) * 0.45;
  const double to = min + (max - min) * 0.55;
  // Counts the points the unzoomed chart had in the same tenth, as the measure for the count after
  // zooming.
  int before = 0;
  for (QAbstractSeries* series : view.ChartView->chart()->series())
    for (const QPointF& point : static_cast<QLineSeries*>(series)->points())
      if (point.x() >= from && point.x() <= to) ++before;
  const QRectF plot = view.ChartView->chart()->plotArea();
  // The rectangle takes the full plot height, so only the time axis narrows. The queue is then
  // drained, so that work the zoom posted is done before counting.
  view.ChartView->chart()->zoomIn(
      QRectF(plot.left() + plot.width() * 0.45, plot.top(), plot.width() * 0.1, plot.height()));
  MainThread().ProcessPending();
  double zoomMin = 0, zoomMax = 0;
  const int after = handed(zoomMin, zoomMax);
  // The ends may be off by 1/500 of the range, which is 40 seconds on an axis of 20000.
  EXPECT_NEAR(zoomMin, from, (max - min) / 500);
  EXPECT_NEAR(zoomMax, to, (max - min) / 500);
  EXPECT_LT(2 * before, after) << before << " points before, " << after << " after";
  // A tenth is 2000 rows; losing 40 at each end to that tolerance still leaves 1920.
  EXPECT_GE(after, 1900);  // every row of the tenth
  view.close();
}

// The user may view the window but has no right to change it, so a click on a legend box must
// leave the line active, give one message and show the box checked again.
TEST_F(ChartStatisticFrameViewTest, ALegendClickWithoutTheRightComesBack) {
  auto view = View();
  Users = std::make_unique<TUsers>();
  TUserPtr user = Users->Add();
  user->SetName("оператор");
  user->SetPasswordHash(TUser::HashPassword("1", 1000));
  // The window is on the user's object list, so the refusal comes from the missing permission and
  // not from the window being out of reach.
  user->SetObjects({view->Document()->GUID()});
  user->SetPermissions({TUserPermission::upViewChartStatistic});
  ASSERT_NE(LoginUser("оператор", "1"), nullptr);

  QList<QCheckBox*> boxes = view->Legend->findChildren<QCheckBox*>();
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_EQ(boxes[1]->accessibleName(), boxes[1]->text());
  boxes[1]->click();
  MainThread().ProcessPending();
  QApplication::processEvents();
  EXPECT_TRUE(view->Document()->Lines()[1]->Active);
  ASSERT_EQ(FDialogs->Messages.size(), 1u);
  EXPECT_NE(FDialogs->Messages[0].find("отсутствует в списке прав"), std::string::npos) << FDialogs->Messages[0];
  // The boxes are looked up again because the legend may have been rebuilt, which would leave the
  // earlier pointers dangling.
  boxes = view->Legend->findChildren<QCheckBox*>();
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_TRUE(boxes[1]->isChecked());
  // The user is logged out while the list that holds it still exists, and the list is then removed
  // for the tests that follow.
  LogoutUser();
  Users.reset();
}

TEST_F(ChartStatisticFrameViewTest, SpaceFixesTheMarkerWithItsTimeInTheFooter) {
  auto view = View();
  view->Document()->MarkerSpace(NAN, 0, 0);  // released: it follows the cursor again
  double min = 0, max = 0;
  ASSERT_TRUE(view->ChartView->AxisRange(min, max));
  view->ChartView->SetCursorX(min + (max - min) / 2);
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  // The event is delivered synchronously and stays owned by the test, so both its accepted flag
  // and the footer can be read at once.
  QApplication::sendEvent(view.get(), &space);
  EXPECT_TRUE(space.isAccepted());
  const std::string footer = view->FooterLabel->text().toStdString();
  // Searching backwards from position 0 can only match at the very start, so this checks the
  // prefix.
  EXPECT_EQ(footer.rfind("[[", 0), 0u) << footer;
  EXPECT_EQ(footer.substr(footer.size() - 2), "]]");
}

TEST_F(ChartStatisticFrameViewTest, TheKindWrapsEachLoadedWindowOnce) {
  // Each file names its window by GUID and has a single series, the temperature, which is why one
  // line per window is expected below.
  for (const char* guid : {"{0C0C0C0C-0000-0000-0000-000000000001}", "{0C0C0C0C-0000-0000-0000-000000000002}"})
    FConfiguration.Write(std::string("chartstatistics/") + guid + ".ini",
                         std::string("[AttachableFrame]\nGUID=") + guid + "\nCaption=График " + guid +
                             "\n[Series0]\nGUID=" + Param(0)->GUID().ToString() + "\n");
  LoadChartStatisticFrames();
  std::vector<TAttachableFrame*> views = WrapChartStatisticFrames();
  ASSERT_EQ(views.size(), 2u);
  // Both windows already have a view, so a second pass finds nothing to wrap.
  EXPECT_TRUE(WrapChartStatisticFrames().empty());
  for (TAttachableFrame* view : views) {
    EXPECT_EQ(static_cast<TChartStatisticFrameView*>(view)->Document()->Lines().size(), 1u);
    // The returned views belong to the caller and are deleted before the documents they show are
    // freed.
    delete view;
  }
  FreeChartStatisticFrames();
}

// The lookup goes by the object the window was made for: the first parameter finds this very view,
// the second finds none. Such a window offers no button for adding lines.
TEST_F(ChartStatisticFrameViewTest, APerObjectWindowIsFoundByItsObject) {
  std::unique_ptr<TChartStatisticFrameView> view(CreateNonPersistentChartStatisticFrameView(Param(0)));
  EXPECT_EQ(view->Caption(), "График: " + Param(0)->ShortPath() + Param(0)->ShortName());
  EXPECT_EQ(FindNonPersistentChartStatisticFrameView(Param(0)), view.get());
  EXPECT_EQ(FindNonPersistentChartStatisticFrameView(Param(1)), nullptr);
  EXPECT_FALSE(view->AddSeriesSpeedButton->isVisibleTo(view.get()));
}

// The devices tree's chart of a channel opens once in the main window and closes with its last
// parameter.
TEST_F(ChartStatisticFrameViewTest, TheMainWindowOpensAPerObjectChartOnce) {
  TMainFormOptions options;
  options.SelectLanguage = false;
  TMainForm form(std::move(options));
  TChannel* channel = FDevice->Channels()[0].get();
  // Opening by channel brings in both of its parameters as lines, and asking again returns the
  // same view.
  TChartStatisticFrameView* view = CreateOrActivateNonPersistentChartStatisticFrame(form, channel);
  EXPECT_EQ(CreateOrActivateNonPersistentChartStatisticFrame(form, channel), view);
  EXPECT_EQ(form.TabIndexOf(view), form.TabIndexOf(form.ActiveFrame()));
  EXPECT_EQ(view->Document()->Lines().size(), 2u);
  EXPECT_EQ(view->Caption(), "График: " + channel->ShortPath() + channel->Name());
  const size_t frames = form.AttachableFrames().size();
  // Removing index 0 twice empties the window, since the second line moves down to 0 after the
  // first removal.
  view->Document()->RemoveLine(0);
  view->Document()->RemoveLine(0);
  // The closing is not expected until queued work and events have run. After that the view pointer
  // must not be used, so the check goes by channel.
  MainThread().ProcessPending();
  QApplication::processEvents();
  EXPECT_EQ(form.AttachableFrames().size(), frames - 1);
  EXPECT_EQ(FindNonPersistentChartStatisticFrameView(channel), nullptr);

  // A devices tree made by its kind opens the chart of its parameter through the main window.
  form.show();
  std::unique_ptr<TAttachableFrame> tree(AttachableFrameKinds().Find("TDevicesTreeFrame")->Create(false));
  // Taken by reference from the tree, so this is the very callback the tree would call; it must
  // already be set for a tree that comes from its registered kind.
  auto& procedure =
      dynamic_cast<TDevicesTreeFrameView&>(*tree).CreateOrActivateNonPersistentChartStatisticFormProcedure;
  ASSERT_TRUE(procedure);
  procedure(Param(0), {Param(0)});
  TChartStatisticFrameView* opened = FindNonPersistentChartStatisticFrameView(Param(0));
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(form.ActiveFrame(), opened);
  tree->Discard();
}

}  // namespace
}  // namespace km
