#pragma once
// Time forms of the system: Unix milliseconds UTC for every stored timestamp, and the
// platform's day-count date type (days since 1899-12-30, time of day as the fraction) for
// local calendar work (schedules, displays).
#include <cstdint>
#include <string>
#include <unordered_map>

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
// UTC milliseconds to local wall-clock time and back (the zone of the process, TZ honoured). Of
// a local time the clocks pass twice, the earlier instant; a local time they jump over is moved
// on by the jump (02:30 on a spring night that goes from 02:00 to 03:00 is 03:30).
TDateTime UnixMsToLocalDateTime(int64_t aUnixMs);
int64_t LocalDateTimeToUnixMs(TDateTime aLocal);
// The two conversions above for many times at once (a chart's points, a table's rows, an
// export), giving exactly what they give: the zone is read once, when the object is made, and
// its offset from UTC is kept per hour, so a time costs a look-up instead of calls into the
// system. One thread at a time; make one per picture, table or export, so that a changed zone is
// seen by the next.
class TLocalTimeZone {
 public:
  TLocalTimeZone();
  TDateTime UnixMsToLocalDateTime(int64_t aUnixMs);
  int64_t LocalDateTimeToUnixMs(TDateTime aLocal);

 private:
  // One hour of UTC (seconds from Hour * 3600): the offset at its start, and from Change on the
  // offset after a clock change inside it (Change is past the hour when there is none). System:
  // the zone's local time is not UTC plus an offset here (leap seconds, a time out of range).
  struct TUTCHour {
    int64_t Change = 0;
    int32_t Offset = 0;
    int32_t OffsetAfter = 0;
    bool System = false;
  };
  // One hour of local wall-clock time: one offset for all of it (Uniform), or not, because a
  // clock change skips or repeats part of it.
  struct TLocalHour {
    int32_t Offset = 0;
    bool Uniform = true;
  };
  const TUTCHour& UTCHour(int64_t aHour);
  bool OffsetAt(int64_t aUnixSeconds, int32_t& aOffset);
  const TLocalHour& LocalHour(int64_t aHour);

  std::unordered_map<int64_t, TUTCHour> FUTCHours;
  std::unordered_map<int64_t, TLocalHour> FLocalHours;
  // The last hour of each kind asked for (times come mostly in order), kept by value so that a
  // copy of the object stands alone.
  int64_t FLastUTCHourIndex = INT64_MIN;
  TUTCHour FLastUTCHour;
  int64_t FLastLocalHourIndex = INT64_MIN;
  TLocalHour FLastLocalHour;
};

// The local time now, from the process clock.
TDateTime Now();

// The platform's FormatDateTime for the specifiers the system uses: yyyy yy mm m dd d hh h nn n
// ss s zzz z, text in double or single quotes kept literally; every other character is literal.
std::string FormatDateTime(const std::string& aFormat, TDateTime aValue);

}  // namespace km
