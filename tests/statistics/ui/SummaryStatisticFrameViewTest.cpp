// The summary window on Qt's offscreen platform over a data side with stored rows: the wiring of
// its list, menus and slice button, and its pictures with a computed summary, its menus and the
// slice dialog in both languages.
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicesUnit.h"
#include "model/DoubleThresholdUnit.h"
#include "model/JournalUnit.h"
#include "platform/Clock.h"
#include "statistics/ui/InputDialogsUnit.h"
#include "statistics/ui/StatisticsUiRegistrationUnit.h"
#include "statistics/ui/SummaryStatisticFrameViewUnit.h"
#include "model/ChannelUnit.h"
#include "navigation/ui/DevicesTreeFrameViewUnit.h"
#include "shell/MainFormUnit.h"

#include "ShellTestSupport.h"
#include "tests/statistics/StatisticsTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

namespace km {
namespace {

using test::Minute;

// Puts one device into the global list and keeps a raw pointer to it, taken before ownership moves
// into that list. The pointer is good until TearDown clears the list.
class SummaryStatisticFrameView : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterStatisticsUiClasses();
    SetClock(FClock);
    if (!Users) Users = std::make_unique<TUsers>();
    auto device = test::MakeTestDevice(1, "Котельная", "12");
    device->InitializeDatabase();
    FDevice = device.get();
    Devices().Add(MakeDeviceRef(std::move(device)));
    Journal = std::make_unique<TJournal>();
    Journal->InitializeJournal();
  }
  // The summary frames go first, because their items refer to parameters of the device that is
  // dropped further down.
  void TearDown() override {
    FreeSummaryStatisticFrames();
    Journal.reset();
    Devices().Clear();
    SetClock(nullptr);
  }
  TParameter* T() { return FDevice->Channels()[0]->Parameters()[0].get(); }
  TParameter* N() { return FDevice->Channels()[0]->Parameters()[1].get(); }
  // Two hours of minute samples, violating 50 °C for the last twenty minutes of each hour.
  void StoreRows() {
    // The threshold is attached before the first sample, so it is in force for every row written
    // below.
    auto threshold = std::make_unique<TDoubleThreshold>(T());
    threshold->SetDirection(TNumericThreshold::TDirection::Up);
    threshold->SetValue(50);
    T()->AddThreshold(std::move(threshold));
    for (int m = 0; m < 120; ++m) {
      // For example, minute 39 gives 20 + 39 % 11 = 26 and minute 40 gives 55 + 40 % 7 = 60.
      // Ordinary values stay within 20 to 30 and the high ones within 55 to 61, so neither group
      // touches the limit of 50.
      dynamic_cast<test::TTestDoubleParameter&>(*T()).SetValue(m % 60 >= 40 ? 55 + m % 7 : 20 + m % 11);
      dynamic_cast<test::TTestIntegerParameter&>(*N()).SetValue(m);
      // The samples run from 120 minutes before noon to one minute before it, so the period used
      // by the tests covers all of them.
      const int64_t time = FNoon - 2 * 60 * Minute + m * Minute;
      // The device's three times are moved to the sample's minute before the write, so each row
      // belongs to its own minute and not to the clock's fixed noon.
      FDevice->SetDatabaseTimestamp(time);
      FDevice->SetCurrentDataTimestamp(time);
      FDevice->SetLastPoll(time);
      WriteToDatabaseRealTime(*FDevice);
    }
  }

  test::TConfigurationScope FConfig;
  // Must stay above FClock, whose initializer reads it; members are initialized in the order they
  // are declared.
  const int64_t FNoon = test::DecemberNoon;
  std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>(FNoon);
  test::TTestDevice* FDevice = nullptr;
};

TEST_F(SummaryStatisticFrameView, ComputesShowsAndKeepsTheSliceButtonText) {
  StoreRows();
  auto document = CreateSummaryStatisticFrame(true);
  document->SetCaption("Сводка котельной");
  document->Attach(T());
  document->Attach(N());

  TSummaryStatisticFrameView view(document);
  EXPECT_EQ(view.TimeChunkButton->text().toStdString(), "24:00:00");
  // The button's text is a bare duration that changes, so the accessible name has to follow it.
  EXPECT_EQ(view.TimeChunkButton->accessibleName(), view.TimeChunkButton->text());
  ASSERT_EQ(view.ObjectsListBox->count(), 2);
  EXPECT_EQ(view.ObjectsListBox->item(0)->checkState(), Qt::Checked);

  // Unchecking an item leaves it out of the next computation.
  view.ObjectsListBox->item(1)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(document->Items()[1].Checked);
  view.PeriodEdits.Set(UnixMsToLocalDateTime(FNoon - 2 * 60 * Minute), UnixMsToLocalDateTime(FNoon));
  // Slices of 60 minutes over a period of two hours make two, which is the count expected below.
  // The one summary left is T's, since N was unchecked.
  document->SetTimeChunk(60 * Minute);
  view.UpdateSpeedButton->click();
  ASSERT_EQ(document->Summary().size(), 1u);
  EXPECT_EQ(document->Summary()[0].Summaries.size(), 2u);
  const std::string memo = view.SummaryMemo->toPlainText().toStdString();
  // Each slice holds 60 samples, one a minute, and the limit is exceeded from minute 40 to minute
  // 59 of the hour, hence the 20 minutes looked for next.
  EXPECT_NE(memo.find("Успешных измерений: 60"), std::string::npos) << memo;
  EXPECT_NE(memo.find("(00:20:00)"), std::string::npos) << memo;

  // 0 is the whole period, shown as such on the button also after a reload.
  document->SetTimeChunk(0);
  // The slice was changed on the document and not through the button, so the view is told to read
  // it again.
  view.Refresh();
  EXPECT_EQ(view.TimeChunkButton->text().toStdString(), "Весь период");
  document->SaveSummaryStatistic();
  TSummaryStatisticFrame loaded(true);
  loaded.LoadSummaryStatistic(document->ConfigFile());
  // The document is a local variable, so the shared pointer gets a deleter that does nothing; the
  // default one would delete an object on the stack. It is declared before the view and therefore
  // outlives it.
  TSummaryStatisticFrameView reloaded(std::shared_ptr<TSummaryStatisticFrame>(&loaded, [](auto*) {}));
  EXPECT_EQ(reloaded.TimeChunkButton->text().toStdString(), "Весь период");
  document->SetTimeChunk(60 * Minute);
}

