/*
 * Checks the statistic views, which compute one value per time from a formula over named variables
 * bound to device parameters, and the chart line functions for interpolating and finding points.
 * The grid tests write rows to an SQLite table, load them as a dataset, bind variables and a
 * formula, call Prepare, and then step through the rows calling CalculateValue. A view carries
 * state between those calls, its last valid result and time, so the order of rows decides the
 * numbers. The chart tests follow the same sequence with line series in place of the dataset.
 */
#include "model/StatisticViewUnit.h"

#include "CalculatedTestSupport.h"
#include "tests/support/TempFolder.h"

#include "base/DateUtils.h"
#include "base/StringUtils.h"
#include "TestValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace km::test {
namespace {

// Stored rows of two parameters of one device, read back through SQLite as a window reads them.
class StatisticViewTest : public TGlobalDevicesFixture {
 protected:
  // The column types matter: the first parameter's column is REAL and can be bound, while the
  // second is INT64 so that a test can have Prepare refuse it.
  StatisticViewTest() : FDevice(AddDevice({2})) {
    FConnection.Open(FFolder.File("view.sqlite3"));
    FConnection.ExecSQL("CREATE TABLE [STATISTIC] ([DataDateTime] INT64, [" + Column(0) + "] REAL, [" + Column(1) +
                        "] INT64)");
  }

  std::string Column(size_t aIndex) { return DoubleAt(FDevice, aIndex).MeasureFieldName(); }

  // Rows of (time in ms, first parameter's value or NaN for NULL).
  TStatisticDataset Rows(const std::vector<std::pair<int64_t, double>>& aRows) {
    // NaN stands for NULL only in the test's own table of rows: it is replaced by an empty value
    // before binding. The second parameter is stored as 1 in each row.
    for (const auto& [time, value] : aRows) {
      TSQLiteValues values{time, value};
      if (std::isnan(value)) values[1] = TSQLiteValue();
      FConnection.ExecSQL("INSERT INTO [STATISTIC] VALUES (?, ?, 1)", values);
    }
    // Sorting by time gives the view its rows in the order its last valid value depends on. The
    // query takes the whole table, so a second call in one test would also return the rows of the
    // first.
    return TStatisticDataset(FConnection.Query("SELECT [DataDateTime], [" + Column(0) + "], [" + Column(1) +
                                               "] FROM [STATISTIC] ORDER BY 1"));
  }

  // The view's results on every row, NaN where CalculateValue answers false.
  static std::vector<double> Calculate(TStatisticDoubleViewGrid& aView, TStatisticDataset& aDataset) {
    // The view must already be prepared with this same dataset, because CalculateValue is given
    // only the time and the variables come from the row that SetRecNo selects. The start value of
    // -1 is finite, so a false answer that left it untouched would fail the check; a formula that
    // does not compile does just that and cannot be tested through this helper.
    std::vector<double> results;
    for (size_t row = 0; row < aDataset.RecordCount(); ++row) {
      aDataset.SetRecNo(row);
      double value = -1;
      bool valid = aView.CalculateValue(aDataset.Table().Value(row, 0).AsInt64(), value);
      EXPECT_EQ(valid, std::isfinite(value)) << "row " << row;
      results.push_back(valid ? value : kNaN);
    }
    return results;
  }

  TStatisticDoubleViewGrid& View(const std::string& aFormula, std::vector<size_t> aBound = {0}) {
    // Names follow the position in aBound, not the parameter's index: {1} would bind X0 to the
    // second parameter. Variables are appended to the fixture's single view, so a second call in
    // one test would add X0 again.
    for (size_t i = 0; i < aBound.size(); ++i)
      FView.Variables().push_back({Format("X%zu", i), DoubleAt(FDevice, aBound[i]).GUID()});
    FView.SetFormula(aFormula);
    return FView;
  }

