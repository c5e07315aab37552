#include "model/AutobackupUnit.h"
#include "model/AutoreportUnit.h"
#include "model/SchedulerUnit.h"
#include "platform/Clock.h"

#include "BackupTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace km {
namespace {

namespace fs = std::filesystem;
using test::TConfigurationScope;
using test::TFakeBackupHost;
using test::THostScope;
using test::TMainThreadScope;
using test::TTempFolder;

// Local wall-clock moments of a day without a clock change.
int64_t LocalMs(int aHour, int aMinute, int aSecond) {
  return LocalDateTimeToUnixMs(EncodeDateTime({2026, 3, 10, aHour, aMinute, aSecond, 0}));
}
TDateTime Local(int aHour, int aMinute, int aSecond) {
  return EncodeDateTime({2026, 3, 10, aHour, aMinute, aSecond, 0});
}

// Every minute at the given second, due from the fake clock's now.
std::unique_ptr<TSchedule> EveryMinuteAt(int aSecond) {
  auto schedule = std::make_unique<TSchedule>();
  schedule->Active = true;
  schedule->Periodicity = TSchedulePeriodicity::Minutely;
  schedule->DayTime = EncodeTime(0, 0, aSecond, 0);
  schedule->SetNextUpcoming();
  return schedule;
}

// A window's autoreport that records the due moments it was run for.
class TFakeAutoreport : public TAutoreport {
 public:
  explicit TFakeAutoreport(std::string aFailure = {}, IAttachableFrame* aWindow = nullptr)
      : TAutoreport(aWindow), FFailure(std::move(aFailure)) {
    SetActive(true);
  }

  void Execute(const TSchedule& aSchedule) override {
    Executed.push_back(aSchedule.Upcoming);
    if (!FFailure.empty()) throw std::runtime_error(FFailure);
  }

  std::vector<TDateTime> Executed;

 private:
  std::string FFailure;
};

// A window that owns an autoreport, named by its GUID.
class TFakeWindow : public IAttachableFrame {
 public:
  explicit TFakeWindow(const char* aGUID) { EXPECT_TRUE(TryStringToGUID(aGUID, FGUID)); }
  TGUID GetGUID() const override { return FGUID; }
  std::string Caption() const override { return "Склад"; }
  TAttachableFrameKind FrameKind() const override { return TAttachableFrameKind::GridStatistic; }

 private:
  TGUID FGUID;
};

// A fake clock at 12:00:30 local time, an autobackup into a folder of its own, a main thread
// the test pumps and a scheduler whose timer stays off: the test ticks it.
class SchedulerTick : public ::testing::Test {
 protected:
  SchedulerTick() : FHost(std::make_shared<TFakeBackupHost>(FConfig)), FHostScope(FHost) {
    SetClock(FClock);
    FHost->AddDevice("Склад", TGUID::NewGUID());
    FAutobackup.Active = true;
    FAutobackup.SaveFolder = FFolder.Path();
    FAutobackup.Count = 10;
  }
  ~SchedulerTick() override { SetClock(nullptr); }

