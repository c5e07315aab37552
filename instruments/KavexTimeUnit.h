#pragma once
// The clock forms of the maker's instruments and the record period in their unit. Instrument
// clocks keep the computer's local wall-clock time: setting one reads the local date and time
// as if it were UTC, and a record time read back is taken as local time and turned into UTC
// milliseconds for the row.
#include <array>
#include <cstdint>

namespace km {

// Seconds from 1970-01-01 00:00:00 to 2000-01-01 00:00:00.
constexpr int64_t Kavex2000Epoch = 946684800;

// The local wall-clock reading of a UTC instant, as seconds since 1970 counted without a zone.
int64_t LocalWallClockSeconds(int64_t aUnixMs);
// The UTC instant of a local wall-clock reading given as seconds since 1970 counted without a
// zone (a reading skipped by a clock change moves on, one repeated by it takes the first).
int64_t WallClockSecondsToUnixMs(int64_t aWallClockSeconds);

// The clock of the system clock's "now" in the three forms: Unix form (4 bytes), 2000 form
// (4 bytes), six bytes second, minute, hour, day, month, year - 2000 (low 8 bits).
uint32_t KavexUnixTimeNow();
uint32_t Kavex2000TimeNow();
std::array<uint8_t, 6> KavexTimeNow();
std::array<uint8_t, 6> KavexTimeOf(int64_t aWallClockSeconds);

// Record times of the three forms as row times (UTC milliseconds).
int64_t KavexUnixTimeToUnixMs(uint32_t aTime);
int64_t Kavex2000TimeToUnixMs(uint32_t aTime);
// False for bytes that are no date and time (month 13, day 0, hour 24 ...).
bool KavexTimeToUnixMs(const uint8_t* aTime, int64_t& aUnixMs);

// The longest record period an instrument's 16-bit seconds field holds.
constexpr uint32_t MaximalKavexStatisticPeriodMs = 65535u * 1000u;
// A record period in milliseconds as the instrument's whole seconds, rounded to the nearest
// (halves to even); a period past 65535 s is limited to 65535 and aLimited set.
uint16_t StatisticPeriodToSeconds(uint32_t aPeriodMs, bool& aLimited);

}  // namespace km
