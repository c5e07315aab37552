// The chart window's data side over device databases the tests write: which rows become points,
// the companions of a line, the live mode, the period buttons, the texts around the lines and
// the settings file.
#include "base/DateUtils.h"
#include "base/StringUtils.h"
#include "base/IniFilesClassHelperUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicesUnit.h"
#include "model/ParameterUnit.h"
#include "model/StatisticDataUnit.h"
#include "model/StatisticViewUnit.h"
#include "model/UserUnit.h"
#include "platform/Clock.h"
#include "statistics/ChartStatisticFrameUnit.h"

#include "tests/statistics/StatisticsTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace km {
namespace {

namespace fs = std::filesystem;
using test::MakeTestDevice;
using test::TTestDoubleParameter;
using TDS = TDevice::TDataSource;

using test::Hour;
using test::JuneNoon;
using test::Second;

// Gives each test a fake clock standing at JuneNoon and two registered devices with databases of
// their own. Tests write rows with Row, build a frame with Window and then call Plot themselves,
// since Window only attaches parameters and sets the period.
class ChartStatisticFrameTest : public ::testing::Test {
 protected:
  ChartStatisticFrameTest() {
    // The clock is replaced before the devices are made, so whatever reads the time during their
    // setup already gets JuneNoon.
    SetClock(FClock);
    for (int i = 0; i < 2; ++i) {
      // Name and number differ per device ("100" and "101"), while the first argument is the same
      // for both.
      TDeviceRef device = MakeDeviceRef(MakeTestDevice(1, "Прибор " + std::to_string(i), std::to_string(100 + i)));
      device->InitializeDatabase();
      Devices().Add(device);
      // The same reference goes into the global list and into FDevices, so tests can reach a
      // device by index.
      FDevices.push_back(device);
    }
  }
  ~ChartStatisticFrameTest() override {
    // Both holders of the device references are emptied before the clock is taken away. The list
    // and the clock are global, so anything left in them would reach the next test.
    FDevices.clear();
    Devices().Clear();
    SetClock(nullptr);
  }

  // Parameter aIndex of device aDevice: 0 the double "t" (one decimal), 1 the integer "n".
  TParameter* Param(size_t aDevice, size_t aIndex = 0) {
    // Returns a borrowed pointer into the device's first channel; it must not be used once the
    // fixture has let go of the device.
    return FDevices[aDevice]->Channels()[0]->Parameters()[aIndex].get();
  }
  // One row of a data source; NaN writes NULL.
  void Row(size_t aDevice, int64_t aTime, double aValue, TDS aSource = TDS::dsRealTime) {
    // NaN is tested by isnan because it compares unequal to everything, itself included. The NULL
    // field has to carry the same measure field name as a real value, or it would not land in that
    // parameter's column.
    TFieldData field = std::isnan(aValue) ? TFieldData{Param(aDevice)->MeasureFieldName(), nullptr}
                                          : MeasureFieldData(*Param(aDevice), aValue);
    // The row always holds parameter 0, the double; the integer parameter gets no value from here.
    WriteToDatabaseDownload(*FDevices[aDevice], aTime, {field}, aSource);
  }
  // A window over the hour around JuneNoon.
  std::unique_ptr<TChartStatisticFrame> Window(std::vector<TParameter*> aParameters) {
    // Parameters are attached in the order given, so Lines()[i] belongs to aParameters[i]. The
    // tests index lines on that assumption.
    auto frame = std::make_unique<TChartStatisticFrame>(true);
    for (TParameter* parameter : aParameters) frame->Attach(parameter);
    frame->SetPeriod(UnixMsToLocalDateTime(JuneNoon - Hour), UnixMsToLocalDateTime(JuneNoon + Hour));
    return frame;
  }
  // Flattens a series to one number per point so that it compares with a plain list. A null point
  // becomes -1000 - Y: a null drawn at 15.5 reads -1015.5, which no real value in these tests can
  // equal.
  static std::vector<double> Ys(const TChartLineSeries& aSeries) {
    std::vector<double> ys;
    for (const TChartPoint& point : aSeries.Points()) ys.push_back(point.Null ? -1000 - point.Y : point.Y);
    return ys;
  }

