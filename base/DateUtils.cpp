#include "base/DateUtils.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <stdexcept>

namespace km {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Milliseconds since 1899-12-30 00:00 of a day-count value. Negative values count the days
// backwards with the fraction still running forwards, as the platform defines them.
int64_t ToMs(TDateTime v) {
  // Values from files may be anything: NaN counts as 0, and days are kept far inside what the
  // millisecond count can hold (the date range itself ends at day 2958465, 9999-12-31).
  constexpr double kDayLimit = 1e8;
  if (std::isnan(v)) v = 0;
  v = std::clamp(v, -kDayLimit, kDayLimit);
  double days = std::trunc(v);
  double frac = std::fabs(v - days);
  return static_cast<int64_t>(days) * MSecsPerDay + std::llround(frac * MSecsPerDay);
}

TDateTime FromMs(int64_t ms) {
  int64_t days = FloorDiv(ms, MSecsPerDay);
  int64_t rest = ms - days * MSecsPerDay;
  double frac = static_cast<double>(rest) / MSecsPerDay;
  return days >= 0 ? days + frac : days - frac;
}

}  // namespace

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInAMonth(int aYear, int aMonth) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (aMonth < 1 || aMonth > 12) return 0;
  return aMonth == 2 && IsLeapYear(aYear) ? 29 : kDays[aMonth - 1];
}

bool TryEncodeDate(int y, int m, int d, TDateTime& aDate) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInAMonth(y, m)) return false;
  aDate = static_cast<double>(DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) + UnixDateDelta);
  return true;
}

TDateTime EncodeDate(int y, int m, int d) {
  TDateTime r;
  if (!TryEncodeDate(y, m, d, r)) throw std::invalid_argument("Invalid argument to date encode");
  return r;
}

TDateTime EncodeTime(int h, int n, int s, int ms) {
  if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 || ms > 999)
    throw std::invalid_argument("Invalid argument to time encode");
  return static_cast<double>(((h * 60 + n) * 60 + s) * 1000 + ms) / MSecsPerDay;
}

TDateTime EncodeDateTime(const TDateParts& p) {
  TDateTime date = EncodeDate(p.Year, p.Month, p.Day);
  TDateTime time = EncodeTime(p.Hour, p.Minute, p.Second, p.Millisecond);
  return date >= 0 ? date + time : date - time;
}

TDateParts DecodeDateTime(TDateTime aValue) {
  int64_t ms = ToMs(aValue);
  int64_t days = FloorDiv(ms, MSecsPerDay);
  int64_t rest = ms - days * MSecsPerDay;
  if (aValue < 0 && rest != 0) {
    // negative day counts keep their time as a positive fraction of the same day
    days = static_cast<int64_t>(std::trunc(aValue));
    rest = std::llround(std::fabs(aValue - std::trunc(aValue)) * MSecsPerDay);
  }
  TDateParts p;
  CivilFromDays(days - UnixDateDelta, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(rest / 3600000);
  p.Minute = static_cast<int>(rest / 60000 % 60);
  p.Second = static_cast<int>(rest / 1000 % 60);
  p.Millisecond = static_cast<int>(rest % 1000);
  return p;
}

int DayOfTheWeek(TDateTime aValue) {
  int64_t days = FloorDiv(ToMs(aValue), MSecsPerDay);
  // 1899-12-30 was a Saturday (6).
  int64_t dow = ((days + 5) % 7 + 7) % 7;  // 0 Monday
  return static_cast<int>(dow) + 1;
}

TDateTime DateOf(TDateTime aValue) { return std::trunc(aValue); }
TDateTime TimeOf(TDateTime aValue) { return std::fabs(aValue - std::trunc(aValue)); }

TDateTime UnixMsToDateTime(int64_t aUnixMs) { return FromMs(aUnixMs + UnixDateDelta * MSecsPerDay); }

int64_t DateTimeToUnixMs(TDateTime aValue) {
  TDateParts p = DecodeDateTime(aValue);
  int64_t days = DaysFromCivil(p.Year, static_cast<unsigned>(p.Month), static_cast<unsigned>(p.Day));
  return days * MSecsPerDay + ((p.Hour * 60 + p.Minute) * 60 + p.Second) * 1000LL + p.Millisecond;
}

TDateTime UnixMsToLocalDateTime(int64_t aUnixMs) {
  int64_t seconds = FloorDiv(aUnixMs, 1000);
  int64_t ms = aUnixMs - seconds * 1000;
  time_t t = static_cast<time_t>(seconds);
  struct tm lt {};
  if (!localtime_r(&t, &lt)) return UnixMsToDateTime(aUnixMs);
  TDateParts p{lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, static_cast<int>(ms)};
  if (p.Second > 59) p.Second = 59;  // a leap second shows as :59
  return EncodeDateTime(p);
}

int64_t LocalDateTimeToUnixMs(TDateTime aLocal) {
  TDateParts p = DecodeDateTime(aLocal);
  struct tm lt {};
  lt.tm_year = p.Year - 1900;
  lt.tm_mon = p.Month - 1;
  lt.tm_mday = p.Day;
  lt.tm_hour = p.Hour;
  lt.tm_min = p.Minute;
  lt.tm_sec = p.Second;
  lt.tm_isdst = -1;  // let the zone rules decide; a time skipped by a clock change moves on
  time_t t = mktime(&lt);
  return static_cast<int64_t>(t) * 1000 + p.Millisecond;
}

TDateTime Now() { return UnixMsToLocalDateTime(NowUnixMs()); }

std::string FormatDateTime(const std::string& f, TDateTime aValue) {
  TDateParts p = DecodeDateTime(aValue);
  std::string out;
  auto two = [](int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return std::string(b);
  };
  auto run = [&](size_t i, char c) {
    size_t n = 0;
    while (i + n < f.size() && (f[i + n] | 0x20) == c) ++n;
    return n;
  };
  for (size_t i = 0; i < f.size();) {
    char c = f[i];
    char lc = static_cast<char>(c | 0x20);
    if (c == '"' || c == '\'') {
      size_t end = f.find(c, i + 1);
      if (end == std::string::npos) end = f.size();
      out += f.substr(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    size_t n;
    switch (lc) {
      case 'y':
        n = run(i, 'y');
        out += n >= 3 ? std::to_string(p.Year) : two(p.Year % 100);
        i += n;
        continue;
      case 'm':
        n = run(i, 'm');
        out += n >= 2 ? two(p.Month) : std::to_string(p.Month);
        i += n;
        continue;
      case 'd':
        n = run(i, 'd');
        out += n >= 2 ? two(p.Day) : std::to_string(p.Day);
        i += n;
        continue;
      case 'h':
        n = run(i, 'h');
        out += n >= 2 ? two(p.Hour) : std::to_string(p.Hour);
        i += n;
        continue;
      case 'n':
        n = run(i, 'n');
        out += n >= 2 ? two(p.Minute) : std::to_string(p.Minute);
        i += n;
        continue;
      case 's':
        n = run(i, 's');
        out += n >= 2 ? two(p.Second) : std::to_string(p.Second);
        i += n;
        continue;
      case 'z': {
        n = run(i, 'z');
        char b[8];
        std::snprintf(b, sizeof b, n >= 3 ? "%03d" : "%d", p.Millisecond);
        out += b;
        i += n;
        continue;
      }
      default: out += c; ++i;
    }
  }
  return out;
}

}  // namespace km
