/*
 * Checks how a TSchedule finds its next due moment, its period in seconds, its texts, its place in
 * a sorted list and its form in an ini file. Expected values are mostly written as wall-clock
 * text: At turns such text into a TDateTime and Text turns a result back. Tests whose answer
 * depends on the present install a TFakeClock through SetClock and remove it at their end, since
 * the clock is shared by the process. The interface language is shared too, and the tests that
 * compare Russian texts count on it being Russian when they start.
 */
#include "base/IniFilesClassHelperUnit.h"
#include "model/ScheduleUnit.h"
#include "platform/Clock.h"

#include "TimeZoneScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace km {
namespace {

using test::TZoneScope;

// Reads a full "yyyy-mm-dd hh:nn:ss" text. All six numbers must be there, so a bare time needs a
// date put in front of it.
TDateTime At(const char* aText) {
  int y, mo, d, h, mi, s;
  EXPECT_EQ(std::sscanf(aText, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6) << aText;
  return EncodeDateTime({y, mo, d, h, mi, s, 0});
}

// NaN is the answer for "no due moment", and NaN never equals itself, so it gets a word of its
// own. Comparing text to the second also keeps the rounding of day fractions out of the checks.
std::string Text(TDateTime v) { return std::isnan(v) ? "NaN" : FormatDateTime("yyyy-mm-dd hh:nn:ss", v); }

// One row sets up a schedule and the present moment. weekDay runs from 1 for Monday to 7 for
// Sunday; monthDay 32 means the last day of whatever month it is. Fields the periodicity doesn't
// use are filled with 1, and active comes last so that only the inactive row has to give it.
struct TNextCase {
  const char* name;
  TSchedulePeriodicity periodicity;
  int weekDay, monthDay;
  const char* dayTime;  // hh:nn:ss
  const char* now;
  const char* expected;  // or "NaN"
  bool active = true;
};

// A month without the wanted day is skipped, not shortened: day 31 asked on 1 February gives 31
// March, and day 30 asked after its time on 30 January gives 30 March. Day 32 does follow the
// month's length, giving 29 February in 2028. Minutely takes only the second from dayTime, so
// 00:00:30 at 12:00:45 gives 12:01:30.
const TNextCase kNextCases[] = {
    {"daily before", TSchedulePeriodicity::Daily, 1, 1, "10:00:00", "2026-12-16 09:59:59", "2026-12-16 10:00:00"},
    {"daily after", TSchedulePeriodicity::Daily, 1, 1, "10:00:00", "2026-12-16 10:00:01", "2026-12-17 10:00:00"},
    {"daily exactly now is not passed", TSchedulePeriodicity::Daily, 1, 1, "10:00:00", "2026-12-16 10:00:00",
     "2026-12-16 10:00:00"},
    {"daily over a clock change", TSchedulePeriodicity::Daily, 1, 1, "10:00:00", "2026-03-28 23:00:00",
     "2026-03-29 10:00:00"},
    {"weekly monday from wednesday", TSchedulePeriodicity::Weekly, 1, 1, "08:00:00", "2026-12-16 12:00:00",
     "2026-12-21 08:00:00"},
    {"weekly monday on monday later", TSchedulePeriodicity::Weekly, 1, 1, "08:00:00", "2026-12-14 09:00:00",
     "2026-12-21 08:00:00"},
    {"weekly monday on monday earlier", TSchedulePeriodicity::Weekly, 1, 1, "08:00:00", "2026-12-14 07:00:00",
     "2026-12-14 08:00:00"},
    {"weekly sunday from wednesday", TSchedulePeriodicity::Weekly, 7, 1, "08:00:00", "2026-12-16 12:00:00",
     "2026-12-20 08:00:00"},
    {"monthly 31 from 1 february", TSchedulePeriodicity::Monthly, 1, 31, "06:30:00", "2026-02-01 00:00:00",
     "2026-03-31 06:30:00"},
    {"monthly 30 on 30 january after", TSchedulePeriodicity::Monthly, 1, 30, "06:30:00", "2026-01-30 07:00:00",
     "2026-03-30 06:30:00"},
    {"monthly 15 later this month", TSchedulePeriodicity::Monthly, 1, 15, "06:30:00", "2026-01-10 07:00:00",
     "2026-01-15 06:30:00"},
    {"monthly 5 passed this month", TSchedulePeriodicity::Monthly, 1, 5, "06:30:00", "2026-12-10 07:00:00",
     "2027-01-05 06:30:00"},
    {"last day on 30 april after", TSchedulePeriodicity::Monthly, 1, 32, "06:30:00", "2026-04-30 07:00:00",
     "2026-05-31 06:30:00"},
    {"last day on 29 april", TSchedulePeriodicity::Monthly, 1, 32, "06:30:00", "2026-04-29 07:00:00",
     "2026-04-30 06:30:00"},
    {"last day in february of a leap year", TSchedulePeriodicity::Monthly, 1, 32, "00:00:00", "2028-02-10 07:00:00",
     "2028-02-29 00:00:00"},
    {"minutely second 30 at :45", TSchedulePeriodicity::Minutely, 1, 1, "00:00:30", "2026-12-16 12:00:45",
     "2026-12-16 12:01:30"},
    {"minutely second 30 at :15", TSchedulePeriodicity::Minutely, 1, 1, "00:00:30", "2026-12-16 12:00:15",
     "2026-12-16 12:00:30"},
    {"hourly minute 20 at :40", TSchedulePeriodicity::Hourly, 1, 1, "00:20:00", "2026-12-16 23:40:00",
     "2026-12-17 00:20:00"},
    {"inactive", TSchedulePeriodicity::Daily, 1, 1, "10:00:00", "2026-12-16 09:00:00", "NaN", false},
};

// The whole table through Next() with the clock at the case's local time, in a zone without
// and a zone with daylight saving: wall-clock answers must not depend on the zone.
TEST(Schedule, NextInTwoTimeZones) {
  for (const char* zone : {"UTC", "Europe/Berlin"}) {
    // The zone has to be in place before the clock is set below, because LocalDateTimeToUnixMs
    // needs it to turn the row's local time into an instant.
    TZoneScope tz(zone);
    auto clock = std::make_shared<TFakeClock>();
    SetClock(clock);
    for (const auto& c : kNextCases) {
      TSchedule s;
      s.Active = c.active;
      s.Periodicity = c.periodicity;
      s.WeekDay = c.weekDay;
      s.MonthDay = c.monthDay;
      // 1899-12-30 is day zero of TDateTime, so the parsed value is just the fraction of a day
      // that DayTime holds; 06:30:00 becomes about 0.2708.
      s.DayTime = TimeOf(At((std::string("1899-12-30 ") + c.dayTime).c_str()));
      clock->Set(LocalDateTimeToUnixMs(At(c.now)));
      // Next() takes the present from the clock, while the call after it is handed the same moment
      // directly; both ways must agree.
      EXPECT_EQ(Text(s.Next()), c.expected) << zone << ": " << c.name;
      EXPECT_EQ(Text(s.Next(At(c.now))), c.expected) << zone << ": " << c.name;
    }
    SetClock(nullptr);
  }
}

// Next never raises, whatever a file or a clock gives it: a moment outside the calendar has no
// due moment, and a DayTime far out of range still yields a moment or NaN.
TEST(Schedule, NextNeverRaisesOnValuesOutsideTheCalendar) {
  TSchedule lastDay;
  lastDay.Active = true;
  lastDay.Periodicity = TSchedulePeriodicity::Monthly;
  lastDay.MonthDay = LastDayOfMonth;
  // TDateTime counts days, and the years 1 to 9999 span roughly -693593 to 2958465, so even the
  // two modest values here lie just outside the calendar.
  for (double now : {-1e300, -700000.0, 3000000.0, 1e300}) {
    // Starts as a number, so the NaN check below passes only if Next really returned NaN.
    TDateTime next = 0;
    EXPECT_NO_THROW(next = lastDay.Next(now)) << now;
    EXPECT_TRUE(std::isnan(next)) << now;
  }
  for (double dayTime : {-1e308, 1e308, -1e18}) {
    for (auto periodicity :
         {TSchedulePeriodicity::Minutely, TSchedulePeriodicity::Daily, TSchedulePeriodicity::Monthly}) {
      TSchedule schedule;
      schedule.Active = true;
      schedule.Periodicity = periodicity;
      schedule.DayTime = dayTime;
      // 46054.5 is noon on 1 February 2026, an ordinary moment, which leaves DayTime as the only
      // odd input. The result is dropped because either a moment or NaN will do.
      EXPECT_NO_THROW((void)schedule.Next(46054.5)) << dayTime;
    }
  }
}

// At 08:30, so that 09:00 comes before 10:00 whenever the test runs.
TEST(Schedule, SchedulesNextTakesTheEarliestActive) {
  SetClock(std::make_shared<TFakeClock>(LocalDateTimeToUnixMs(At("2026-12-16 08:30:00"))));
  TSchedule a, b, inactive;
  a.Active = b.Active = true;
  a.DayTime = EncodeTime(10, 0, 0, 0);
  b.DayTime = EncodeTime(9, 0, 0, 0);
  inactive.DayTime = EncodeTime(8, 0, 0, 0);
  // A null entry is passed over, and the order of the list doesn't matter: b is due at 09:00 and
  // wins over a, which stands before it.
  EXPECT_EQ(Text(SchedulesNext({&a, nullptr, &b, &inactive})), Text(b.Next()));
  EXPECT_EQ(Text(b.Next()), "2026-12-16 09:00:00");
  // With no active schedule, or none at all, there is no due moment.
  EXPECT_TRUE(std::isnan(SchedulesNext({&inactive})));
  EXPECT_TRUE(std::isnan(SchedulesNext(std::vector<const TSchedule*>{})));
  SetClock(nullptr);
}

// A month's length is measured back from Upcoming, not forward. For day 10 with 10 February 2028
// upcoming, the period began on 10 January, so it is 31 days or 2678400 seconds; counting on to 10
// March would give 29. For the last day, 31 January to 29 February gives 29 days.
TEST(Schedule, Seconds) {
  TSchedule s;
  struct {
    TSchedulePeriodicity p;
    int monthDay;
    const char* upcoming;
    int64_t expected;
  } cases[] = {
      {TSchedulePeriodicity::Minutely, 1, nullptr, 60},
      {TSchedulePeriodicity::Hourly, 1, nullptr, 3600},
      {TSchedulePeriodicity::Daily, 1, nullptr, 86400},
      {TSchedulePeriodicity::Weekly, 1, nullptr, 604800},
      {TSchedulePeriodicity::Monthly, 10, "2028-02-10 00:00:00", 2678400},
      {TSchedulePeriodicity::Monthly, 32, "2028-02-29 00:00:00", 29 * 86400},
      {TSchedulePeriodicity::Monthly, 32, "2026-04-30 00:00:00", 30 * 86400},
  };
  for (auto c : cases) {
    s.Periodicity = c.p;
    s.MonthDay = c.monthDay;
    // Only the monthly rows need Upcoming, as the other periods have a fixed length.
    if (c.upcoming) s.Upcoming = At(c.upcoming);
    EXPECT_EQ(s.Seconds(), c.expected);
  }
}

// XX stands for the parts of the time that change from one run to the next. Seconds appear only in
// the minutely text, and the brief form is compared in Russian only.
TEST(Schedule, DescriptionsInBothLanguages) {
  auto& lm = TLanguageManager::GetInstance();
  struct {
    TSchedulePeriodicity p;
    int weekDay, monthDay;
    int h, n, s;
    const char* ru;
    const char* ruBrief;
    const char* en;
  } cases[] = {
      {TSchedulePeriodicity::Minutely, 1, 1, 0, 0, 5, "Ежеминутно, XX:XX:05", "XX:XX:05", "Minutely, XX:XX:05"},
      {TSchedulePeriodicity::Hourly, 1, 1, 0, 7, 0, "Ежечасно, XX:07", "XX:07", "Hourly, XX:07"},
      {TSchedulePeriodicity::Daily, 1, 1, 9, 5, 0, "Ежедневно, 09:05", "09:05", "Daily, 09:05"},
      {TSchedulePeriodicity::Weekly, 3, 1, 18, 30, 0, "Ср, 18:30", "Ср (18:30)", "Wed, 18:30"},
      {TSchedulePeriodicity::Monthly, 1, 32, 23, 59, 0, "Последний день месяца, 23:59", "посл. (23:59)",
       "Last day of the month, 23:59"},
      {TSchedulePeriodicity::Monthly, 1, 15, 12, 0, 0, "15 число, 12:00", "15 (12:00)", "15 month day, 12:00"},
  };
  for (auto c : cases) {
    TSchedule s;
    s.Periodicity = c.p;
    s.WeekDay = c.weekDay;
    s.MonthDay = c.monthDay;
    s.DayTime = EncodeTime(c.h, c.n, c.s, 0);
    lm.SetLanguage(TLanguageManager::TLanguage::Russian);
    EXPECT_EQ(s.Description(), c.ru);
    EXPECT_EQ(s.BriefDescription(), c.ruBrief);
    lm.SetLanguage(TLanguageManager::TLanguage::English);
    EXPECT_EQ(s.Description(), c.en);
  }
  // The language manager is a single shared object, so Russian is put back for the tests after
  // this one, which compare Russian texts.
  lm.SetLanguage(TLanguageManager::TLanguage::Russian);
}

// An empty list has a brief text of its own but an empty count text. Inactive schedules are left
// out of the brief text, so 20:00 shows up only once it is made active.
TEST(Schedule, ListTexts) {
  TSchedules list;
  EXPECT_EQ(SchedulesBriefDescription(list), "Расписание не задано");
  EXPECT_EQ(SchedulesEventCountText(list), "");
  for (int h : {8, 20}) {
    auto s = std::make_unique<TSchedule>();
    s->Active = h == 8;
    s->DayTime = EncodeTime(h, 0, 0, 0);
    list.push_back(std::move(s));
  }
  EXPECT_EQ(SchedulesBriefDescription(list), "08:00");
  list[1]->Active = true;
  EXPECT_EQ(SchedulesBriefDescription(list), "08:00, 20:00");
  EXPECT_EQ(SchedulesEventCountText(list), "Всего событий: 2");
}

TEST(Schedule, SaveLoadAndLegacyFrequency) {
  TMemIniFile ini;
  TSchedules list;
  for (int i = 0; i < 2; ++i) {
    auto s = std::make_unique<TSchedule>();
    s->Active = true;
    s->Periodicity = i ? TSchedulePeriodicity::Monthly : TSchedulePeriodicity::Weekly;
    s->WeekDay = 5;
    s->MonthDay = 32;
    s->DayTime = EncodeTime(17, 45, 0, 0);
    list.push_back(std::move(s));
  }
  // The list index ends each key, and all five values are written whatever the periodicity, so the
  // weekly schedule keeps its MonthDay. Weekly is stored as 3 and monthly as 4; 17:45 is stored as
  // 17.75 / 24 = 0.739583333333333.
  SaveSchedules(list, ini, "Device", "WriteStatisticSchedule");
  EXPECT_EQ(
      ini.GetStrings(),
      "[Device]\r\n"
      "WriteStatisticScheduleActive0=1\r\nWriteStatisticSchedulePeriodicity0=3\r\nWriteStatisticScheduleWeekDay0=5\r\n"
      "WriteStatisticScheduleMonthDay0=32\r\nWriteStatisticScheduleDayTime0=0.739583333333333\r\n"
      "WriteStatisticScheduleActive1=1\r\nWriteStatisticSchedulePeriodicity1=4\r\nWriteStatisticScheduleWeekDay1=5\r\n"
      "WriteStatisticScheduleMonthDay1=32\r\nWriteStatisticScheduleDayTime1=0.739583333333333\r\n\r\n");
  TSchedules back;
  LoadSchedules(back, ini, "Device", "WriteStatisticSchedule");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1]->Periodicity, TSchedulePeriodicity::Monthly);
  EXPECT_EQ(back[1]->MonthDay, 32);
  EXPECT_EQ(back[0]->BriefDescription(), "Пт (17:45)");
  // Upcoming is not among the saved keys, so loading has to work it out for an active schedule.
  EXPECT_FALSE(std::isnan(back[0]->Upcoming));

