/*
 * Computes when recurring schedules fall due, and stores, describes, compares and copies them.
 * TSchedule::Next turns the settings and a given moment into the next due moment, or NaN when
 * there is none, and Upcoming caches that result. LoadSchedule refreshes the cache itself, but
 * code that changes the fields directly must call SetNextUpcoming afterwards or Upcoming stays
 * stale. The list functions work on lists that own their schedules and tolerate null entries.
 */
#include "model/ScheduleUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace km {

KM_RESOURCESTRING(SScheduleMinutely, "Ежеминутно");
KM_RESOURCESTRING(SScheduleHourly, "Ежечасно");
KM_RESOURCESTRING(SScheduleDaily, "Ежедневно");
KM_RESOURCESTRING(SScheduleWeekly, "Еженедельно");
KM_RESOURCESTRING(SScheduleMonthly, "Ежемесячно");
KM_RESOURCESTRING(SScheduleLastDayOfMonth, "Последний день месяца");
KM_RESOURCESTRING(SScheduleLastDayShort, "посл.");
KM_RESOURCESTRING(SScheduleMonthDay, "число");
KM_RESOURCESTRING(SScheduleNotSet, "Расписание не задано");
KM_RESOURCESTRING(SScheduleTotalEvents, "Всего событий");

namespace {

KM_RESOURCESTRING(SMonday, "Понедельник");
KM_RESOURCESTRING(STuesday, "Вторник");
KM_RESOURCESTRING(SWednesday, "Среда");
KM_RESOURCESTRING(SThursday, "Четверг");
KM_RESOURCESTRING(SFriday, "Пятница");
KM_RESOURCESTRING(SSaturday, "Суббота");
KM_RESOURCESTRING(SSunday, "Воскресенье");
KM_RESOURCESTRING(SMon, "Пн");
KM_RESOURCESTRING(STue, "Вт");
KM_RESOURCESTRING(SWed, "Ср");
KM_RESOURCESTRING(SThu, "Чт");
KM_RESOURCESTRING(SFri, "Пт");
KM_RESOURCESTRING(SSat, "Сб");
KM_RESOURCESTRING(SSun, "Вс");

// Both weekday tables run from Monday to Sunday, so weekday 1 is element 0; another order would
// mislabel the days.
const TResourceString* const kLongDays[] = {&SMonday, &STuesday,  &SWednesday, &SThursday,
                                            &SFriday, &SSaturday, &SSunday};
const TResourceString* const kShortDays[] = {&SMon, &STue, &SWed, &SThu, &SFri, &SSat, &SSun};
// Indexed by the ordinal of TSchedulePeriodicity. A new recurrence needs an entry here, wider
// bounds in PeriodicityName and LoadSchedule, and cases in the switches below.
const TResourceString* const kPeriodicities[] = {&SScheduleMinutely, &SScheduleHourly, &SScheduleDaily,
                                                 &SScheduleWeekly, &SScheduleMonthly};

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Wall-clock moments are compared in whole milliseconds, so that the same reading built in two
// ways (date + fraction against a decoded "now") compares equal.
int64_t Ms(TDateTime v) { return DateTimeToUnixMs(v); }
TDateTime FromMs(int64_t ms) { return UnixMsToDateTime(ms); }
// Gives the time of day and drops the date: 08:30 becomes (8 * 60 + 30) * 60 * 1000 = 30600000.
int64_t TimeMs(TDateTime v) {
  TDateParts p = DecodeDateTime(v);
  return ((p.Hour * 60LL + p.Minute) * 60 + p.Second) * 1000 + p.Millisecond;
}
// Floors to midnight. % is negative for moments before 1970, hence the second reduction: -1 gives
// the remainder 86399999, so its day starts at -86400000 and not at 0.
int64_t DayStartMs(TDateTime v) {
  int64_t ms = Ms(v);
  return ms - ((ms % MSecsPerDay) + MSecsPerDay) % MSecsPerDay;
}

}  // namespace

std::string LongDayName(int aWeekDay) {
  return aWeekDay >= 1 && aWeekDay <= 7 ? LoadResString(*kLongDays[aWeekDay - 1]) : std::string();
}