  std::unique_ptr<TScheduler> MakeScheduler(TScheduleTurnQuestion aTurn = {}) {
    return std::make_unique<TScheduler>(FAutobackup, std::move(aTurn), false);
  }
  std::vector<std::string> Archives() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(FFolder.Path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> SchedulerEntries() {
    std::vector<std::string> entries;
    for (const auto& entry : FHost->Entries())
      if (entry.rfind("scheduler ", 0) == 0) entries.push_back(entry);
    return entries;
  }

  std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>(LocalMs(12, 0, 30));
  TConfigurationScope FConfig;
  TMainThreadScope FMain;
  std::shared_ptr<TFakeBackupHost> FHost;
  THostScope FHostScope;
  TTempFolder FFolder;
  TAutobackup FAutobackup;
};

TEST_F(SchedulerTick, ADueAutobackupRunsOnceAndItsScheduleMovesOn) {
  FAutobackup.Schedules.push_back(EveryMinuteAt(0));
  TSchedule& schedule = *FAutobackup.Schedules[0];
  auto scheduler = MakeScheduler();

  scheduler->SchedulerTimer();
  EXPECT_EQ(scheduler->BackupThread(), nullptr) << "not due yet";

  FClock->Set(LocalMs(12, 1, 5));
  scheduler->SchedulerTimer();
  TBackupThread* thread = scheduler->BackupThread();
  ASSERT_NE(thread, nullptr);
  EXPECT_DOUBLE_EQ(schedule.Upcoming, Local(12, 2, 0));
  scheduler->SchedulerTimer();
  EXPECT_EQ(scheduler->BackupThread(), thread);

  ASSERT_TRUE(FMain.PumpUntil([&] { return thread->Finished(); }));
  scheduler->SchedulerTimer();
  EXPECT_EQ(scheduler->BackupThread(), thread);
  EXPECT_EQ(Archives(), std::vector<std::string>{"xmv_autobackup_1.xmvzip"});
  EXPECT_EQ(FHost->Entries(),
            (std::vector<std::string>{"start none", "success " + FFolder.File("xmv_autobackup_1.xmvzip")}));
}

TEST_F(SchedulerTick, InactiveAutobackupOrScheduleNeverRuns) {
  FAutobackup.Schedules.push_back(EveryMinuteAt(0));
  FAutobackup.Schedules.push_back(EveryMinuteAt(10));
  FAutobackup.Schedules[1]->Active = false;
  auto scheduler = MakeScheduler();
  FClock->Set(LocalMs(12, 5, 0));

  FAutobackup.Active = false;
  scheduler->SchedulerTimer();
  EXPECT_EQ(scheduler->BackupThread(), nullptr);

  FAutobackup.Active = true;
  FAutobackup.Schedules[0]->Active = false;
  scheduler->SchedulerTimer();
  EXPECT_EQ(scheduler->BackupThread(), nullptr);
}

// Two schedules due at once: the first starts a backup, the second waits for its end.
TEST_F(SchedulerTick, ASecondDueBackupWaitsForTheRunningOne) {
  FAutobackup.Schedules.push_back(EveryMinuteAt(0));
  FAutobackup.Schedules.push_back(EveryMinuteAt(10));
  auto scheduler = MakeScheduler();
  FClock->Set(LocalMs(12, 1, 20));
  const TDateTime secondDue = FAutobackup.Schedules[1]->Upcoming;

  scheduler->SchedulerTimer();
  TBackupThread* first = scheduler->BackupThread();
  ASSERT_NE(first, nullptr);
  // Its end has not been handled on the main thread yet, so it still counts as running.
  scheduler->SchedulerTimer();
  EXPECT_EQ(scheduler->BackupThread(), first);
  EXPECT_DOUBLE_EQ(FAutobackup.Schedules[1]->Upcoming, secondDue);

  ASSERT_TRUE(FMain.PumpUntil([&] { return first->Finished(); }));
  scheduler->SchedulerTimer();
  TBackupThread* second = scheduler->BackupThread();
  ASSERT_NE(second, nullptr);
  EXPECT_DOUBLE_EQ(FAutobackup.Schedules[1]->Upcoming, Local(12, 2, 10));
  EXPECT_EQ(second->BackupFile(), FFolder.File("xmv_autobackup_2.xmvzip"));
  ASSERT_TRUE(FMain.PumpUntil([&] { return second->Finished(); }));
  EXPECT_EQ(Archives(), (std::vector<std::string>{"xmv_autobackup_1.xmvzip", "xmv_autobackup_2.xmvzip"}));
}

// While the service runs, the desktop program advances one due schedule per tick and runs nothing.
TEST_F(SchedulerTick, WhileTheServiceRunsDueSchedulesOnlyMoveOnOnePerTick) {
  FAutobackup.Schedules.push_back(EveryMinuteAt(0));
  FAutobackup.Schedules.push_back(EveryMinuteAt(10));
  TFakeAutoreport report;
  report.Schedules().push_back(EveryMinuteAt(20));
  int serviceChecks = 0;
  auto scheduler = MakeScheduler([&serviceChecks](const std::string&, TDateTime) {
    ++serviceChecks;
    return TScheduleTurn::StandAside;
  });
  FClock->Set(LocalMs(12, 1, 30));

  std::vector<TSchedule*> schedules{FAutobackup.Schedules[0].get(), FAutobackup.Schedules[1].get(),
                                    report.Schedules()[0].get()};
  const TDateTime next[] = {Local(12, 2, 0), Local(12, 2, 10), Local(12, 2, 20)};
  for (size_t tick = 0; tick < schedules.size(); ++tick) {
    scheduler->SchedulerTimer();
    for (size_t i = 0; i < schedules.size(); ++i) {
      if (i <= tick)
        EXPECT_DOUBLE_EQ(schedules[i]->Upcoming, next[i]) << "tick " << tick << " schedule " << i;
      else
        EXPECT_LT(schedules[i]->Upcoming, Local(12, 1, 30)) << "tick " << tick << " schedule " << i;
    }
  }
  scheduler->SchedulerTimer();
  EXPECT_EQ(serviceChecks, 3);
  EXPECT_EQ(scheduler->BackupThread(), nullptr);
  EXPECT_TRUE(report.Executed.empty());
  EXPECT_TRUE(Archives().empty());
}

// A failing autoreport is journalled, its schedule has moved on, and the tick ends there: the
// next due report runs on the next tick. Inactive and closed windows' reports never run.
TEST_F(SchedulerTick, AFailingAutoreportEndsTheTickAndTheRestRunLater) {
  FAutobackup.Active = false;
  TFakeAutoreport inactive;
  inactive.SetActive(false);
  inactive.Schedules().push_back(EveryMinuteAt(0));
  TFakeAutoreport failing("нет связи с сервером почты");
  failing.Schedules().push_back(EveryMinuteAt(0));
  auto closed = std::make_unique<TFakeAutoreport>();
  closed->Schedules().push_back(EveryMinuteAt(0));
  TFakeAutoreport working;
  working.Schedules().push_back(EveryMinuteAt(5));
  working.Schedules().push_back(EveryMinuteAt(10));
  closed.reset();
  auto scheduler = MakeScheduler();
  FClock->Set(LocalMs(12, 1, 30));

  scheduler->SchedulerTimer();
  EXPECT_EQ(failing.Executed, std::vector<TDateTime>{Local(12, 1, 0)});
  EXPECT_DOUBLE_EQ(failing.Schedules()[0]->Upcoming, Local(12, 2, 0));
  EXPECT_TRUE(working.Executed.empty());
  EXPECT_EQ(SchedulerEntries(), std::vector<std::string>{"scheduler нет связи с сервером почты"});

  scheduler->SchedulerTimer();
  EXPECT_EQ(working.Executed, (std::vector<TDateTime>{Local(12, 1, 5), Local(12, 1, 10)}));
  EXPECT_TRUE(inactive.Executed.empty());
  scheduler->SchedulerTimer();
  EXPECT_EQ(failing.Executed.size(), 1u);
  EXPECT_EQ(working.Executed.size(), 2u);
}

TEST_F(SchedulerTick, ABackupThatCannotStartIsJournalledAndItsScheduleMovesOn) {
  FAutobackup.SaveFolder = FFolder.File("unplugged");
  FAutobackup.Schedules.push_back(EveryMinuteAt(0));
  auto scheduler = MakeScheduler();
  FClock->Set(LocalMs(12, 1, 30));
  scheduler->SchedulerTimer();
  EXPECT_EQ(scheduler->BackupThread(), nullptr);
  EXPECT_DOUBLE_EQ(FAutobackup.Schedules[0]->Upcoming, Local(12, 2, 0));
  auto entries = SchedulerEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].find(FFolder.File("unplugged")), std::string::npos) << entries[0];
}

