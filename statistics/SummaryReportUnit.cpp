/*
 * Gathers count, extremes, average and threshold violations for each item and time slice, then
 * renders them as text, PDF or HTML. TSummaryAccumulator takes rows over one or more Add calls and
 * keeps only running state, which Reports turns into lines. ShowSummary joins those lines into one
 * list, where a line's Kind selects its font or CSS class and an empty Kind marks a blank line.
 * Add and Reports match items by index, so callers must pass them in the same order each time, and
 * rows must arrive in ascending time.
 */
#include "statistics/SummaryReportUnit.h"

#include "base/DateUtils.h"
#include "base/FormatSettingsUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "base/WholeSecondsUnit.h"
#include "model/DoubleThresholdUnit.h"
#include "model/IntegerThresholdUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"
#include "model/UserUnit.h"
#include "servers/WebServerUnit.h"
#include "shell/images/ImagesDataModuleUnit.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>

namespace km {

KM_RESOURCESTRING(SSummaryNoData, "Данные за этот период отсутствуют или не валидны!");
KM_RESOURCESTRING(SSummarySuccessfulMeasurements, "Успешных измерений");
KM_RESOURCESTRING(SSummaryMaximum, "Максимум");
KM_RESOURCESTRING(SSummaryMinimum, "Минимум");
KM_RESOURCESTRING(SSummaryAverage, "Среднее");
KM_RESOURCESTRING(SSummaryNoViolations, "не зафиксировано");
KM_RESOURCESTRING(SSummaryDataChunk, "разбивка данных: %s");
KM_RESOURCESTRING(SSummaryEntirePeriodLower, "весь период");
KM_RESOURCESTRING(SSummaryEntirePeriod, "Весь период");
// The first placeholder takes the user's name, the second the time of creation.
KM_RESOURCESTRING(SSummaryReportCreatedByUser, "отчёт сформирован пользователем %s %s");
KM_RESOURCESTRING(SSummaryNegativeChunk, "Длительность разбивки данных не может быть отрицательной");
KM_RESOURCESTRING(SSummaryTooManyChunks,
                  "Разбивка данных даёт %lld интервалов, допускается не более %lld: увеличьте длительность разбивки "
                  "или сократите период");

// The slice types stay outside the anonymous namespace: the accumulator's state, a member of a
// class with linkage, holds them.

// Running figures of one item over one slice.
struct TSummarySliceFigures {
  // Counts the samples taken, for each kind of item. Integer items use the Integer fields beside
  // it, while double and view items use Sum, Maximum and Minimum.
  int64_t Count = 0;
  double Sum = 0;
  int64_t IntegerSum = 0;
  // The extremes start at the opposite ends of their ranges so that the first ordinary sample
  // replaces them. They mean something only once Count is above 0, which SliceLines checks before
  // printing. The lowest double is -max(), since min() is the smallest positive one.
  double Maximum = -std::numeric_limits<double>::max();
  double Minimum = std::numeric_limits<double>::max();
  int64_t IntegerMaximum = std::numeric_limits<int64_t>::min();
  int64_t IntegerMinimum = std::numeric_limits<int64_t>::max();
};

// A threshold followed through one slice, known by its GUID. The time is kept in 64 bits so a
// violation longer than about 24.8 days within one slice still adds up.
struct TSummaryThresholdState {
  TGUID GUID;
  // Whether the last sample followed was violating; it tells a new episode from one that
  // continues.
  bool Violation = false;
  // Counts episodes, not samples: three violating samples in a row make one.
  int32_t TotalCount = 0;
  int64_t TotalTime = 0;
};

// What one item gathered over one slice.
struct TSummarySliceState {
  TSummarySliceFigures Figures;
  std::vector<TSummaryThresholdState> Thresholds;
  // The time of the slice's last row taken; 0 before the first.
  int64_t Previous = 0;