  // Declared first, so it is constructed before the clock and the device list and destroyed after
  // them; the configuration scope is in place for as long as those members exist.
  test::TConfigurationScope FConfiguration;
  std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>(JuneNoon);
  std::vector<TDeviceRef> FDevices;
};

// Rows of data sources 0, 1 and 2; each flag hides its own; what is left decides the hint.
TEST_F(ChartStatisticFrameTest, DataSourceFlagsChooseTheRowsAndTheHint) {
  // The values 10, 11 and 12 tell the data sources apart, so the list of Y values alone shows
  // which rows came through.
  Row(0, JuneNoon, 10.0, TDS::dsRealTime);
  Row(0, JuneNoon + Second, 11.0, TDS::dsAutomaticStatistic);
  Row(0, JuneNoon + 2 * Second, 12.0, TDS::dsManualStatistic);
  struct TCase {
    bool RealTime, Automatic, Manual;
    std::vector<double> Expected;
    TChartHint Hint;
  };
  // All cases read the same three rows. Turning off automatic data, for instance, must leave 10
  // and 12 and no hint, because something is still drawn; the hint appears when rows exist but
  // every one is filtered out.
  for (const TCase& c : std::initializer_list<TCase>{
           {true, true, true, {10, 11, 12}, TChartHint::None},
           {false, true, true, {11, 12}, TChartHint::None},
           {true, false, true, {10, 12}, TChartHint::None},
           {true, true, false, {10, 11}, TChartHint::None},
           {false, false, false, {}, TChartHint::NotPlotted},
       }) {
    // A new window per case keeps flags and points of the previous case from leaking in.
    auto frame = Window({Param(0)});
    frame->Settings().RealTimeData = c.RealTime;
    frame->Settings().AutomaticStatisticData = c.Automatic;
    frame->Settings().ManualStatisticData = c.Manual;
    frame->Plot();
    EXPECT_EQ(Ys(frame->Lines()[0]->Series), c.Expected) << c.RealTime << c.Automatic << c.Manual;
    EXPECT_EQ(frame->Hint(), c.Hint);
    // Skipped data sources leave no time behind.
    EXPECT_EQ(frame->XValues().size(), c.Expected.size());
    // True in the last case as well: plotting counts as done even when the flags left no point to
    // draw.
    EXPECT_TRUE(frame->ChartPlotted());
  }
  // Rows only of data source 1 while it is off: found but not plotted.
  auto frame = Window({Param(1)});
  // Written after the window was made and still found, because rows are read by Plot and not when
  // a parameter is attached.
  Row(1, JuneNoon, 5.0, TDS::dsAutomaticStatistic);
  frame->Settings().AutomaticStatisticData = false;
  frame->Plot();
  EXPECT_EQ(frame->Hint(), TChartHint::NotPlotted);
  // An empty period of a device that is not the maker's instrument shows no hint.
  frame->SetPeriod(UnixMsToLocalDateTime(JuneNoon + 5 * Hour), UnixMsToLocalDateTime(JuneNoon + 6 * Hour));
  // Rows exist at noon but none between five and six hours later. "No rows at all" must be told
  // apart from "rows hidden by flags": the hint goes and the subtitle names the empty period
  // instead.
  frame->Plot();
  EXPECT_EQ(frame->Hint(), TChartHint::None);
  EXPECT_NE(frame->SubTitle().find("нет данных за выбранный период"), std::string::npos) << frame->SubTitle();
}

// A NULL measure: a null point at the lowest value so far, or with "SkipNulls" no point but its
// time all the same, so views are computed there.
TEST_F(ChartStatisticFrameTest, NullMeasuresFollowSkipNulls) {
  // The NULL comes after 20 and 15.5 but before 30, so the lowest value so far is 15.5. The order
  // of the rows is what decides where the null point lies.
  Row(0, JuneNoon, 20.0);
  Row(0, JuneNoon + Second, 15.5);
  Row(0, JuneNoon + 2 * Second, NAN);
  Row(0, JuneNoon + 3 * Second, 30.0);
  for (const bool skip : {false, true}) {
    auto frame = Window({Param(0)});
    frame->Settings().SkipNulls = skip;
    // The formula uses no line's value, so it gives a result at every time, and the number of its
    // points equals the number of times the chart collected.
    auto view = std::make_unique<TStatisticDoubleViewChart>();
    view->SetCaption("const");
    view->SetFormula("1+1");
    // The frame takes ownership of the view and adds a line for it. Since the parameter was
    // attached earlier, the view's line is Lines()[1].
    frame->AddStatisticView(std::move(view));
    frame->Plot();
    const TChartLineSeries& series = frame->Lines()[0]->Series;
    if (skip) {
      EXPECT_EQ(Ys(series), (std::vector<double>{20, 15.5, 30}));
    } else {
      // -1000 - 15.5 is how Ys writes a null point lying at 15.5.
      EXPECT_EQ(Ys(series), (std::vector<double>{20, 15.5, -1000 - 15.5, 30}));
    }
    // Four times in both passes, although with SkipNulls the series itself has only three points.
    EXPECT_EQ(frame->XValues(),
              (std::vector<int64_t>{JuneNoon, JuneNoon + Second, JuneNoon + 2 * Second, JuneNoon + 3 * Second}));
    // The view is computed once per time, the NULL's time included.
    EXPECT_EQ(frame->Lines()[1]->Series.Count(), 4u) << skip;
  }
}

// Times are merged across lines by exact millisecond: three rows at +250, +250 and +750 give two
// times, while each line still keeps its own points.
TEST_F(ChartStatisticFrameTest, TwoDevicesAtOneMillisecondGiveOneTime) {
  Row(0, JuneNoon + 250, 1.0);
  Row(1, JuneNoon + 250, 2.0);
  Row(1, JuneNoon + 750, 3.0);
  auto frame = Window({Param(0), Param(1)});
  frame->Plot();
  EXPECT_EQ(frame->XValues(), (std::vector<int64_t>{JuneNoon + 250, JuneNoon + 750}));
  EXPECT_EQ(frame->Lines()[0]->Series.Count(), 1u);
  EXPECT_EQ(frame->Lines()[1]->Series.Count(), 2u);
}

// Threshold and minimum/maximum lines span the data range, and only for a line that varies.
TEST_F(ChartStatisticFrameTest, CompanionLinesOnlyForALineThatVaries) {
  // The cast holds because parameter 0 is the double one, so the threshold it creates is a
  // TDoubleThreshold. The parameter keeps the threshold; this pointer is borrowed and is not used
  // after ClearThresholds.
  auto* threshold = static_cast<TDoubleThreshold*>(Param(0)->AddThreshold(Param(0)->CreateThreshold()));
  threshold->SetValue(25);
  Row(0, JuneNoon, 20.0);
  Row(0, JuneNoon + Second, 20.0);
  // A single row of the other device, later than all rows of device 0, so the end of the common
  // data range differs from the end of the line under test.
  Row(1, JuneNoon + 5 * Second, 7.0);
  auto frame = Window({Param(0), Param(1)});
  frame->Plot();
  const TChartLine& flat = *frame->Lines()[0];
  // The threshold's line exists from the attach on; for a flat line it simply has no points.
  // ASSERT stops here because the next check indexes the list.
  ASSERT_EQ(flat.ThresholdLines.size(), 1u);
  EXPECT_TRUE(flat.ThresholdLines[0].Series.Empty());
  EXPECT_TRUE(flat.MaxSeries.Empty());
  EXPECT_TRUE(flat.MinSeries.Empty());

  // 30 after two rows of 20 makes the line vary, and the next Plot fills the companions.
  Row(0, JuneNoon + 2 * Second, 30.0);
  frame->Plot();
  // The line is fetched anew after the second Plot and not read through the earlier reference.
  const TChartLine& line = *frame->Lines()[0];
  // Two points are enough for a horizontal line: one at each end of the data range.
  ASSERT_EQ(line.ThresholdLines[0].Series.Count(), 2u);
  EXPECT_EQ(line.ThresholdLines[0].Series.Y(0), 25);
  // Across every line's points: the other device's last row ends the range.
  EXPECT_EQ(line.ThresholdLines[0].Series.X(1), UnixMsToLocalDateTime(JuneNoon + 5 * Second));
  EXPECT_EQ(Ys(line.MaxSeries), (std::vector<double>{30, 30}));
  EXPECT_EQ(Ys(line.MinSeries), (std::vector<double>{20, 20}));
  // A threshold that left the parameter takes its line along at the next attach.
  Param(0)->ClearThresholds();
  // Attaching a parameter that is already there adds nothing, but it does bring the line's
  // thresholds into step with the parameter's.
  frame->Attach(Param(0));
  EXPECT_TRUE(frame->Lines()[0]->ThresholdLines.empty());
  EXPECT_EQ(frame->Lines().size(), 2u);  // the same parameter again: no second line
}

// Points here come from Update calls and not from the database: no row is written and Plot is not
// called.
TEST_F(ChartStatisticFrameTest, LiveModeKeepsTheSlidingFrame) {
  auto frame = Window({Param(0)});
  frame->SetAutoUpdateMode(true);
  TDevice& device = *FDevices[0];
  // A cast to a reference throws on a wrong type, so a changed fixture fails here and not through
  // a bad pointer later.
  auto& parameter = dynamic_cast<TTestDoubleParameter&>(*Param(0));
  // A device never polled adds nothing.
  frame->Update(&parameter);
  EXPECT_TRUE(frame->Lines()[0]->Series.Empty());
  // The gaps are uneven so that the last poll pushes exactly one point out: of noon, +2 h, +6 h
  // and +7 h, noon alone lies before the frame's start at +1 h.
  for (const int64_t t : {JuneNoon, JuneNoon + 2 * Hour, JuneNoon + 6 * Hour, JuneNoon + 7 * Hour}) {
    // The added 0.04 is below the parameter's one decimal. A value such as 50.04 must be plotted
    // as 50, which the last Y check relies on.
    parameter.SetValue(static_cast<double>(t / Hour % 100) + 0.04);
    // The value, its timestamp and the poll time are all set before Update, which takes the
    // device's present state as the new point. Passing the device updates the line of its
    // parameter.
    device.SetCurrentDataTimestamp(t);
    device.SetLastPoll(t);
    frame->Update(&device);
  }
  // At the poll of JuneNoon + 7 h the frame starts at JuneNoon + 1 h: the JuneNoon point went.
  const TChartLineSeries& series = frame->Lines()[0]->Series;
  ASSERT_EQ(series.Count(), 3u);
  EXPECT_EQ(series.X(0), UnixMsToLocalDateTime(JuneNoon + 2 * Hour));
  EXPECT_DOUBLE_EQ(series.Y(2), static_cast<double>((JuneNoon + 7 * Hour) / Hour % 100));
  // Switching the mode off keeps the live points; switching it on again starts empty.
  frame->SetAutoUpdateMode(false);
  // Still three points: leaving live mode must not wipe what the user is looking at.
  EXPECT_EQ(frame->Lines()[0]->Series.Count(), 3u);
  frame->SetAutoUpdateMode(true);
  EXPECT_TRUE(frame->Lines()[0]->Series.Empty());
}

TEST_F(ChartStatisticFrameTest, PeriodButtonsStepByTheDataFrame) {
  auto frame = Window({Param(0)});
  // A full day that ends at 23:59:59. One step back has to move both ends by 24 hours; moving by
  // the length of the period would lose a second per step.
  frame->SetPeriod(EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 1) + EncodeTime(23, 59, 59, 0));
  frame->SetUpdateGlowing(true);
  frame->PreviousPeriod();
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss", frame->PeriodStart()), "31.12.2023 00:00:00");
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss", frame->PeriodEnd()), "31.12.2023 23:59:59");
  // Stepping the period also plots: the glow set above is off and the chart counts as plotted,
  // although the test never calls Plot.
  EXPECT_FALSE(frame->UpdateGlowing());
  EXPECT_TRUE(frame->ChartPlotted());
  // From here a step is three hours, so the start goes from 00:00:00 to 03:00:00 and not to the
  // next day.
  frame->SetDataFrame(3 * Hour);
  frame->NextPeriod();
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss", frame->PeriodStart()), "31.12.2023 03:00:00");
}

