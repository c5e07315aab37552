#pragma once
// The rules under the small input dialogs of the statistics windows, kept apart from the widgets:
// the units of a time span, the time of day with a lower bound, the export size's bounds, the
// file choosers' filters and default extension, and the moves of the ordering dialog.
#include "base/PictureSizeUnit.h"
#include "base/WholeSecondsUnit.h"
#include "platform/ResourceString.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace km {

extern const TResourceString STimeSpanSeconds, STimeSpanMinutes, STimeSpanHours, STimeSpanDays, STimeSpanWeeks;

struct TTimeSpanUnit {
  const TResourceString* Name;
  int64_t Seconds;
};
// Seconds, minutes, hours, days, weeks: the items of the units combo box in this order.
const std::array<TTimeSpanUnit, 5>& TimeSpanUnits();

// A span as the dialog shows it: a whole number of one unit.
struct TTimeSpanValue {
  int64_t Value = 0;
  int UnitIndex = 0;  // into TimeSpanUnits()
};
// The span rounded to whole seconds (a half to even) in the largest unit that divides it;
// 0 is 0 weeks. A value beyond the spin box's 2147483647 is kept at that.
TTimeSpanValue SplitTimeSpan(int64_t aSpanMs);
// The span in ms of aValue units; an index outside the units counts seconds.
int64_t JoinTimeSpan(int64_t aValue, int aUnitIndex);
// The spin box's largest value; so the longest span the dialog sets is that many weeks, the
// longest span the system takes (MaxTimeSpanMs).
constexpr int64_t MaxTimeSpanValue = 2147483647;
static_assert(MaxTimeSpanMs == MaxTimeSpanValue * 604800 * 1000);
// The span as the dialog could have set it: 0 to MaxTimeSpanMs, the nearest bound outside.
int64_t BoundTimeSpan(int64_t aSpanMs);

// A chart picture's width or height: anything outside makes no picture (or no PDF page) or
// exhausts memory.
constexpr int MinExportSize = kPictureMinSide;
constexpr int MaxExportSize = 16384;
int BoundExportSize(int64_t aSize);

// A filter as the callers write it: descriptions and patterns alternating, separated by "|"
// ("Файлы изображений PNG|*.png|Все файлы|*.*").
// The pairs (description, patterns) of a filter; a description without patterns is dropped.
std::vector<std::pair<std::string, std::string>> SplitFilter(const std::string& aFilter);
// The chooser's name filters: "description (pattern pattern)" per pair, ";" in patterns turned
// into spaces.
std::vector<std::string> FileDialogNameFilters(const std::string& aFilter);
// The extension (without the dot) of a pattern list's last pattern: "*.csv;*.txt" gives "txt";
// a wildcard extension ("*.*") gives none.
std::string PatternExtension(const std::string& aPatterns);
// The save chooser's default extension at first: that of the filter string's last pattern.
std::string FilterDefaultExtension(const std::string& aFilter);
// The default extension once file type aFilterIndex (from 1) is chosen: the element at
// 2 × index − 1 of the filter split at "|"; none when there is no such element.
std::string FilterIndexExtension(const std::string& aFilter, int aFilterIndex);
// The chosen name with ".ext" appended when its own extension differs from aDefaultExtension
// (case counts: chart.PNG becomes chart.PNG.png); unchanged without a default extension or name.
std::string ApplyDefaultExtension(const std::string& aFileName, const std::string& aDefaultExtension);

// Exchanges item aIndex with its neighbour above (aDelta −1) or below (+1); returns the item's
// new index. Without a selection (−1) or at either end nothing moves and aIndex is returned.
template <class T>
int MoveListItem(std::vector<T>& aItems, int aIndex, int aDelta) {
  const int target = aIndex + aDelta;
  if (aIndex < 0 || aIndex >= static_cast<int>(aItems.size()) || target < 0 ||
      target >= static_cast<int>(aItems.size()) || (aDelta != -1 && aDelta != 1))
    return aIndex;
  std::swap(aItems[static_cast<size_t>(aIndex)], aItems[static_cast<size_t>(target)]);
  return target;
}

}  // namespace km
