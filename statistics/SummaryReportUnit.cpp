#include "statistics/SummaryReportUnit.h"

#include "base/DateUtils.h"
#include "base/FormatSettingsUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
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
KM_RESOURCESTRING(SSummaryReportCreatedByUser, "отчёт сформирован пользователем %s %s");
KM_RESOURCESTRING(SSummaryNegativeChunk, "Длительность разбивки данных не может быть отрицательной");
KM_RESOURCESTRING(SSummaryTooManyChunks,
                  "Разбивка данных даёт %lld интервалов, допускается не более %lld: увеличьте длительность разбивки "
                  "или сократите период");

namespace {

constexpr float kMargin = 24;
constexpr float kFontSize = 12;
constexpr float kLeading = 12;
const char* const kDateTimeFormat = "dd.mm.yyyy hh:nn:ss";

// Running figures of one item over one slice.
struct TSliceFigures {
  int64_t Count = 0;
  double Sum = 0;
  int64_t IntegerSum = 0;
  double Maximum = -std::numeric_limits<double>::max();
  double Minimum = std::numeric_limits<double>::max();
  int64_t IntegerMaximum = std::numeric_limits<int64_t>::min();
  int64_t IntegerMinimum = std::numeric_limits<int64_t>::max();
};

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
void FollowThreshold(TThresholdSummary& aSummary, bool aViolates, int64_t aTime, int64_t aPrevious) {
  if (aViolates) {
    if (!aSummary.Violation) ++aSummary.TotalCount;
    if (aPrevious != 0) aSummary.TotalTime += aTime - aPrevious;
    aSummary.Violation = true;
  } else if (aSummary.Violation) {
    aSummary.TotalTime += aTime - aPrevious;
    aSummary.Violation = false;
  }
}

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

TSummaryLines SliceLines(const TSQLiteTable& aTable, int aSourceField, int aTimeField, int64_t aStart, int64_t aEnd,
                         int64_t aSliceStart, int64_t aLength, bool aWholePeriod, const TSummaryItem& aItem,
                         const TSummarySettings& aSettings, TLocalTimeZone& aZone) {
  auto local = [&aZone](int64_t aSeconds) {
    return FormatDateTime(kDateTimeFormat, aZone.UnixMsToLocalDateTime(aSeconds * 1000));
  };
  TSummaryLines lines;
  lines.push_back({"chunk-header", aItem.Header});
  std::string range;
  if (aSettings.RelativeDateTime) {
    const int64_t end = aWholePeriod ? aEnd : std::min(aSliceStart + aLength - 1000, aEnd);
    range = SummaryDuration(aSliceStart - aStart) + " - " + SummaryDuration(end - aStart);
  } else {
    const int64_t end =
        aWholePeriod ? SummarySeconds(aEnd) : std::min(SummarySeconds(aSliceStart + aLength) - 1, SummarySeconds(aEnd));
    range = local(SummarySeconds(aSliceStart)) + " - " + local(end);
  }
  lines.push_back({"chunk-range", range});
  lines.push_back({"chunk-separator", "---"});

  std::vector<TThresholdSummary> thresholds;
  for (const TThreshold* threshold : aItem.Thresholds) {
    TThresholdSummary summary;
    summary.Threshold = threshold;
    thresholds.push_back(summary);
  }
  const auto followed = [&](const TThresholdSummary& aSummary) {
    if (!aSummary.Threshold->Active()) return false;
    if (aItem.Kind == TSummaryItem::TKind::Double)
      return dynamic_cast<const TDoubleThreshold*>(aSummary.Threshold) != nullptr;
    return dynamic_cast<const TIntegerThreshold*>(aSummary.Threshold) != nullptr;
  };

  TSliceFigures figures;
  // The last slice stops at the period end too: a row stamped exactly there is never counted.
  const int64_t sliceEnd = std::min(aSliceStart + aLength, aEnd);
  auto row = std::lower_bound(aTable.Rows.begin(), aTable.Rows.end(), aSliceStart,
                              [&](const TSQLiteValues& aRow, int64_t aTime) {
                                return aRow[static_cast<size_t>(aTimeField)].AsInt64() < aTime;
                              });
  int64_t previous = 0;
  for (; row != aTable.Rows.end(); ++row) {
    const int64_t time = (*row)[static_cast<size_t>(aTimeField)].AsInt64();
    if (time >= sliceEnd) break;
    if (!DataSourceAccepted((*row)[static_cast<size_t>(aSourceField)], aSettings)) continue;
    const TSQLiteValue& cell = (*row)[static_cast<size_t>(aItem.Field)];
    if (aItem.Kind == TSummaryItem::TKind::View) {
      double value = 0;
      if (!aItem.ViewValue || !aItem.ViewValue(static_cast<size_t>(row - aTable.Rows.begin()), value) ||
          !std::isfinite(value))
        continue;
      ++figures.Count;
      figures.Sum += value;
      figures.Maximum = std::max(figures.Maximum, value);
      figures.Minimum = std::min(figures.Minimum, value);
    } else if (!cell.IsNull()) {
      ++figures.Count;
      if (aItem.Kind == TSummaryItem::TKind::Double) {
        const double value = cell.AsFloat();
        figures.Sum += value;
        if (value > figures.Maximum) figures.Maximum = value;
        if (value < figures.Minimum) figures.Minimum = value;
        for (TThresholdSummary& summary : thresholds)
          if (followed(summary))
            FollowThreshold(summary, static_cast<const TDoubleThreshold*>(summary.Threshold)->IsViolates(value), time,
                            previous);
      } else {
        const int64_t value = cell.AsInt64();
        figures.IntegerSum += value;
        if (static_cast<double>(value) > static_cast<double>(figures.IntegerMaximum)) figures.IntegerMaximum = value;
        if (static_cast<double>(value) < static_cast<double>(figures.IntegerMinimum)) figures.IntegerMinimum = value;
        for (TThresholdSummary& summary : thresholds)
          if (followed(summary))
            FollowThreshold(summary, static_cast<const TIntegerThreshold*>(summary.Threshold)->IsViolates(value), time,
                            previous);
      }
    }
    previous = time;
  }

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
    const double average = integer ? static_cast<double>(figures.IntegerSum) / static_cast<double>(figures.Count)
                                   : figures.Sum / static_cast<double>(figures.Count);
    lines.push_back({"chunk-data", ValueLine(aItem, SSummaryAverage, average, false, 0)});
  }
  if (aItem.Kind == TSummaryItem::TKind::View) return lines;
  for (const TThresholdSummary& summary : thresholds) {
    if (!SignificanceSelected(*summary.Threshold, aSettings)) continue;
    const std::string description = summary.Threshold->SummaryDescription();
    std::string text;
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

TSummaryItem SummaryItemOfParameter(const TParameter& aParameter, int aField) {
  TSummaryItem item;
  item.Source = &aParameter;
  item.Field = aField;
  item.Header = aParameter.ShortPath() + aParameter.ShortName();
  if (auto* parameter = dynamic_cast<const IDoubleParameter*>(&aParameter)) {
    item.Kind = TSummaryItem::TKind::Double;
    item.Decimals = parameter->GetDecimal();
    item.Units = parameter->GetUnits();
  } else if (auto* integer = dynamic_cast<const IIntegerParameter*>(&aParameter)) {
    item.Kind = TSummaryItem::TKind::Integer;
    item.Units = integer->GetUnits();
  }
  for (const auto& threshold : aParameter.Thresholds()) item.Thresholds.push_back(threshold.get());
  return item;
}

std::vector<TSummaryReport> SummarizeMemoryTable(const TSQLiteTable& aTable, int64_t aStart, int64_t aEnd,
                                                 int64_t aTimeChunk, const std::vector<TSummaryItem>& aItems,
                                                 const TSummarySettings& aSettings) {
  if (aTimeChunk < 0) throw ESummaryChunkError(LoadResString(SSummaryNegativeChunk));
  const bool wholePeriod = aTimeChunk == 0;
  const int64_t length = wholePeriod ? aEnd - aStart : aTimeChunk;
  const int64_t chunks = aEnd > aStart && length > 0 ? (aEnd - aStart - 1) / length + 1 : 0;
  if (chunks > MaxSummaryChunks)
    throw ESummaryChunkError(LoadResStringFormat(
        SSummaryTooManyChunks, {static_cast<long long>(chunks), static_cast<long long>(MaxSummaryChunks)}));

  std::vector<TSummaryReport> summary;
  const int sourceField = aTable.FieldIndex("DataSource");
  const int timeField = aTable.FieldIndex("DataDateTime");
  TLocalTimeZone zone;
  for (const TSummaryItem& item : aItems) {
    TSummaryReport report;
    report.Source = item.Source;
    if (sourceField >= 0 && timeField >= 0 && item.Field >= 0 && static_cast<size_t>(item.Field) < aTable.ColumnCount())
      for (int64_t chunk = 0; chunk < chunks; ++chunk)
        report.Summaries.push_back(SliceLines(aTable, sourceField, timeField, aStart, aEnd, aStart + chunk * length,
                                              length, wholePeriod, item, aSettings, zone));
    summary.push_back(std::move(report));
  }
  return summary;
}

TSummaryLines ShowSummary(const std::vector<TSummaryReport>& aSummary, const std::vector<const void*>& aCheckedSources,
                          const std::string& aComment, const TSummarySettings& aSettings) {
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
    if (std::find(aCheckedSources.begin(), aCheckedSources.end(), report.Source) == aCheckedSources.end()) continue;
    if (aSettings.Ascending)
      for (const TSummaryLines& slice : report.Summaries) append(slice);
    if (aSettings.Descending)
      for (auto slice = report.Summaries.rbegin(); slice != report.Summaries.rend(); ++slice) append(*slice);
    memo.push_back({});
  }
  return memo;
}

int64_t SummarySeconds(int64_t aMilliseconds) {
  const int64_t seconds = aMilliseconds / 1000;
  int64_t rest = aMilliseconds % 1000;
  if (rest < 0) rest += 1000;
  const int64_t floor = aMilliseconds < 0 && aMilliseconds % 1000 != 0 ? seconds - 1 : seconds;
  if (rest > 500 || (rest == 500 && floor % 2 != 0)) return floor + 1;
  return floor;
}

std::string SummaryDuration(int64_t aMilliseconds) {
  const long long seconds = SummarySeconds(aMilliseconds);
  return Format("%.02lld:%.02lld:%.02lld", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
}

std::string SummaryDateTime(int64_t aUnixMs) {
  return FormatDateTime(kDateTimeFormat, UnixMsToLocalDateTime(SummarySeconds(aUnixMs) * 1000));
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
      SummarySeconds(aTimeChunk) == 0 ? LoadResString(SSummaryEntirePeriodLower) : SummaryDuration(aTimeChunk);
  lines.push_back({"chunk", LoadResStringFormat(SSummaryDataChunk, {chunk})});
  if (aUser)
    lines.push_back({"user", LoadResStringFormat(SSummaryReportCreatedByUser,
                                                 {aUser->Name(), FormatDateTime(kDateTimeFormat, aNow)})});
  lines.push_back({});
  lines.push_back({});
  return lines;
}

std::string SummaryTXT(const TSummaryLines& aHeader, const TSummaryLines& aMemo) {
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
  const auto beginText = [&](float aY) {
    call([&] { return HPDF_Page_BeginText(page); });
    call([&] { return HPDF_Page_MoveTextPos(page, kMargin, aY); });
    call([&] { return HPDF_Page_SetTextLeading(page, kLeading); });
  };

  beginText(h - kMargin);
  bool first = true;
  for (const TSummaryLine& line : aHeader) {
    if (line.Kind.empty()) continue;
    call([&] { return HPDF_Page_SetFontAndSize(page, first ? sansBold : sans, kFontSize); });
    call([&] { return HPDF_Page_ShowTextNextLine(page, line.Text.c_str()); });
    first = false;
  }
  for (int i = 0; i < 3; ++i) call([&] { return HPDF_Page_MoveToNextLine(page); });
  call([&] { return HPDF_Page_EndText(page); });

  float y0 = h - kMargin;
  if (!TImagesDataModule::Instance().CommonImageList().PNG(LogoImageIndex).empty())
    y0 = document.DrawLogo(page, w, h, kMargin);

  beginText(y0);
  for (const TSummaryLine& line : aMemo) {
    if (document.Call([&] { return HPDF_Page_GetCurrentTextPos(page); }).y < kMargin) {
      call([&] { return HPDF_Page_EndText(page); });
      page = document.Call([&] { return HPDF_AddPage(doc); });
      call([&] { return HPDF_Page_SetWidth(page, w); });
      call([&] { return HPDF_Page_SetHeight(page, h); });
      beginText(h - kMargin);
    }
    call([&] { return HPDF_Page_SetFontAndSize(page, line.Kind == "chunk-header" ? sansBold : sans, kFontSize); });
    call([&] { return HPDF_Page_ShowTextNextLine(page, line.Text.c_str()); });
  }
  call([&] { return HPDF_Page_EndText(page); });
  return SavePDFToMemoryStream(document);
}

void SummaryHTML(const TSummaryLines& aMemo, std::vector<std::string>& aStringList) {
  aStringList.push_back("<div id=\"summary\">");
  for (const TSummaryLine& line : aMemo) {
    if (line.Kind.empty())
      aStringList.push_back(HTMLEscape(line.Text));
    else
      aStringList.push_back("<span class=\"" + line.Kind + "\">" + HTMLEscape(line.Text) + "</span>");
    aStringList.push_back("<br>");
  }
  aStringList.push_back("</div>");
}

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
