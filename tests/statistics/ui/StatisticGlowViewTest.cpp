// The glows of the chart, grid and summary windows on Qt's offscreen platform: the update and add
// buttons light and go out on the operator's and the model's events (the main window's idle pass
// shows them), and pictures of the glowing buttons in both languages.
#include "model/DevicesUnit.h"
#include "model/JournalUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "platform/Clock.h"
#include "shell/GlowEffectUnit.h"
#include "statistics/ui/ChartStatisticFrameViewUnit.h"
#include "statistics/ui/GridStatisticFrameViewUnit.h"
#include "statistics/ui/StatisticsUiRegistrationUnit.h"
#include "statistics/ui/SummaryStatisticFrameViewUnit.h"

#include "ShellTestSupport.h"
#include "tests/statistics/StatisticsTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QListWidget>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace km {
namespace {

using test::DecemberNoon;
using test::Hour;

// One window of a kind as the steps drive it: its data side, its view and the buttons the
// operator presses.
struct TWindow {
  // Shared with the view, which is built over the same object, so a step can change the model side
  // here and read the result from View.
  std::shared_ptr<TStatisticFrame> Document;
  std::unique_ptr<TStatisticFrameView> View;
  // The three raw pointers are borrowed from View's own widgets and are good only while View
  // lives.
  QToolButton* Update = nullptr;
  QToolButton* AutoUpdate = nullptr;
  QToolBar* ToolBar = nullptr;
};

// Each test gets a device with a stored-data base, a journal, a fake clock set to DecemberNoon and
// dialogs that record instead of asking. These are process-wide settings, so TearDown takes back
// what SetUp put in. Users is the exception: it is created when absent and left for later tests.
class StatisticGlowView : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterStatisticsUiClasses();
    SetClock(FClock);
    SetUserDialogs(FDialogs);
    if (!Users) Users = std::make_unique<TUsers>();
    FDevice = MakeDeviceRef(test::MakeTestDevice(1, "Котельная", "12"));
    FDevice->InitializeDatabase();
    Devices().Add(FDevice);
    Journal = std::make_unique<TJournal>();
    Journal->InitializeJournal();
  }
  // The fixture's own reference to the device goes before the device list is cleared, so the
  // fixture does not keep the device alive past that point. The clock is taken away last, after
  // everything built while it was set.
  void TearDown() override {
    Journal.reset();
    SetUserDialogs(nullptr);
    FDevice.reset();
    Devices().Clear();
    SetClock(nullptr);
  }
  // The pointer is borrowed from FDevice, and aIndex is not range-checked; the tests use 0 and 1.
  TParameter* Param(size_t aIndex) { return FDevice->Channels()[0]->Parameters()[aIndex].get(); }

  // Builds any of the three kinds, provided the view class has these three members. The period
  // runs from one hour before DecemberNoon to one hour after, and is set before the view is
  // constructed, so the view starts from it.
  template <class TView, class TFrame>
  TWindow Window(std::shared_ptr<TFrame> aDocument) {
    aDocument->SetPeriod(UnixMsToLocalDateTime(DecemberNoon - Hour), UnixMsToLocalDateTime(DecemberNoon + Hour));
    auto view = std::make_unique<TView>(aDocument);
    view->resize(900, 300);
    // View stays null here and is filled on the next line. A braced list is evaluated from left to
    // right, so moving the view into the second place would leave it empty when the buttons are
    // read from it. The move hands over ownership but not the widget, so the button pointers stay
    // good.
    TWindow window{aDocument, nullptr, view->UpdateSpeedButton, view->AutoUpdateModeSpeedButton, view->ToolBar};
    window.View = std::move(view);
    return window;
  }
  TWindow Grid() { return Window<TGridStatisticFrameView>(std::make_shared<TGridStatisticFrame>(true)); }
  TWindow Summary() { return Window<TSummaryStatisticFrameView>(std::make_shared<TSummaryStatisticFrame>(true)); }
  TWindow Chart() { return Window<TChartStatisticFrameView>(std::make_shared<TChartStatisticFrame>(true)); }

  // Declared first, so it is built before the clock, the dialogs and the device, and destroyed
  // after them.
  test::TConfigurationScope FConfig;
  std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>(DecemberNoon);
  std::shared_ptr<test::TRecordingDialogs> FDialogs = std::make_shared<test::TRecordingDialogs>();
  TDeviceRef FDevice;
};