  TDevice& FDevice;
  TTempFolder FFolder;
  // Declared after the folder, so it is destroyed first and the database is closed before the
  // folder object goes.
  TSQLiteConnection FConnection;
  TStatisticDoubleViewGrid FView;
};

// NaN never equals itself, so expected gaps need a branch of their own. The size check returns
// from this helper only, which keeps the loop within both vectors while the calling test goes on.
void ExpectResults(const std::vector<double>& aActual, const std::vector<double>& aExpected) {
  ASSERT_EQ(aActual.size(), aExpected.size());
  for (size_t i = 0; i < aActual.size(); ++i) {
    if (std::isnan(aExpected[i])) {
      EXPECT_TRUE(std::isnan(aActual[i])) << "row " << i << ": " << aActual[i];
    } else {
      EXPECT_DOUBLE_EQ(aActual[i], aExpected[i]) << "row " << i;
    }
  }
}

TEST_F(StatisticViewTest, LastValidValueIsZeroOnTheFirstRowAndThenThePreviousResult) {
  // LastValidValue is the view's own previous result, not the previous stored value: over 10,
  // 12, 15 the formula gives 10 - 0, 12 - 10 and 15 - 2, not the differences 10, 2, 3.
  TStatisticDataset rows = Rows({{1000, 10}, {2000, 12}, {3000, 15}});
  TStatisticDoubleViewGrid& view = View("X0 - LastValidValue");
  view.Prepare(rows);
  ExpectResults(Calculate(view, rows), {10, 2, 13});
}

TEST_F(StatisticViewTest, LastValidTimestampIsTheRowTimeFirstAndThenThePreviousValidTime) {
  TStatisticDataset rows = Rows({{10000, 1}, {25000, kNaN}, {40000, 2}, {41000, 3}});
  // X0 * 0 adds nothing to the result but turns it into NaN on a NULL row, so that row does not
  // count as valid.
  TStatisticDoubleViewGrid& view = View("X0 * 0 + (Timestamp - LastValidTimestamp) / 1000");
  view.Prepare(rows);
  // The third row gives (40000 - 10000) / 1000 = 30, measured from the first row because the NULL
  // row at 25000 did not move the last valid time; the fourth gives 1.
  ExpectResults(Calculate(view, rows), {0, kNaN, 30, 1});
}

TEST_F(StatisticViewTest, ANullValueGivesNoResultAndKeepsTheLastValidValue) {
  TStatisticDataset rows = Rows({{1000, 10}, {2000, kNaN}, {3000, 15}});
  TStatisticDoubleViewGrid& view = View("X0 - LastValidValue");
  view.Prepare(rows);
  ExpectResults(Calculate(view, rows), {10, kNaN, 5});
  // The last valid value is the result 5, not the stored 15, while the last valid time is the time
  // of the row.
  EXPECT_EQ(view.LVV(), 5);
  EXPECT_EQ(view.LVT(), 3000);
}

TEST_F(StatisticViewTest, PrepareStartsAfresh) {
  TStatisticDataset rows = Rows({{1000, 10}, {2000, 12}});
  TStatisticDoubleViewGrid& view = View("X0 - LastValidValue");
  view.Prepare(rows);
  Calculate(view, rows);
  view.Prepare(rows);
  // Had the second Prepare kept the last result of 2, this pass would give 10 - 2 = 8 and 12 - 8 =
  // 4.
  ExpectResults(Calculate(view, rows), {10, 2});
}

TEST_F(StatisticViewTest, VariablesWithoutAParameterOrColumnReadNaN) {
  TStatisticDataset rows = Rows({{1000, 10}});
  // X1 names a parameter that no device has; X2 a parameter whose column the rows lack.
  TDevice& other = AddDevice({1});
  TStatisticDoubleViewGrid& view = View("X0 + 1");
  view.Variables().push_back({"X1", TGUID::NewGUID()});
  view.Variables().push_back({"X2", DoubleAt(other, 0).GUID()});
  view.Prepare(rows);
  // No SetRecNo is needed here: after Prepare the variables read the dataset's only row.
  EXPECT_EQ(view.GetVariableValue("X0"), 10);
  EXPECT_TRUE(std::isnan(view.GetVariableValue("X1")));
  EXPECT_TRUE(std::isnan(view.GetVariableValue("X2")));
  EXPECT_TRUE(std::isnan(view.GetVariableValue("X3")));
}

TEST_F(StatisticViewTest, PrepareRefusesAColumnOfIntegers) {
  TStatisticDataset rows = Rows({{1000, 10}});
  TStatisticDoubleViewGrid& view = View("X0 + X1", {0, 1});
  EXPECT_THROW(view.Prepare(rows), EStatisticDatasetTypeError);
}

TEST_F(StatisticViewTest, AFormulaThatDoesNotCompileCalculatesNothing) {
  TStatisticDataset rows = Rows({{1000, 10}});
  TStatisticDoubleViewGrid& view = View("X0 +");
  // Prepare accepts a formula that does not compile; the failure shows only in the answer of
  // CalculateValue.
  view.Prepare(rows);
  double value = 42;
  EXPECT_FALSE(view.CalculateValue(1000, value));
  EXPECT_EQ(value, 42) << "left untouched";
}

TEST_F(StatisticViewTest, SavedAndLoadedByTheClassTheWindowFindsByIdentifier) {
  TStatisticDoubleViewGrid& view = View("X0 + X1 * 2", {0, 1});
  view.SetCaption("Сумма");
  view.SetDecimal(2);
  TMemIniFile ini;
  view.SaveStatisticView(ini, "StatisticView0");
  // The order of the keys is checked as well as their names. Each variable takes a numbered pair
  // of keys, counted from 0.
  EXPECT_EQ(ini.ReadSection("StatisticView0"),
            (std::vector<std::string>{"Identifier", "GUID", "Caption", "VariableName0", "VariableGUID0",
                                      "VariableName1", "VariableGUID1", "Formula", "Decimal"}));

  // Identifier selects the class to create, whereas GUID belongs to the single view and must
  // survive loading.
  const TStatisticViewClass* viewClass =
      FindStatisticViewClass(ini.ReadGUID("StatisticView0", "Identifier", TGUID::Empty()));
  ASSERT_NE(viewClass, nullptr);
  std::unique_ptr<TStatisticView> loaded = viewClass->Create();
  loaded->LoadStatisticView(ini, "StatisticView0");
  auto& grid = dynamic_cast<TStatisticDoubleViewGrid&>(*loaded);
  EXPECT_EQ(grid.GUID(), view.GUID());
  EXPECT_EQ(grid.Caption(), "Сумма");
  EXPECT_EQ(grid.Variables(), view.Variables());
  EXPECT_EQ(grid.Formula(), "X0 + X1 * 2");
  EXPECT_EQ(grid.Decimal(), 2);
}

TEST(StatisticViewClassesTest, RegisteredInTheOrderGridChartSummary) {
  std::vector<const TStatisticViewClass*> classes = StatisticViewClasses();
  ASSERT_GE(classes.size(), 3u);
  EXPECT_EQ(classes[0]->Identifier.ToString(), "{0D2FE77B-A89D-4EC3-8C1B-40D84458037F}");
  EXPECT_EQ(classes[1]->Identifier.ToString(), "{A73EF8BB-09A4-4FF5-B362-B4424D7435AC}");
  EXPECT_EQ(classes[2]->Identifier.ToString(), "{127518AF-F460-457A-910C-CC5BF0A4843C}");
  EXPECT_NE(dynamic_cast<TStatisticDoubleViewChart*>(classes[1]->Create().get()), nullptr);
  EXPECT_NE(dynamic_cast<TStatisticDoubleViewSummary*>(classes[2]->Create().get()), nullptr);
  // An unknown identifier gives a null pointer, not a default class, so callers have to check the
  // result.
  EXPECT_EQ(FindStatisticViewClass(TGUID::NewGUID()), nullptr);
}

TEST(StatisticViewTextsTest, ViewFieldNameFormulaVariableAndVariablelessFormula) {
  TStatisticDoubleViewSummary view;
  EXPECT_EQ(view.ViewFieldName(), view.GUID().ToString() + "__view");
  EXPECT_EQ(view.ViewFieldName().substr(0, 1), "{");

  TGUID bound = TGUID::NewGUID(), unused = TGUID::NewGUID();
  view.Variables() = {{"X0", bound}, {"X1", unused}};
  struct {
    // BoundUsed is the answer expected for X0 and UnusedUsed for X1. Timestamp and LastValidValue
    // are not counted as variables, so formulas with only these are variableless, as is an empty
    // one.
    const char* Formula;
    bool BoundUsed, UnusedUsed, Variableless;
  } cases[] = {
      {"X0 * 2", true, false, false},
      {"x0 * 2", false, false, false},  // the name test is case-sensitive, the variable test not
      {"X10", false, true, false},      // a plain substring test: X1 occurs in X10
      {"Timestamp / 1000", false, false, true},
      {"LastValidValue + 1", false, false, true},
      {"", false, false, true},
  };
  for (const auto& c : cases) {
    view.SetFormula(c.Formula);
    EXPECT_EQ(view.FormulaVariable(bound), c.BoundUsed) << c.Formula;
    EXPECT_EQ(view.FormulaVariable(unused), c.UnusedUsed) << c.Formula;
    EXPECT_EQ(view.VariablelessFormula(), c.Variableless) << c.Formula;
  }
}

// ---- Chart lines ----

TChartLineSeries Series(const std::vector<std::pair<double, double>>& aPoints) {
  TChartLineSeries series;
  // Points must come in ascending X, since AddXY throws std::invalid_argument for an X that goes
  // back; equal X values are accepted.
  for (const auto& [x, y] : aPoints) {
    if (std::isnan(y)) {
      series.AddNullXY(x);
    } else {
      series.AddXY(x, y);
    }
  }
  return series;
}

TEST(ChartLineSeriesTest, InterpolationBetweenTheBracketingPoints) {
  // Between points the value is linear: 0.25 gives 10 + 0.25 * 10 = 12.5, and 3.5 gives 40 + 0.5 *
  // 20 = 50. Outside the line the answer is NaN, with no extrapolation.
  TChartLineSeries series = Series({{0, 10}, {1, 20}, {2, kNaN}, {3, 40}, {4, 60}});
  struct {
    double X, Expected;
  } cases[] = {
      {0.5, 15},    {0, 10},     {1, 20},      {0.25, 12.5},
      {-0.1, kNaN}, {4.1, kNaN}, {kNaN, kNaN}, {1.5, kNaN},  // a null point on either side
      {3, kNaN},                                             // the bisection ends on the null point below
      {3.5, 50},
  };
  for (const auto& c : cases) {
    double value = InterpolateSeriesValue(series, c.X);
    if (std::isnan(c.Expected)) {
      EXPECT_TRUE(std::isnan(value)) << c.X;
    } else {
      EXPECT_DOUBLE_EQ(value, c.Expected) << c.X;
    }
  }
  EXPECT_TRUE(std::isnan(InterpolateSeriesValue(TChartLineSeries(), 0)));
  EXPECT_EQ(InterpolateSeriesValue(Series({{5, 7}}), 5), 7);
  // Two points at one time: the lower one's value, not 0/0.
  EXPECT_EQ(InterpolateSeriesValue(Series({{5, 7}, {5, 9}}), 5), 7);
}

TEST(ChartLineSeriesTest, NearestIndexPrefersTheLowerPointOnATie) {
  TChartLineSeries series = Series({{0, 1}, {1, 1}, {2, 1}, {4, 1}});
  struct {
    // Expected is an index, not an X: 3.2 lies 1.2 from the point at 2 and 0.8 from the point at
    // 4, whose index is 3. Outside the line the answer is -1, not the end point.
    double X;
    int Expected;
  } cases[] = {{0.5, 0}, {0.51, 1}, {1, 1}, {2, 2}, {3, 2}, {3.2, 3}, {4, 3}, {-1, -1}, {5, -1}};
  for (const auto& c : cases) EXPECT_EQ(FindNearestSeriesIndex(series, c.X), c.Expected) << c.X;

  // Both start at a value no bracket here can have, which proves that the call sets them. A single
  // point is its own lower and upper bound.
  size_t low = 99, high = 99;
  EXPECT_TRUE(FindSeriesBracket(Series({{5, 7}}), low, high, 5));
  EXPECT_EQ(low, 0u);
  EXPECT_EQ(high, 0u);
  EXPECT_FALSE(FindSeriesBracket(TChartLineSeries(), low, high, 0));
}

TEST(ChartLineSeriesTest, PointsAreColouredWhenSet) {
  TChartLineSeries series = Series({{0, kNaN}, {1, 2}});
  SetSeriesPointWhite(series, 0, 5);
  SetSeriesPointBlack(series, 1, 6);
  // Giving a null point a value also clears its null mark.
  EXPECT_FALSE(series.IsNull(0));
  EXPECT_EQ(series.Point(0).Y, 5);
  EXPECT_EQ(series.Point(0).Color, 0xFFFFFFu);
  EXPECT_EQ(series.Point(1).Y, 6);
  EXPECT_EQ(series.Point(1).Color, 0x000000u);
  EXPECT_THROW(SetSeriesPointWhite(series, 2, 0), std::out_of_range);
  EXPECT_THROW(series.AddXY(0.5, 1), std::invalid_argument);
}

class StatisticChartViewTest : public TGlobalDevicesFixture {};

TEST_F(StatisticChartViewTest, ReadsTheTaggedSeriesAtTheViewTimeInLocalTime) {
  TDevice& device = AddDevice({2});
  const int64_t t0 = 1700000000000;
  // Halfway along, this line would give 1000 and the second tagged one 150, so the expected 15
  // proves that the tag is matched and the first match wins.
  TChartLineSeries untagged = Series({{UnixMsToLocalDateTime(t0), 1000}, {UnixMsToLocalDateTime(t0 + 20000), 1000}});
  TChartLineSeries first = Series({{UnixMsToLocalDateTime(t0), 10}, {UnixMsToLocalDateTime(t0 + 20000), 20}});
  first.SetTag(DoubleAt(device, 0).GUID());
  TChartLineSeries second = Series({{UnixMsToLocalDateTime(t0), 100}, {UnixMsToLocalDateTime(t0 + 20000), 200}});
  second.SetTag(first.Tag());

  TStatisticDoubleViewChart view;
  view.Variables() = {{"X0", DoubleAt(device, 0).GUID()}, {"X1", DoubleAt(device, 1).GUID()}};
  view.SetFormula("X0 - LastValidValue");
  view.Prepare({&untagged, &first, &second});
  double value = 0;
  // 10 s after the start, and 10.4 s, which rounds to the same second.
  EXPECT_TRUE(view.CalculateValue(t0 + 10000, value));
  EXPECT_DOUBLE_EQ(value, 15);
  EXPECT_TRUE(view.CalculateValue(t0 + 10400, value));
  // X0 is read as 15 again and the previous result was 15, hence 0; without the rounding it would
  // be 15.2 - 15 = 0.2.
  EXPECT_DOUBLE_EQ(value, 0);
  // Past the line's end there is no value.
  EXPECT_FALSE(view.CalculateValue(t0 + 30000, value));
  // Here a failed calculation overwrites the value with NaN, unlike a formula that does not
  // compile.
  EXPECT_TRUE(std::isnan(value));
  // X1's parameter has no series.
  EXPECT_TRUE(std::isnan(view.GetVariableValue("X1")));
}

}  // namespace
}  // namespace km::test
