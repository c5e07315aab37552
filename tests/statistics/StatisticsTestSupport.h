#pragma once
// What the statistics tests and the statistics views' tests share: spans in milliseconds, the two
// noons their stored rows sit around, and a whole file's bytes.
#include <cstdint>
#include <fstream>
#include <iterator>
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

// The file's bytes as they are; empty when it cannot be read.
inline std::string ReadFile(const std::string& aFile) {
  std::ifstream file(aFile, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

}  // namespace km::test