TEST_F(SummaryStatisticFrameView, PicturesOfAComputedSummaryAndItsMenus) {
  StoreRows();
  auto document = CreateSummaryStatisticFrame(true);
  document->SetCaption("Сводка котельной");
  document->Attach(T());
  document->Attach(N());
  document->Comment = "Смена 2";
  document->SetPeriod(UnixMsToLocalDateTime(FNoon - 2 * 60 * Minute), UnixMsToLocalDateTime(FNoon));
  document->SetTimeChunk(60 * Minute);

  test::SavePicturesInBothLanguages("SummaryStatisticFrame", [&](const std::string& aName) {
    // Computed inside the callback, so the memo's text is produced anew for each picture name.
    document->ExecuteUpdate();
    TSummaryStatisticFrameView view(document);
    view.resize(860, 460);
    EXPECT_FALSE(view.SummaryMemo->toPlainText().isEmpty());
    test::SavePicture(view, aName);
    test::SavePicture(*view.SettingsPopupMenu, aName + "-settings");
    test::SavePicture(*view.SummaryFactorsMenuItem, aName + "-factors");
    test::SavePicture(*view.DataTypeMenuItem, aName + "-datatype");
    test::SavePicture(*view.SaveSummaryPopupMenu, aName + "-save");
    test::SavePicture(*view.AddListBoxItemPopupMenu, aName + "-add");
    test::SavePicture(*view.RemoveListBoxItemPopupMenu, aName + "-remove");
    // The slice dialog as the chunk button opens it.
    TInputTimeSpanForm chunk(document->Caption(), view.TimeChunkButton->toolTip().toStdString(), document->TimeChunk());
    test::SavePicture(chunk, aName + "-chunk");
  });
}

// The devices tree's summary of a channel opens once in the main window, for its parameters.
TEST_F(SummaryStatisticFrameView, TheMainWindowOpensAPerObjectSummaryOnce) {
  TMainFormOptions options;
  options.SelectLanguage = false;
  TMainForm form(std::move(options));
  TChannel* channel = FDevice->Channels()[0].get();
  TSummaryStatisticFrameView* view = CreateOrActivateNonPersistentSummaryStatisticForm(form, channel);
  // The same object must give the same view back, so a second request brings the open window
  // forward instead of adding another.
  EXPECT_EQ(CreateOrActivateNonPersistentSummaryStatisticForm(form, channel), view);
  EXPECT_EQ(form.ActiveFrame(), view);
  EXPECT_FALSE(view->Persistent());
  EXPECT_EQ(view->Document()->Items().size(), 2u);
  EXPECT_EQ(view->Caption(), "Сводка: " + channel->ShortPath() + channel->Name());
  // The main window has not been shown yet, so isVisible would be false for every control.
  // isVisibleTo asks whether the button would appear if the view did, which tests the hiding
  // itself.
  EXPECT_FALSE(view->AddListBoxItemSpeedButton->isVisibleTo(view));

  // A devices tree made by its kind opens the summary of its parameter through the main window.
  form.show();
  std::unique_ptr<TAttachableFrame> tree(AttachableFrameKinds().Find("TDevicesTreeFrame")->Create(false));
  // A reference into the tree's view, so it may be used only while the tree exists.
  auto& procedure =
      dynamic_cast<TDevicesTreeFrameView&>(*tree).CreateOrActivateNonPersistentSummaryStatisticFormProcedure;
  ASSERT_TRUE(procedure);
  // The chart's procedure is still there beside it.
  EXPECT_TRUE(dynamic_cast<TDevicesTreeFrameView&>(*tree).CreateOrActivateNonPersistentChartStatisticFormProcedure);
  // The first argument becomes the document's root object and the list gives the parameters to
  // summarize.
  procedure(T(), {T()});
  auto* opened = dynamic_cast<TSummaryStatisticFrameView*>(form.ActiveFrame());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->Document()->RootObject(), T());
  // The channel and its parameter are different root objects, so each has its own window.
  EXPECT_NE(opened, view);
  tree->Discard();
}

}  // namespace
}  // namespace km
