/*
 * Keeps the lines of a chart window and fills them from stored rows, live polls or formulas;
 * drawing is left to a renderer registered from outside. A plot clears the series, reads the rows
 * device by device into the parameter lines while collecting their times in FXValues, then
 * computes the view lines at those times, so parameters must be read before views. In auto-update
 * mode single points are appended instead. Lines refer to parameters they do not own and to views
 * the window owns, so a line has to go before its view. Settings travel through an INI file, and
 * the program's windows live in one registry.
 */
#include "statistics/ChartStatisticFrameUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/NumberFormat.h"
#include "base/StringUtils.h"
#include "base/WholeSecondsUnit.h"
#include "instruments/KavexDeviceUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/DocumentListUnit.h"
#include "model/JournalUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/DoubleThresholdUnit.h"
#include "model/IntegerThresholdUnit.h"
#include "model/ParameterUnit.h"
#include "model/StatisticViewUnit.h"
#include "model/ThresholdUnit.h"
#include "model/WindowSettingsFoldersUnit.h"
#include "model/WindowFilesUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/StopRequest.h"
#include "statistics/PDFDocumentUnit.h"
#include "statistics/StoredRowPiecesUnit.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

namespace km {

KM_RESOURCESTRING(SChartStatisticFrameCaption, "График");
KM_RESOURCESTRING(SChartNoMeasurementsHint,
                  "База данных программы не содержит измерений за выбранный период!\r\nЕсли вы только подключили "
                  "прибор к компьютеру, загрузите накопленную им статистику в программу, а также проверьте настройки "
                  "записи в БД результата опроса прибора в реальном времени.");
KM_RESOURCESTRING(SChartNotPlottedHint,
                  "Данные за выбранный период существуют, но не были построены на графике из-за выставленных "
                  "настроек!\r\nПроверьте настройки этого окна просмотра статистики в графическом виде.");
KM_RESOURCESTRING(SChartNoDataSubTitle, "нет данных за выбранный период %s - %s");
KM_RESOURCESTRING(SChartReportUserSubTitle, "отчёт сформирован пользователем %s %s");

namespace {

KM_RESOURCESTRING(SChartNoPictureRenderer, "Этот процесс не умеет рисовать графики!");
KM_RESOURCESTRING(SChartUnknownPictureFormat, "Неизвестный формат файла графика \"%s\"!");
KM_RESOURCESTRING(SChartSeriesVisibility, "видимость линии");
KM_RESOURCESTRING(SChartSeriesDeleted, "удалёна линия");
KM_RESOURCESTRING(SChartSeriesColor, "цвет линии");
KM_RESOURCESTRING(SChartSeriesOrder, "порядок линий");
KM_RESOURCESTRING(SChartAutoupdateMode, "режим автообновления");

constexpr const char* kChartSection = "ChartStatisticFrame";

constexpr std::array<TARGBColor, 32> kLineColors = {
    0xFFFF0000, 0xFF0000FF, 0xFF008000, 0xFF800080, 0xFF483D8B, 0xFF808000, 0xFFCD853F, 0xFF4682B4,
    0xFF00008B, 0xFF32CD32, 0xFF7F0000, 0xFF8FBC8F, 0xFFB03060, 0xFFFFA500, 0xFF00FF00, 0xFF8A2BE2,
    0xFFDC143C, 0xFF00FFFF, 0xFFADFF2F, 0xFFDA70D6, 0xFF696969, 0xFFFF00FF, 0xFF1E90FF, 0xFFFA8072,
    0xFFFFFF54, 0xFF87CEEB, 0xFFFF1493, 0xFF7B68EE, 0xFF98FB98, 0xFFFFE4B5, 0xFF008B8B, 0xFFFFB6C1};

// Guards Renderer, which may be set on one thread while another makes a picture. Users copy the
// function under the lock and call the copy outside it.
std::mutex RendererLock;
TChartPictureRenderer Renderer;

TStatisticFrames<TChartStatisticFrame>& ChartFrameRegistry() {
  // Built on first use, so it does not depend on the order in which static objects of different
  // source files are initialized.
  static TStatisticFrames<TChartStatisticFrame> frames("TChartStatisticFrame");
  return frames;
}

// The local date-time of a stored time in whole seconds (halves to even).
TDateTime LocalX(int64_t aUnixMs) { return UnixMsToLocalDateTime(RoundMsToWholeSecondMs(aUnixMs)); }
// The same conversion with a zone the caller has already read, for loops over many times.
TDateTime LocalX(TLocalTimeZone& aZone, int64_t aUnixMs) {
  return aZone.UnixMsToLocalDateTime(RoundMsToWholeSecondMs(aUnixMs));
}

// A local date-time as Unix ms of whole seconds.
int64_t UnixMsOfLocal(TDateTime aLocal) { return RoundMsToWholeSecondMs(LocalDateTimeToUnixMs(aLocal)); }

// 12.346 with two decimals becomes 1234.6, then 1235, then 12.35. The clamp to 0..15 keeps the
// scale within what a double can resolve.
double RoundToDecimal(double aValue, int aDecimal) {
  const double scale = std::pow(10.0, std::clamp(aDecimal, 0, 15));
  return std::round(aValue * scale) / scale;
}

// The smallest Y of a line, null points included (their Y is the minimum when they were added); 0
// for an empty line.
double MinY(const TChartLineSeries& aSeries) {
  if (aSeries.Empty()) return 0;
  double result = aSeries.Y(0);
  for (const TChartPoint& point : aSeries.Points()) result = std::min(result, point.Y);
  return result;
}

// Counterpart of MinY: null points count here too, and an empty line gives 0.
double MaxY(const TChartLineSeries& aSeries) {
  if (aSeries.Empty()) return 0;
  double result = aSeries.Y(0);
  for (const TChartPoint& point : aSeries.Points()) result = std::max(result, point.Y);
  return result;
}

// AddNullXY takes no Y, so it is written afterwards. Point() returns a const reference; casting
// that away is allowed because the series itself is not const here.
void AddNullPoint(TChartLineSeries& aSeries, double aX, double aY) {
  const size_t index = aSeries.AddNullXY(aX);
  const_cast<TChartPoint&>(aSeries.Point(index)).Y = aY;
}

// Passes over the whole line to find the Y, which suits single live points; bulk filling goes
// through TLineAppender.
void AddNullPoint(TChartLineSeries& aSeries, double aX) { AddNullPoint(aSeries, aX, MinY(aSeries)); }

// Appends the points of a whole line, keeping the lowest Y so far that a null point takes, so
// that a line of many nulls costs no pass over its points for each. A thinned line keeps at most
// about kPictureLinePoints points: once it holds twice as many, its buckets widen (from a
// kPictureLineBuckets-th of its time so far, doubling) until it holds no more.
class TLineAppender {
 public:
  // Starts from the lowest Y already in the series, so a line that has points can be continued.
  explicit TLineAppender(TChartLineSeries& aSeries, bool aThin = false)
      : FSeries(aSeries), FLowest(MinY(aSeries)), FThin(aThin) {}
  void Add(double aX, double aY) {
    // For an empty series the stored minimum is the 0 that MinY returns, not a value of the line.
    // The first point therefore replaces it; otherwise a line running from 20 to 25 would get its
    // null points at 0.
    FLowest = FSeries.Empty() ? aY : std::min(FLowest, aY);
    FSeries.AddXY(aX, aY);
    Thin();
  }
  void AddNull(double aX) {
    AddNullPoint(FSeries, aX, FLowest);
    Thin();
  }

 private:
  void Thin() {
    if (!FThin || FSeries.Count() <= 2 * kPictureLinePoints) return;
    // The first width comes from the time covered so far. The lower bound matters when the points
    // share one X: the width would be 0, and ThinChartLine divides by it.
    if (FWidth == 0)
      FWidth = std::max((FSeries.Points().back().X - FSeries.Points().front().X) / kPictureLineBuckets, 1e-12);
    do {
      ThinChartLine(FSeries, FWidth);
      FWidth *= 2;
    } while (FSeries.Count() > kPictureLinePoints);
  }