// Pure text helpers that need no device or window, hence no fixture.
TEST(ChartStatisticTexts, AxisMenuAndMarkerTexts) {
  struct TSpan {
    int64_t Ms;
    const char* Text;
  };
  // Hours are not wrapped at a day: three days read 72:00:00. Fractions of a second are rounded,
  // so 1500 ms reads 00:00:02.
  for (const TSpan& c : std::initializer_list<TSpan>{{21600000, "06:00:00"},
                                                     {3 * 86400000LL, "72:00:00"},
                                                     {(25 * 3600 + 3 * 60 + 4) * 1000LL, "25:03:04"},
                                                     {1500, "00:00:02"},
                                                     {0, "00:00:00"}})
    EXPECT_EQ(ChartSpanText(c.Ms), c.Text) << c.Ms;
  const TDateTime first = EncodeDate(2024, 3, 1) + EncodeTime(10, 0, 0, 0);
  // The same 90184 seconds given as a difference of two day-based times. Such a fraction of a day
  // is not exact in a double, yet the label must still read 25:03:04.
  EXPECT_EQ(ChartRelativeTimeLabel(first, first + (25 * 3600 + 3 * 60 + 4) / 86400.0), "25:03:04");

  struct TFormat {
    double Days;
    const char* Format;
  };
  // The limits belong to the shorter format: exactly 1 day still shows seconds and exactly 14 days
  // still shows no month. NaN, a range without data, falls back to the shortest format.
  for (const TFormat& c : std::initializer_list<TFormat>{{NAN, "hh:mm:ss"},
                                                         {0.5, "hh:mm:ss"},
                                                         {1, "hh:mm:ss"},
                                                         {1.5, "(dd) hh:mm"},
                                                         {14, "(dd) hh:mm"},
                                                         {20, "(dd.mm) hh:mm"}})
    EXPECT_EQ(ChartBottomAxisFormat(c.Days), c.Format) << c.Days;

  EXPECT_EQ(ChartValueFormat(0), "0.");
  EXPECT_EQ(ChartValueFormat(3), "0.###");
  EXPECT_EQ(ChartLineColor(0), 0xFFFF0000u);
  EXPECT_EQ(ChartLineColor(31), 0xFFFFB6C1u);

  // Export sizes: each side 3..8192 (3, the smallest side of a PDF page) and at most 32
  // megapixels, the proportions kept.
  struct TBound {
    int64_t Width, Height;
    int32_t BoundWidth, BoundHeight;
  };
  // 8192 x 4096 uses up the area limit exactly and stays as it is. 16384 x 16384 has to shrink by
  // area, to 5792, since 5793 squared would exceed 33554432. At extreme ratios the proportions
  // give way to the smallest side: 2^40 x 3 becomes 8192 x 3.
  for (const TBound& c : std::initializer_list<TBound>{{0, 0, 3, 3},
                                                       {-5, 1024, 3, 1024},
                                                       {1, 1, 3, 3},
                                                       {2, 4, 3, 4},
                                                       {3, 3, 3, 3},
                                                       {1280, 1024, 1280, 1024},
                                                       {8192, 4096, 8192, 4096},
                                                       {4096, 8192, 4096, 8192},
                                                       {16384, 16384, 5792, 5792},
                                                       {16384, 1024, 8192, 512},
                                                       {10000, 5000, 8192, 4096},
                                                       {1LL << 40, 3, 8192, 3},
                                                       {1, 1LL << 40, 3, 8192},
                                                       {INT64_MIN, INT64_MAX, 3, 8192}}) {
    const TChartExportSize size = BoundChartExportSize(c.Width, c.Height);
    EXPECT_EQ(size.Width, c.BoundWidth) << c.Width << "x" << c.Height;
    EXPECT_EQ(size.Height, c.BoundHeight) << c.Width << "x" << c.Height;
    // One side is widened first so that the product is taken in 64 bits; a wrongly huge size then
    // fails the check instead of overflowing.
    EXPECT_LE(int64_t{size.Width} * size.Height, kChartExportMaxArea);
  }
}

