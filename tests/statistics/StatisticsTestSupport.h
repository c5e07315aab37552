#pragma once
// What the statistics tests and the statistics views' tests share: spans in milliseconds, the two
// noons their stored rows sit around, and (from the test support) a whole file's bytes.
#include "tests/support/FileContents.h"

#include <cstdint>
#include <string>

namespace km::test {

inline constexpr int64_t Second = 1000;
inline constexpr int64_t Minute = 60 * Second;
inline constexpr int64_t Hour = 60 * Minute;
inline constexpr int64_t Day = 24 * Hour;

inline constexpr int64_t JuneNoon = 1717243200000;      // 2024-06-01 12:00:00 UTC
inline constexpr int64_t DecemberNoon = 1764590400000;  // 2025-12-01 12:00:00 UTC

#ifdef KM_STATISTICS_TEST_DATA
// The folder of the golden files and the scripts that read the exports back (headless tests only).
inline const std::string StatisticsTestData = KM_STATISTICS_TEST_DATA;
#endif

}  // namespace km::test