// The timer hands its ticks to the main thread; a freed scheduler gets none of those still queued.
TEST_F(SchedulerTick, TheTimerTicksOnTheMainThread) {
  FAutobackup.Schedules.push_back(EveryMinuteAt(0));
  FClock->Set(LocalMs(12, 1, 30));
  auto scheduler = std::make_unique<TScheduler>(FAutobackup, nullptr, false);
  scheduler->SetInterval(5);
  scheduler->SetEnabled(true);
  EXPECT_TRUE(scheduler->Enabled());
  ASSERT_TRUE(FMain.PumpUntil([&] { return scheduler->BackupThread() != nullptr; }));
  ASSERT_TRUE(FMain.PumpUntil([&] { return scheduler->BackupThread()->Finished(); }));

  // Another tick is sure to be queued by now; it must find the scheduler gone.
  FAutobackup.Schedules[0]->Upcoming = Local(12, 0, 0);
  FMain.Dispatcher().ProcessFor(std::chrono::milliseconds(50));
  scheduler.reset();
  FMain.Dispatcher().ProcessPending();
  EXPECT_TRUE(FMain.Errors().empty());
}

// The desktop program asks for every due moment by its schedule's key: a moment a service is
// still to pass stays due and the schedules after it are asked too; one the service passed only
// moves on (and ends the tick); one of its own runs.
TEST_F(SchedulerTick, AMomentAServiceIsStillToPassStaysDueWhileTheNextSchedulesAreAsked) {
  FAutobackup.Schedules.push_back(EveryMinuteAt(0));
  TFakeWindow window("{A1190000-0000-4000-8000-000000000001}");
  TFakeAutoreport report({}, &window);
  report.Schedules().push_back(EveryMinuteAt(5));
  report.Schedules().push_back(EveryMinuteAt(10));
  std::map<std::string, TScheduleTurn> turns = {{"autobackup#0", TScheduleTurn::Later},
                                                {"{A1190000-0000-4000-8000-000000000001}#0", TScheduleTurn::Later},
                                                {"{A1190000-0000-4000-8000-000000000001}#1", TScheduleTurn::Run}};
  std::vector<std::string> asked;
  auto scheduler = MakeScheduler([&](const std::string& aKey, TDateTime aMoment) {
    asked.push_back(aKey + " " + FormatDateTime("hh:nn:ss", aMoment));
    return turns.at(aKey);
  });
  FClock->Set(LocalMs(12, 1, 30));

  scheduler->SchedulerTimer();
  EXPECT_EQ(asked,
            (std::vector<std::string>{"autobackup#0 12:01:00", "{A1190000-0000-4000-8000-000000000001}#0 12:01:05",
                                      "{A1190000-0000-4000-8000-000000000001}#1 12:01:10"}));
  EXPECT_EQ(scheduler->BackupThread(), nullptr);
  EXPECT_DOUBLE_EQ(FAutobackup.Schedules[0]->Upcoming, Local(12, 1, 0)) << "left due";
  EXPECT_DOUBLE_EQ(report.Schedules()[0]->Upcoming, Local(12, 1, 5)) << "left due";
  EXPECT_EQ(report.Executed, std::vector<TDateTime>{Local(12, 1, 10)});
  EXPECT_DOUBLE_EQ(report.Schedules()[1]->Upcoming, Local(12, 2, 10));

  // The service has passed the report's moment, then stopped before the backup's.
  turns["autobackup#0"] = TScheduleTurn::Run;
  turns["{A1190000-0000-4000-8000-000000000001}#0"] = TScheduleTurn::StandAside;
  asked.clear();
  scheduler->SchedulerTimer();
  EXPECT_EQ(asked,
            (std::vector<std::string>{"autobackup#0 12:01:00", "{A1190000-0000-4000-8000-000000000001}#0 12:01:05"}));
  ASSERT_NE(scheduler->BackupThread(), nullptr);
  EXPECT_DOUBLE_EQ(report.Schedules()[0]->Upcoming, Local(12, 2, 5));
  EXPECT_EQ(report.Executed, std::vector<TDateTime>{Local(12, 1, 10)});
  ASSERT_TRUE(FMain.PumpUntil([&] { return scheduler->BackupThread()->Finished(); }));
  EXPECT_EQ(Archives(), std::vector<std::string>{"xmv_autobackup_1.xmvzip"});
}

