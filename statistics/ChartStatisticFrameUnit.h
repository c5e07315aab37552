#pragma once
// The chart window without a screen: which parameters and calculated views it draws as time
// lines, the points of those lines (read from the device databases for a period, or following
// live polls), their threshold and minimum/maximum companions, the display settings, the texts
// drawn around the lines, the window's settings file in "chartstatistics", its autoreport and its
// pictures. The desktop's view shows it; the service, the web server and autoreports use it alone.
//
// A window lives on the main thread: polls reach it through the main-thread queue, the web server
// and the autoreports call it there. Pictures are drawn by the renderer the Qt target registers.
#include "model/ChartLineSeriesUnit.h"
#include "model/VisualDelegateUnit.h"
#include "platform/ResourceString.h"
#include "statistics/StatisticFrameUnit.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace km {

class TParameter;
class TThreshold;
class TStatisticViewChart;

KM_RESOURCESTRING_EXTERN(SChartStatisticFrameCaption);
KM_RESOURCESTRING_EXTERN(SChartNoMeasurementsHint);
KM_RESOURCESTRING_EXTERN(SChartNotPlottedHint);
KM_RESOURCESTRING_EXTERN(SChartNoDataSubTitle);
KM_RESOURCESTRING_EXTERN(SChartReportUserSubTitle);

// ARGB colour of a main line.
using TARGBColor = uint32_t;
// Entry n of the colour table of new lines (the table repeats after its 32 entries).
TARGBColor ChartLineColor(size_t aIndex);

// What the chart draws besides its lines, in the order of the settings file.
struct TChartDisplaySettings {
  bool ShowThresholds = false;
  bool ShowMinMax = false;
  bool ShowLabels = false;
  bool SkipNulls = false;
  bool RealTimeData = true;
  bool AutomaticStatisticData = true;
  bool ManualStatisticData = true;
  bool YBoundariesAutomatic = true;
  bool RelativeDateTime = false;
  bool VerticalLine = false;
};

// A threshold's dotted line at its value across the data range.
struct TChartThresholdLine {
  TThreshold* Threshold = nullptr;
  TGUID ThresholdGUID;
  TChartLineSeries Series;
};

// A main line with its companions. Exactly one of Parameter and View is set.
struct TChartLine {
  TParameter* Parameter = nullptr;
  TStatisticViewChart* View = nullptr;
  std::string Title;
  TARGBColor Color = 0;
  bool Active = true;
  TChartLineSeries Series;
  std::vector<TChartThresholdLine> ThresholdLines;
  TChartLineSeries MaxSeries;
  TChartLineSeries MinSeries;

  TGUID ObjectGUID() const;
  // The number of decimals of the line's values (0 for an integer parameter).
  int Decimal() const;
  bool IntegerValues() const;
};

// The hint shown over an empty plot.
enum class TChartHint { None, NoMeasurements, NotPlotted };

// Sizes of exported pictures: each side 1..8192 pixels and at most 32 megapixels, so that a
// picture is drawn in a few hundred megabytes and seconds at the most; 1280 × 1024 by default.
constexpr int32_t kChartExportMin = 1;
constexpr int32_t kChartExportMax = 8192;
constexpr int64_t kChartExportMaxArea = 32LL * 1024 * 1024;
constexpr int32_t kChartDefaultExportWidth = 1280;
constexpr int32_t kChartDefaultExportHeight = 1024;
struct TChartExportSize {
  int32_t Width = kChartDefaultExportWidth;
  int32_t Height = kChartDefaultExportHeight;
};
// The size a picture is drawn at for a wanted size (from the operator or a file): a side below 1
// is 1; a side beyond the bound or an area beyond it shrinks both sides alike, keeping the
// picture's proportions.
TChartExportSize BoundChartExportSize(int64_t aWidth, int64_t aHeight);

// ---- Texts drawn around the lines (pure) ----

// "hh:mm:ss" of a span of ms, hours not limited to 24 (the menu's period items).
std::string ChartSpanText(int64_t aSpanMs);
// The bottom axis's date-time format for a data range of aSpanDays (NaN: no data).
std::string ChartBottomAxisFormat(double aSpanDays);
// A relative-time bottom label: the time from aFirstX to aX (local date-times) as "hh:mm:ss".
std::string ChartRelativeTimeLabel(double aFirstX, double aX);
// The footer of the marker line: its position when it follows the cursor and counts, a blank
// when it does not, "[[…]]" when it is fixed.
std::string ChartMarkerText(double aPosition, bool aCounts, bool aFixed);
// The left axis's value format: "0." and aDecimal "#".
std::string ChartValueFormat(int aDecimal);
// The automatic value axis over values from aMin to aMax (aMin > aMax: no values): a range and
// steps of 1, 2 or 5 times a power of ten, about five of them and none finer than aDecimal
// decimals, so that no two labels of that format read alike.
struct TChartValueAxis {
  double Min = 0;
  double Max = 1;
  int TickCount = 2;
};
TChartValueAxis ChartAutomaticValueAxis(double aMin, double aMax, int aDecimal);
// The time axis over aMin to aMax (ms): seven even ticks; but a span under a minute is widened to
// whole steps of 1, 2, 5, 10, 15 or 30 s, at most six of them, so that every "hh:mm:ss" label names
// a second of its own (seven even ticks over two seconds all read the same second). Steps are
// counted from 0, so aMin and aMax in Unix ms put the ticks on whole seconds of the clock.
struct TChartTimeAxis {
  double Min = 0;
  double Max = 1000;
  int TickCount = 7;
};
TChartTimeAxis ChartTimeAxis(double aMin, double aMax);

