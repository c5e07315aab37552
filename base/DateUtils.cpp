#include "base/DateUtils.h"

#include "platform/Clock.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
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

namespace {

constexpr int64_t kHour = 3600;
// Farther than any zone's offset from UTC: a local time's UTC instants, and the clock changes
// that skip or repeat it, lie within this distance of it.
constexpr int64_t kOffsetReach = 26 * kHour;

// The zone's offset at a UTC second, when its local time there is UTC plus that offset in the
// calendar's years (not so at a leap second of a zone that counts them).
bool SystemOffset(int64_t aUnixSeconds, int32_t& aOffset) {
  const time_t t = static_cast<time_t>(aUnixSeconds);
  struct tm lt {};
  if (!localtime_r(&t, &lt) || lt.tm_year + 1900 < 1 || lt.tm_year + 1900 > 9999) return false;
  aOffset = static_cast<int32_t>(lt.tm_gmtoff);
  const int64_t wall = aUnixSeconds + lt.tm_gmtoff;
  const int64_t days = FloorDiv(wall, 86400);
  const int64_t rest = wall - days * 86400;
  return days == DaysFromCivil(lt.tm_year + 1900LL, static_cast<unsigned>(lt.tm_mon + 1),
                               static_cast<unsigned>(lt.tm_mday)) &&
         rest == (lt.tm_hour * 60LL + lt.tm_min) * 60 + lt.tm_sec;
}

// The second in (aLow, aHigh] from which the offset is no longer aBefore (the offset at aHigh
// differs from it; one change between them), found by halves. False where the zone cannot tell.
template <class TOffsetAt>
bool FindChange(int64_t aLow, int64_t aHigh, int32_t aBefore, TOffsetAt&& aOffsetAt, int64_t& aChange) {
  while (aHigh - aLow > 1) {
    const int64_t middle = aLow + (aHigh - aLow) / 2;
    int32_t offset = 0;
    if (!aOffsetAt(middle, offset)) return false;
    (offset == aBefore ? aLow : aHigh) = middle;
  }
  aChange = aHigh;
  return true;
}

// The UTC second of a local wall-clock second, from the zone's offsets (aOffsetAt (second,
// offset) → known): of a time the clocks pass twice, the earlier; a time they jump over is moved
// on by the jump. False where the zone cannot tell or is unusual (two changes within an hour,
// an offset beyond a day): the caller asks the system then.
template <class TOffsetAt>
bool ResolveWallSeconds(int64_t aWall, TOffsetAt&& aOffsetAt, int64_t& aUnixSeconds) {
  struct TSpan {
    int64_t Start;
    int32_t Offset;
  };
  // The offsets over the window of UTC seconds the local time can stand for, probed hourly.
  std::array<TSpan, 2 * kOffsetReach / kHour + 4> spans{};
  size_t count = 0;
  const int64_t first = (FloorDiv(aWall, kHour) - kOffsetReach / kHour - 1) * kHour;
  const int64_t last = (FloorDiv(aWall, kHour) + kOffsetReach / kHour + 1) * kHour;
  int32_t previous = 0;
  if (!aOffsetAt(first, previous)) return false;
  spans[count++] = {first, previous};
  for (int64_t probe = first + kHour; probe <= last; probe += kHour) {
    int32_t offset = 0;
    if (!aOffsetAt(probe, offset)) return false;
    if (offset == previous) continue;
    int64_t change = 0;
    int32_t after = 0;
    if (!FindChange(probe - kHour, probe, previous, aOffsetAt, change) || !aOffsetAt(change, after) ||
        after != offset || count == spans.size())
      return false;
    spans[count++] = {change, offset};
    previous = offset;
  }
  for (size_t i = 0; i < count; ++i)
    if (std::abs(static_cast<int64_t>(spans[i].Offset)) >= kOffsetReach) return false;
  for (size_t i = 0; i < count; ++i) {
    const int64_t t = aWall - spans[i].Offset;
    if ((i == 0 || t >= spans[i].Start) && (i + 1 == count || t < spans[i + 1].Start)) {
      aUnixSeconds = t;
      return true;
    }
  }
  for (size_t i = 1; i < count; ++i)
    if (aWall >= spans[i].Start + spans[i - 1].Offset && aWall < spans[i].Start + spans[i].Offset) {
      aUnixSeconds = aWall - spans[i - 1].Offset;
      return true;
    }
  return false;
}

// Wall-clock ms of a day-count value: DateTimeToUnixMs without the detour through the calendar
// where the two agree.
int64_t WallMs(TDateTime aValue) {
  if (aValue >= 0 && aValue < 1e8) return ToMs(aValue) - UnixDateDelta * MSecsPerDay;
  return DateTimeToUnixMs(aValue);
}

// The system's own conversion; of a time the clocks pass twice it gives either, depending on the
// calls made before it in any thread, so it serves only where the zone's offsets cannot tell.
int64_t MakeTime(TDateTime aLocal) {
  TDateParts p = DecodeDateTime(aLocal);
  struct tm lt {};
  lt.tm_year = p.Year - 1900;
  lt.tm_mon = p.Month - 1;
  lt.tm_mday = p.Day;
  lt.tm_hour = p.Hour;
  lt.tm_min = p.Minute;
  lt.tm_sec = p.Second;
  lt.tm_isdst = -1;
  time_t t = mktime(&lt);
  return static_cast<int64_t>(t) * 1000 + p.Millisecond;
}

}  // namespace