// What the window's buttons show after the main window's idle pass.
std::pair<bool, bool> Glows(TWindow& aWindow) {
  // The idle pass must come first, because the glow effects are brought up to date there; without
  // it the pair would show the state before the step. The order is update, then add, as in TStep.
  aWindow.View->OnIdle();
  return {aWindow.View->UpdateGlowEffect->Glowing(), aWindow.View->AddGlowEffect->Glowing()};
}

// Update and Add are the glows expected after Do has run, given the state that the earlier steps
// left behind.
struct TStep {
  std::string What;
  std::function<void(TWindow&)> Do;
  bool Update, Add;
};

// The steps share one window, so their order matters. A failed expectation does not stop the run,
// and the trace names the step it belongs to.
void RunSteps(TWindow& aWindow, const std::vector<TStep>& aSteps) {
  for (const TStep& step : aSteps) {
    SCOPED_TRACE(step.What);
    step.Do(aWindow);
    EXPECT_EQ(Glows(aWindow), std::pair(step.Update, step.Add));
  }
}

TEST_F(StatisticGlowView, UpdateAndAddButtonsGlowAndStopOnTheirEvents) {
  // The object is bound now and the window when the step runs, so one list serves every kind. The
  // cast to a reference throws if a document does not implement IVisualDelegate.
  auto attach = [](TVisualObject* aObject) {
    return [aObject](TWindow& aWindow) { dynamic_cast<IVisualDelegate&>(*aWindow.Document).Attach(aObject); };
  };
  auto detach = [](TVisualObject* aObject) {
    return [aObject](TWindow& aWindow) { dynamic_cast<IVisualDelegate&>(*aWindow.Document).Deattach(aObject); };
  };
  // Takes a pointer to a field of TWindow instead of a button, so the button is looked up in
  // whichever window runs the step.
  auto click = [](QToolButton* TWindow::*aButton) {
    return [aButton](TWindow& aWindow) { (aWindow.*aButton)->click(); };
  };
  // What every kind shares. Attaching and detaching from the model light a chart's and a grid's
  // update button; a summary's only through the operator's own commands.
  auto common = [&](bool aAttachGlows) -> std::vector<TStep> {
    // The number of attached parameters goes 0, 1, 2, 1, 0, 1, and the add button is expected to
    // glow exactly while it is 0. The list ends with one parameter attached and, when aAttachGlows
    // is true, the update button lit; the steps that follow for each kind start from there.
    return {
        {"a new window invites adding", [](TWindow&) {}, false, true},
        {"a parameter attached", attach(Param(0)), aAttachGlows, false},
        {"the update button", click(&TWindow::Update), false, false},
        {"a second parameter attached", attach(Param(1)), aAttachGlows, false},
        {"auto-update on", click(&TWindow::AutoUpdate), false, false},
        {"a parameter detached in auto-update", detach(Param(1)), false, false},
        {"auto-update off", click(&TWindow::AutoUpdate), false, false},
        {"the last parameter detached", detach(Param(0)), aAttachGlows, true},
        {"the web server's request",
         [](TWindow& aWindow) {
           // For a chart or a grid the step before left the update button lit, so this shows that
           // a web read puts it out. The add button stays lit because nothing is attached.
           aWindow.Document->UpdateFromWebInterface(UnixMsToLocalDateTime(DecemberNoon - Hour),
                                                    UnixMsToLocalDateTime(DecemberNoon), nullptr, Hour);
         },
         false, true},
        {"a parameter attached again", attach(Param(0)), aAttachGlows, false},
    };
  };
  {
    SCOPED_TRACE("grid");
    TWindow grid = Grid();
    RunSteps(grid, common(true));
    // Begins with the update button lit by the last common step, so the dark button is the
    // autoreport's doing.
    RunSteps(grid,
             {{"the autoreport reads",
               [](TWindow& aWindow) { aWindow.Document->UpdateFromAutoreport(DecemberNoon - Hour, DecemberNoon); },
               false, false}});
  }
  {
    SCOPED_TRACE("summary");
    TWindow summary = Summary();
    auto& view = dynamic_cast<TSummaryStatisticFrameView&>(*summary.View);
    RunSteps(summary, common(false));
    // The update button is pressed before each change, so every expected glow comes from that one
    // change and not from an earlier one. The time 01:02:03 must differ from the one shown, as the
    // edit signals only a real change. The last change leaves the button lit for the autoreport to
    // put out.
    RunSteps(
        summary,
        {
            {"the update button", click(&TWindow::Update), false, false},
            {"a period edit changed", [&](TWindow&) { view.PeriodEdits.StartTime->setTime(QTime(1, 2, 3)); }, true,
             false},
            {"the update button", click(&TWindow::Update), false, false},
            {"an item unchecked", [&](TWindow&) { view.ObjectsListBox->item(0)->setCheckState(Qt::Unchecked); }, true,
             false},
            {"the update button", click(&TWindow::Update), false, false},
            {"a summary factor switched", [&](TWindow&) { view.SummaryFactorMaximumMenuItem->trigger(); }, true, false},
            {"the autoreport reads",
             [](TWindow& aWindow) { aWindow.Document->UpdateFromAutoreport(DecemberNoon - Hour, DecemberNoon); }, false,
             false},
        });
  }
  {
    SCOPED_TRACE("chart");
    TWindow chart = Chart();
    auto& view = dynamic_cast<TChartStatisticFrameView&>(*chart.View);
    RunSteps(chart, common(true));
    // Unlike a grid's or a summary's, a chart's update button is expected lit after the
    // autoreport; moving to the next period puts it out.
    RunSteps(chart,
             {
                 {"the autoreport plots and asks for a look",
                  [](TWindow& aWindow) { aWindow.Document->UpdateFromAutoreport(DecemberNoon - Hour, DecemberNoon); },
                  true, false},
                 {"the next period", [&](TWindow&) { view.DataForwardSpeedButton->click(); }, false, false},
             });
  }
}