  TMemIniFile legacy;
  // Older keys: Frequency 1 means weekly, which Periodicity stores as 3, so the two numberings
  // must not be mixed. The decimal comma in 0,5 must be read as well, giving 12:00.
  legacy.SetStrings(
      "[A]\nScheduleActive0=1\nScheduleFrequency0=1\nScheduleWeekDay0=2\nScheduleDayTime0=0,5\n"
      "ScheduleActive1=0\nScheduleFrequency1=2\nSchedulePeriodicity1=0\n"
      "ScheduleActive3=1\n");
  TSchedules old;
  LoadSchedules(old, legacy, "A", "Schedule");
  ASSERT_EQ(old.size(), 2u);  // index 2 is missing: index 3 is never read
  EXPECT_EQ(old[0]->Periodicity, TSchedulePeriodicity::Weekly);
  EXPECT_EQ(old[0]->BriefDescription(), "Вт (12:00)");
  EXPECT_EQ(old[1]->Periodicity, TSchedulePeriodicity::Minutely);  // Periodicity wins over Frequency
  EXPECT_TRUE(std::isnan(old[1]->Upcoming));
}

// Order goes by periodicity from minutely to monthly, then by day, then by time. The day outranks
// the hour: Monday 09:00 comes before Tuesday 01:00, and day 3 at 05:00 before the last day at
// 01:00. Null entries are allowed and go to the end.
TEST(Schedule, ComparerOrder) {
  auto make = [](TSchedulePeriodicity p, int weekDay, int monthDay, int hour) {
    auto s = std::make_unique<TSchedule>();
    s->Periodicity = p;
    s->WeekDay = weekDay;
    s->MonthDay = monthDay;
    s->DayTime = EncodeTime(hour, 0, 0, 0);
    return s;
  };
  TSchedules list;
  list.push_back(make(TSchedulePeriodicity::Monthly, 1, 32, 1));
  list.push_back(nullptr);
  list.push_back(make(TSchedulePeriodicity::Monthly, 1, 3, 5));
  list.push_back(make(TSchedulePeriodicity::Weekly, 2, 1, 1));
  list.push_back(make(TSchedulePeriodicity::Daily, 1, 1, 12));
  list.push_back(make(TSchedulePeriodicity::Weekly, 1, 1, 9));
  list.push_back(make(TSchedulePeriodicity::Daily, 1, 1, 6));
  list.push_back(make(TSchedulePeriodicity::Minutely, 1, 1, 0));
  SortSchedules(list);
  std::vector<std::string> order;
  // The sorted list still holds its null entry, which has no description to ask for.
  for (const auto& s : list) order.push_back(s ? s->BriefDescription() : "nil");
  EXPECT_EQ(order, (std::vector<std::string>{"XX:XX:00", "06:00", "12:00", "Пн (09:00)", "Вт (01:00)", "3 (05:00)",
                                             "посл. (01:00)", "nil"}));
}

}  // namespace
}  // namespace km
