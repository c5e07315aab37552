/*
 * Holds the conversions behind input dialogs as plain functions without dialog state. Time spans
 * travel as milliseconds and are split into a value and a unit for editing, then joined again.
 * File filters are strings of descriptions and patterns alternating between bars, from which name
 * filters and default extensions are derived. Both filter parsers rest on SplitBars, and all
 * extension lookups on PatternExtension.
 */
#include "statistics/InputDialogRulesUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/WholeSecondsUnit.h"

#include <algorithm>

namespace km {

KM_RESOURCESTRING(STimeSpanSeconds, "Секунды");
KM_RESOURCESTRING(STimeSpanMinutes, "Минуты");
KM_RESOURCESTRING(STimeSpanHours, "Часы");
KM_RESOURCESTRING(STimeSpanDays, "Сутки");
KM_RESOURCESTRING(STimeSpanWeeks, "Недели");

// Ordered from smallest to largest, which SplitTimeSpan relies on. The position is the UnitIndex
// that JoinTimeSpan takes back.
const std::array<TTimeSpanUnit, 5>& TimeSpanUnits() {
  static const std::array<TTimeSpanUnit, 5> units{{{&STimeSpanSeconds, 1},
                                                   {&STimeSpanMinutes, 60},
                                                   {&STimeSpanHours, 3600},
                                                   {&STimeSpanDays, 86400},
                                                   {&STimeSpanWeeks, 604800}}};
  return units;
}

// Picks the largest unit that divides the span exactly: 5400000 ms is 5400 s, not whole hours, so
// it becomes 90 minutes. Zero divides by everything and comes out as 0 weeks. Seconds always
// match, so a unit is always found.
TTimeSpanValue SplitTimeSpan(int64_t aSpanMs) {
  const int64_t seconds = RoundMsToSeconds(aSpanMs);
  const auto& units = TimeSpanUnits();
  TTimeSpanValue result;
  for (int i = static_cast<int>(units.size()) - 1; i >= 0; --i) {
    if (seconds % units[static_cast<size_t>(i)].Seconds == 0) {
      result.UnitIndex = i;
      result.Value = seconds / units[static_cast<size_t>(i)].Seconds;
      break;
    }
  }
  // Bounded after the unit is chosen, so a negative span becomes 0 in that unit.
  result.Value = std::clamp<int64_t>(result.Value, 0, MaxTimeSpanValue);
  return result;
}

// Inverse of SplitTimeSpan for spans it did not round or bound: 90 with index 1 gives 5400000 ms.
// An index outside the table counts as seconds.
int64_t JoinTimeSpan(int64_t aValue, int aUnitIndex) {
  const auto& units = TimeSpanUnits();
  const int64_t unit = aUnitIndex >= 0 && aUnitIndex < static_cast<int>(units.size())
                           ? units[static_cast<size_t>(aUnitIndex)].Seconds
                           : 1;
  return aValue * unit * 1000;
}

int64_t BoundTimeSpan(int64_t aSpanMs) { return std::clamp<int64_t>(aSpanMs, 0, MaxTimeSpanMs); }

int BoundExportSize(int64_t aSize) {
  // Clamped in 64 bits before narrowing, so a huge size ends at the maximum instead of wrapping.
  return static_cast<int>(std::clamp<int64_t>(aSize, MinExportSize, MaxExportSize));
}

namespace {

// Empty parts are kept, so positions stay meaningful: "a||b" gives three parts, and an empty
// string gives one.
std::vector<std::string> SplitBars(const std::string& aFilter) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t bar = aFilter.find('|', start);
    parts.push_back(aFilter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return parts;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> SplitFilter(const std::string& aFilter) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (aFilter.empty()) return pairs;
  const auto parts = SplitBars(aFilter);
  // A trailing description without patterns is dropped.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) pairs.emplace_back(parts[i], parts[i + 1]);
  return pairs;
}

std::vector<std::string> FileDialogNameFilters(const std::string& aFilter) {
  std::vector<std::string> filters;
  // Taken by value, because the patterns are edited: "Text|*.txt;*.log" becomes "Text (*.txt
  // *.log)".
  for (auto [description, patterns] : SplitFilter(aFilter)) {
    std::replace(patterns.begin(), patterns.end(), ';', ' ');
    filters.push_back(description + " (" + patterns + ")");
  }
  return filters;
}

// The last dot decides: "*.txt;*.csv" gives "csv", while "*.*" leaves a wildcard and gives
// nothing.
std::string PatternExtension(const std::string& aPatterns) {
  const size_t dot = aPatterns.rfind('.');
  if (dot == std::string::npos) return {};
  std::string extension = aPatterns.substr(dot + 1);
  if (extension.find_first_of("*?;/ ") != std::string::npos) return {};
  return extension;
}

std::string FilterDefaultExtension(const std::string& aFilter) { return PatternExtension(aFilter); }

std::string FilterIndexExtension(const std::string& aFilter, int aFilterIndex) {
  const auto parts = SplitBars(aFilter);
  // Filter indices start at 1 and patterns sit at odd positions: index 1 reads part 1, index 2
  // part 3.
  const int64_t position = 2 * static_cast<int64_t>(aFilterIndex) - 1;
  if (aFilterIndex < 1 || position >= static_cast<int64_t>(parts.size())) return {};
  return PatternExtension(parts[static_cast<size_t>(position)]);
}

std::string ApplyDefaultExtension(const std::string& aFileName, const std::string& aDefaultExtension) {
  if (aFileName.empty() || aDefaultExtension.empty()) return aFileName;
  const size_t slash = aFileName.rfind('/');
  const size_t dot = aFileName.rfind('.');
  // A dot before the last slash belongs to a folder, so "dir.d/file" has no extension.
  const std::string extension = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                                    ? std::string()
                                    : aFileName.substr(dot + 1);
  // The default is appended, not substituted: "a.txt" with "csv" becomes "a.txt.csv". The
  // comparison is case-sensitive.
  return extension == aDefaultExtension ? aFileName : aFileName + "." + aDefaultExtension;
}

void RegisterInputDialogRulesTexts() {
  AddEnglishResourceStrings({{&STimeSpanSeconds, "Seconds"},
                             {&STimeSpanMinutes, "Minutes"},
                             {&STimeSpanHours, "Hours"},
                             {&STimeSpanDays, "Days"},
                             {&STimeSpanWeeks, "Weeks"}});
}

}  // namespace km
