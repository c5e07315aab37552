#pragma once
// What several instrument tests share: the instant kavex-emu's profiles start their archives at,
// a progress that goes nowhere, the value a radio record leaves out, and the hexadecimal form
// --set takes.
#include "base/DateUtils.h"
#include "instruments/ClientDataTOVK3LUnit.h"
#include "instruments/KavexDeviceUnit.h"
#include "instruments/KavexTimeUnit.h"
#include "tests/support/EmulatorProcess.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace km::test {

// 2024-05-01 12:00:00 of the local wall clock, the profiles' first archive instant, or another
// instant of the local wall clock in 2024.
inline int64_t ProfileTime(int aDay = 1, int aMonth = 5, int aHour = 12, int aMinute = 0, int aSecond = 0) {
  std::tm tm{};
  tm.tm_year = 124;
  tm.tm_mon = aMonth - 1;
  tm.tm_mday = aDay;
  tm.tm_hour = aHour;
  tm.tm_min = aMinute;
  tm.tm_sec = aSecond;
  return WallClockSecondsToUnixMs(static_cast<int64_t>(timegm(&tm)));
}

// The wall-clock seconds of 2024-05-01 12:00:00 plus aMinutes, as the records carry them.
inline uint32_t Wall(int aMinutes) {
  return static_cast<uint32_t>(DateTimeToUnixMs(EncodeDateTime({2024, 5, 1, 12, 0, 0, 0})) / 1000) + aMinutes * 60;
}

inline const TKavexDevice::TProgressProcedure kNoProgress = [](int) {};

// A value the radio record does not carry.
inline constexpr float Absent = TTOVK3LClientData::NotTransmitted;

// Little-endian hexadecimal of the low aSize bytes of a value, as --set takes it.
inline std::string Hex32(uint32_t aValue, uint16_t aSize = 4) {
  std::vector<uint8_t> bytes;
  for (uint16_t i = 0; i < aSize; ++i) bytes.push_back(static_cast<uint8_t>(aValue >> (8 * i)));
  return HexOf(bytes);
}

}  // namespace km::test