// The automatic value axis: steps of 1, 2 or 5 times a power of ten that the label format (the
// largest Decimal) can show, so that no two labels read alike; a chart without values gets a few
// whole steps of its format ("0 1 2 3 4 5", not "0 0 0 1 1 1").
TEST(ChartValueAxis, StepsTheLabelFormatCanShow) {
  // NaN bounds or a minimum above the maximum mean a chart without values. With real values the
  // range grows to whole steps: 12..28 takes steps of 5 and becomes 10..30. A step may not be
  // finer than the label: 0.01..0.4 without decimals goes from -1 to 1 in steps of 1.
  struct {
    double min, max;
    int decimal;
    std::vector<std::string> labels;
  } cases[] = {
      {NAN, NAN, 0, {"0", "1", "2", "3", "4", "5"}},
      {1, 0, 0, {"0", "1", "2", "3", "4", "5"}},
      {1, 0, 1, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
      {20, 20, 0, {"19", "20", "21"}},
      {20.5, 20.5, 1, {"20.4", "20.5", "20.6"}},
      {0.01, 0.4, 0, {"-1", "0", "1"}},
      {12, 28, 0, {"10", "15", "20", "25", "30"}},
      {12.3, 27.9, 1, {"10.0", "15.0", "20.0", "25.0", "30.0"}},
      {-3, 60, 2, {"-20.00", "0.00", "20.00", "40.00", "60.00"}},
      {0, 3, 0, {"0", "1", "2", "3"}},
  };
  for (const auto& c : cases) {
    const TChartValueAxis axis = ChartAutomaticValueAxis(c.min, c.max, c.decimal);
    std::vector<std::string> labels;
    for (int i = 0; i < axis.TickCount; ++i) {
      // Ticks are evenly spaced with both ends included, so an axis needs at least two of them; a
      // count of one would divide by zero.
      const double value = axis.Min + (axis.Max - axis.Min) * i / (axis.TickCount - 1);
      // Adding 0.0 turns a negative zero into a positive one, which would otherwise print as "-0".
      labels.push_back(Format("%.*f", c.decimal, value + 0.0));
    }
    EXPECT_EQ(labels, c.labels) << c.min << ".." << c.max << " " << c.decimal;
    // False for NaN and for 1..0, so the cases without values skip the check that the axis
    // encloses the data.
    if (c.min <= c.max) {
      EXPECT_LE(axis.Min, c.min);
      EXPECT_GE(axis.Max, c.max);
    }
  }
  // Values near the ends of the double range keep their own range.
  const TChartValueAxis huge = ChartAutomaticValueAxis(-1e308, 1e308, 0);
  // The difference 1e308 - (-1e308) overflows a double to infinity, so a step computed from it
  // would be useless. The ends are kept unrounded.
  EXPECT_EQ(huge.Min, -1e308);
  EXPECT_EQ(huge.Max, 1e308);
  EXPECT_EQ(huge.TickCount, 6);
}

// The time axis's ticks as its "hh:mm:ss" labels read (the clock's seconds, the fraction cut off):
// the first live frame (one point, a second of range) and the frames right after a start gave
// seven ticks under a second apart, every label the same; a span of a few seconds now has its
// ticks on whole seconds, each label its own, and a span of a minute or more keeps seven even
// ticks.
TEST(ChartTimeAxis, TicksOfAFewSecondsFallOnWholeSeconds) {
  // 77184000 ms. The cases are offsets from this whole second, which is why t0 + 300 still reads
  // 21:26:24.
  const double t0 = ((21 * 60 + 26) * 60 + 24) * 1000.0;  // 21:26:24 of the epoch's first day
  // Floors to the second as the labels do, and wraps the hours at 24 so that the six-hour case can
  // run past midnight.
  auto clock = [](double aMs) {
    const auto s = static_cast<long long>(std::floor(aMs / 1000));
    return Format("%02lld:%02lld:%02lld", s / 3600 % 24, s / 60 % 60, s % 60);
  };
  // Short spans widen to whole steps: +300..+1300 ms becomes 24 s to 26 s with three ticks, and
  // +500..+7500 ms takes steps of 2 s up to 32 s. At exactly 60 s the rule changes: the ticks
  // start at the minimum itself, 21:26:28, and divide the span into six equal parts.
  struct {
    double min, max;
    std::vector<std::string> labels;
  } cases[] = {
      {t0 + 300, t0 + 1300, {"21:26:24", "21:26:25", "21:26:26"}},
      {t0 + 100, t0 + 900, {"21:26:24", "21:26:25"}},
      {t0, t0 + 1000, {"21:26:24", "21:26:25"}},
      {t0 + 999, t0 + 1001, {"21:26:24", "21:26:25", "21:26:26"}},
      {t0 + 200, t0 + 5700, {"21:26:24", "21:26:25", "21:26:26", "21:26:27", "21:26:28", "21:26:29", "21:26:30"}},
      {t0 + 500, t0 + 7500, {"21:26:24", "21:26:26", "21:26:28", "21:26:30", "21:26:32"}},
      {t0 + 3000, t0 + 26000, {"21:26:25", "21:26:30", "21:26:35", "21:26:40", "21:26:45", "21:26:50"}},
      {t0, t0 + 59000, {"21:26:15", "21:26:30", "21:26:45", "21:27:00", "21:27:15", "21:27:30"}},
      {t0 + 4000, t0 + 64000, {"21:26:28", "21:26:38", "21:26:48", "21:26:58", "21:27:08", "21:27:18", "21:27:28"}},
      {t0, t0 + 6 * 3600000.0, {"21:26:24", "22:26:24", "23:26:24", "00:26:24", "01:26:24", "02:26:24", "03:26:24"}},
  };
  for (const auto& c : cases) {
    const TChartTimeAxis axis = ChartTimeAxis(c.min, c.max);
    std::vector<std::string> labels;
    for (int i = 0; i < axis.TickCount; ++i)
      labels.push_back(clock(axis.Min + (axis.Max - axis.Min) * i / (axis.TickCount - 1)));
    // The message gives the range relative to t0, which matches how the cases are written.
    EXPECT_EQ(labels, c.labels) << Format("%.0f..%.0f", c.min - t0, c.max - t0);
    EXPECT_LE(axis.Min, c.min);
    EXPECT_GE(axis.Max, c.max);
  }
}

TEST_F(ChartStatisticFrameTest, BottomAxisFormatFollowsTheDataRange) {
  // The rows lie 36 hours apart, or 1.5 days, which is past the one-day limit of the format with
  // seconds.
  Row(0, JuneNoon - 18 * Hour, 1.0);
  Row(0, JuneNoon + 18 * Hour, 2.0);
  auto frame = Window({Param(0)});
  frame->SetPeriod(UnixMsToLocalDateTime(JuneNoon - 20 * Hour), UnixMsToLocalDateTime(JuneNoon + 20 * Hour));
  frame->Plot();
  EXPECT_EQ(frame->BottomAxisFormat(), "(dd) hh:mm");
  // The newest row stretches the data to 19.75 days, past the 14-day limit. The period has to be
  // widened as well, or Plot would not read that row.
  Row(0, JuneNoon + 19 * 24 * Hour, 3.0);
  frame->SetPeriod(UnixMsToLocalDateTime(JuneNoon - 20 * Hour), UnixMsToLocalDateTime(JuneNoon + 20 * 24 * Hour));
  frame->Plot();
  EXPECT_EQ(frame->BottomAxisFormat(), "(dd.mm) hh:mm");
}

TEST_F(ChartStatisticFrameTest, MarkerSpaceFixesAndReleasesTheMarker) {
  auto frame = Window({Param(0)});
  frame->SetVerticalLine(true);
  // The axis is one day long and the cursor stands at 10:20:30 within it; max + 1 serves as a
  // position outside.
  const TDateTime min = EncodeDate(2024, 6, 1);
  const TDateTime max = min + 1;
  const TDateTime cursor = min + EncodeTime(10, 20, 30, 0);
  EXPECT_EQ(frame->MarkerFooter(cursor, min, max), "01.06.2024 10:20:30");
  EXPECT_EQ(frame->MarkerFooter(max + 1, min, max), " ");
  // Outside the axis Space does nothing.
  EXPECT_FALSE(frame->MarkerSpace(max + 1, min, max));
  // NaN means that no marker is fixed.
  EXPECT_TRUE(std::isnan(frame->VerticalLineFixedXValue()));
  EXPECT_TRUE(frame->MarkerSpace(cursor, min, max));
  // A fixed marker no longer depends on the cursor: with no cursor position (NaN) the footer still
  // shows the time, now in double brackets.
  EXPECT_EQ(frame->MarkerFooter(NAN, min, max), "[[01.06.2024 10:20:30]]");
  // With a marker already fixed, Space releases it even when the cursor is not over the chart.
  EXPECT_TRUE(frame->MarkerSpace(NAN, min, max));
  EXPECT_TRUE(std::isnan(frame->VerticalLineFixedXValue()));
}

// A hand-written file: a first line naming a deleted parameter, a grid view among the views, and
// export sizes outside input may give.
TEST_F(ChartStatisticFrameTest, SettingsFileSkipsWhatIsGoneAndRenumbers) {
  auto gridView = std::make_unique<TStatisticDoubleViewGrid>();
  auto chartView = std::make_unique<TStatisticDoubleViewChart>();
  chartView->SetCaption("Сумма");
  chartView->SetFormula("X0+1");
  // The file name carries the same GUID that is written into the AttachableFrame section below.
  const std::string file = FConfiguration.File("chartstatistics/{0C0C0C0C-0000-0000-0000-000000000001}.ini");
  fs::create_directories(fs::path(file).parent_path());
  TMemIniFile ini(file);
  // The grid view takes number 0 on purpose: once it is skipped, the chart view has to move from
  // StatisticView1 to StatisticView0 on saving.
  gridView->SaveStatisticView(ini, "StatisticView0");
  chartView->SaveStatisticView(ini, "StatisticView1");
  ini.WriteString("AttachableFrame", "GUID", "{0C0C0C0C-0000-0000-0000-000000000001}");
  ini.WriteString("AttachableFrame", "Caption", "Цех");
  ini.WriteFloat("ChartStatisticFrame", "YMinBoundary", -10.5);
  ini.WriteFloat("ChartStatisticFrame", "YMaxBoundary", 40.25);
  ini.WriteBool("ChartStatisticFrame", "SkipNulls", true);
  ini.WriteInt64("ChartStatisticFrame", "DataFrame", 3600000);
  // Matches no parameter or view, so the three usable series start at number 1 and have to be
  // renumbered from 0.
  ini.WriteString("Series0", "GUID", "{DEADBEEF-0000-0000-0000-000000000000}");
  ini.WriteString("Series1", "GUID", Param(1)->GUID().ToString());
  ini.WriteBool("Series1", "Active", false);
  ini.WriteInteger("Series1", "Color", 0x12345678);
  // A series can name a view instead of a parameter; the GUID is the link to the chart view saved
  // above.
  ini.WriteString("Series2", "GUID", chartView->GUID().ToString());
  ini.WriteString("Series3", "GUID", Param(0)->GUID().ToString());

  struct TSize {
    const char* Width;
    const char* Height;
    int32_t ExpectedWidth, ExpectedHeight;
  };
  // The cases share one ini, so written keys stay until overwritten. The first case must come
  // first, as it tests the defaults while neither key exists. Text that is no number also gives
  // the defaults, whereas numbers out of range are bounded. The two huge sides give a square
  // although they differ about 46 to 1, so they are not scaled by their own ratio.
  for (const TSize& c : std::initializer_list<TSize>{{nullptr, nullptr, 1280, 1024},
                                                     {"0", "-3", 3, 3},
                                                     {"99999999999", "2147483647", 5792, 5792},
                                                     {"16384", "8192", 8192, 4096},
                                                     {"x", "", 1280, 1024},
                                                     {"800", "600", 800, 600}}) {
    if (c.Width) ini.WriteString("ChartStatisticFrame", "ExportWidth", c.Width);
    if (c.Height) ini.WriteString("ChartStatisticFrame", "ExportHeight", c.Height);
    // Loaded straight from the ini in memory; the file on disk is not written until UpdateFile
    // below.
    TChartStatisticFrame frame(true);
    frame.LoadFromIni(ini);
    EXPECT_EQ(frame.ExportWidth(), c.ExpectedWidth) << (c.Width ? c.Width : "-");
    EXPECT_EQ(frame.ExportHeight(), c.ExpectedHeight) << (c.Height ? c.Height : "-");
  }

  ini.UpdateFile();
  // Loading goes through the files of the configuration folder, so UpdateFile has to come before
  // it.
  LoadChartStatisticFrames();
  std::vector<TChartStatisticFrameRef> frames = ChartStatisticFrames();
  ASSERT_EQ(frames.size(), 1u);
  TChartStatisticFrame& frame = *frames[0];
  EXPECT_EQ(frame.Caption(), "Цех");
  EXPECT_EQ(frame.YMinBoundary(), -10.5);
  EXPECT_EQ(frame.YMaxBoundary(), 40.25);
  EXPECT_EQ(frame.DataFrame(), 3600000);
  EXPECT_TRUE(frame.Settings().SkipNulls);
  ASSERT_EQ(frame.StatisticViews().size(), 1u);  // the grid view is skipped
  ASSERT_EQ(frame.Lines().size(), 3u);
  // Lines keep the file's order, Param(1), view, Param(0), with the unknown GUID leaving no empty
  // place.
  EXPECT_EQ(frame.Lines()[0]->Parameter, Param(1));
  EXPECT_FALSE(frame.Lines()[0]->Active);
  EXPECT_EQ(frame.Lines()[0]->Color, 0x12345678u);
  EXPECT_EQ(frame.Lines()[1]->View, frame.StatisticViews()[0].get());
  EXPECT_EQ(frame.Lines()[2]->Parameter, Param(0));

  frame.SaveChartStatistic();
  // Opened after the save, to read what is on disk; the ini object above still holds the old
  // numbering.
  const TMemIniFile saved(file);
  EXPECT_EQ(saved.ReadString("Series0", "GUID", ""), Param(1)->GUID().ToString());
  EXPECT_EQ(saved.ReadString("Series1", "GUID", ""), chartView->GUID().ToString());
  EXPECT_EQ(saved.ReadString("Series2", "GUID", ""), Param(0)->GUID().ToString());
  // The old file had a Series3. Saving must drop it, or the next load would find Param(0) under
  // two numbers.
  EXPECT_FALSE(saved.SectionExists("Series3"));
  EXPECT_TRUE(saved.SectionExists("StatisticView0"));
  EXPECT_FALSE(saved.SectionExists("StatisticView1"));
  EXPECT_EQ(saved.ReadFloat("ChartStatisticFrame", "YMinBoundary", 0), -10.5);
  // Keys in the order the file names them.
  const std::vector<std::string> keys = saved.ReadSection("ChartStatisticFrame");
  // front() and back() on an empty list are undefined, so the test stops here if the section is
  // missing.
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.front(), "ShowThresholds");
  EXPECT_EQ(keys.back(), "AutoUpdateMode");
  // The hand-written file had no such section, so saving adds it.
  EXPECT_TRUE(saved.SectionExists("Autoreport0"));
  // The footer's blank survives the file, which trims values.
  TChartStatisticFrame reread(true);
  reread.LoadChartStatistic(file);
  EXPECT_EQ(reread.Comment(), " ");
  // Loaded frames sit in a list that outlives the test; it is emptied before the fixture removes
  // the devices the lines point to.
  FreeChartStatisticFrames();
}