// The one routine that draws a chart into a picture of aWidth × aHeight pixels encoded by
// aExtension (".jpg", ".png"; ".pdf" is made from the PNG). Registered by the Qt target.
class TChartStatisticFrame;
using TChartPictureRenderer = std::function<std::string(const TChartStatisticFrame& aFrame, int aWidth, int aHeight,
                                                        const std::string& aExtension)>;
void SetChartPictureRenderer(TChartPictureRenderer aRenderer);
bool ChartPictureRendererSet();

class TChartStatisticFrame : public TStatisticFrame, public IVisualDelegate {
 public:
  // A persistent window (aPersistent) or a per-object one for aRootObject (a device, channel or
  // parameter); caption "График", period today 00:00:00 … 23:59:59.
  explicit TChartStatisticFrame(bool aPersistent);
  explicit TChartStatisticFrame(TVisualObject* aRootObject);
  ~TChartStatisticFrame() override;

  TAttachableFrameKind FrameKind() const override { return TAttachableFrameKind::ChartStatistic; }

  // ---- lines
  // A device attaches the parameters of its channels, a channel its parameters, a parameter
  // itself, a view of the window itself; then the settings are applied and the object updated.
  void Attach(TVisualObject* aObject) override;
  void AttachStatisticView(TStatisticViewChart* aView);
  // Appends a view to the window's views and attaches it.
  TStatisticViewChart* AddStatisticView(std::unique_ptr<TStatisticViewChart> aView);
  // A live poll of a device, channel or parameter (see LiveUpdate).
  void Update(TVisualObject* aObject) override;
  void Deattach(TVisualObject* aObject) override;
  void DeattachStatisticView(TStatisticViewChart* aView);
  void RemoveForever(TVisualObject* aObject) override;
  // Detaches the object of a line (parameter or view) for good and saves the file.
  void RemoveLine(size_t aIndex);

  const std::vector<std::unique_ptr<TChartLine>>& Lines() const { return FLines; }
  TChartLine* FindLine(const TGUID& aObject) const;
  std::vector<TParameter*> AttachedParameters() const;
  const std::vector<std::unique_ptr<TStatisticViewChart>>& StatisticViews() const { return FStatisticViews; }
  // The lines in a new order (a permutation of the present lines); the file is saved.
  void ReorderLines(const std::vector<const TChartLine*>& aOrder);
  void SetLineColor(TChartLine& aLine, TARGBColor aColor);
  // A legend check box toggled the line: kept when the logged user may edit the chart, else
  // the line's recorded visibility returns and the permission message is raised.
  void LegendClicked(TChartLine& aLine, bool aActive);

  // ---- plotting
  TDateTime PeriodStart() const { return StartDateTime(); }
  TDateTime PeriodEnd() const { return EndDateTime(); }
  // Reads the rows of the period from every involved database and draws them.
  void Plot();
  // The update button: the right to view charts (and access to a persistent window), the glow
  // off, then a plot.
  void ExecuteUpdate() override;
  bool ChartPlotted() const { return FChartPlotted; }
  TChartHint Hint() const { return FHint; }
  const std::vector<int64_t>& XValues() const { return FXValues; }
  void PreviousPeriod();
  void NextPeriod();
  bool AutoUpdateMode() const { return FAutoUpdateMode; }
  void SetAutoUpdateMode(bool aValue);
  void UpdateChartFromWebInterface(TDateTime aStart, TDateTime aEnd, const TUser* aUser);
  void UpdateChartFromAutoreport(TDateTime aStart, TDateTime aEnd);
  // Recomputes the points of a view line from FXValues.
  void RecalculateStatisticView(TChartLine& aLine);

