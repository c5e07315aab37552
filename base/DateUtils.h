#pragma once
// Time forms of the system: Unix milliseconds UTC for every stored timestamp, and the
// platform's day-count date type (days since 1899-12-30, time of day as the fraction) for
// local calendar work (schedules, displays).
#include <cstdint>
#include <string>

namespace km {

using TDateTime = double;

struct TDateParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

constexpr int64_t MSecsPerDay = 86400000;
constexpr int64_t UnixDateDelta = 25569;  // days from 1899-12-30 to 1970-01-01

bool IsLeapYear(int aYear);
int DaysInAMonth(int aYear, int aMonth);
// Throws std::invalid_argument for a date or time that does not exist.
TDateTime EncodeDate(int aYear, int aMonth, int aDay);
TDateTime EncodeTime(int aHour, int aMinute, int aSecond, int aMillisecond);
bool TryEncodeDate(int aYear, int aMonth, int aDay, TDateTime& aDate);
TDateTime EncodeDateTime(const TDateParts& aParts);
TDateParts DecodeDateTime(TDateTime aValue);
// 1 Monday ... 7 Sunday.
int DayOfTheWeek(TDateTime aValue);
TDateTime DateOf(TDateTime aValue);
TDateTime TimeOf(TDateTime aValue);

// The same wall-clock reading in the two forms, without any zone shift.
TDateTime UnixMsToDateTime(int64_t aUnixMs);
int64_t DateTimeToUnixMs(TDateTime aValue);
// UTC milliseconds to local wall-clock time and back (the zone of the process, TZ honoured).
TDateTime UnixMsToLocalDateTime(int64_t aUnixMs);
int64_t LocalDateTimeToUnixMs(TDateTime aLocal);
// The local time now, from the process clock.
TDateTime Now();

// The platform's FormatDateTime for the specifiers the system uses: yyyy yy mm m dd d hh h nn n
// ss s zzz z, text in double or single quotes kept literally; every other character is literal.
std::string FormatDateTime(const std::string& aFormat, TDateTime aValue);

}  // namespace km
