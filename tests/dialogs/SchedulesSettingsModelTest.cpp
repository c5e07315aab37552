/*
 * Checks the rules of a list of schedules and of the settings of one schedule, with no widgets
 * involved. A fixture fixes the time at 12:00:30 and puts in fake dialogs, so next moments can be
 * compared as exact texts. Settings reach a schedule through an edit callback that stands in for
 * the edit dialog: the model calls it, takes the change when it returns true and drops it on
 * false. The last test carries a schedule the whole way, from the model through SetSettings into
 * an autoreport and then to a scheduler whose timer is called by hand.
 */
#include "dialogs/SchedulesSettingsModelUnit.h"
#include "model/AutobackupUnit.h"
#include "model/AutoreportUnit.h"
#include "model/SchedulerUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "platform/Clock.h"
#include "tests/dialogs/AnsweringDialogs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace km {
namespace {

// The fake clock counts Unix milliseconds while schedules use local date-times, so the moment is
// converted as local time and the expected texts hold in whatever zone the test runs.
int64_t LocalMs(int aHour, int aMinute, int aSecond) {
  return LocalDateTimeToUnixMs(EncodeDateTime({2026, 3, 10, aHour, aMinute, aSecond, 0}));
}
// Time of day in milliseconds from midnight: Ms(13, 0, 10) is (780 * 60 + 10) * 1000 = 46810000.
// The 60LL keeps the sum in 64 bits.
constexpr int64_t Ms(int aHour, int aMinute, int aSecond) { return ((aHour * 60LL + aMinute) * 60 + aSecond) * 1000; }

// Answers the deletion question as told and keeps it.
using test::TAnsweringDialogs;

// A fake clock at 12:00:30 local time on a day without a clock change.
class ScheduleSettings : public ::testing::Test {
 protected:
  ScheduleSettings() {
    SetClock(FClock);
    SetUserDialogs(FDialogs);
  }
  // The body runs before the members are destroyed, so both globals let go of the fakes while
  // these still exist.
  ~ScheduleSettings() override {
    SetUserDialogs(nullptr);
    SetClock(nullptr);
  }
  // Plays the edit dialog. The lambda copies its arguments because the model calls it after Answer
  // has returned; with aOK false the schedule stays untouched.
  static TSchedulesSettingsModel::TEditSchedule Answer(bool aOK, TScheduleSettings aSettings) {
    return [=](TSchedule& aSchedule) {
      if (aOK) SetScheduleSettings(aSettings, aSchedule);
      return aOK;
    };
  }
  // The fields are active, periodicity index, weekday index, month day index and time; index 2 is
  // Daily.
  static TScheduleSettings Daily(int aHour, int aMinute) { return {true, 2, 0, 0, Ms(aHour, aMinute, 0)}; }