  // Adds an empty state at the first request for a GUID. The reference holds only until another
  // threshold is added, because the vector may then move its elements.
  TSummaryThresholdState& Threshold(const TGUID& aGUID) {
    for (TSummaryThresholdState& state : Thresholds)
      if (state.GUID == aGUID) return state;
    Thresholds.push_back({aGUID});
    return Thresholds.back();
  }
  // The reading counterpart adds nothing: a threshold never followed in the slice comes back with
  // zero counts, which is printed as no violations.
  TSummaryThresholdState ThresholdOf(const TGUID& aGUID) const {
    for (const TSummaryThresholdState& state : Thresholds)
      if (state.GUID == aGUID) return state;
    return {aGUID};
  }
};

namespace {

// Minutes are written nn because mm already stands for the month.
const char* const kDateTimeFormat = "dd.mm.yyyy hh:nn:ss";

// Rows with no source or with a number not listed here pass whatever the settings. That includes
// the -1 which TStoredRowPieces gives a merged row whose devices differ.
bool DataSourceAccepted(const TSQLiteValue& aDataSource, const TSummarySettings& aSettings) {
  if (aDataSource.IsNull()) return true;
  switch (aDataSource.AsInt64()) {
    case 0: return aSettings.RealTimeData;
    case 1: return aSettings.AutomaticStatisticData;
    case 2: return aSettings.ManualStatisticData;
    default: return true;
  }
}

bool SignificanceSelected(const TThreshold& aThreshold, const TSummarySettings& aSettings) {
  switch (aThreshold.Significance()) {
    case TThreshold::TSignificance::Low: return aSettings.LowSignificanceThresholds;
    case TThreshold::TSignificance::Medium: return aSettings.MediumSignificanceThresholds;
    case TThreshold::TSignificance::High: return aSettings.HighSignificanceThresholds;
  }
  return false;
}

// One sample against a followed threshold; aPrevious is 0 on the first row of a slice.
void FollowThreshold(TSummaryThresholdState& aSummary, bool aViolates, int64_t aTime, int64_t aPrevious) {
  // Time is counted from the sample before a violation to the first sample that no longer
  // violates. With a normal sample at 1000 ms, violating ones at 2000 and 3000 and a normal one at
  // 4000, each of the last three adds 1000, giving one episode of 3000 ms. If the slice opens with
  // a violating sample, that sample adds an episode but no time, as nothing precedes it.
  if (aViolates) {
    if (!aSummary.Violation) ++aSummary.TotalCount;
    if (aPrevious != 0) aSummary.TotalTime += aTime - aPrevious;
    aSummary.Violation = true;
  } else if (aSummary.Violation) {
    // Needs no test for 0: Violation was set by an earlier row of this slice, so there is a
    // previous time.
    aSummary.TotalTime += aTime - aPrevious;
    aSummary.Violation = false;
  }
}

// Integer extremes are printed exactly from aIntegerValue. The average of an integer item arrives
// as a double with aIntegerExact false and is formatted without decimals. Views carry no units, so
// none are added to their lines.
std::string ValueLine(const TSummaryItem& aItem, const TResourceString& aLabel, double aValue, bool aIntegerExact,
                      int64_t aIntegerValue) {
  const std::string label = LoadResString(aLabel);
  switch (aItem.Kind) {
    case TSummaryItem::TKind::Double:
      return label + ": " + FormatFloatLocale(aValue, aItem.Decimals) + " " + aItem.Units;
    case TSummaryItem::TKind::Integer:
      return label + ": " + (aIntegerExact ? std::to_string(aIntegerValue) : FormatFloatLocale(aValue, 0)) + " " +
             aItem.Units;
    case TSummaryItem::TKind::View: return label + ": " + FormatFloatLocale(aValue, aItem.Decimals);
  }
  return label;
}

// A row's place in a slice, and whether the item takes it: the row's value (or the view's) joins
// the slice's figures and the followed thresholds' episodes.
void TakeRow(const TSummaryItem& aItem, const TSQLiteValues& aRow, size_t aRowIndex, int64_t aTime,
             TSummarySliceState& aSlice) {
  // Add calls this only for items that pass Takes, which keeps Field within the width of the
  // columns; each row must be at least that wide.
  const TSQLiteValue& cell = aRow[static_cast<size_t>(aItem.Field)];
  TSummarySliceFigures& figures = aSlice.Figures;
  // A view's value comes from its callback, which is given the row's index within the current Add
  // call, and the cell itself is not used.
  if (aItem.Kind == TSummaryItem::TKind::View) {
    double value = 0;
    // A row the view cannot calculate, or whose result is infinite or not a number, leaves the
    // figures as they were.
    if (!aItem.ViewValue || !aItem.ViewValue(aRowIndex, value) || !std::isfinite(value)) return;
    ++figures.Count;
    figures.Sum += value;
    figures.Maximum = std::max(figures.Maximum, value);
    figures.Minimum = std::min(figures.Minimum, value);
  } else if (!cell.IsNull()) {
    // Only active thresholds whose type fits the item's kind are followed. The type test is also
    // what makes the static_casts below valid.
    const auto followed = [&](const TThreshold* aThreshold) {
      if (!aThreshold->Active()) return false;
      if (aItem.Kind == TSummaryItem::TKind::Double)
        return dynamic_cast<const TDoubleThreshold*>(aThreshold) != nullptr;
      return dynamic_cast<const TIntegerThreshold*>(aThreshold) != nullptr;
    };
    ++figures.Count;
    if (aItem.Kind == TSummaryItem::TKind::Double) {
      const double value = cell.AsFloat();
      figures.Sum += value;
      if (value > figures.Maximum) figures.Maximum = value;
      if (value < figures.Minimum) figures.Minimum = value;
      for (const TThreshold* threshold : aItem.Thresholds)
        if (followed(threshold))
          FollowThreshold(aSlice.Threshold(threshold->GUID()),
                          static_cast<const TDoubleThreshold*>(threshold)->IsViolates(value), aTime, aSlice.Previous);
    } else {
      const int64_t value = cell.AsInt64();
      figures.IntegerSum += value;
      if (static_cast<double>(value) > static_cast<double>(figures.IntegerMaximum)) figures.IntegerMaximum = value;
      if (static_cast<double>(value) < static_cast<double>(figures.IntegerMinimum)) figures.IntegerMinimum = value;
      for (const TThreshold* threshold : aItem.Thresholds)
        if (followed(threshold))
          FollowThreshold(aSlice.Threshold(threshold->GUID()),
                          static_cast<const TIntegerThreshold*>(threshold)->IsViolates(value), aTime, aSlice.Previous);
    }
  }
  // A null cell moves this on too, so the time before a gap is not added to a violation. With a
  // violating sample at 1000, a null at 2000 and a normal sample at 3000, the violation gets 1000
  // ms, not 2000.
  aSlice.Previous = aTime;
}

TSummaryLines SliceLines(int64_t aStart, int64_t aEnd, int64_t aSliceStart, int64_t aLength, bool aWholePeriod,
                         const TSummaryItem& aItem, const TSummarySliceState& aSlice, const TSummarySettings& aSettings,
                         TLocalTimeZone& aZone) {
  // Takes whole seconds, not milliseconds, to match the rounded bounds computed below.
  auto local = [&aZone](int64_t aSeconds) {
    return FormatDateTime(kDateTimeFormat, aZone.UnixMsToLocalDateTime(aSeconds * 1000));
  };
  TSummaryLines lines;
  lines.push_back({"chunk-header", aItem.Header});
  std::string range;
  if (aSettings.RelativeDateTime) {
    // A slice is shown ending one second before the next begins: with one-minute slices the first
    // reads 00:00:00 - 00:00:59 and the second starts at 00:01:00. The last slice is cut at the
    // period's end, and a single slice for the whole period shows that end itself.
    const int64_t end = aWholePeriod ? aEnd : std::min(aSliceStart + aLength - 1000, aEnd);
    range = SummaryDuration(aSliceStart - aStart) + " - " + SummaryDuration(end - aStart);
  } else {
    // The same rule in clock time, but here the bounds are rounded to seconds first and the one
    // second is taken off afterwards.
    const int64_t end = aWholePeriod ? RoundMsToSeconds(aEnd)
                                     : std::min(RoundMsToSeconds(aSliceStart + aLength) - 1, RoundMsToSeconds(aEnd));
    range = local(RoundMsToSeconds(aSliceStart)) + " - " + local(end);
  }
  lines.push_back({"chunk-range", range});
  lines.push_back({"chunk-separator", "---"});

  const TSummarySliceFigures& figures = aSlice.Figures;
  // An empty slice ends here, which also keeps the average below from dividing by zero. Its
  // thresholds are not listed.
  if (figures.Count == 0) {
    lines.push_back({"chunk-data", LoadResString(SSummaryNoData)});
    return lines;
  }
  lines.push_back({"chunk-data", LoadResString(SSummarySuccessfulMeasurements) + ": " + std::to_string(figures.Count)});
  const bool integer = aItem.Kind == TSummaryItem::TKind::Integer;
  if (aSettings.Maximum)
    lines.push_back(
        {"chunk-data", ValueLine(aItem, SSummaryMaximum, figures.Maximum, integer, figures.IntegerMaximum)});
  if (aSettings.Minimum)
    lines.push_back(
        {"chunk-data", ValueLine(aItem, SSummaryMinimum, figures.Minimum, integer, figures.IntegerMinimum)});
  if (aSettings.Average) {
    // The integer sum is divided as a double, so integer samples 3 and 4 average 3.5 before
    // formatting.
    const double average = integer ? static_cast<double>(figures.IntegerSum) / static_cast<double>(figures.Count)
                                   : figures.Sum / static_cast<double>(figures.Count);
    lines.push_back({"chunk-data", ValueLine(aItem, SSummaryAverage, average, false, 0)});
  }
  if (aItem.Kind == TSummaryItem::TKind::View) return lines;
  for (const TThreshold* threshold : aItem.Thresholds) {
    // The significance settings filter only what is printed. TakeRow follows the thresholds
    // without asking for them.
    if (!SignificanceSelected(*threshold, aSettings)) continue;
    const TSummaryThresholdState summary = aSlice.ThresholdOf(threshold->GUID());
    const std::string description = threshold->SummaryDescription();
    std::string text;
    // A violation can have a count but no time, for example when the slice's only row violates;
    // then the count is printed without a duration.
    if (summary.TotalCount == 0)
      text = description + ": " + LoadResString(SSummaryNoViolations);
    else if (summary.TotalTime == 0)
      text = description + ": " + std::to_string(summary.TotalCount);
    else
      text = description + ": " + std::to_string(summary.TotalCount) + " (" + SummaryDuration(summary.TotalTime) + ")";
    lines.push_back({"chunk-data", text});
  }
  return lines;
}

}  // namespace

// The item points at the parameter and its thresholds without owning them, so the parameter must
// stay alive while the item is in use.
TSummaryItem SummaryItemOfParameter(const TParameter& aParameter, int aField) {
  TSummaryItem item;
  item.Source = &aParameter;
  item.Field = aField;
  item.Header = aParameter.ShortPath() + aParameter.ShortName();
  // A parameter that offers neither interface keeps the item's default kind and units.
  if (auto* parameter = dynamic_cast<const IDoubleParameter*>(&aParameter)) {
    item.Kind = TSummaryItem::TKind::Double;
    item.Decimals = parameter->GetDecimal();
    item.Units = parameter->GetUnits();
  } else if (auto* integer = dynamic_cast<const IIntegerParameter*>(&aParameter)) {
    item.Kind = TSummaryItem::TKind::Integer;
    item.Units = integer->GetUnits();
  }
  // Inactive thresholds are included: TakeRow skips them row by row, but the report still lists
  // them.
  for (const auto& threshold : aParameter.Thresholds()) item.Thresholds.push_back(threshold.get());
  return item;
}

struct TSummaryAccumulator::TState {
  int64_t Start = 0;
  int64_t End = 0;
  // Milliseconds in a slice; above 0 whenever there is at least one slice.
  int64_t Length = 0;
  int64_t Chunks = 0;
  bool WholePeriod = false;
  TSummarySettings Settings;
  int SourceField = -1;
  int TimeField = -1;
  // The number of columns in the layout, against which Takes checks an item's field.
  size_t Width = 0;
  // Per item, per slice.
  std::vector<std::vector<TSummarySliceState>> Slices;

