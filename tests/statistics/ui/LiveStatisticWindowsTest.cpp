// Grid and summary windows in auto-update mode follow a device polled by a real polling thread:
// the poll's delegate calls reach the window through the Qt main-thread dispatcher and the event
// loop alone, and the rows and the summary text are read back from what the window shows. The
// device is polled every 2 s of a fake clock, which the test moves on once a poll is on screen.
#include "comm/DeviceCommunicationThreadUnit.h"
#include "model/DevicePollingPoolUnit.h"
#include "model/DevicesUnit.h"
#include "platform/Clock.h"
#include "statistics/ui/GridStatisticFrameViewUnit.h"
#include "statistics/ui/StatisticsUiRegistrationUnit.h"
#include "statistics/ui/SummaryStatisticFrameViewUnit.h"

#include "ShellTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace km {
namespace {

constexpr int64_t PollPeriod = 2000;

// Each read gives t the next value: 20.5, 21.0, 21.5, …, and takes a tenth of a second.
class TCountingDevice : public test::TTestDevice {
 public:
  explicit TCountingDevice(std::shared_ptr<TFakeClock> aClock) : FClock(std::move(aClock)) {}
  bool ReadDevice() override {
    FClock->Advance(100);
    const int n = ++Reads;
    dynamic_cast<test::TTestDoubleParameter&>(*Channels()[0]->Parameters()[0]).SetValue(20 + 0.5 * n);
    dynamic_cast<test::TTestIntegerParameter&>(*Channels()[0]->Parameters()[1]).SetValue(n);
    return true;
  }
  std::atomic<int> Reads{0};

 private:
  std::shared_ptr<TFakeClock> FClock;
};

// How the window was made: for one object from the devices tree, or loaded from its saved file
// with auto-update mode on.
enum class TWindowOrigin { PerObject, Saved };

struct TLiveCase {
  TWindowOrigin Origin;
  TLanguageManager::TLanguage Language;
};

std::string CaseName(const ::testing::TestParamInfo<TLiveCase>& aInfo) {
  return std::string(aInfo.param.Origin == TWindowOrigin::PerObject ? "PerObject" : "Saved") +
         (aInfo.param.Language == TLanguageManager::TLanguage::Russian ? "Russian" : "English");
}

class LiveStatisticWindows : public test::TDesktopTest, public ::testing::WithParamInterface<TLiveCase> {
 protected:
  void SetUp() override {
    TDesktopTest::SetUp();
    RegisterStatisticsUiClasses();
    test::SetLanguage(GetParam().Language);
    SetClock(FClock);
    SetDevicePollingPool(&FPool);
    auto device = std::make_unique<TCountingDevice>(FClock);
    device->SetName("Котельная");
    device->SetTechNumber("12");
    auto* channel = device->AddChannel(std::make_unique<TChannel>(device.get()));
    channel->SetName("Канал 1");
    channel->AddParameter(std::make_unique<test::TTestDoubleParameter>(channel))
        ->InitializeParameter("Температура", "t", "");
    channel->AddParameter(std::make_unique<test::TTestIntegerParameter>(channel))
        ->InitializeParameter("Счётчик", "n", "");
    device->SetPollPeriod(PollPeriod);
    device->InitializeDatabase();
    FDevice = device.get();
    Devices().Add(MakeDeviceRef(std::move(device)));
  }
  void TearDown() override {
    FPool.Clear();
    QApplication::processEvents();
    FreeGridStatisticFrames();
    FreeSummaryStatisticFrames();
    Devices().Clear();
    SetDevicePollingPool(nullptr);
    SetClock(nullptr);
    TDesktopTest::TearDown();
  }

  TParameter* T() { return FDevice->Channels()[0]->Parameters()[0].get(); }

  // Polling starts; after each of aPolls polls, once aShown(poll) holds on the screen, the clock
  // moves on by a poll period and the thread is woken for the next one. Only the event loop runs
  // meanwhile on this thread.
  template <class TShown>
  void PollAndWatch(int aPolls, TShown aShown) {
    FDevice->StartPolling();
    const auto pump = [] { QApplication::processEvents(QEventLoop::AllEvents, 10); };
    for (int poll = 1; poll <= aPolls; ++poll) {
      ASSERT_TRUE(test::WaitUntil([&] { return FDevice->Reads.load() == poll && !FDevice->PollInProcess(); },
                                  "poll " + std::to_string(poll), std::chrono::seconds(30), pump));
      ASSERT_TRUE(test::WaitUntil([&] { return aShown(poll); }, "poll " + std::to_string(poll) + " on the screen",
                                  std::chrono::seconds(30), pump));
      FClock->Advance(PollPeriod);
      if (TDeviceCommunicationThread* thread = FPool.Find(FDevice->GUID())) thread->Wakeup();
    }
  }