  std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>(LocalMs(12, 0, 30));
  std::shared_ptr<TAnsweringDialogs> FDialogs = std::make_shared<TAnsweringDialogs>();
};

TEST_F(ScheduleSettings, ControlsWriteTheScheduleFieldsAndItsNextMoment) {
  struct TCase {
    TScheduleSettings Settings;
    TSchedulePeriodicity Periodicity;
    int WeekDay;
    int MonthDay;
  } cases[] = {
      {{true, 4, 0, 31, Ms(9, 0, 0)}, TSchedulePeriodicity::Monthly, 1, 32},  // "Последний день месяца"
      {{true, 4, 0, 30, Ms(9, 0, 0)}, TSchedulePeriodicity::Monthly, 1, 31},  // "31"
      {{true, 2, 6, 14, Ms(9, 0, 0)}, TSchedulePeriodicity::Daily, 7, 15},    // kept whatever the periodicity
      {{false, 0, 2, 0, Ms(10, 20, 30)}, TSchedulePeriodicity::Minutely, 3, 1},
  };
  // List indices start at 0 and the schedule's days at 1, so weekday index 6 is stored as 7. Month
  // day index 31 becomes 32, one past the longest month, and means the last day.
  for (const TCase& c : cases) {
    TSchedule schedule;
    SetScheduleSettings(c.Settings, schedule);
    EXPECT_EQ(schedule.Active, c.Settings.Active);
    EXPECT_EQ(schedule.Periodicity, c.Periodicity);
    EXPECT_EQ(schedule.WeekDay, c.WeekDay);
    EXPECT_EQ(schedule.MonthDay, c.MonthDay);
    // NaN in Upcoming marks a schedule without a next moment, so it has to go together with Active
    // being false.
    EXPECT_EQ(std::isnan(schedule.Upcoming), !c.Settings.Active);
    const TScheduleSettings back = GetScheduleSettings(schedule);
    EXPECT_EQ(back.PeriodicityIndex, c.Settings.PeriodicityIndex);
    EXPECT_EQ(back.WeekDayIndex, c.Settings.WeekDayIndex);
    EXPECT_EQ(back.MonthDayIndex, c.Settings.MonthDayIndex);
    EXPECT_EQ(back.TimeMs, c.Settings.TimeMs) << "hours and minutes stay even when only seconds show";
  }
  EXPECT_EQ(MonthDayItems().back(), "Последний день месяца");
  EXPECT_EQ(MonthDayItems().size(), 32u);
}

TEST_F(ScheduleSettings, TimeFormatAndNextEventFollowThePeriodicity) {
  const char* formats[] = {"XX:XX:ss", "XX:nn:00", "hh:nn:ss", "hh:nn:ss", "hh:nn:ss"};
  // The formats are in periodicity order; XX covers the parts of the time that the periodicity
  // ignores.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ScheduleTimeFormat(i), formats[i]);
  EXPECT_EQ(FormatDateTime(ScheduleTimeFormat(0), EncodeTime(10, 20, 45, 0)), "XX:XX:45");

  EXPECT_EQ(ScheduleNextEventText({true, 2, 0, 0, Ms(13, 0, 0)}), "10.03.2026 13:00:00");
  // A minutely schedule uses only the seconds. At 12:00:30 second 10 of this minute has passed, so
  // 12:01:10 is next and the 13:00 of the setting plays no part.
  EXPECT_EQ(ScheduleNextEventText({true, 0, 0, 0, Ms(13, 0, 10)}), "10.03.2026 12:01:10");
  EXPECT_EQ(ScheduleNextEventText({false, 2, 0, 0, Ms(13, 0, 0)}), "---");
}

TEST_F(ScheduleSettings, ScheduleControlsFollowTheActiveBoxAndThePeriodicity) {
  struct TCase {
    bool Active;
    int Periodicity;
    bool Time, WeekDay, MonthDay;
  } cases[] = {
      {false, 3, false, false, false}, {false, 4, false, false, false}, {true, 2, true, false, false},
      {true, 3, true, true, false},    {true, 4, true, false, true},
  };
  for (const TCase& c : cases) {
    const auto enabled = ScheduleControlsEnabled({c.Active, c.Periodicity, 0, 0, 0}, "Активно");
    // The periodicity control depends on Active alone, while the two day controls also need their
    // own periodicity.
    EXPECT_EQ(enabled.Periodicity.Enabled, c.Time);
    EXPECT_EQ(enabled.WeekDay.Enabled, c.WeekDay);
    EXPECT_EQ(enabled.MonthDay.Enabled, c.MonthDay);
  }
  // A disabled control names what enables it: the box first, then the periodicity.
  EXPECT_EQ(ScheduleControlsEnabled({false, 3, 0, 0, 0}, "Активно").WeekDay.Reason, "Отметьте \"Активно\"");
  EXPECT_EQ(ScheduleControlsEnabled({true, 2, 0, 0, 0}, "Активно").WeekDay.Reason,
            "Выберите \"" + PeriodicityName(TSchedulePeriodicity::Weekly) + "\"");
  EXPECT_EQ(ScheduleControlsEnabled({true, 2, 0, 0, 0}, "Активно").MonthDay.Reason,
            "Выберите \"" + PeriodicityName(TSchedulePeriodicity::Monthly) + "\"");
}

TEST_F(ScheduleSettings, AddStartsActiveDailyAtMidnightAndCancelAddsNothing) {
  TSchedulesSettingsModel model;
  EXPECT_EQ(model.NextText(), "---");
  TScheduleSettings offered;
  // The callback looks at the schedule the model offers and then refuses it, so the defaults can
  // be checked together with the -1 that stands for no new row.
  EXPECT_EQ(model.Add([&](TSchedule& aSchedule) {
    offered = GetScheduleSettings(aSchedule);
    return false;
  }),
            -1);
  EXPECT_TRUE(model.Schedules().empty());
  EXPECT_TRUE(offered.Active);
  EXPECT_EQ(offered.PeriodicityIndex, 2);
  EXPECT_EQ(offered.TimeMs, 0);

  EXPECT_EQ(model.Add(Answer(true, Daily(13, 0))), 0);
  EXPECT_EQ(model.NextText(), "10.03.2026 13:00:00");
}

TEST_F(ScheduleSettings, ListStaysSortedByTheComparerAndSetSettingsHandsItOverSorted) {
  TSchedulesSettingsModel model;
  model.Add(Answer(true, Daily(18, 0)));
  // Periodicity outranks the time of day: this schedule at 01:00 still ends up behind the daily
  // ones.
  model.Add(Answer(true, {true, 4, 0, 31, Ms(1, 0, 0)}));
  EXPECT_EQ(model.Add(Answer(true, Daily(6, 0))), 0) << "the new schedule's place in the sorted list";
  // Takes row 0 and pushes 06:00 to row 1, the row edited below. With 20:00 that schedule passes
  // 18:00 and lands on row 2, still before the monthly one.
  model.Add(Answer(true, {true, 0, 0, 0, Ms(0, 0, 15)}));
  const auto items = model.Items();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].Text, "Ежеминутно, XX:XX:15");
  EXPECT_EQ(items[1].Text, "Ежедневно, 06:00");
  EXPECT_EQ(items[3].Text, "Последний день месяца, 01:00");
  EXPECT_EQ(model.Edit(1, Answer(true, Daily(20, 0))), 2) << "the edited schedule moves after 18:00";

  TSchedules target;
  // An old entry in the target shows that SetSettings replaces the contents: four schedules must
  // come out, not five.
  target.push_back(std::make_unique<TSchedule>());
  model.SetSettings(target);
  EXPECT_TRUE(model.Schedules().empty());
  ASSERT_EQ(target.size(), 4u);
  for (size_t i = 1; i < target.size(); ++i) EXPECT_LE(CompareSchedules(target[i - 1].get(), target[i].get()), 0);
  EXPECT_EQ(target[2]->Description(), "Ежедневно, 20:00");
}

