/*
 * Pins down the plain functions behind the input dialogs: splitting a span of milliseconds into a
 * number and a unit and joining it back, bounding times and sizes, reading file extensions out of
 * a "description|pattern" filter, and reordering a list. Each test passes literal values and
 * compares the results, with no window and no state shared between tests, so their order does not
 * matter.
 */
#include "model/UserDialogsInterfaceUnit.h"
#include "statistics/InputDialogRulesUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace km {
namespace {

TEST(InputDialogRules, TimeSpanOpensInTheLargestUnitThatDividesIt) {
  struct TCase {
    int64_t SpanMs;
    int64_t Value;
    int64_t UnitSeconds;
  } cases[] = {
      {21600000, 6, 3600},      // 6 hours
      {86400000, 1, 86400},     // 1 day
      {90000000, 25, 3600},     // 25 hours
      {1500, 2, 1},             // 1.5 s rounds to even
      {2500, 2, 1},             // and so does 2.5 s
      {0, 0, 604800},           // nothing is 0 weeks
      {1209600000, 2, 604800},  // 2 weeks
      {90000, 90, 1},           // 1.5 minutes stay seconds
      {120000, 2, 60},
  };
  for (const TCase& c : cases) {
    const TTimeSpanValue value = SplitTimeSpan(c.SpanMs);
    EXPECT_EQ(value.Value, c.Value) << c.SpanMs;
    // The unit is compared by its length in seconds, so these cases do not depend on the order of
    // the units table.
    EXPECT_EQ(TimeSpanUnits()[static_cast<size_t>(value.UnitIndex)].Seconds, c.UnitSeconds) << c.SpanMs;
  }
}

// In the last case the extra second matters: 3000000001 s does not divide by 60, so the span stays
// in seconds and exceeds the 32-bit limit, while 3000000000 s would fit as 50000000 minutes.
TEST(InputDialogRules, TimeSpanComesBackAsTheValueTimesItsUnit) {
  EXPECT_EQ(JoinTimeSpan(25, 2), 90000000);
  // Index 4 is the week. The product needs 64-bit arithmetic, hence the LL on the expected value.
  EXPECT_EQ(JoinTimeSpan(2147483647, 4), 2147483647LL * 604800 * 1000);
  // Whole seconds only: 1500 ms splits into 2 s and could not come back as itself.
  for (int64_t span : {21600000LL, 86400000LL, 90000000LL, 604800000LL, 7000LL}) {
    const TTimeSpanValue value = SplitTimeSpan(span);
    EXPECT_EQ(JoinTimeSpan(value.Value, value.UnitIndex), span);
  }
  // A span beyond what the spin box holds opens at its largest value rather than wrapping.
  EXPECT_EQ(SplitTimeSpan(int64_t{3000000000} * 1000 + 1000).Value, 2147483647);
}

TEST(InputDialogRules, TimeOfDayBelowTheMinimumIsRaisedToIt) {
  EXPECT_EQ(BoundTimeOfDay(30000, 60000), 60000);  // 00:00:30 becomes 00:01:00
  EXPECT_EQ(BoundTimeOfDay(60000, 60000), 60000);
  EXPECT_EQ(BoundTimeOfDay(61000, 60000), 61000);
  EXPECT_EQ(BoundTimeOfDay(0, -1), 0);  // no minimum
}

// Three, the smallest side of a PDF page, so that every size the dialog sets makes a PDF.
TEST(InputDialogRules, ExportSizeIsKeptWithinThreeTo16384) {
  EXPECT_EQ(BoundExportSize(0), 3);
  EXPECT_EQ(BoundExportSize(-5), 3);
  EXPECT_EQ(BoundExportSize(2), 3);
  EXPECT_EQ(BoundExportSize(3), 3);
  EXPECT_EQ(BoundExportSize(1280), 1280);
  EXPECT_EQ(BoundExportSize(16384), 16384);
  EXPECT_EQ(BoundExportSize(2147483647), 16384);
}

TEST(InputDialogRules, SaveNameGetsTheDefaultExtensionUnlessItEndsWithItExactly) {
  const std::string filter = "Файлы изображений PNG|*.png";
  // Asserted because every case below builds on this extension.
  ASSERT_EQ(FilterDefaultExtension(filter), "png");
  struct TCase {
    const char* Chosen;
    const char* Saved;
  } cases[] = {
      {"chart", "chart.png"},         {"chart.png", "chart.png"},
      {"chart.PNG", "chart.PNG.png"}, {"/tmp/a.b/chart", "/tmp/a.b/chart.png"},
      {"chart.csv", "chart.csv.png"}, {"", ""},  // cancelled
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ApplyDefaultExtension(c.Chosen, FilterDefaultExtension(filter)), c.Saved) << c.Chosen;
}

TEST(InputDialogRules, ChosenFileTypeDecidesTheDefaultExtension) {
  const std::string filter = "Текст|*.txt|Таблица CSV|*.csv|Страница|*.htm;*.html|Все файлы|*.*";
  EXPECT_EQ(FilterDefaultExtension(filter), "");  // the last pattern has no usable extension
  // Indexes count from 1, one for each description and pattern pair. With several patterns in a
  // pair the last one decides, so the third gives "html" and not "htm"; 0 and 5 lie outside the
  // four pairs and give nothing.
  EXPECT_EQ(FilterIndexExtension(filter, 1), "txt");
  EXPECT_EQ(FilterIndexExtension(filter, 2), "csv");
  EXPECT_EQ(FilterIndexExtension(filter, 3), "html");
  EXPECT_EQ(FilterIndexExtension(filter, 4), "");
  EXPECT_EQ(FilterIndexExtension(filter, 5), "");
  EXPECT_EQ(FilterIndexExtension(filter, 0), "");
  EXPECT_EQ(ApplyDefaultExtension("report", FilterIndexExtension(filter, 4)), "report");
}

TEST(InputDialogRules, FilterBecomesTheChoosersNameFilters) {
  EXPECT_EQ(FileDialogNameFilters("PNG|*.png|Страница|*.htm;*.html"),
            (std::vector<std::string>{"PNG (*.png)", "Страница (*.htm *.html)"}));
  EXPECT_TRUE(FileDialogNameFilters("").empty());
  // A description without a pattern yields no entry at all.
  EXPECT_EQ(FileDialogNameFilters("Без шаблона"), std::vector<std::string>{});
}

TEST(InputDialogRules, OrderingMovesOnlyBetweenNeighboursInside) {
  struct TCase {
    int Index;
    int Delta;
    std::vector<std::string> After;
    int NewIndex;
  } cases[] = {
      {0, -1, {"a", "b", "c"}, 0},    // the first up: nothing
      {2, +1, {"a", "b", "c"}, 2},    // the last down: nothing
      {-1, +1, {"a", "b", "c"}, -1},  // no selection
      {1, -1, {"b", "a", "c"}, 0},   {1, +1, {"a", "c", "b"}, 2},
  };
  for (const TCase& c : cases) {
    // Built anew for each case, since MoveListItem reorders the list in place and returns where
    // the selection ends up.
    std::vector<std::string> items{"a", "b", "c"};
    EXPECT_EQ(MoveListItem(items, c.Index, c.Delta), c.NewIndex) << c.Index << c.Delta;
    EXPECT_EQ(items, c.After) << c.Index << c.Delta;
  }
}

}  // namespace
}  // namespace km