std::string ShortDayName(int aWeekDay) {
  return aWeekDay >= 1 && aWeekDay <= 7 ? LoadResString(*kShortDays[aWeekDay - 1]) : std::string();
}

std::string PeriodicityName(TSchedulePeriodicity aPeriodicity) {
  int i = static_cast<int>(aPeriodicity);
  return i >= 0 && i <= 4 ? LoadResString(*kPeriodicities[i]) : std::string();
}

// Next does not read Upcoming, so it can run here. A new schedule is inactive, so Upcoming stays
// NaN.
TSchedule::TSchedule() : Upcoming(NaN) { Upcoming = Next(); }

// Upcoming is copied, not recalculated, so a copy of a schedule that is already due stays due.
void TSchedule::Assign(const TSchedule& aSource) {
  Active = aSource.Active;
  Periodicity = aSource.Periodicity;
  WeekDay = aSource.WeekDay;
  MonthDay = aSource.MonthDay;
  DayTime = aSource.DayTime;
  Upcoming = aSource.Upcoming;
}

void TSchedule::SaveSchedule(TMemIniFile& ini, const std::string& aSection, int aIndex,
                             const std::string& aPrefix) const {
  std::string i = std::to_string(aIndex);
  ini.WriteBool(aSection, aPrefix + "Active" + i, Active);
  ini.WriteEnumeration(aSection, aPrefix + "Periodicity" + i, Periodicity);
  ini.WriteInteger(aSection, aPrefix + "WeekDay" + i, WeekDay);
  ini.WriteInteger(aSection, aPrefix + "MonthDay" + i, MonthDay);
  ini.WriteFloat(aSection, aPrefix + "DayTime" + i, DayTime);
}

// The present field values serve as defaults for missing keys. Upcoming is counted from the time
// of loading, so a moment that passed earlier does not come up as due.
void TSchedule::LoadSchedule(const TMemIniFile& ini, const std::string& aSection, int aIndex,
                             const std::string& aPrefix) {
  std::string i = std::to_string(aIndex);
  Active = ini.ReadBool(aSection, aPrefix + "Active" + i, Active);
  // Older files keep "Frequency": 0 daily, 1 weekly, 2 monthly. "Periodicity" wins when present.
  if (ini.ValueExists(aSection, aPrefix + "Frequency" + i)) {
    // Must run before Periodicity is read, because its result is the default there. The old
    // numbers differ from the enum's ordinals: 0 meant Daily, which is now 2.
    switch (ini.ReadInteger(aSection, aPrefix + "Frequency" + i, -1)) {
      case 0: Periodicity = TSchedulePeriodicity::Daily; break;
      case 1: Periodicity = TSchedulePeriodicity::Weekly; break;
      case 2: Periodicity = TSchedulePeriodicity::Monthly; break;
      default: break;
    }
  }
  // An ordinal outside the known recurrences keeps the current one rather than inventing a sixth.
  Periodicity = ini.ReadEnumeration(aSection, aPrefix + "Periodicity" + i, Periodicity, TSchedulePeriodicity::Monthly);
  WeekDay = ini.ReadInteger(aSection, aPrefix + "WeekDay" + i, WeekDay);
  MonthDay = ini.ReadInteger(aSection, aPrefix + "MonthDay" + i, MonthDay);
  DayTime = ini.ReadFloat(aSection, aPrefix + "DayTime" + i, DayTime);
  Upcoming = Next();
}

TDateTime TSchedule::Next() const { return Next(Now()); }