  test::TConfigurationScope FConfig;
  std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>(1764590400000);  // 2025-12-01 12:00 UTC
  TDeviceCommunicationThreads FPool;
  TCountingDevice* FDevice = nullptr;
};

// The grid's rows as its view shows them: row count and the newest row's value of t.
class LiveGrid : public LiveStatisticWindows {
 protected:
  std::unique_ptr<TGridStatisticFrameView> Open() {
    if (GetParam().Origin == TWindowOrigin::PerObject) {
      std::unique_ptr<TGridStatisticFrameView> view(CreateNonPersistentGridStatisticView(FDevice));
      view->AutoUpdateModeSpeedButton->click();
      return view;
    }
    {
      TGridStatisticFrame saved(true);
      saved.Attach(T());
      saved.SetAutoUpdateMode(true);
      saved.SaveGridStatistic();
    }
    LoadGridStatisticFrames();
    std::vector<TAttachableFrame*> views = WrapGridStatisticFrames();
    EXPECT_EQ(views.size(), 1u);
    return std::unique_ptr<TGridStatisticFrameView>(dynamic_cast<TGridStatisticFrameView*>(views.at(0)));
  }
};

TEST_P(LiveGrid, ShowsARowForEveryPoll) {
  std::unique_ptr<TGridStatisticFrameView> view = Open();
  ASSERT_TRUE(view->AutoUpdateModeSpeedButton->isChecked());
  view->resize(760, 360);
  view->show();
  PollAndWatch(3, [&](int aPoll) {
    TStatisticTableModel& model = *view->Model;
    if (model.rowCount() != aPoll) return false;
    // Newest first: the first row holds the value of this poll.
    return model.data(model.index(0, TGridStatisticFrame::FixedColumns)).toString() ==
           QString::number(20 + 0.5 * aPoll, 'f', 1);
  });
  EXPECT_EQ(view->Grid->model()->rowCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(Windows, LiveGrid,
                         ::testing::Values(TLiveCase{TWindowOrigin::PerObject, TLanguageManager::TLanguage::Russian},
                                           TLiveCase{TWindowOrigin::PerObject, TLanguageManager::TLanguage::English},
                                           TLiveCase{TWindowOrigin::Saved, TLanguageManager::TLanguage::Russian},
                                           TLiveCase{TWindowOrigin::Saved, TLanguageManager::TLanguage::English}),
                         CaseName);

// The summary's text as its view shows it: the count of samples of t so far.
class LiveSummary : public LiveStatisticWindows {
 protected:
  std::unique_ptr<TSummaryStatisticFrameView> Open() {
    if (GetParam().Origin == TWindowOrigin::PerObject) {
      std::unique_ptr<TSummaryStatisticFrameView> view(CreateNonPersistentSummaryStatisticView(T()));
      view->AutoUpdateModeSpeedButton->click();
      return view;
    }
    {
      TSummaryStatisticFrame saved(true);
      saved.Attach(T());
      saved.SetAutoUpdateMode(true);
      saved.SaveSummaryStatistic();
    }
    LoadSummaryStatisticFrames();
    std::vector<TAttachableFrame*> views = WrapSummaryStatisticFrames();
    EXPECT_EQ(views.size(), 1u);
    return std::unique_ptr<TSummaryStatisticFrameView>(dynamic_cast<TSummaryStatisticFrameView*>(views.at(0)));
  }
};

TEST_P(LiveSummary, CountsEverySampleOfTheSlidingPeriod) {
  std::unique_ptr<TSummaryStatisticFrameView> view = Open();
  ASSERT_TRUE(view->AutoUpdateModeSpeedButton->isChecked());
  view->resize(860, 460);
  view->show();
  const std::string label =
      GetParam().Language == TLanguageManager::TLanguage::Russian ? "Успешных измерений" : "Successful measurements";
  PollAndWatch(4, [&](int aPoll) {
    const std::string memo = view->SummaryMemo->toPlainText().toStdString();
    return memo.find(label + ": " + std::to_string(aPoll)) != std::string::npos;
  });
  const std::string memo = view->SummaryMemo->toPlainText().toStdString();
  EXPECT_NE(memo.find(GetParam().Language == TLanguageManager::TLanguage::Russian ? "Максимум: 22.0" : "Maximum: 22.0"),
            std::string::npos)
      << memo;
}

INSTANTIATE_TEST_SUITE_P(Windows, LiveSummary,
                         ::testing::Values(TLiveCase{TWindowOrigin::PerObject, TLanguageManager::TLanguage::Russian},
                                           TLiveCase{TWindowOrigin::PerObject, TLanguageManager::TLanguage::English},
                                           TLiveCase{TWindowOrigin::Saved, TLanguageManager::TLanguage::Russian},
                                           TLiveCase{TWindowOrigin::Saved, TLanguageManager::TLanguage::English}),
                         CaseName);

}  // namespace
}  // namespace km