// Each kind with both buttons glowing (its parameter gone, a setting changed since the last
// read), at the glow's brightest.
TEST_F(StatisticGlowView, PicturesOfGlowingButtonsInBothLanguages) {
  // Factories and not finished windows, because the callback below makes a fresh window for each
  // picture name it is given.
  const std::vector<std::pair<std::string, std::function<TWindow()>>> kinds = {
      {"grid", [this] { return Grid(); }},
      {"summary", [this] { return Summary(); }},
      {"chart", [this] { return Chart(); }},
  };
  for (const auto& [name, make] : kinds) {
    test::SavePicturesInBothLanguages("glow-" + name, [&](const std::string& aName) {
      TWindow window = make();
      auto& delegate = dynamic_cast<IVisualDelegate&>(*window.Document);
      // Attaching and detaching the same parameter leaves the list empty, which lights the add
      // button.
      delegate.Attach(Param(0));
      delegate.Deattach(Param(0));
      // Set directly, since attaching and detaching do not light a summary's update button.
      window.Document->SetUpdateGlowing(true);
      // A failed ASSERT leaves only this callback, so the other pictures are still made.
      ASSERT_EQ(Glows(window), std::pair(true, true)) << aName;
      test::HoldGlowsAtFull(*window.View);
      test::SavePicture(*window.View, aName);
    });
  }
}

}  // namespace
}  // namespace km