// Builds a candidate moment from the current period and moves it on if it lies before aNow. A
// candidate equal to aNow is kept, so TScheduler::StartAfter adds one millisecond to get a
// strictly later one.
TDateTime TSchedule::Next(TDateTime aNow) const {
  if (!Active || std::isnan(aNow) || std::isnan(DayTime)) return NaN;
  const int64_t now = Ms(aNow);
  const TDateParts n = DecodeDateTime(aNow);
  const TDateParts t = DecodeDateTime(DayTime);
  const int64_t dayTime = TimeMs(DayTime);
  const int64_t today = DayStartMs(aNow);
  switch (Periodicity) {
    case TSchedulePeriodicity::Minutely: {
      // Only the seconds of DayTime count. With second 30 and a now of 10:15:40.500, the candidate
      // 10:15:30 has passed, so the result is 10:16:30.
      int64_t r = now - (n.Second * 1000LL + n.Millisecond) + t.Second * 1000LL;
      if (r < now) r += 60000;
      return FromMs(r);
    }
    case TSchedulePeriodicity::Hourly: {
      int64_t r = now - ((n.Minute * 60LL + n.Second) * 1000 + n.Millisecond) + t.Minute * 60000LL;
      if (r < now) r += 3600000;
      return FromMs(r);
    }
    case TSchedulePeriodicity::Daily: {
      int64_t r = today + dayTime;
      if (dayTime < now - today) r += MSecsPerDay;
      return FromMs(r);
    }
    case TSchedulePeriodicity::Weekly: {
      if (WeekDay < 1 || WeekDay > 7) return NaN;
      // At most one adjustment below applies. From Thursday (4), Friday (5) is 5 - 4 = 1 day away
      // and Monday (1) is 1 + 7 - 4 = 4 days away.
      const int d = DayOfTheWeek(aNow);
      int64_t r = today + dayTime;
      if (WeekDay == d && dayTime < now - today) r += 7 * MSecsPerDay;
      if (d < WeekDay) r += (WeekDay - d) * MSecsPerDay;
      if (d > WeekDay) r += (WeekDay + 7 - d) * MSecsPerDay;
      return FromMs(r);
    }
    case TSchedulePeriodicity::Monthly: {
      if (MonthDay == LastDayOfMonth) {
        TDateTime last;
        // Never raises: a moment outside the calendar has no due moment.
        if (!TryEncodeDate(n.Year, n.Month, DaysInAMonth(n.Year, n.Month), last)) return NaN;
        int64_t r = Ms(last) + dayTime;
        // The next month's own length is used: once the time on 31 January has passed, the result
        // falls at the end of February.
        if (r < now) {
          int y = n.Month == 12 ? n.Year + 1 : n.Year;
          int m = n.Month == 12 ? 1 : n.Month + 1;
          TDateTime nextLast;
          if (!TryEncodeDate(y, m, DaysInAMonth(y, m), nextLast)) return NaN;
          r = Ms(nextLast) + dayTime;
        }
        return FromMs(r);
      }
      if (MonthDay < 1 || MonthDay > 31) return NaN;
      // Set when this month offers no moment: the day or its time has passed, or the month is too
      // short, as for day 30 in February.
      bool rollOver = false;
      int64_t r = today + dayTime;
      if (MonthDay == n.Day && dayTime < now - today) {
        rollOver = true;
      } else if (n.Day < MonthDay) {
        if (DaysInAMonth(n.Year, n.Month) < MonthDay)
          rollOver = true;
        else
          r += (MonthDay - n.Day) * MSecsPerDay;
      } else if (MonthDay < n.Day) {
        rollOver = true;
      }
      if (!rollOver) return FromMs(r);
      // Step month by month until a month is long enough for the day.
      int y = n.Year, m = n.Month;
      // Months without the day are skipped, not shortened: day 31, once past in January, goes to
      // 31 March. Two short months never follow each other, so two steps are enough.
      for (int step = 0; step < 24; ++step) {
        if (++m > 12) {
          m = 1;
          ++y;
        }
        if (DaysInAMonth(y, m) >= MonthDay) {
          TDateTime date;
          if (!TryEncodeDate(y, m, MonthDay, date)) return NaN;
          return FromMs(Ms(date) + dayTime);
        }
      }
      return NaN;
    }
  }
  return NaN;
}

// Counts afresh from the current time, so moments missed in between are skipped rather than run
// one by one.
void TSchedule::SetNextUpcoming() { Upcoming = Next(); }