TEST_F(ChartStatisticFrameTest, ALegendClickWithoutTheRightIsUndone) {
  auto frame = Window({Param(0), Param(1)});
  // The user list is global and is filled before the login, which looks the user up by name and
  // password.
  Users = std::make_unique<TUsers>();
  TUserPtr user = Users->Add();
  user->SetName("оператор");
  user->SetPasswordHash(TUser::HashPassword("1", 1000));
  // The rights are tied to objects: the user is given this very window, so the refusal below comes
  // from the missing permission and not from a missing object.
  user->SetObjects({frame->GUID()});
  user->SetPermissions({TUserPermission::upViewChartStatistic});
  ASSERT_NE(LoginUser("оператор", "1"), nullptr);
  TChartLine& line = *frame->Lines()[1];
  EXPECT_THROW(frame->LegendClicked(line, false), EUserAccessDenied);
  // The exception alone is not enough: the line must also be as visible as before the click.
  EXPECT_TRUE(line.Active);

  // The new permission counts at once for the user already logged in; no second login is needed.
  user->SetPermissions({TUserPermission::upViewChartStatistic, TUserPermission::upEditCharts});
  frame->LegendClicked(line, false);
  EXPECT_FALSE(line.Active);
  // Log out while the user still exists, then drop the list, so that no login refers to a deleted
  // user.
  LogoutUser();
  Users.reset();
}

