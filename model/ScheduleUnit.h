#pragma once
// Simple recurrences (every minute, hour, day, week or month at a time of day) that drive
// statistics writing by schedule, automatic backups and autoreports. All times are local.
#include "base/DateUtils.h"
#include "base/LanguageManagerUnit.h"

#include <memory>
#include <string>
#include <vector>

namespace km {

class TMemIniFile;

enum class TSchedulePeriodicity : int { Minutely = 0, Hourly = 1, Daily = 2, Weekly = 3, Monthly = 4 };

KM_RESOURCESTRING_EXTERN(SScheduleMinutely);
KM_RESOURCESTRING_EXTERN(SScheduleHourly);
KM_RESOURCESTRING_EXTERN(SScheduleDaily);
KM_RESOURCESTRING_EXTERN(SScheduleWeekly);
KM_RESOURCESTRING_EXTERN(SScheduleMonthly);
KM_RESOURCESTRING_EXTERN(SScheduleLastDayOfMonth);
KM_RESOURCESTRING_EXTERN(SScheduleLastDayShort);
KM_RESOURCESTRING_EXTERN(SScheduleMonthDay);
KM_RESOURCESTRING_EXTERN(SScheduleNotSet);
KM_RESOURCESTRING_EXTERN(SScheduleTotalEvents);

// Long and short weekday names, index 1 Monday ... 7 Sunday; periodicity names by ordinal.
std::string LongDayName(int aWeekDay);
std::string ShortDayName(int aWeekDay);
std::string PeriodicityName(TSchedulePeriodicity aPeriodicity);

// MonthDay value meaning the last day of the month.
constexpr int LastDayOfMonth = 32;

class TSchedule {
 public:
  TSchedule();

  bool Active = false;
  TSchedulePeriodicity Periodicity = TSchedulePeriodicity::Daily;
  int WeekDay = 1;   // 1 Monday ... 7 Sunday
  int MonthDay = 1;  // 1 ... 31, or 32 for the last day of the month
  TDateTime DayTime = 0;
  TDateTime Upcoming;  // next due moment; NaN when there is none

  void Assign(const TSchedule& aSource);
  void SaveSchedule(TMemIniFile& aMemIniFile, const std::string& aSection, int aIndex,
                    const std::string& aPrefix) const;
  void LoadSchedule(const TMemIniFile& aMemIniFile, const std::string& aSection, int aIndex,
                    const std::string& aPrefix);

  // The next due moment counted from the local time now, or NaN. Never raises.
  TDateTime Next() const;
  TDateTime Next(TDateTime aNow) const;
  void SetNextUpcoming();
  // Length of one period in seconds; autoreports report [Upcoming - Seconds, Upcoming].
  int64_t Seconds() const;
  std::string Description() const;
  std::string BriefDescription() const;
};

using TSchedules = std::vector<std::unique_ptr<TSchedule>>;

// Appends the schedules stored under aPrefix (index 0, 1, ... while prefix + "Active" + i exists).
void LoadSchedules(TSchedules& aList, const TMemIniFile& aMemIniFile, const std::string& aSection,
                   const std::string& aPrefix);
void SaveSchedules(const TSchedules& aList, TMemIniFile& aMemIniFile, const std::string& aSection,
                   const std::string& aPrefix);
// The earliest Next among the non-null schedules, or NaN.
TDateTime SchedulesNext(const std::vector<const TSchedule*>& aSchedules);
TDateTime SchedulesNext(const TSchedules& aSchedules);
std::string SchedulesBriefDescription(const TSchedules& aList);
std::string SchedulesEventCountText(const TSchedules& aList);

// The schedule comparer: negative, zero or positive; null entries last.
int CompareSchedules(const TSchedule* aLeft, const TSchedule* aRight);
// Sorts a list with the comparer (stable).
void SortSchedules(TSchedules& aList);
// A deep copy of a list.
TSchedules CopySchedules(const TSchedules& aList);

}  // namespace km