  TChartLineSeries& FSeries;
  double FLowest;
  const bool FThin;
  double FWidth = 0;
};

// Copied into FPicturesOnly when a window is built, so a change does not affect windows that
// already exist.
bool GChartWindowsDrawnAsPicturesOnly = false;

std::string LowerExtension(std::string aExtension) {
  // std::tolower is defined for unsigned char values and EOF, so a negative char has to be cast
  // first.
  for (char& c : aExtension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return aExtension;
}

// The plotted lines of each device, the devices in the order of their first line.
struct TDeviceLines {
  const TDevice* Device;
  std::vector<TChartLine*> Lines;
};

std::vector<TDeviceLines> NumericLinesByDevice(const std::vector<std::unique_ptr<TChartLine>>& aLines) {
  std::vector<TDeviceLines> devices;
  for (const auto& line : aLines) {
    TParameter* parameter = line->Parameter;
    const TDevice* device = parameter ? parameter->OwnerDevice() : nullptr;
    // View lines have no parameter and are left out, as are parameters without a device and those
    // that are not numeric.
    if (!device || !dynamic_cast<INumericParameter*>(parameter)) continue;
    // A search in a vector, not a map keyed by pointer, which would order the devices by address
    // instead of by their first line.
    auto it = std::find_if(devices.begin(), devices.end(), [&](const TDeviceLines& d) { return d.Device == device; });
    if (it == devices.end()) it = devices.insert(devices.end(), {device, {}});
    it->Lines.push_back(line.get());
  }
  return devices;
}

// A row's source: 0 a real-time poll, 1 the automatic archive, 2 the manual archive.
bool SourceShown(const TChartDisplaySettings& aSettings, int64_t aSource) {
  // A row is hidden just when the switch of its own source is off; a source other than 0, 1 and 2
  // is shown.
  return !((aSource == 0 && !aSettings.RealTimeData) || (aSource == 1 && !aSettings.AutomaticStatisticData) ||
           (aSource == 2 && !aSettings.ManualStatisticData));
}

// One row's measures (from its third column on) as the points at x of the device's lines.
void AddRowPoints(const TSQLiteValues& aRow, const std::vector<TChartLine*>& aLines,
                  std::vector<TLineAppender>& aAppenders, double aX, bool aSkipNulls) {
  // Column 0 is the source and column 1 the time, so line k reads column 2 + k: the second line
  // takes column 3. Lines and appenders run in parallel and must have the same order.
  for (size_t k = 0; k < aLines.size(); ++k) {
    const TSQLiteValue& measure = aRow[2 + k];
    auto* doubleParameter = dynamic_cast<IDoubleParameter*>(aLines[k]->Parameter);
    if (measure.IsNull()) {
      // A null becomes a gap in the line, or with nulls skipped no point at all, so that its
      // neighbours are joined.
      if (!aSkipNulls) aAppenders[k].AddNull(aX);
    } else if (doubleParameter) {
      // Rounded to the parameter's own number of decimals, as live values are, so stored and live
      // points agree.
      aAppenders[k].Add(aX, RoundToDecimal(measure.AsFloat(), doubleParameter->GetDecimal()));
    } else {
      aAppenders[k].Add(aX, static_cast<double>(measure.AsInt64()));
    }
  }
}

// The sorted times one device added, merged into the sorted times of the chart.
void MergeTimes(std::vector<int64_t>& aTimes, const std::vector<int64_t>& aAdded) {
  if (aAdded.empty()) return;
  std::vector<int64_t> merged;
  merged.reserve(aTimes.size() + aAdded.size());
  // std::merge keeps duplicates and needs both inputs sorted, so the caller must pass ascending
  // times the chart does not have yet.
  std::merge(aTimes.begin(), aTimes.end(), aAdded.begin(), aAdded.end(), std::back_inserter(merged));
  aTimes = std::move(merged);
}

// The hint an empty chart shows: an instrument's parameter without rows asks for its statistics.
TChartHint EmptyChartHint(bool aRowsFound, bool aPointsDrawn, const std::vector<TParameter*>& aParameters) {
  // Rows without points mean that the settings hid them. Without rows, the advice to load
  // statistics is given if at least one parameter belongs to a TKavexDevice.
  if (aRowsFound) return aPointsDrawn ? TChartHint::None : TChartHint::NotPlotted;
  const bool instrument = std::any_of(aParameters.begin(), aParameters.end(), [](TParameter* p) {
    return dynamic_cast<TKavexDevice*>(p->OwnerDevice()) != nullptr;
  });
  return instrument ? TChartHint::NoMeasurements : TChartHint::None;
}

}  // namespace

// The palette starts over after 32 lines: index 32 gets the colour of index 0.
TARGBColor ChartLineColor(size_t aIndex) { return kLineColors[aIndex % kLineColors.size()]; }

TChartExportSize BoundChartExportSize(int64_t aWidth, int64_t aHeight) {
  const TPictureSize size = BoundPictureSize(aWidth, aHeight);
  return {size.Width, size.Height};
}

std::string ChartSpanText(int64_t aSpanMs) {
  // Hours are not wrapped into days: 90,061,000 ms are 90,061 s and give 25:01:01.
  const int64_t s = RoundMsToSeconds(aSpanMs);
  return Format("%.02lld:%.02lld:%.02lld", static_cast<long long>(s / 3600), static_cast<long long>(s % 3600 / 60),
                static_cast<long long>(s % 60));
}

std::string ChartBottomAxisFormat(double aSpanDays) {
  // NaN stands for a chart without points. It has to be tested by name, since comparisons with NaN
  // are false and it would fall through to the longest format.
  if (std::isnan(aSpanDays) || aSpanDays <= 1) return "hh:mm:ss";
  if (aSpanDays <= 14) return "(dd) hh:mm";
  return "(dd.mm) hh:mm";
}

std::string ChartRelativeTimeLabel(double aFirstX, double aX) {
  return ChartSpanText(DateTimeToUnixMs(aX) - DateTimeToUnixMs(aFirstX));
}

std::string ChartMarkerText(double aPosition, bool aCounts, bool aFixed) {
  // A fixed marker is tested first, so it shows its time in brackets even when it lies outside the
  // axis.
  if (aFixed) return "[[" + FormatDateTime("dd.mm.yyyy hh:nn:ss", aPosition) + "]]";
  if (!aCounts) return " ";
  return FormatDateTime("dd.mm.yyyy hh:nn:ss", aPosition);
}

// Two decimals give "0.##", none give "0.". The max keeps a negative count from turning into a
// huge string length.
std::string ChartValueFormat(int aDecimal) {
  return "0." + std::string(static_cast<size_t>(std::max(aDecimal, 0)), '#');
}

// Widens the range to whole multiples of a step of 1, 2, 5 or 10 times a power of ten, aiming at
// about five steps and not going below the smallest difference the value format can show. The unit
// is that difference: 0.01 for two decimals.
TChartValueAxis ChartAutomaticValueAxis(double aMin, double aMax, int aDecimal) {
  const double unit = std::pow(10.0, -std::clamp(aDecimal, 0, 15));
  if (!std::isfinite(aMin) || !std::isfinite(aMax) || aMin > aMax) {
    // Without values: a few whole steps of the format.
    aMin = 0;
    // Without decimals the axis runs from 0 to 5; with one decimal, 5 * 0.1 is less than 1, so it
    // runs from 0 to 1.
    aMax = std::max(1.0, 5 * unit);
  } else if (aMax - aMin < unit) {
    // One value (or values the format cannot tell apart): a step either side.
    const double middle = std::round((aMin + aMax) / 2 / unit) * unit;
    // A single value of 21.34 with one decimal is centred on 21.3 and gets the range 21.2 to 21.4.
    aMin = middle - unit;
    aMax = middle + unit;
  }
  const double rough = (aMax - aMin) / 5;
  // Values near the ends of the double range: their own range, in five steps.
  if (!std::isfinite(rough) || !(rough > 0)) return {aMin, aMax, 6};
  // The power of ten at or just below the rough step; the loop after it raises the step until it
  // is no smaller than the rough one.
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = power;
  // For 3.2 to 17.9 the rough step is 2.94 and the power 1. The step goes from 1 to 2 and then to
  // 5, where it stops, so the axis runs from 0 to 20 with five ticks.
  for (const double factor : {2.0, 5.0, 10.0})
    if (rough > step) step = factor * power;
  // A finer step would give neighbouring ticks the same label. For 21.2 to 21.4 with one decimal
  // the step found is 0.05; raised to 0.1 it makes three ticks.
  step = std::max(step, unit);
  TChartValueAxis axis;
  // The 1e-9 absorbs division noise: in doubles 0.3 / 0.1 comes out just under 3, and a bare floor
  // would give 2 and add an empty step.
  axis.Min = std::floor(aMin / step + 1e-9) * step;
  axis.Max = std::ceil(aMax / step - 1e-9) * step;
  if (axis.Max <= axis.Min) axis.Max = axis.Min + step;
  // Rounded, because the quotient may fall just short of a whole number; one more tick than steps,
  // as both ends carry one.
  axis.TickCount = static_cast<int>(std::lround((axis.Max - axis.Min) / step)) + 1;
  return axis;
}

// Works in milliseconds. Spans of a minute or more keep their exact ends with seven ticks; shorter
// ones are widened to whole steps, so that labels in seconds do not repeat.
TChartTimeAxis ChartTimeAxis(double aMin, double aMax) {
  constexpr int kMostSteps = 6;
  if (!std::isfinite(aMin) || !std::isfinite(aMax) || aMax - aMin >= 60000) return {aMin, aMax, kMostSteps + 1};
  // The first step that needs no more than six intervals wins. For 0 to 45,000 ms, 5,000 would
  // need nine; 10,000 needs five, so the axis ends at 50,000 with six ticks.
  for (const double step : {1000.0, 2000.0, 5000.0, 10000.0, 15000.0, 30000.0}) {
    const double min = std::floor(aMin / step) * step;
    double max = std::ceil(aMax / step) * step;
    // Happens when both ends are the same multiple of the step; the axis then gets one step of
    // width.
    if (max <= min) max = min + step;
    const auto steps = static_cast<int>(std::lround((max - min) / step));
    if (steps <= kMostSteps) return {min, max, steps + 1};
  }
  // Not reached: a span under a minute is at most three steps of 30 s.
  return {aMin, aMax, kMostSteps + 1};
}

void SetChartPictureRenderer(TChartPictureRenderer aRenderer) {
  std::lock_guard lock(RendererLock);
  Renderer = std::move(aRenderer);
}

bool ChartPictureRendererSet() {
  std::lock_guard lock(RendererLock);
  return static_cast<bool>(Renderer);
}

// ---- TChartLine

TGUID TChartLine::ObjectGUID() const { return Series.Tag(); }

int TChartLine::Decimal() const {
  // A view decides over a parameter; a view that yields no double values counts as having no
  // decimals.
  if (View) {
    if (auto* view = dynamic_cast<TStatisticDoubleViewChart*>(View)) return view->Decimal();
    return 0;
  }
  if (auto* parameter = dynamic_cast<IDoubleParameter*>(Parameter)) return parameter->GetDecimal();
  return 0;
}

bool TChartLine::IntegerValues() const { return !View && dynamic_cast<IIntegerParameter*>(Parameter) != nullptr; }

// ---- TChartStatisticFrame

TChartStatisticFrame::TChartStatisticFrame(bool aPersistent) : TChartStatisticFrame(aPersistent, nullptr) {}

TChartStatisticFrame::TChartStatisticFrame(TVisualObject* aRootObject) : TChartStatisticFrame(false, aRootObject) {}

void SetChartWindowsDrawnAsPicturesOnly(bool aValue) { GChartWindowsDrawnAsPicturesOnly = aValue; }

// Reduces the line to at most four points per time bucket: the first, lowest, highest and last.
// Peaks survive, and so does the way the line enters and leaves a bucket. aWidth is in the unit of
// X, days, and must be above zero.
void ThinChartLine(TChartLineSeries& aSeries, double aWidth) {
  if (aSeries.Empty()) return;
  // A copy, since the series is emptied and rebuilt in place.
  const std::vector<TChartPoint> points = aSeries.Points();
  aSeries.Clear();
  const auto keep = [&](const TChartPoint& aPoint) {
    if (aPoint.Null)
      AddNullPoint(aSeries, aPoint.X, aPoint.Y);
    else
      aSeries.AddXY(aPoint.X, aPoint.Y, aPoint.Color);
  };
  const double x0 = points.front().X;
  const auto bucket = [&](const TChartPoint& aPoint) { return std::floor((aPoint.X - x0) / aWidth); };
  for (size_t i = 0; i < points.size();) {
    // A run of nulls shrinks to its first one, which is enough to keep the gap in the line.
    if (points[i].Null) {
      keep(points[i]);
      while (i < points.size() && points[i].Null) ++i;
      continue;
    }
    const double own = bucket(points[i]);
    size_t lowest = i, highest = i, j = i;
    // A null ends the bucket early, so points on the two sides of a gap are not merged.
    for (; j < points.size() && !points[j].Null && bucket(points[j]) == own; ++j) {
      if (points[j].Y < points[lowest].Y) lowest = j;
      if (points[j].Y > points[highest].Y) highest = j;
    }
    // Sorting the indexes puts the points back into time order and brings equal ones together. In
    // a bucket with the values 5, 9, 1, 4 all four are kept; a bucket of one point names it four
    // times and keeps it once.
    std::array<size_t, 4> kept{i, lowest, highest, j - 1};
    std::sort(kept.begin(), kept.end());
    for (size_t k = 0; k < kept.size(); ++k)
      if (k == 0 || kept[k] != kept[k - 1]) keep(points[kept[k]]);
    i = j;
  }
}

TChartStatisticFrame::TChartStatisticFrame(bool aPersistent, TVisualObject* aRootObject)
    : TStatisticFrame(aPersistent, aRootObject, SChartStatisticFrameCaption, "chartstatistics", 640, 480),
      FPicturesOnly(GChartWindowsDrawnAsPicturesOnly) {
  SetAutoreport(std::make_unique<TAutoreportChart>(this));
}

TChartStatisticFrame::~TChartStatisticFrame() {
  // Tells DeattachParameter not to prepare the views again, which would be wasted on a window that
  // is going away.
  FDestroying = true;
  // Takes the window off the parameters' delegate lists, so they do not notify a destroyed object.
  // AttachedParameters returns a list of its own, so the lines may be erased during the loop.
  for (TParameter* parameter : AttachedParameters()) DeattachParameter(parameter);
  // Lines hold plain pointers to the views, so they go first.
  FLines.clear();
  FStatisticViews.clear();
}

// A series is tagged with the GUID of its parameter or view, so one search serves both kinds.
TChartLine* TChartStatisticFrame::FindLine(const TGUID& aObject) const {
  for (const auto& line : FLines)
    if (line->Series.Tag() == aObject) return line.get();
  return nullptr;
}

std::vector<TParameter*> TChartStatisticFrame::AttachedParameters() const {
  std::vector<TParameter*> result;
  for (const auto& line : FLines)
    if (line->Parameter) result.push_back(line->Parameter);
  return result;
}

TChartLine& TChartStatisticFrame::NewLine() {
  // The new line does not count itself: the caller sets its Parameter after this method has
  // returned.
  size_t parameterLines = 0;
  for (const auto& line : FLines)
    if (line->Parameter) ++parameterLines;
  auto line = std::make_unique<TChartLine>();
  line->Color = ChartLineColor(parameterLines + FStatisticViews.size());
  FLines.push_back(std::move(line));
  // The reference outlives later growth of FLines, since the vector moves the owning pointers and
  // not the lines.
  return *FLines.back();
}

// May be called again for a parameter already shown: its line, points and colour stay, while the
// title and the threshold lines are brought up to date.
void TChartStatisticFrame::AttachParameter(TParameter& aParameter) {
  TChartLine* line = FindLine(aParameter.GUID());
  if (!line) {
    line = &NewLine();
    line->Parameter = &aParameter;
    line->Series.SetTag(aParameter.GUID());
  }
  line->Title = ParameterItemText(aParameter, Persistent());
  FVisibility[line] = line->Active;
  // Threshold lines follow the parameter's list: reused by threshold, the others dropped.
  std::vector<TChartThresholdLine> thresholdLines;
  for (const auto& threshold : aParameter.Thresholds()) {
    auto it = std::find_if(line->ThresholdLines.begin(), line->ThresholdLines.end(),
                           [&](const TChartThresholdLine& t) { return t.ThresholdGUID == threshold->GUID(); });
    TChartThresholdLine thresholdLine;
    // Moving the old entry over keeps what it held, such as its points. Pointer, GUID and tag are
    // set again below, because the threshold object may be a new one.
    if (it != line->ThresholdLines.end()) thresholdLine = std::move(*it);
    thresholdLine.Threshold = threshold.get();
    thresholdLine.ThresholdGUID = threshold->GUID();
    thresholdLine.Series.SetTag(threshold->GUID());
    thresholdLines.push_back(std::move(thresholdLine));
  }
  line->ThresholdLines = std::move(thresholdLines);
  aParameter.VisualDelegates().Add(this);
}

void TChartStatisticFrame::AttachStatisticView(TStatisticViewChart* aView) {
  TChartLine* line = FindLine(aView->GUID());
  if (!line) {
    line = &NewLine();
    line->View = aView;
    line->Series.SetTag(aView->GUID());
  }
  line->Title = aView->Caption();
  FVisibility[line] = line->Active;
  // Before the first plot there are no times to compute at; Plot will fill the line then.
  if (FChartPlotted) RecalculateStatisticView(*line);
  SetUpdateGlowing(true);
  Changed();
}

TStatisticViewChart* TChartStatisticFrame::AddStatisticView(std::unique_ptr<TStatisticViewChart> aView) {
  TStatisticViewChart* view = aView.get();
  // The window takes ownership before the line is made, because the line keeps just the plain
  // pointer.
  FStatisticViews.push_back(std::move(aView));
  AttachStatisticView(view);
  return view;
}

void TChartStatisticFrame::Attach(TVisualObject* aObject) {
  for (TParameter* parameter : ParametersOf(aObject)) AttachParameter(*parameter);
  SetUpdateGlowing(true);
  Update(aObject);
  Changed();
}

void TChartStatisticFrame::Update(TVisualObject* aObject) {
  for (TParameter* parameter : ParametersOf(aObject)) LiveUpdate(*parameter);
}

void TChartStatisticFrame::LiveUpdate(TParameter& aParameter) {
  // Applies in auto-update mode to active numeric parameters; otherwise the chart changes by
  // plotting.
  if (!FAutoUpdateMode || !aParameter.IsActive() || !dynamic_cast<INumericParameter*>(&aParameter)) return;
  TDevice* device = aParameter.OwnerDevice();
  // During a poll the device's values may be partly new, and before the first one there are none
  // to show.
  if (!device || device->PollInProcess() || device->LastPoll() == 0) return;
  TChartLine* line = FindLine(aParameter.GUID());
  if (!line || line->Parameter != &aParameter) return;

  const double x = LocalX(device->CurrentDataTimestamp());
  // Counted back from the last poll: with a frame of ten minutes and a poll at 12:00:00, points
  // before 11:50:00 are dropped.
  const double cut = LocalX(device->LastPoll() - FAutoupdateSlidingFrame);
  // The series keeps its points in a vector: the points older than the frame go at once.
  const auto& points = line->Series.Points();
  // The test in the loop is a negated >=, so a point whose X is NaN counts as old and does not
  // stop the search.
  size_t old = 0;
  while (old < points.size() && !(points[old].X >= cut)) ++old;
  if (old > 0) {
    TChartLineSeries kept;
    // The tag must be carried over, since FindLine recognizes the line by it.
    kept.SetTag(line->Series.Tag());
    for (size_t i = old; i < points.size(); ++i) {
      const TChartPoint& point = points[i];
      const size_t index = point.Null ? kept.AddNullXY(point.X) : kept.AddXY(point.X, point.Y, point.Color);
      if (point.Null) const_cast<TChartPoint&>(kept.Point(index)).Y = point.Y;
    }
    line->Series = std::move(kept);
  }
  if (!aParameter.IsError()) {
    double value = 0;
    if (auto* d = dynamic_cast<IDoubleParameter*>(&aParameter))
      value = RoundToDecimal(d->GetValue(), d->GetDecimal());
    else if (auto* i = dynamic_cast<IIntegerParameter*>(&aParameter))
      value = static_cast<double>(i->GetValue());
    // Points are appended in time order alone; a value older than the last point is left out.
    // DataRange relies on this when it takes the first and last points as the extremes.
    if (line->Series.Empty() || x >= line->Series.Points().back().X) line->Series.AddXY(x, value);
  } else if (!FSettings.SkipNulls) {
    // A failed reading is marked at the present moment, not at the device's data time.
    const double now = Now();
    if (line->Series.Empty() || now >= line->Series.Points().back().X) AddNullPoint(line->Series, now);
  }
  // After the parameter's own point, since the formulas may read that line.
  for (const auto& viewLine : FLines)
    if (viewLine->View) LiveViewPoint(*viewLine, aParameter, device->CurrentDataTimestamp());
  UpdateLimitLines(*line);
  UpdateSubTitle(LoggedUser().get());
  Changed();
}

void TChartStatisticFrame::LiveViewPoint(TChartLine& aViewLine, TParameter& aParameter, int64_t aTimestamp) {
  auto* view = dynamic_cast<TStatisticDoubleViewChart*>(aViewLine.View);
  TChartLineSeries& series = aViewLine.Series;
  const double x = LocalX(aTimestamp);
  // A negative index means that the line has no point for this time yet.
  const int index = FindNearestSeriesIndex(series, x);
  const bool appendable = series.Empty() || x >= series.Points().back().X;
  if (aViewLine.View->FormulaVariable(aParameter.GUID())) {
    if (!view) return;
    double value = 0;
    // A formula with several variables is computed again as each of them is updated. The first
    // result adds the point, and later ones at the same time replace it instead of adding another.
    if (view->CalculateValue(aTimestamp, value)) {
      value = RoundToDecimal(value, view->Decimal());
      if (index < 0) {
        if (appendable) series.AddXY(x, value);
      } else {
        series.SetPoint(static_cast<size_t>(index), value, clSeriesColor);
      }
    } else if (!FSettings.SkipNulls) {
      if (index < 0) {
        if (appendable) AddNullPoint(series, x);
      } else {
        // When the formula can no longer be computed, the existing point is turned into a null at
        // the line's lowest Y, the same shape AddNullPoint gives.
        auto& point = const_cast<TChartPoint&>(series.Point(static_cast<size_t>(index)));
        point.Y = MinY(series);
        point.Null = true;
      }
    }
  } else if (aViewLine.View->VariablelessFormula() && index < 0 && view && appendable) {
    // A formula without variables belongs to no parameter, so whichever update comes first for a
    // time adds its point; an index already found prevents a second one.
    double value = 0;
    if (view->CalculateValue(aTimestamp, value))
      series.AddXY(x, RoundToDecimal(value, view->Decimal()));
    else
      AddNullPoint(series, x);
  }
}

void TChartStatisticFrame::DeattachParameter(TParameter* aParameter) {
  auto it = std::find_if(FLines.begin(), FLines.end(), [&](const auto& l) { return l->Parameter == aParameter; });
  if (it == FLines.end()) return;
  aParameter->VisualDelegates().Remove(this);
  // The map is keyed by the address of the line, so its entry goes before the line does.
  FVisibility.erase(it->get());
  FLines.erase(it);
  if (FDestroying) return;
  // The views were given pointers to the series of the parameter lines; they need a fresh list now
  // that one is gone.
  PrepareViews();
}

void TChartStatisticFrame::Deattach(TVisualObject* aObject) {
  // The object may be half destroyed: its parameters are found by the lines, not asked of it.
  std::vector<TParameter*> parameters;
  if (auto* parameter = dynamic_cast<TParameter*>(aObject)) {
    parameters.push_back(parameter);
  } else {
    // Matches parameters whose owner, or owner's owner, is the object, so removing a device also
    // finds the parameters held one level further down.
    for (const auto& line : FLines)
      if (line->Parameter && (line->Parameter->Owner() == aObject ||
                              (line->Parameter->Owner() && line->Parameter->Owner()->Owner() == aObject)))
        parameters.push_back(line->Parameter);
  }
  if (parameters.empty()) return;
  for (TParameter* parameter : parameters) DeattachParameter(parameter);
  SetUpdateGlowing(true);
  BecameMeaninglessIfEmpty();
  Changed();
}

// Removes just the line; the view object stays in FStatisticViews until RemoveLine frees it.
void TChartStatisticFrame::DeattachStatisticView(TStatisticViewChart* aView) {
  auto it = std::find_if(FLines.begin(), FLines.end(), [&](const auto& l) { return l->View == aView; });
  if (it != FLines.end()) {
    FVisibility.erase(it->get());
    FLines.erase(it);
  }
  SetUpdateGlowing(true);
  BecameMeaninglessIfEmpty();
  Changed();
}

void TChartStatisticFrame::RemoveForever(TVisualObject* aObject) {
  // Detached first, so that the settings saved next no longer name the object's lines.
  Deattach(aObject);
  SaveChartStatistic();
}

void TChartStatisticFrame::RemoveLine(size_t aIndex) {
  // at() throws for an index out of range. The reference dies with the line, so the view or
  // parameter is copied out of it before detaching.
  TChartLine& line = *FLines.at(aIndex);
  if (TStatisticViewChart* view = line.View) {
    DeattachStatisticView(view);
    // Freed after its line is gone, because the line points to it.
    std::erase_if(FStatisticViews, [&](const auto& v) { return v.get() == view; });
  } else {
    TParameter* parameter = line.Parameter;
    DeattachParameter(parameter);
    SetUpdateGlowing(true);
    // Formulas may have read the removed line, so plotted views are computed anew.
    if (FChartPlotted)
      for (const auto& viewLine : FLines)
        if (viewLine->View) RecalculateStatisticView(*viewLine);
    BecameMeaninglessIfEmpty();
  }
  SettingsChanged(LoadResString(SChartSeriesDeleted));
  Changed();
}

void TChartStatisticFrame::BecameMeaninglessIfEmpty() { TStatisticFrame::BecameMeaninglessIfEmpty(FLines.empty()); }

// Hands the views the addresses of the parameter series. They hold just as long as those lines
// exist, so this must run again after a parameter line is removed.
void TChartStatisticFrame::PrepareViews() {
  std::vector<const TChartLineSeries*> series;
  for (const auto& line : FLines)
    if (line->Parameter) series.push_back(&line->Series);
  for (const auto& view : FStatisticViews) view->Prepare(series);
}

void TChartStatisticFrame::ReorderLines(const std::vector<const TChartLine*>& aOrder) {
  std::vector<std::unique_ptr<TChartLine>> ordered;
  for (const TChartLine* wanted : aOrder) {
    auto it = std::find_if(FLines.begin(), FLines.end(), [&](const auto& l) { return l.get() == wanted; });
    if (it == FLines.end() || !*it) throw std::invalid_argument("the new order names a line the chart has not");
    // Moving leaves an empty slot, by which the next loop tells the lines still to be added. With
    // lines A, B, C and an order naming just C, the result is C, A, B.
    ordered.push_back(std::move(*it));
  }
  // Lines the order left out keep their place after the ordered ones.
  for (auto& line : FLines)
    if (line) ordered.push_back(std::move(line));
  FLines = std::move(ordered);
  SettingsChanged(LoadResString(SChartSeriesOrder));
  Changed();
}

void TChartStatisticFrame::SetLineColor(TChartLine& aLine, TARGBColor aColor) {
  aLine.Color = aColor;
  SettingsChanged(LoadResString(SChartSeriesColor));
  Changed();
}

// Tries the click out and takes it back if the user may not edit charts. FVisibility holds the
// last permitted state of the lines and is what a refused click returns to.
void TChartStatisticFrame::LegendClicked(TChartLine& aLine, bool aActive) {
  aLine.Active = aActive;
  const bool allowed = PermissionAndObjectIfPersistent(TUserPermission::upEditCharts);
  for (const auto& line : FLines) {
    if (allowed)
      FVisibility[line.get()] = line->Active;
    else if (auto it = FVisibility.find(line.get()); it != FVisibility.end())
      line->Active = it->second;
  }
  // Announced before the assertion, so that the window shows the restored state even though the
  // next call throws.
  Changed();
  AssertPermissionAndObjectIfPersistent(TUserPermission::upEditCharts);
  // Reached with the permission alone, so a refused click is not recorded as a change.
  SettingsChanged(LoadResString(SChartSeriesVisibility));
}

// ---- plotting

void TChartStatisticFrame::ClearAllSeries() {
  for (const auto& line : FLines) {
    line->Series.Clear();
    line->MaxSeries.Clear();
    line->MinSeries.Clear();
    for (auto& threshold : line->ThresholdLines) threshold.Series.Clear();
  }
  // The times belong to the points: view lines are computed at them, so they must not outlast the
  // series.
  FXValues.clear();
}

// Fills the chart for the set period. Parameter lines come first, then their limit lines, then the
// views, whose formulas need both the finished series and the full list of times.
void TChartStatisticFrame::Plot() {
  const int64_t start = UnixMsOfLocal(StartDateTime());
  const int64_t end = UnixMsOfLocal(EndDateTime());
  const std::vector<TParameter*> parameters = AttachedParameters();

  FHint = TChartHint::None;
  bool rowsFound = false;
  bool pointsDrawn = false;
  // The local times of the rows are converted once for all the lines of their device, with the
  // zone read once for the plot.
  TLocalTimeZone zone;
  ClearAllSeries();
  for (const TDeviceLines& device : NumericLinesByDevice(FLines)) {
    // One device's rows piece by piece: the period is never held whole.
    std::vector<TParameter*> own;
    // Same order as device.Lines. The column numbers below come from the position in this list,
    // and AddRowPoints counts on that match.
    for (TChartLine* line : device.Lines) own.push_back(line->Parameter);
    TStoredRowPieces pieces(
        StoredRowDevices(own,
                         [&](const TParameter& aParameter) {
                           const auto at = std::find(own.begin(), own.end(), &aParameter);
                           return std::vector<TStoredRowColumn>{
                               {aParameter.MeasureFieldName(), static_cast<int>(2 + (at - own.begin()))}};
                         }),
        2 + own.size(), start, end);
    // A table without the columns of the plot ends it where it stands.
    if (!pieces.ReadsAll()) {
      Changed();
      return;
    }
    // One appender per line in the order of device.Lines, each remembering its lowest Y and bucket
    // width from piece to piece.
    std::vector<TLineAppender> appenders;
    for (TChartLine* line : device.Lines) {
      // A line a view reads keeps every point: the view's values come from it.
      const bool read = std::any_of(FStatisticViews.begin(), FStatisticViews.end(),
                                    [&](const auto& aView) { return aView->FormulaVariable(line->Parameter->GUID()); });
      appenders.emplace_back(line->Series, FPicturesOnly && !read);
    }
    std::vector<int64_t> added;
    std::vector<TSQLiteValues> rows;
    while (pieces.Next(rows)) {
      // Asked once per piece, so a long period does not hold up the end of the program.
      if (ProcessStopRequested()) throw EAbort("The chart was given up: the program is stopping");
      // Counted before the source filter: rows that the settings hide are what tells "not plotted"
      // from "no measurements".
      if (!rows.empty()) rowsFound = true;
      for (const TSQLiteValues& row : rows) {
        if (!SourceShown(FSettings, row[0].AsInt64())) continue;
        const int64_t time = row[1].AsInt64();
        // The zone is passed in, so that it is not read again for every row.
        AddRowPoints(row, device.Lines, appenders, LocalX(zone, time), FSettings.SkipNulls);
        // Times the earlier devices did not have are merged in after the device: inserting each
        // into the middle would cost a pass over the list per row.
        if (!std::binary_search(FXValues.begin(), FXValues.end(), time) && (added.empty() || added.back() != time))
          added.push_back(time);
      }
    }
    // Merged before the next device is read, since the search for known times looks in FXValues
    // and needs it sorted.
    MergeTimes(FXValues, added);
    for (TChartLine* line : device.Lines)
      if (!line->Series.Empty()) pointsDrawn = true;
  }
  // Waits for the last device because the limit lines span the time range of the whole chart.
  for (const auto& line : FLines)
    if (line->Parameter) UpdateLimitLines(*line);
  for (const auto& line : FLines)
    if (line->View) RecalculateStatisticView(*line);
  UpdateSubTitle(LoggedUser().get());
  // From now on a changed data setting leads to a new plot, and a view added later is computed at
  // once.
  FChartPlotted = true;
  FHint = EmptyChartHint(rowsFound, pointsDrawn, parameters);
  Changed();
}

// Computes one value per time in FXValues. Where the formula gives none, the line gets a gap, or
// nothing when nulls are skipped. A view that is not a double view keeps an empty line.
void TChartStatisticFrame::RecalculateStatisticView(TChartLine& aLine) {
  aLine.Series.Clear();
  PrepareViews();
  auto* view = dynamic_cast<TStatisticDoubleViewChart*>(aLine.View);
  if (view) {
    TLocalTimeZone zone;
    TLineAppender appender(aLine.Series, FPicturesOnly);
    for (const int64_t time : FXValues) {
      const double x = LocalX(zone, time);
      double value = 0;
      if (view->CalculateValue(time, value))
        appender.Add(x, RoundToDecimal(value, view->Decimal()));
      else if (!FSettings.SkipNulls)
        appender.AddNull(x);
    }
  }
  UpdateLimitLines(aLine);
  Changed();
}

// Relies on each series being in time order and so reads just its ends. Without points it returns
// false and leaves the two bounds reversed, so a caller must check the result or know that a line
// has points.
bool TChartStatisticFrame::DataRange(double& aXMin, double& aXMax) const {
  aXMin = std::numeric_limits<double>::max();
  aXMax = -aXMin;
  bool any = false;
  for (const auto& line : FLines) {
    if (line->Series.Empty()) continue;
    aXMin = std::min(aXMin, line->Series.Points().front().X);
    aXMax = std::max(aXMax, line->Series.Points().back().X);
    any = true;
  }
  return any;
}

void TChartStatisticFrame::UpdateLimitLines(TChartLine& aLine) {
  double xMin = 0;
  double xMax = 0;
  DataRange(xMin, xMax);
  const double maxY = MaxY(aLine.Series);
  const double minY = MinY(aLine.Series);
  // A flat or empty line gets none: its extremes would lie on the line itself.
  const bool spread = !aLine.Series.Empty() && !(maxY == minY);
  for (auto& threshold : aLine.ThresholdLines) {
    threshold.Series.Clear();
    if (!spread) continue;
    double value = 0;
    if (auto* d = dynamic_cast<TDoubleThreshold*>(threshold.Threshold))
      value = d->Value();
    else if (auto* i = dynamic_cast<TIntegerThreshold*>(threshold.Threshold))
      value = static_cast<double>(i->Value());
    else
      continue;
    // Two points with the same Y make a level line across the whole chart, not just across the
    // part its own parameter covers.
    threshold.Series.AddXY(xMin, value);
    threshold.Series.AddXY(xMax, value);
  }
  aLine.MaxSeries.Clear();
  aLine.MinSeries.Clear();
  if (!spread) return;
  aLine.MaxSeries.AddXY(xMin, maxY);
  aLine.MaxSeries.AddXY(xMax, maxY);
  aLine.MinSeries.AddXY(xMin, minY);
  aLine.MinSeries.AddXY(xMax, minY);
}

void TChartStatisticFrame::PreviousPeriod() {
  // Moves both ends by FDataFrame, whatever the length of the period: 10:00 to 12:00 with a frame
  // of one hour becomes 09:00 to 11:00. The shift is made in Unix time, so a clock change in
  // between does not alter the elapsed time.
  SetPeriod(LocalX(UnixMsOfLocal(StartDateTime()) - FDataFrame), LocalX(UnixMsOfLocal(EndDateTime()) - FDataFrame));
  SetUpdateGlowing(false);
  Plot();
}

void TChartStatisticFrame::NextPeriod() {
  SetPeriod(LocalX(UnixMsOfLocal(StartDateTime()) + FDataFrame), LocalX(UnixMsOfLocal(EndDateTime()) + FDataFrame));
  SetUpdateGlowing(false);
  Plot();
}

void TChartStatisticFrame::SetAutoUpdateMode(bool aValue) {
  // First of all, so that a refused user changes nothing.
  AssertPermissionAndObjectIfPersistent(TUserPermission::upViewChartStatistic);
  FAutoUpdateMode = aValue;
  SettingsChanged(LoadResString(SChartAutoupdateMode));
  SetUpdateGlowing(false);
  // Cleared whichever way the mode is switched, so a changed data setting does not replace live
  // points with a plot.
  FChartPlotted = false;
  // Switching on starts with empty lines; switching off leaves the points gathered so far in view.
  if (aValue) {
    ClearAllSeries();
    FSubTitle.clear();
  }
  PrepareViews();
  FHint = TChartHint::None;
  Changed();
}

void TChartStatisticFrame::ExecuteUpdate() {
  AssertPermissionAndObjectIfPersistent(TUserPermission::upViewChartStatistic);
  SetUpdateGlowing(false);
  Plot();
}

void TChartStatisticFrame::DataSettingsChanged() {
  if (FChartPlotted) Plot();
}

void TChartStatisticFrame::UpdateChartFromWebInterface(TDateTime aStart, TDateTime aEnd, const TUser* aUser) {
  // A window opened for one parameter must show it, even if its line had been switched off.
  if (auto* parameter = dynamic_cast<TParameter*>(RootObject()))
    if (TChartLine* line = FindLine(parameter->GUID())) line->Active = true;
  SetPeriod(aStart, aEnd);
  SetUpdateGlowing(false);
  Plot();
  // Plot has just written the subtitle for the logged-in user; this replaces it with the one who
  // asked through the web.
  UpdateSubTitle(aUser);
}

void TChartStatisticFrame::UpdateChartFromAutoreport(TDateTime aStart, TDateTime aEnd) {
  SetPeriod(aStart, aEnd);
  SetUpdateGlowing(true);
  Plot();
  // Rewritten without a user, since Plot may have put the logged-in one into the subtitle of a
  // report made for nobody in particular.
  UpdateSubTitle(nullptr);
}

void TChartStatisticFrame::UpdateFromWebInterface(TDateTime aStart, TDateTime aEnd, const TUser* aUser, int64_t) {
  UpdateChartFromWebInterface(aStart, aEnd, aUser);
}

std::string TChartStatisticFrame::ExportFile(TAutoreportFormat aFormat, const TUser*) {
  switch (aFormat) {
    case TAutoreportFormat::JPG: return SaveChart(".jpg");
    case TAutoreportFormat::PNG: return SaveChart(".png");
    case TAutoreportFormat::PDF: return SaveChart(".pdf");
    default: throw std::invalid_argument("a chart makes only JPG, PNG and PDF reports");
  }
}

// ---- display

void TChartStatisticFrame::SetExportSize(int64_t aWidth, int64_t aHeight) {
  // The two sides are bounded together, so they have to be set in one call.
  const TChartExportSize size = BoundChartExportSize(aWidth, aHeight);
  FExportWidth = size.Width;
  FExportHeight = size.Height;
}

// Looks at parameter lines alone; the decimals of view lines do not count.
int TChartStatisticFrame::MaxParameterDecimal() const {
  int result = 0;
  for (const auto& line : FLines)
    if (line->Parameter) result = std::max(result, line->Decimal());
  return result;
}

std::string TChartStatisticFrame::BottomAxisFormat() const {
  double xMin = 0;
  double xMax = 0;
  // A chart without points has no span; NaN asks for the plain time format.
  if (!DataRange(xMin, xMax)) return ChartBottomAxisFormat(std::nan(""));
  return ChartBottomAxisFormat(xMax - xMin);
}

void TChartStatisticFrame::UpdateSubTitle(const TUser* aUser) {
  const std::string start = FormatDateTime("dd.mm.yyyy hh:nn:ss", StartDateTime());
  const std::string end = FormatDateTime("dd.mm.yyyy hh:nn:ss", EndDateTime());
  const bool points = std::any_of(FLines.begin(), FLines.end(), [](const auto& l) { return !l->Series.Empty(); });
  FSubTitle = points ? start + " - " + end : LoadResStringFormat(SChartNoDataSubTitle, {start, end});
  if (aUser)
    FSubTitle += "\n" + LoadResStringFormat(SChartReportUserSubTitle,
                                            {aUser->Name(), FormatDateTime("dd.mm.yyyy hh:nn:ss", Now())});
}

void TChartStatisticFrame::SetVerticalLine(bool aOn) {
  FSettings.VerticalLine = aOn;
  // NaN means that the marker is not fixed, so switching the line on or off also releases it.
  FVerticalLineFixedXValue = std::numeric_limits<double>::quiet_NaN();
}

// Fixes the marker at the cursor, or releases it if it is fixed, wherever the cursor is then.
// Returns whether anything changed: a cursor that is NaN or off the axis fixes nothing.
bool TChartStatisticFrame::MarkerSpace(double aCursorX, double aAxisMin, double aAxisMax) {
  if (!std::isnan(FVerticalLineFixedXValue)) {
    FVerticalLineFixedXValue = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  const bool counts = !std::isnan(aCursorX) && aAxisMin != aAxisMax && aCursorX >= aAxisMin && aCursorX <= aAxisMax;
  if (!counts) return false;
  FVerticalLineFixedXValue = aCursorX;
  return true;
}

std::string TChartStatisticFrame::MarkerFooter(double aCursorX, double aAxisMin, double aAxisMax) const {
  const bool fixed = !std::isnan(FVerticalLineFixedXValue);
  // A fixed position takes precedence over the cursor.
  const double position = fixed ? FVerticalLineFixedXValue : aCursorX;
  const bool counts = !std::isnan(position) && aAxisMin != aAxisMax && position >= aAxisMin && position <= aAxisMax;
  return ChartMarkerText(position, counts, fixed);
}

// ---- settings file

std::string TChartStatisticFrame::ConfigDirectory() { return ChartStatisticConfigDirectory(); }

void TChartStatisticFrame::SaveSettings(TMemIniFile& aIniFile) const {
  const char* s = kChartSection;
  aIniFile.WriteBool(s, "ShowThresholds", FSettings.ShowThresholds);
  aIniFile.WriteBool(s, "ShowMinMax", FSettings.ShowMinMax);
  aIniFile.WriteBool(s, "ShowLabels", FSettings.ShowLabels);
  aIniFile.WriteBool(s, "SkipNulls", FSettings.SkipNulls);
  aIniFile.WriteBool(s, "RealTimeData", FSettings.RealTimeData);
  aIniFile.WriteBool(s, "AutomaticStatisticData", FSettings.AutomaticStatisticData);
  aIniFile.WriteBool(s, "ManualStatisticData", FSettings.ManualStatisticData);
  aIniFile.WriteBool(s, "YBoundariesAutomatic", FSettings.YBoundariesAutomatic);
  // Written as the opposite of the automatic flag; LoadSettings reads back just the automatic one.
  aIniFile.WriteBool(s, "YBoundariesManual", !FSettings.YBoundariesAutomatic);
  aIniFile.WriteBool(s, "RelativeDateTime", FSettings.RelativeDateTime);
  aIniFile.WriteBool(s, "VerticalLine", FSettings.VerticalLine);
  aIniFile.WriteString(s, "Comment", FComment);
  aIniFile.WriteInteger(s, "ExportWidth", FExportWidth);
  aIniFile.WriteInteger(s, "ExportHeight", FExportHeight);
  aIniFile.WriteFloat(s, "YMinBoundary", FYMinBoundary);
  aIniFile.WriteFloat(s, "YMaxBoundary", FYMaxBoundary);
  aIniFile.WriteInt64(s, "AutoupdateSlidingFrame", FAutoupdateSlidingFrame);
  aIniFile.WriteInt64(s, "DataFrame", FDataFrame);
  aIniFile.WriteBool(s, "AutoUpdateMode", FAutoUpdateMode);
  SaveStatisticViewSections(aIniFile, FStatisticViews);
  // Sections are numbered from 0 without gaps, because LoadSettings stops at the first number
  // missing. Their order is the order of the lines.
  for (size_t i = 0; i < FLines.size(); ++i) {
    const std::string section = "Series" + std::to_string(i);
    aIniFile.WriteString(section, "GUID", FLines[i]->Series.Tag().ToString());
    aIniFile.WriteBool(section, "Active", FLines[i]->Active);
    // Stored as a signed number: 0xFFFF0000 is written as -65536, and the cast back on loading
    // restores the same bits.
    aIniFile.WriteInteger(section, "Color", static_cast<int32_t>(FLines[i]->Color));
  }
}

namespace {

// A stored export side: outside input, so bounded with the other side afterwards, and 1280 × 1024
// where it is not a number.
int64_t ReadExportSize(const TMemIniFile& aIniFile, const std::string& aName, int32_t aDefault) {
  const std::string text = aIniFile.ReadString(kChartSection, aName, "");
  // A missing or empty key keeps the value the caller passes in, the window's present size.
  if (text.empty()) return aDefault;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // Refuses text without digits as well as text with something after them, so "800px" gives the
  // default side, not 800. A number too large for the type is cut to its limit by strtoll and
  // bounded later.
  if (end == text.c_str() || *end != '\0')
    return aName == "ExportWidth" ? kChartDefaultExportWidth : kChartDefaultExportHeight;
  return value;
}

}  // namespace

// The present value serves as the default for each key, so a key missing from the file leaves its
// setting as it is. Views must be loaded before the series sections, which refer to them by GUID.
void TChartStatisticFrame::LoadSettings(const TMemIniFile& aIniFile) {
  const char* s = kChartSection;
  FSettings.ShowThresholds = aIniFile.ReadBool(s, "ShowThresholds", FSettings.ShowThresholds);
  FSettings.ShowMinMax = aIniFile.ReadBool(s, "ShowMinMax", FSettings.ShowMinMax);
  FSettings.ShowLabels = aIniFile.ReadBool(s, "ShowLabels", FSettings.ShowLabels);
  FSettings.SkipNulls = aIniFile.ReadBool(s, "SkipNulls", FSettings.SkipNulls);
  FSettings.RealTimeData = aIniFile.ReadBool(s, "RealTimeData", FSettings.RealTimeData);
  FSettings.AutomaticStatisticData = aIniFile.ReadBool(s, "AutomaticStatisticData", FSettings.AutomaticStatisticData);
  FSettings.ManualStatisticData = aIniFile.ReadBool(s, "ManualStatisticData", FSettings.ManualStatisticData);
  FSettings.YBoundariesAutomatic = aIniFile.ReadBool(s, "YBoundariesAutomatic", FSettings.YBoundariesAutomatic);
  FSettings.RelativeDateTime = aIniFile.ReadBool(s, "RelativeDateTime", FSettings.RelativeDateTime);
  FSettings.VerticalLine = aIniFile.ReadBool(s, "VerticalLine", FSettings.VerticalLine);
  FComment = aIniFile.ReadString(s, "Comment", FComment);
  // The footer's blank is read back trimmed: an empty footer is that blank.
  if (FComment.empty()) FComment = " ";
  SetExportSize(ReadExportSize(aIniFile, "ExportWidth", FExportWidth),
                ReadExportSize(aIniFile, "ExportHeight", FExportHeight));
  FYMinBoundary = aIniFile.ReadFloat(s, "YMinBoundary", FYMinBoundary);
  FYMaxBoundary = aIniFile.ReadFloat(s, "YMaxBoundary", FYMaxBoundary);
  FAutoupdateSlidingFrame = ReadTimeSpanKey(aIniFile, s, "AutoupdateSlidingFrame", FAutoupdateSlidingFrame);
  FDataFrame = ReadTimeSpanKey(aIniFile, s, "DataFrame", FDataFrame);
  FAutoUpdateMode = aIniFile.ReadBool(s, "AutoUpdateMode", FAutoUpdateMode);

  // The chart keeps a damaged view as read: its line shows the operator what to mend.
  LoadStatisticViewSections<TStatisticViewChart>(aIniFile, FStatisticViews, {},
                                                 [this](const std::string& aSection, const std::string& aReason) {
                                                   return StatisticViewDamaged(aSection, aReason, true);
                                                 });

  // Reads the line sections until a number is missing. A section whose GUID matches neither a
  // known parameter nor a loaded view adds no line.
  for (int i = 0;; ++i) {
    const std::string section = "Series" + std::to_string(i);
    if (!aIniFile.SectionExists(section)) break;
    const TGUID guid = StringToGUID(aIniFile.ReadString(section, "GUID", TGUID().ToString()));
    if (std::shared_ptr<TParameter> parameter = FindParameter(guid)) {
      AttachParameter(*parameter);
      // Cannot be null here: AttachParameter has just found or made the line with this GUID.
      TChartLine& line = *FindLine(guid);
      line.Active = aIniFile.ReadBool(section, "Active", line.Active);
      line.Color = static_cast<TARGBColor>(aIniFile.ReadInteger(section, "Color", static_cast<int32_t>(line.Color)));
      // Written again because attaching recorded the line's state before the file's value was
      // read; a refused legend click would otherwise return to the wrong one.
      FVisibility[&line] = line.Active;
    }
    for (const auto& view : FStatisticViews) {
      if (view->GUID() != guid) continue;
      AttachStatisticView(view.get());
      TChartLine& line = *FindLine(guid);
      line.Active = aIniFile.ReadBool(section, "Active", line.Active);
      line.Color = static_cast<TARGBColor>(aIniFile.ReadInteger(section, "Color", static_cast<int32_t>(line.Color)));
      FVisibility[&line] = line.Active;
      PrepareViews();
    }
  }
}

// ---- pictures

std::string TChartStatisticFrame::SaveChart(const std::string& aExtension) const {
  // Compared in lower case, so ".PNG" is accepted; the error message still quotes the extension as
  // it was given.
  const std::string extension = LowerExtension(aExtension);
  if (extension != ".jpg" && extension != ".png" && extension != ".pdf")
    throw std::invalid_argument(LoadResStringFormat(SChartUnknownPictureFormat, {aExtension}));
  TChartPictureRenderer renderer;
  {
    // The lock covers just the copying, so a slow drawing does not block others and the renderer
    // may itself call functions that take the lock.
    std::lock_guard lock(RendererLock);
    renderer = Renderer;
  }
  if (!renderer) throw std::runtime_error(LoadResString(SChartNoPictureRenderer));
  const std::string picture =
      renderer(*this, FExportWidth, FExportHeight, extension == ".pdf" ? std::string(".png") : extension);
  if (extension != ".pdf") return picture;
  const TMemoryStream pdf = ConvertPNGToPDF(reinterpret_cast<const uint8_t*>(picture.data()), picture.size());
  return std::string(pdf.begin(), pdf.end());
}

void TChartStatisticFrame::SaveChart(std::ostream& aStream, const std::string& aExtension) const {
  const std::string picture = SaveChart(aExtension);
  aStream.write(picture.data(), static_cast<std::streamsize>(picture.size()));
}

void TChartStatisticFrame::SaveChartToFile(const std::string& aFile) const {
  // The picture is made before the file is opened for truncation, so an existing file survives a
  // failed drawing or an unknown extension.
  const std::string picture = SaveChart(std::filesystem::path(aFile).extension().string());
  std::ofstream file(aFile, std::ios::binary | std::ios::trunc);
  file.write(picture.data(), static_cast<std::streamsize>(picture.size()));
  if (!file) throw std::runtime_error("cannot write " + aFile);
}

// ---- the application's windows

TChartStatisticFrameRef CreateChartStatisticFrame() {
  // Windows made here are persistent ones and belong to the registry until they are removed from
  // it.
  return ChartFrameRegistry().Add(std::make_shared<TChartStatisticFrame>(true));
}

void FreeChartStatisticFrame(const TChartStatisticFrame* aFrame) { ChartFrameRegistry().Remove(aFrame); }

void FreeChartStatisticFrames() { ChartFrameRegistry().Clear(); }

std::vector<TChartStatisticFrameRef> ChartStatisticFrames() { return ChartFrameRegistry().Snapshot(); }

void LoadChartStatisticFrames() { ChartFrameRegistry().Load(TChartStatisticFrame::ConfigDirectory()); }
void RegisterChartStatisticFrameWindows() { ChartFrameRegistry().RegisterWindows(); }

void RegisterChartStatisticFrameTexts() {
  // English counterparts of the Russian texts declared above. The "%s" places must agree with them
  // in number and order, since the arguments are filled in by position.
  AddEnglishResourceStrings({
      {&SChartStatisticFrameCaption, "Chart"},
      {&SChartNoMeasurementsHint,
       "The database does not contain measurements for the selected period!\r\nIf you have just connected the "
       "device to your computer, download its accumulated measurements to the program and check the settings for "
       "writting the device real-time polling results to the database."},
      {&SChartNotPlottedHint,
       "The database does contanin measurements for the selected period, but they are not plotted on the chart due "
       "to its settings!\r\nCheck the settings of the chart and ensure they are correct."},
      {&SChartNoDataSubTitle, "no data for the selected period %s - %s"},
      {&SChartReportUserSubTitle, "report created by user %s %s"},
      {&SChartNoPictureRenderer, "This process cannot draw charts!"},
      {&SChartUnknownPictureFormat, "Unknown chart file format \"%s\"!"},
      {&SChartSeriesVisibility, "series visibility"},
      {&SChartSeriesDeleted, "series deleted"},
      {&SChartSeriesColor, "series color"},
      {&SChartSeriesOrder, "series order"},
      {&SChartAutoupdateMode, "autoupdate mode"},
  });
}

}  // namespace km