TEST_F(ChartStatisticFrameTest, PerObjectWindowReportsItsLastLineGone) {
  // Built on a channel and not with a flag as in Window. Attaching that channel adds a line for
  // each of its two parameters.
  auto frame = std::make_unique<TChartStatisticFrame>(FDevices[0]->Channels()[0].get());
  frame->Attach(frame->RootObject());
  ASSERT_EQ(frame->Lines().size(), 2u);
  EXPECT_EQ(frame->Lines()[0]->Title, Param(0)->Label());
  int meaningless = 0;
  frame->NonPersistentFrameBecameMeaninglessEvent = [&] { ++meaningless; };
  // Indexes shift after a removal, so index 0 is used twice to remove both lines. The event must
  // fire for the last one only.
  frame->RemoveLine(0);
  EXPECT_EQ(meaningless, 0);
  frame->RemoveLine(0);
  EXPECT_EQ(meaningless, 1);
  // Removing a line also unhooks the window from the parameter, which would otherwise go on
  // notifying it.
  EXPECT_TRUE(Param(0)->VisualDelegates().Empty());
}

TEST_F(ChartStatisticFrameTest, PicturesNeedARendererAndAKnownFormat) {
  auto frame = Window({Param(0)});
  // The renderer is a global hook. It is cleared here, whatever was set before, and again at the
  // end so that later tests do not meet the stub.
  SetChartPictureRenderer(nullptr);
  EXPECT_THROW(frame->SaveChart(".png"), std::runtime_error);
  // The stub draws nothing and returns its arguments as text, so the result shows exactly what
  // SaveChart passed on.
  SetChartPictureRenderer([](const TChartStatisticFrame&, int aWidth, int aHeight, const std::string& aExtension) {
    return aExtension + " " + std::to_string(aWidth) + "x" + std::to_string(aHeight);
  });
  // The size is bounded when set or used: 0 rises to 3 and 1048576 falls to 8192.
  frame->SetExportSize(0, 1 << 20);
  // The extension reaches the renderer in lower case. An unknown one is refused by SaveChart
  // itself, since the stub would accept anything.
  EXPECT_EQ(frame->SaveChart(".JPG"), ".jpg 3x8192");
  EXPECT_THROW(frame->SaveChart(".bmp"), std::invalid_argument);
  SetChartPictureRenderer(nullptr);
}