int64_t LocalDateTimeToUnixMs(TDateTime aLocal) {
  // One zone for the process, read again when TZ changes and at least every second: a changed
  // system zone is seen within a second, and a time costs a look-up instead of calls into the
  // system.
  // Never destroyed, as threads may convert while the process ends.
  struct TShared {
    std::mutex Lock;
    std::optional<TLocalTimeZone> Zone;
    std::optional<std::string> Variable;
    std::chrono::steady_clock::time_point ReadAt;
  };
  static TShared* shared = new TShared;
  std::lock_guard guard(shared->Lock);
  const char* tz = std::getenv("TZ");
  const auto now = std::chrono::steady_clock::now();
  if (!shared->Zone || now - shared->ReadAt >= std::chrono::seconds(1) ||
      (tz != nullptr) != shared->Variable.has_value() || (tz && *shared->Variable != tz)) {
    shared->Zone.emplace();
    shared->ReadAt = now;
    shared->Variable = tz ? std::optional<std::string>(tz) : std::nullopt;
  }
  return shared->Zone->LocalDateTimeToUnixMs(aLocal);
}

// ---- TLocalTimeZone

TLocalTimeZone::TLocalTimeZone() { tzset(); }

const TLocalTimeZone::TUTCHour& TLocalTimeZone::UTCHour(int64_t aHour) {
  if (aHour == FLastUTCHourIndex) return FLastUTCHour;
  auto [it, added] = FUTCHours.try_emplace(aHour);
  TUTCHour& hour = it->second;
  if (added) {
    const int64_t first = aHour * kHour;
    const int64_t last = first + kHour - 1;
    int32_t end = 0;
    hour.Change = last + 1;
    if (!SystemOffset(first, hour.Offset) || !SystemOffset(last, end)) {
      hour.System = true;
    } else if (end != hour.Offset) {
      // Zones change their clocks days apart at the least: one change in an hour.
      hour.System = !FindChange(first, last, hour.Offset, SystemOffset, hour.Change);
      hour.OffsetAfter = end;
    }
  }
  FLastUTCHourIndex = aHour;
  FLastUTCHour = hour;
  return FLastUTCHour;
}

bool TLocalTimeZone::OffsetAt(int64_t aUnixSeconds, int32_t& aOffset) {
  const TUTCHour& hour = UTCHour(FloorDiv(aUnixSeconds, kHour));
  if (hour.System) return false;
  aOffset = aUnixSeconds < hour.Change ? hour.Offset : hour.OffsetAfter;
  return true;
}

const TLocalTimeZone::TLocalHour& TLocalTimeZone::LocalHour(int64_t aHour) {
  if (aHour == FLastLocalHourIndex) return FLastLocalHour;
  auto [it, added] = FLocalHours.try_emplace(aHour);
  TLocalHour& hour = it->second;
  if (added) {
    // One offset for the whole hour unless a clock change at T from offset a to b skips or
    // repeats some of it (the local times [T + min(a, b), T + max(a, b))), or the zone is unusual.
    const int64_t first = aHour * kHour;
    // A change falls inside a UTC hour or at its start (against the end of the hour before).
    auto meets = [&](int64_t aChange, int32_t aBefore, int32_t aAfter) {
      return aChange + std::min(aBefore, aAfter) < first + kHour && aChange + std::max(aBefore, aAfter) > first;
    };
    std::optional<int32_t> previousEnd;
    for (int64_t h = FloorDiv(first - kOffsetReach, kHour); h <= FloorDiv(first + kHour + kOffsetReach, kHour); ++h) {
      const TUTCHour& utc = UTCHour(h);
      if (utc.System || std::abs(static_cast<int64_t>(utc.Offset)) >= kOffsetReach ||
          std::abs(static_cast<int64_t>(utc.OffsetAfter)) >= kOffsetReach ||
          (previousEnd && *previousEnd != utc.Offset && meets(h * kHour, *previousEnd, utc.Offset)) ||
          (utc.Change < (h + 1) * kHour && meets(utc.Change, utc.Offset, utc.OffsetAfter))) {
        hour.Uniform = false;
        break;
      }
      previousEnd = utc.Change < (h + 1) * kHour ? utc.OffsetAfter : utc.Offset;
    }
    int32_t guess = 0;
    int32_t atFirst = 0;
    int32_t atLast = 0;
    if (hour.Uniform) {
      hour.Uniform = OffsetAt(first, guess) && OffsetAt(first - guess, hour.Offset) &&
                     OffsetAt(first - hour.Offset, atFirst) && OffsetAt(first + kHour - 1 - hour.Offset, atLast) &&
                     atFirst == hour.Offset && atLast == hour.Offset;
    }
  }
  FLastLocalHourIndex = aHour;
  FLastLocalHour = hour;
  return FLastLocalHour;
}

TDateTime TLocalTimeZone::UnixMsToLocalDateTime(int64_t aUnixMs) {
  const int64_t seconds = FloorDiv(aUnixMs, 1000);
  const TUTCHour& hour = UTCHour(FloorDiv(seconds, kHour));
  if (hour.System) return km::UnixMsToLocalDateTime(aUnixMs);
  const int32_t offset = seconds < hour.Change ? hour.Offset : hour.OffsetAfter;
  return UnixMsToDateTime(aUnixMs + offset * 1000LL);
}

int64_t TLocalTimeZone::LocalDateTimeToUnixMs(TDateTime aLocal) {
  const int64_t wall = WallMs(aLocal);
  const int64_t seconds = FloorDiv(wall, 1000);
  const TLocalHour& hour = LocalHour(FloorDiv(seconds, kHour));
  if (hour.Uniform) return wall - hour.Offset * 1000LL;
  int64_t unixSeconds = 0;
  if (!ResolveWallSeconds(
          seconds, [this](int64_t aSecond, int32_t& aOffset) { return OffsetAt(aSecond, aOffset); }, unixSeconds))
    return MakeTime(aLocal);
  return unixSeconds * 1000 + (wall - seconds * 1000);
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