int64_t TSchedule::Seconds() const {
  switch (Periodicity) {
    case TSchedulePeriodicity::Minutely: return 60;
    case TSchedulePeriodicity::Hourly: return 3600;
    case TSchedulePeriodicity::Daily: return 86400;
    case TSchedulePeriodicity::Weekly: return 604800;
    case TSchedulePeriodicity::Monthly:
      if (MonthDay == LastDayOfMonth) {
        // Without a due moment the month is unknown; a month of 31 days is the safe span.
        if (std::isnan(Upcoming)) return 2678400;
        // The length of Upcoming's own month reaches back to the last day of the month before: 31
        // March less 31 days is 28 February, or 29 in a leap year.
        TDateParts p = DecodeDateTime(Upcoming);
        return static_cast<int64_t>(DaysInAMonth(p.Year, p.Month)) * 86400;
      }
      return 2678400;
  }
  return 0;
}

// XX in the patterns fills the places of the hours and minutes that Next ignores for that
// recurrence.
std::string TSchedule::Description() const {
  switch (Periodicity) {
    case TSchedulePeriodicity::Minutely:
      return LoadResString(SScheduleMinutely) + ", " + FormatDateTime("XX:XX:ss", DayTime);
    case TSchedulePeriodicity::Hourly: return LoadResString(SScheduleHourly) + ", " + FormatDateTime("XX:nn", DayTime);
    case TSchedulePeriodicity::Daily: return LoadResString(SScheduleDaily) + ", " + FormatDateTime("hh:nn", DayTime);
    case TSchedulePeriodicity::Weekly: return ShortDayName(WeekDay) + ", " + FormatDateTime("hh:nn", DayTime);
    case TSchedulePeriodicity::Monthly:
      if (MonthDay == LastDayOfMonth)
        return LoadResString(SScheduleLastDayOfMonth) + ", " + FormatDateTime("hh:nn", DayTime);
      return std::to_string(MonthDay) + " " + LoadResString(SScheduleMonthDay) + ", " +
             FormatDateTime("hh:nn", DayTime);
  }
  return {};
}

// Leaves out the name of the recurrence; the weekday or month day goes first with the time in
// brackets, as in Mon (08:30).
std::string TSchedule::BriefDescription() const {
  switch (Periodicity) {
    case TSchedulePeriodicity::Minutely: return FormatDateTime("XX:XX:ss", DayTime);
    case TSchedulePeriodicity::Hourly: return FormatDateTime("XX:nn", DayTime);
    case TSchedulePeriodicity::Daily: return FormatDateTime("hh:nn", DayTime);
    case TSchedulePeriodicity::Weekly: return ShortDayName(WeekDay) + " (" + FormatDateTime("hh:nn", DayTime) + ")";
    case TSchedulePeriodicity::Monthly:
      if (MonthDay == LastDayOfMonth)
        return LoadResString(SScheduleLastDayShort) + " (" + FormatDateTime("hh:nn", DayTime) + ")";
      return std::to_string(MonthDay) + " (" + FormatDateTime("hh:nn", DayTime) + ")";
  }
  return {};
}

// Reading stops at the first missing index, so a gap hides whatever is stored after it. Entries
// already in aList stay in front.
void LoadSchedules(TSchedules& aList, const TMemIniFile& ini, const std::string& aSection, const std::string& aPrefix) {
  for (int i = 0; ini.ValueExists(aSection, aPrefix + "Active" + std::to_string(i)); ++i) {
    auto s = std::make_unique<TSchedule>();
    s->LoadSchedule(ini, aSection, i, aPrefix);
    aList.push_back(std::move(s));
  }
}

void SaveSchedules(const TSchedules& aList, TMemIniFile& ini, const std::string& aSection, const std::string& aPrefix) {
  // The index advances only for schedules that are written, so null entries leave no gap to stop
  // LoadSchedules early. Keys of a longer list saved before are not erased here.
  int i = 0;
  for (const auto& s : aList)
    if (s) s->SaveSchedule(ini, aSection, i++, aPrefix);
}

TDateTime SchedulesNext(const std::vector<const TSchedule*>& aSchedules) {
  TDateTime best = NaN;
  for (const TSchedule* s : aSchedules) {
    if (!s) continue;
    TDateTime n = s->Next();
    // The isnan test on best lets the first real moment in, since n < NaN is false.
    if (!std::isnan(n) && (std::isnan(best) || n < best)) best = n;
  }
  return best;
}