// A picture-only line keeps, per bucket and run between nulls, the first, lowest, highest and last
// point in their order, and of a run of nulls the first.
TEST(ThinChartLine, FirstLowestHighestAndLastOfEachBucketAndOneNullARun) {
  struct TPoint {
    double X, Y;
    bool Null;
    // Gives the vectors an exact comparison, which is right here because thinning picks points and
    // computes no new values.
    bool operator==(const TPoint&) const = default;
  };
  const auto line = [](const std::vector<TPoint>& aPoints) {
    TChartLineSeries series;
    for (const TPoint& p : aPoints)
      if (p.Null) {
        const size_t at = series.AddNullXY(p.X);
        // AddNullXY takes no Y and chooses one itself. It is overwritten so that a case states its
        // null points in full; the cast is valid because the series is not a const object.
        const_cast<TChartPoint&>(series.Point(at)).Y = p.Y;
      } else {
        series.AddXY(p.X, p.Y);
      }
    return series;
  };
  const auto points = [](const TChartLineSeries& aSeries) {
    std::vector<TPoint> result;
    for (const TChartPoint& p : aSeries.Points()) result.push_back({p.X, p.Y, p.Null});
    return result;
  };
  struct TCase {
    const char* Name;
    std::vector<TPoint> Points;
    double Width;
    std::vector<TPoint> Kept;
  };
  // In "one bucket" the point (3, 2) goes, being neither first, lowest, highest nor last. In "two
  // buckets" nothing goes; taken as one bucket, (1, 5) and (10, 2) would be lost. With nulls,
  // width 100 covers the whole line, yet the gap splits it: (4, 2) stays as the first point of the
  // run after it.
  const TCase cases[] = {
      {"one bucket",
       {{0, 3, false}, {1, 5, false}, {2, 1, false}, {3, 2, false}, {4, 4, false}},
       10,
       {{0, 3, false}, {1, 5, false}, {2, 1, false}, {4, 4, false}}},
      {"lowest first, highest last", {{0, 1, false}, {1, 2, false}, {2, 3, false}}, 10, {{0, 1, false}, {2, 3, false}}},
      {"two buckets",
       {{0, 3, false}, {1, 5, false}, {2, 1, false}, {10, 2, false}, {11, 9, false}, {12, 8, false}},
       10,
       {{0, 3, false}, {1, 5, false}, {2, 1, false}, {10, 2, false}, {11, 9, false}, {12, 8, false}}},
      {"a run of nulls is one gap",
       {{0, 3, false}, {1, 0, true}, {2, 0, true}, {3, 0, true}, {4, 2, false}, {5, 7, false}, {6, 6, false}},
       100,
       {{0, 3, false}, {1, 0, true}, {4, 2, false}, {5, 7, false}, {6, 6, false}}},
      {"narrow buckets keep everything",
       {{0, 3, false}, {1, 5, false}, {2, 1, false}},
       0.5,
       {{0, 3, false}, {1, 5, false}, {2, 1, false}}},
  };
  for (const TCase& c : cases) {
    TChartLineSeries series = line(c.Points);
    // Thins the series in place, so a new one is built for each case.
    ThinChartLine(series, c.Width);
    EXPECT_EQ(points(series), c.Kept) << c.Name;
  }
}

}  // namespace
}  // namespace km