  // ---- display
  TChartDisplaySettings& Settings() { return FSettings; }
  const TChartDisplaySettings& Settings() const { return FSettings; }
  // Call after a data setting (data sources, "SkipNulls") changed: replots when plotted.
  void DataSettingsChanged();
  double YMinBoundary() const { return FYMinBoundary; }
  double YMaxBoundary() const { return FYMaxBoundary; }
  void SetYBoundaries(double aMin, double aMax) {
    FYMinBoundary = aMin;
    FYMaxBoundary = aMax;
  }
  int32_t ExportWidth() const { return FExportWidth; }
  int32_t ExportHeight() const { return FExportHeight; }
  void SetExportSize(int64_t aWidth, int64_t aHeight);
  int64_t AutoupdateSlidingFrame() const { return FAutoupdateSlidingFrame; }
  void SetAutoupdateSlidingFrame(int64_t aValue) { FAutoupdateSlidingFrame = aValue; }
  int64_t DataFrame() const { return FDataFrame; }
  void SetDataFrame(int64_t aValue) { FDataFrame = aValue; }
  // The footer's text: the comment, rewritten by the marker readout while the marker is on.
  const std::string& Comment() const { return FComment; }
  void SetComment(const std::string& aValue) { FComment = aValue; }
  const std::string& SubTitle() const { return FSubTitle; }
  // The largest Decimal of the attached floating parameters (integers count 0).
  int MaxParameterDecimal() const;
  // Earliest and latest X over the main lines that have points; false without any.
  bool DataRange(double& aXMin, double& aXMax) const;
  std::string BottomAxisFormat() const;
  void UpdateSubTitle(const TUser* aUser);
  void UpdateLimitLines(TChartLine& aLine);
  // The marker: NaN while it follows the cursor.
  double VerticalLineFixedXValue() const { return FVerticalLineFixedXValue; }
  void SetVerticalLine(bool aOn);
  // Space: a following marker at aCursorX that lies inside [aAxisMin, aAxisMax] becomes fixed,
  // a fixed one follows again; false (nothing changes) for a following marker outside the axis.
  bool MarkerSpace(double aCursorX, double aAxisMin, double aAxisMax);
  // The footer for the marker at aCursorX (NaN: no cursor) with the bottom axis's range.
  std::string MarkerFooter(double aCursorX, double aAxisMin, double aAxisMax) const;

  // ---- settings file
  static std::string ConfigDirectory();
  // Writes the window's file (the persistent file, or the logged user's per-object file).
  void SaveChartStatistic() { SaveStatisticFrame(); }
  void LoadChartStatistic(const std::string& aFile) { LoadStatisticFrame(aFile); }

  TAutoreportChart& AutoreportChart() const { return static_cast<TAutoreportChart&>(Autoreport()); }

  // ---- pictures
  // The chart at FExportWidth × FExportHeight as ".jpg", ".png" or ".pdf" (case ignored).
  std::string SaveChart(const std::string& aExtension) const;
  void SaveChart(std::ostream& aStream, const std::string& aExtension) const;
  void SaveChartToFile(const std::string& aFile) const;

  // ---- web server and autoreports
  bool AutoUpdate() const override { return FAutoUpdateMode; }
  void UpdateFromWebInterface(TDateTime aStart, TDateTime aEnd, const TUser* aUser, int64_t aTimeChunk) override;
  void UpdatePeriodFromAutoreport(TDateTime aStart, TDateTime aEnd) override {
    UpdateChartFromAutoreport(aStart, aEnd);
  }
  std::string ExportFile(TAutoreportFormat aFormat, const TUser* aUser) override;

 protected:
  void SaveSettings(TMemIniFile& aIniFile) const override;
  void LoadSettings(const TMemIniFile& aIniFile) override;
  void SettingsLoaded() override { Changed(); }
  bool ParameterAttached() const override { return !AttachedParameters().empty(); }

 private:
  TChartStatisticFrame(bool aPersistent, TVisualObject* aRootObject);
  void AttachParameter(TParameter& aParameter);
  void DeattachParameter(TParameter* aParameter);
  TChartLine& NewLine();
  void LiveUpdate(TParameter& aParameter);
  void LiveViewPoint(TChartLine& aViewLine, TParameter& aParameter, int64_t aTimestamp);
  void PrepareViews();
  void ClearAllSeries();
  void BecameMeaninglessIfEmpty();

  int32_t FExportWidth = kChartDefaultExportWidth;
  int32_t FExportHeight = kChartDefaultExportHeight;
  double FYMinBoundary = 0;
  double FYMaxBoundary = 0;
  int64_t FAutoupdateSlidingFrame = 21600000;
  int64_t FDataFrame = 86400000;
  std::map<const TChartLine*, bool> FVisibility;
  std::vector<std::unique_ptr<TStatisticViewChart>> FStatisticViews;
  double FVerticalLineFixedXValue = std::numeric_limits<double>::quiet_NaN();
  std::vector<int64_t> FXValues;
  bool FChartPlotted = false;
  bool FAutoUpdateMode = false;
  TChartHint FHint = TChartHint::None;
  TChartDisplaySettings FSettings;
  std::string FComment = " ";
  std::string FSubTitle;
  std::vector<std::unique_ptr<TChartLine>> FLines;
};

using TChartStatisticFrameRef = std::shared_ptr<TChartStatisticFrame>;

// ---- The application's persistent chart windows, in creation order ----

TChartStatisticFrameRef CreateChartStatisticFrame();
void FreeChartStatisticFrame(const TChartStatisticFrame* aFrame);
void FreeChartStatisticFrames();
std::vector<TChartStatisticFrameRef> ChartStatisticFrames();
// One persistent window per "{GUID}.ini" directly in ConfigDirectory (name order), loaded.
void LoadChartStatisticFrames();

void RegisterChartStatisticFrameTexts();

}  // namespace km