// The service's scheduler: every active schedule starts at its first moment after the moment
// the service took over, so its first tick runs what fell due since then, once; it names
// each schedule by the key the desktop program asks with, and tells of every tick that moved one
// on, a failure to hear it being journalled once.
TEST_F(SchedulerTick, AServiceRunsFromItsFirstTickWhatFellDueSinceItTookOver) {
  FAutobackup.Schedules.push_back(EveryMinuteAt(0));
  FAutobackup.Schedules.push_back(EveryMinuteAt(50));
  FAutobackup.Schedules[1]->Active = false;
  TFakeWindow window("{A1190000-0000-4000-8000-000000000002}");
  TFakeAutoreport report({}, &window);
  report.Schedules().push_back(EveryMinuteAt(40));
  report.Schedules().push_back(EveryMinuteAt(20));
  auto scheduler = MakeScheduler();
  int told = 0;
  bool fail = false;
  scheduler->SetOnAdvanced([&] {
    ++told;
    if (fail) throw std::runtime_error("диск заполнен");
  });
  // Took over at 12:00:30, its first tick at 12:01:25: 12:00:40, 12:01:00 and 12:01:20 fell due
  // meanwhile.
  FClock->Set(LocalMs(12, 1, 25));
  scheduler->StartAfter(Local(12, 0, 30));
  const std::vector<TScheduleMoment> moments = scheduler->Moments();
  std::vector<std::string> named;
  for (const TScheduleMoment& moment : moments)
    named.push_back(moment.Key + " " + FormatDateTime("hh:nn:ss", moment.Moment));
  EXPECT_EQ(named,
            (std::vector<std::string>{"autobackup#0 12:01:00", "{A1190000-0000-4000-8000-000000000002}#0 12:00:40",
                                      "{A1190000-0000-4000-8000-000000000002}#1 12:01:20"}));

  scheduler->SchedulerTimer();
  EXPECT_EQ(report.Executed, (std::vector<TDateTime>{Local(12, 0, 40), Local(12, 1, 20)}));
  ASSERT_NE(scheduler->BackupThread(), nullptr);
  EXPECT_EQ(told, 1);
  ASSERT_TRUE(FMain.PumpUntil([&] { return scheduler->BackupThread()->Finished(); }));
  scheduler->SchedulerTimer();
  EXPECT_EQ(told, 1) << "a tick that moved nothing on";

  fail = true;
  for (int second : {40, 60 + 0, 60 + 20}) {
    FClock->Set(LocalMs(12, 1, 30) + second * 1000);
    scheduler->SchedulerTimer();
  }
  EXPECT_EQ(told, 4);
  EXPECT_EQ(SchedulerEntries(), std::vector<std::string>{"scheduler диск заполнен"});
}

}  // namespace
}  // namespace km