TEST_F(ScheduleSettings, DeleteAsksFirstAndTheLastDeletionLeavesAnEmptyList) {
  TSchedulesSettingsModel model;
  model.Add(Answer(true, Daily(13, 0)));
  EXPECT_FALSE(model.Delete(0));
  EXPECT_EQ(FDialogs->Questions, std::vector<std::string>{"Удалить событие \"Ежедневно, 13:00\"?"});
  EXPECT_EQ(model.Schedules().size(), 1u);
  // The index is refused before the question is asked, so the count of questions stays at one.
  EXPECT_FALSE(model.Delete(-1)) << "nothing selected";
  EXPECT_EQ(FDialogs->Questions.size(), 1u);

  FDialogs->Yes = true;
  EXPECT_TRUE(model.Delete(0));
  EXPECT_TRUE(model.Items().empty());
  EXPECT_EQ(model.NextText(), "---");
}

// A window's autoreport that records the moments it was run for.
class TRecordingAutoreport : public TAutoreport {
 public:
  TRecordingAutoreport() : TAutoreport(nullptr) { SetActive(true); }
  // Keeps the planned moment, not the time of the call: a run at 12:05:01 is recorded as 12:05:00.
  void Execute(const TSchedule& aSchedule) override { Executed.push_back(aSchedule.Upcoming); }
  std::vector<TDateTime> Executed;
};

TEST_F(ScheduleSettings, ScheduleSwitchedOnAgainInTheListIsDueAndRunsWhenItsTimeComes) {
  TRecordingAutoreport report;
  TSchedulesSettingsModel model;
  model.Add(Answer(true, Daily(12, 5)));
  model.Add(Answer(true, Daily(13, 0)));

  model.SetChecked(0, false);
  EXPECT_EQ(model.NextText(), "10.03.2026 13:00:00") << "the unticked schedule is ignored at once";
  EXPECT_TRUE(std::isnan(model.Schedules()[0]->Upcoming));
  // Ticking has to work out Upcoming again, as unticking left NaN there and the schedule would
  // never come due.
  model.SetChecked(0, true);
  EXPECT_EQ(model.NextText(), "10.03.2026 12:05:00");
  model.SetSettings(report.Schedules());
  ASSERT_EQ(report.Schedules().size(), 2u);
  EXPECT_DOUBLE_EQ(report.Schedules()[0]->Upcoming, EncodeDateTime({2026, 3, 10, 12, 5, 0, 0}));

  TAutobackup autobackup;
  TScheduler scheduler(autobackup, {}, false);
  scheduler.SchedulerTimer();
  EXPECT_TRUE(report.Executed.empty()) << "not due yet";
  // One second past the first schedule and well before 13:00, so exactly one run is expected.
  FClock->Set(LocalMs(12, 5, 1));
  scheduler.SchedulerTimer();
  ASSERT_EQ(report.Executed.size(), 1u);
  EXPECT_DOUBLE_EQ(report.Executed[0], EncodeDateTime({2026, 3, 10, 12, 5, 0, 0}));
}

}  // namespace
}  // namespace km