  // An item that fails this gathers nothing, and its report has no slices. The source and time
  // columns must both have been found in the layout.
  bool Takes(const TSummaryItem& aItem) const {
    return SourceField >= 0 && TimeField >= 0 && aItem.Field >= 0 && static_cast<size_t>(aItem.Field) < Width;
  }
};

int64_t SummaryChunkCount(int64_t aStart, int64_t aEnd, int64_t aTimeChunk) {
  if (aTimeChunk < 0) throw ESummaryChunkError(LoadResString(SSummaryNegativeChunk));
  const int64_t length = aTimeChunk == 0 ? aEnd - aStart : aTimeChunk;
  // Division rounded up, so a shorter remainder gets a slice of its own. A period of 10000 ms in
  // slices of 3000 gives 9999 / 3000 + 1 = 4, and one of 9000 gives 8999 / 3000 + 1 = 3. An empty
  // or reversed period has no slices.
  const int64_t chunks = aEnd > aStart && length > 0 ? (aEnd - aStart - 1) / length + 1 : 0;
  if (chunks > MaxSummaryChunks)
    throw ESummaryChunkError(LoadResStringFormat(
        SSummaryTooManyChunks, {static_cast<long long>(chunks), static_cast<long long>(MaxSummaryChunks)}));
  return chunks;
}

TSummaryAccumulator::TSummaryAccumulator(const std::vector<TSQLiteColumn>& aColumns, int64_t aStart, int64_t aEnd,
                                         int64_t aTimeChunk, size_t aItems, const TSummarySettings& aSettings)
    : FState(std::make_unique<TState>()) {
  TState& state = *FState;
  // Comes first so that a negative slice length or too many slices raise an error before memory
  // for the slices is reserved.
  state.Chunks = SummaryChunkCount(aStart, aEnd, aTimeChunk);
  state.WholePeriod = aTimeChunk == 0;
  state.Length = state.WholePeriod ? aEnd - aStart : aTimeChunk;
  state.Start = aStart;
  state.End = aEnd;
  state.Settings = aSettings;
  // A table without rows, made only to look up fields by name.
  TSQLiteTable layout;
  layout.Columns = aColumns;
  state.SourceField = layout.FieldIndex("DataSource");
  state.TimeField = layout.FieldIndex("DataDateTime");
  state.Width = aColumns.size();
  // The state is allocated in full here, so memory grows with items times slices and not with the
  // number of rows.
  state.Slices.assign(aItems, std::vector<TSummarySliceState>(static_cast<size_t>(state.Chunks)));
}

TSummaryAccumulator::~TSummaryAccumulator() = default;

// State carries over between calls, so a violation may run from one batch of rows into the next.
// This works only if rows ascend in time across the calls as well, because durations are
// differences from the previous row.
void TSummaryAccumulator::Add(const std::vector<TSQLiteValues>& aRows, const std::vector<TSummaryItem>& aItems) {
  TState& state = *FState;
  // Items beyond the number given to the constructor have no slices and are ignored.
  for (size_t i = 0; i < aItems.size() && i < state.Slices.size(); ++i) {
    const TSummaryItem& item = aItems[i];
    if (!state.Takes(item)) continue;
    for (size_t r = 0; r < aRows.size(); ++r) {
      const TSQLiteValues& row = aRows[r];
      const int64_t time = row[static_cast<size_t>(state.TimeField)].AsInt64();
      // Slices are open at their upper end, the last one at the period's end too: a row stamped
      // exactly there is never counted.
      if (time < state.Start || time >= state.End) continue;
      // A row gets this far only when End is above Start, so Length cannot be zero. With Start
      // 1000 and Length 500, a row at 1499 falls into slice 0 and one at 1500 into slice 1.
      const int64_t chunk = (time - state.Start) / state.Length;
      if (chunk >= state.Chunks) continue;
      // A row refused for its source leaves the slice's previous time alone, unlike a null cell.
      // Violating samples at 1000 and 3000 with a refused row at 2000 between them add 2000 ms.
      if (!DataSourceAccepted(row[static_cast<size_t>(state.SourceField)], state.Settings)) continue;
      // Each slice follows its thresholds from the start. A violation lasting across a boundary is
      // an episode in both slices, and the time between the last row of one and the first of the
      // next goes to neither.
      TakeRow(item, row, r, time, state.Slices[i][static_cast<size_t>(chunk)]);
    }
  }
}

// Reads the state without changing it. The result has one report for each item, in the same order,
// including items that gathered nothing.
std::vector<TSummaryReport> TSummaryAccumulator::Reports(const std::vector<TSummaryItem>& aItems) const {
  const TState& state = *FState;
  std::vector<TSummaryReport> summary;
  TLocalTimeZone zone;
  for (size_t i = 0; i < aItems.size(); ++i) {
    const TSummaryItem& item = aItems[i];
    TSummaryReport report;
    report.Source = item.Source;
    if (state.Takes(item) && i < state.Slices.size())
      for (int64_t chunk = 0; chunk < state.Chunks; ++chunk)
        report.Summaries.push_back(SliceLines(state.Start, state.End, state.Start + chunk * state.Length, state.Length,
                                              state.WholePeriod, item, state.Slices[i][static_cast<size_t>(chunk)],
                                              state.Settings, zone));
    summary.push_back(std::move(report));
  }
  return summary;
}

std::vector<TSummaryReport> SummarizeMemoryTable(const TSQLiteTable& aTable, int64_t aStart, int64_t aEnd,
                                                 int64_t aTimeChunk, const std::vector<TSummaryItem>& aItems,
                                                 const TSummarySettings& aSettings) {
  // With the whole table added at once, a row index given to a view is its index in aTable.
  TSummaryAccumulator summary(aTable.Columns, aStart, aEnd, aTimeChunk, aItems.size(), aSettings);
  summary.Add(aTable.Rows, aItems);
  return summary.Reports(aItems);
}

TSummaryLines ShowSummary(const std::vector<TSummaryReport>& aSummary, const std::vector<const void*>& aCheckedSources,
                          const std::string& aComment, const TSummarySettings& aSettings) {
  // Blank lines separate the parts: one after the comment, one after each slice and one more after
  // each item.
  TSummaryLines memo;
  if (!aComment.empty()) {
    memo.push_back({"comment", aComment});
    memo.push_back({});
  }
  const auto append = [&](const TSummaryLines& aSlice) {
    memo.insert(memo.end(), aSlice.begin(), aSlice.end());
    memo.push_back({});
  };
  for (const TSummaryReport& report : aSummary) {
    // Sources are compared as addresses and not followed here.
    if (std::find(aCheckedSources.begin(), aCheckedSources.end(), report.Source) == aCheckedSources.end()) continue;
    // The two directions are independent: with both set the slices appear twice, first forwards
    // and then backwards, and with neither only the item's closing blank line remains.
    if (aSettings.Ascending)
      for (const TSummaryLines& slice : report.Summaries) append(slice);
    if (aSettings.Descending)
      for (auto slice = report.Summaries.rbegin(); slice != report.Summaries.rend(); ++slice) append(*slice);
    memo.push_back({});
  }
  return memo;
}

// Hours are not wrapped into days: 3661000 ms gives 01:01:01 and 90000000 ms gives 25:00:00.
std::string SummaryDuration(int64_t aMilliseconds) {
  const long long seconds = RoundMsToSeconds(aMilliseconds);
  return Format("%.02lld:%.02lld:%.02lld", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
}

std::string SummaryDateTime(int64_t aUnixMs) {
  return FormatDateTime(kDateTimeFormat, UnixMsToLocalDateTime(RoundMsToWholeSecondMs(aUnixMs)));
}

std::string TimeChunkText(int64_t aTimeChunk) {
  return aTimeChunk == 0 ? LoadResString(SSummaryEntirePeriod) : SummaryDuration(aTimeChunk);
}

TSummaryLines SummaryExportHeader(const std::string& aCaption, int64_t aStart, int64_t aEnd, int64_t aTimeChunk,
                                  const TUser* aUser, double aNow) {
  TSummaryLines lines;
  lines.push_back({"header", aCaption});
  lines.push_back({"range", SummaryDateTime(aStart) + " - " + SummaryDateTime(aEnd)});
  const std::string chunk =
      RoundMsToSeconds(aTimeChunk) == 0 ? LoadResString(SSummaryEntirePeriodLower) : SummaryDuration(aTimeChunk);
  lines.push_back({"chunk", LoadResStringFormat(SSummaryDataChunk, {chunk})});
  // Without a user the line is left out entirely, and with it the time of creation.
  if (aUser)
    lines.push_back({"user", LoadResStringFormat(SSummaryReportCreatedByUser,
                                                 {aUser->Name(), FormatDateTime(kDateTimeFormat, aNow)})});
  // Two blank lines set the header off from the body in the text file; SummaryPDF skips them and
  // does its own spacing.
  lines.push_back({});
  lines.push_back({});
  return lines;
}

std::string SummaryTXT(const TSummaryLines& aHeader, const TSummaryLines& aMemo) {
  // The UTF-8 byte order mark, by which editors recognise the encoding. Lines end in CR LF.
  std::string text = "\xEF\xBB\xBF";
  for (const TSummaryLines* lines : {&aHeader, &aMemo})
    for (const TSummaryLine& line : *lines) text += line.Text + "\r\n";
  return text;
}

TMemoryStream SummaryPDF(const TSummaryLines& aHeader, const TSummaryLines& aMemo) {
  TPDFDocument document;
  HPDF_Doc doc = document.Handle();
  HPDF_Font sans = document.Font(TPDFFont::Sans);
  HPDF_Font sansBold = document.Font(TPDFFont::SansBold);
  HPDF_Page page = document.Call([&] { return HPDF_AddPage(doc); });
  document.Call([&] { return HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT); });
  const float w = document.Call([&] { return HPDF_Page_GetWidth(page); });
  const float h = document.Call([&] { return HPDF_Page_GetHeight(page); });
  const auto call = [&](auto aFunction) { document.Call(aFunction); };
  // Opens a text object and sets position and leading. A new page starts with a fresh graphics
  // state, so this is needed again after each page break.
  const auto beginText = [&](float aY) {
    call([&] { return HPDF_Page_BeginText(page); });
    call([&] { return HPDF_Page_MoveTextPos(page, PDFPageMargin, aY); });
    call([&] { return HPDF_Page_SetTextLeading(page, PDFLeading); });
  };

  beginText(h - PDFPageMargin);
  bool first = true;
  for (const TSummaryLine& line : aHeader) {
    // Blank header lines are passed over, so the first line shown, the caption, is the one set in
    // bold.
    if (line.Kind.empty()) continue;
    call([&] { return HPDF_Page_SetFontAndSize(page, first ? sansBold : sans, PDFFontSize); });
    call([&] { return HPDF_Page_ShowTextNextLine(page, line.Text.c_str()); });
    first = false;
  }
  for (int i = 0; i < 3; ++i) call([&] { return HPDF_Page_MoveToNextLine(page); });
  // The text object has to be closed before the logo, because PDF does not allow an image to be
  // drawn inside one.
  call([&] { return HPDF_Page_EndText(page); });

  float y0 = h - PDFPageMargin;
  if (!TImagesDataModule::Instance().CommonImageList().PNG(LogoImageIndex).empty())
    y0 = document.DrawLogo(page, w, h, PDFPageMargin);

  beginText(y0);
  for (const TSummaryLine& line : aMemo) {
    // Tested before each line: once the text position has dropped below the bottom margin, the
    // current page's text is closed and the line goes onto a new page.
    if (document.Call([&] { return HPDF_Page_GetCurrentTextPos(page); }).y < PDFPageMargin) {
      call([&] { return HPDF_Page_EndText(page); });
      page = document.Call([&] { return HPDF_AddPage(doc); });
      // Later pages take the size measured on the first, so the position computed from h fits them
      // too.
      call([&] { return HPDF_Page_SetWidth(page, w); });
      call([&] { return HPDF_Page_SetHeight(page, h); });
      beginText(h - PDFPageMargin);
    }
    // The font is set for every line, which switches back from bold after a slice's heading and
    // also gives a new page its first font.
    call([&] { return HPDF_Page_SetFontAndSize(page, line.Kind == "chunk-header" ? sansBold : sans, PDFFontSize); });
    call([&] { return HPDF_Page_ShowTextNextLine(page, line.Text.c_str()); });
  }
  call([&] { return HPDF_Page_EndText(page); });
  return SavePDFToMemoryStream(document);
}

// Appends to aStringList and keeps what is already there.
void SummaryHTML(const TSummaryLines& aMemo, std::vector<std::string>& aStringList) {
  aStringList.push_back("<div id=\"summary\">");
  for (const TSummaryLine& line : aMemo) {
    // Text is escaped because it can hold comments, names and units. Kind goes into the class
    // attribute as it is, so it must stay one of the fixed names set in code.
    if (line.Kind.empty())
      aStringList.push_back(HTMLEscape(line.Text));
    else
      aStringList.push_back("<span class=\"" + line.Kind + "\">" + HTMLEscape(line.Text) + "</span>");
    aStringList.push_back("<br>");
  }
  aStringList.push_back("</div>");
}

// Each English text must keep the placeholders of its Russian text in number, type and order,
// since the same arguments fill either one.
void RegisterSummaryReportTexts() {
  AddEnglishResourceStrings({
      {&SSummaryNoData, "Data for this period is missing or invalid!"},
      {&SSummarySuccessfulMeasurements, "Successful measurements"},
      {&SSummaryMaximum, "Maximum"},
      {&SSummaryMinimum, "Minimum"},
      {&SSummaryAverage, "Average"},
      {&SSummaryNoViolations, "no violations"},
      {&SSummaryDataChunk, "data chunk: %s"},
      {&SSummaryEntirePeriodLower, "entire period"},
      {&SSummaryEntirePeriod, "Entire period"},
      {&SSummaryReportCreatedByUser, "report created by user %s %s"},
      {&SSummaryNegativeChunk, "The data chunk cannot be negative"},
      {&SSummaryTooManyChunks,
       "The data chunk gives %lld intervals, at most %lld are allowed: make the chunk longer or the period shorter"},
  });
}

}  // namespace km