TDateTime SchedulesNext(const TSchedules& aSchedules) {
  std::vector<const TSchedule*> list;
  for (const auto& s : aSchedules) list.push_back(s.get());
  return SchedulesNext(list);
}

std::string SchedulesBriefDescription(const TSchedules& aList) {
  if (aList.empty()) return LoadResString(SScheduleNotSet);
  std::vector<std::string> parts;
  for (const auto& s : aList)
    if (s && s->Active) parts.push_back(s->BriefDescription());
  return JoinStrings(parts, ", ");
}

std::string SchedulesEventCountText(const TSchedules& aList) {
  if (aList.empty()) return {};
  int count = 0;
  for (const auto& s : aList)
    if (s && s->Active) ++count;
  return LoadResString(SScheduleTotalEvents) + ": " + std::to_string(count);
}

int CompareSchedules(const TSchedule* a, const TSchedule* b) {
  // Yields 1 when only a is null, -1 when only b is, and 0 when both are, which puts nulls last.
  if (!a || !b) return (a ? 0 : 1) - (b ? 0 : 1);
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  if (int c = cmp(static_cast<int>(a->Periodicity), static_cast<int>(b->Periodicity))) return c;
  switch (a->Periodicity) {
    case TSchedulePeriodicity::Minutely: return 0;
    case TSchedulePeriodicity::Hourly: return cmp(DecodeDateTime(a->DayTime).Minute, DecodeDateTime(b->DayTime).Minute);
    case TSchedulePeriodicity::Daily: return cmp(TimeMs(a->DayTime), TimeMs(b->DayTime));
    case TSchedulePeriodicity::Weekly:
      if (int c = cmp(a->WeekDay, b->WeekDay)) return c;
      return cmp(TimeMs(a->DayTime), TimeMs(b->DayTime));
    case TSchedulePeriodicity::Monthly:
      if (int c = cmp(a->MonthDay, b->MonthDay)) return c;  // 32 (last day) sorts last by itself
      return cmp(TimeMs(a->DayTime), TimeMs(b->DayTime));
  }
  return 0;
}

// TScheduler names a schedule by its place in the list, so sorting can give a schedule another
// key.
void SortSchedules(TSchedules& aList) {
  std::stable_sort(aList.begin(), aList.end(),
                   [](const auto& a, const auto& b) { return CompareSchedules(a.get(), b.get()) < 0; });
}

// Null entries are dropped, so the places after one shift down. Each copy keeps its source's
// Upcoming.
TSchedules CopySchedules(const TSchedules& aList) {
  TSchedules copy;
  for (const auto& s : aList) {
    if (!s) continue;
    auto c = std::make_unique<TSchedule>();
    c->Assign(*s);
    copy.push_back(std::move(c));
  }
  return copy;
}

// The English twins of this module's texts.
void RegisterScheduleTexts() {
  AddEnglishResourceStrings({
      {&SScheduleMinutely, "Minutely"},
      {&SScheduleHourly, "Hourly"},
      {&SScheduleDaily, "Daily"},
      {&SScheduleWeekly, "Weekly"},
      {&SScheduleMonthly, "Monthly"},
      {&SScheduleLastDayOfMonth, "Last day of the month"},
      {&SScheduleLastDayShort, "last day"},
      {&SScheduleMonthDay, "month day"},
      {&SScheduleNotSet, "Schedule not set"},
      {&SScheduleTotalEvents, "Total events"},
      {&SMonday, "Monday"},
      {&STuesday, "Tuesday"},
      {&SWednesday, "Wednesday"},
      {&SThursday, "Thursday"},
      {&SFriday, "Friday"},
      {&SSaturday, "Saturday"},
      {&SSunday, "Sunday"},
      {&SMon, "Mon"},
      {&STue, "Tue"},
      {&SWed, "Wed"},
      {&SThu, "Thu"},
      {&SFri, "Fri"},
      {&SSat, "Sat"},
      {&SSun, "Sun"},
  });
}

}  // namespace km
