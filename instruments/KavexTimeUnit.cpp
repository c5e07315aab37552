/*
 * Converts between UTC milliseconds and the three instrument clock forms, all of which carry local
 * wall-clock time without a zone. Outgoing clocks pass through LocalWallClockSeconds, and the 2000
 * and six-byte forms are derived from its result. Record times come back through
 * LocalDateTimeToUnixMs, and only the six-byte form can be refused.
 */
#include "instruments/KavexTimeUnit.h"

#include "base/DateUtils.h"
#include "base/NumberFormat.h"
#include "platform/Clock.h"

namespace km {

namespace {

// Division truncates towards zero, so a negative remainder takes one more off: -1 ms gives 0 - 1 =
// -1, while -1000 ms stays at -1.
int64_t FloorSeconds(int64_t aMs) { return aMs / 1000 - (aMs % 1000 < 0 ? 1 : 0); }

}  // namespace

int64_t LocalWallClockSeconds(int64_t aUnixMs) {
  return FloorSeconds(DateTimeToUnixMs(UnixMsToLocalDateTime(FloorSeconds(aUnixMs) * 1000)));
}

int64_t WallClockSecondsToUnixMs(int64_t aWallClockSeconds) {
  return LocalDateTimeToUnixMs(UnixMsToDateTime(aWallClockSeconds * 1000));
}

uint32_t KavexUnixTimeNow() { return static_cast<uint32_t>(LocalWallClockSeconds(NowUnixMs())); }

uint32_t Kavex2000TimeNow() { return static_cast<uint32_t>(LocalWallClockSeconds(NowUnixMs()) - Kavex2000Epoch); }

std::array<uint8_t, 6> KavexTimeOf(int64_t aWallClockSeconds) {
  const TDateParts p = DecodeDateTime(UnixMsToDateTime(aWallClockSeconds * 1000));
  return {static_cast<uint8_t>(p.Second), static_cast<uint8_t>(p.Minute), static_cast<uint8_t>(p.Hour),
          static_cast<uint8_t>(p.Day),    static_cast<uint8_t>(p.Month),  static_cast<uint8_t>((p.Year - 2000) & 0xFF)};
}

std::array<uint8_t, 6> KavexTimeNow() { return KavexTimeOf(LocalWallClockSeconds(NowUnixMs())); }

int64_t KavexUnixTimeToUnixMs(uint32_t aTime) { return WallClockSecondsToUnixMs(aTime); }

int64_t Kavex2000TimeToUnixMs(uint32_t aTime) { return WallClockSecondsToUnixMs(int64_t{aTime} + Kavex2000Epoch); }

bool KavexTimeToUnixMs(const uint8_t* aTime, int64_t& aUnixMs) {
  const int second = aTime[0], minute = aTime[1], hour = aTime[2], day = aTime[3], month = aTime[4];
  const int year = 2000 + aTime[5];
  // The month is tested before DaysInAMonth is called with it. On false aUnixMs keeps its old
  // value.
  if (second > 59 || minute > 59 || hour > 23 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
    return false;
  const TDateTime wallClock = EncodeDateTime({year, month, day, hour, minute, second, 0});
  aUnixMs = LocalDateTimeToUnixMs(wallClock);
  return true;
}

uint16_t StatisticPeriodToSeconds(uint32_t aPeriodMs, bool& aLimited) {
  // 2500 ms gives 2 and 3500 ms gives 4; 65535500 ms gives 65536 and is limited.
  const int64_t seconds = RoundHalfEven(static_cast<double>(aPeriodMs) / 1000.0);
  aLimited = seconds > 65535;
  return static_cast<uint16_t>(aLimited ? 65535 : seconds);
}

}  // namespace km
