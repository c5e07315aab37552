/*
 * Checks how a summary is computed from table rows and how it comes out as text, HTML and PDF.
 * Rows from TTableBuilder go with a list of items into SummarizeMemoryTable, which gives one
 * report per item with its line lists, one per time slice; ShowSummary then joins the chosen
 * reports into the single line list that the exporters write. The SummaryReport tests take their
 * items from a test device's parameters, while the SummaryExports tests use TExportFixture, which
 * fills its items by hand and needs no device. Many checks pick lines by position, so the order of
 * the lines in a slice is part of what is tested. The export tests also need the golden files,
 * python3 and the PDF command line tools.
 */
#include "statistics/SummaryReportUnit.h"

#include "base/DateUtils.h"
#include "base/StringUtils.h"
#include "model/ChannelUnit.h"
#include "model/DoubleThresholdUnit.h"
#include "model/IntegerThresholdUnit.h"
#include "platform/Process.h"

#include "tests/statistics/StatisticsTestSupport.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>

namespace km {

// GoogleTest finds this by the argument's namespace, so it has to stay in km and outside the
// anonymous namespace below. Without it a failed comparison would not show the kind and text of
// the lines.
void PrintTo(const TSummaryLine& aLine, std::ostream* aStream) { *aStream << aLine.Kind << ": " << aLine.Text; }

namespace {

using test::TTempFolder;

using test::Day;
using test::Hour;
using test::Minute;
using test::ReadWholeFile;
using test::StatisticsTestData;

// 01.12.2025 00:00:00 local time, so the absolute texts read the same in any zone.
int64_t DayStart() { return LocalDateTimeToUnixMs(EncodeDate(2025, 12, 1)); }

// The memory table of one device: data source, time and the double column "t" and integer "n".
struct TTableBuilder {
  TSQLiteTable Table;
  TTableBuilder() { Table.Columns = {{"DataSource", ""}, {"DataDateTime", ""}, {"t", ""}, {"n", ""}}; }
  // Returns the builder itself so that rows can be chained. A missing value becomes a default
  // TSQLiteValue, which plays the NULL of a stored row, and the rows stay in the order they are
  // added.
  TTableBuilder& Row(int64_t aTime, std::optional<double> aT, std::optional<int64_t> aN = std::nullopt,
                     int aDataSource = 0) {
    Table.Rows.push_back({TSQLiteValue(aDataSource), TSQLiteValue(static_cast<long long>(aTime)),
                          aT ? TSQLiteValue(*aT) : TSQLiteValue(),
                          aN ? TSQLiteValue(static_cast<long long>(*aN)) : TSQLiteValue()});
    return *this;
  }
};

// Positions in a row of TTableBuilder: 0 is the data source and 1 the time, so the values start at
// 2. Change these together with the column list and the order in Row.
constexpr int TField = 2;
constexpr int NField = 3;

// Drops the kinds and keeps the order. In a slice with data, index 0 is the header, 1 the range, 2
// the separator, 3 the count and 4 the maximum when it is shown; threshold lines come last, which
// is why tests read back().
std::vector<std::string> Texts(const TSummaryLines& aLines) {
  std::vector<std::string> texts;
  for (const TSummaryLine& line : aLines) texts.push_back(line.Text);
  return texts;
}

// GoogleTest builds a new fixture for each test, so a threshold added or switched off in one test
// does not reach the next. FT and FN are borrowed from FDevice and are valid only while it lives.
class SummaryReport : public ::testing::Test {
 protected:
  void SetUp() override {
    FDevice = test::MakeTestDevice(1, "Котёл", "Котёл");
    FT = FDevice->Channels()[0]->Parameters()[0].get();
    FN = FDevice->Channels()[0]->Parameters()[1].get();
  }
  // An upper limit of the double parameter at 50.
  TDoubleThreshold* AddUpperLimit(TThreshold::TSignificance aSignificance = TThreshold::TSignificance::Low) {
    // The parameter takes ownership of the threshold. The pointer handed back is borrowed, and the
    // cast relies on AddThreshold returning the object it was given.
    auto threshold = std::make_unique<TDoubleThreshold>(FT);
    threshold->SetDirection(TNumericThreshold::TDirection::Up);
    threshold->SetValue(50);
    threshold->SetSignificance(aSignificance);
    return static_cast<TDoubleThreshold*>(FT->AddThreshold(std::move(threshold)));
  }
  // The slices of the double parameter's report.
  std::vector<TSummaryLines> Slices(const TSQLiteTable& aTable, int64_t aStart, int64_t aEnd, int64_t aChunk,
                                    const TSummarySettings& aSettings = {}) {
    // One item goes in, so one report is expected. The check is EXPECT because GoogleTest's ASSERT
    // macros cannot be used in a function that returns a value; the empty result covers the case
    // where no report came.
    const auto reports =
        SummarizeMemoryTable(aTable, aStart, aEnd, aChunk, {SummaryItemOfParameter(*FT, TField)}, aSettings);
    EXPECT_EQ(reports.size(), 1u);
    return reports.empty() ? std::vector<TSummaryLines>{} : reports[0].Summaries;
  }

  std::unique_ptr<test::TTestDevice> FDevice;
  TParameter* FT = nullptr;
  TParameter* FN = nullptr;
};

TEST_F(SummaryReport, SlicesAreOpenAtTheirUpperEndAndLabelledByTheirRange) {
  const int64_t start = DayStart();
  // The period ends at 23:59:59.000. The row with 99 is stamped exactly there and stays out, while
  // the row one millisecond before 06:00 falls in the first six-hour slice and the row at 06:00 in
  // the second, giving the counts 2 and 1.
  const int64_t end = start + Day - 1000;
  TTableBuilder rows;
  rows.Row(start, 1).Row(start + 6 * Hour - 1, 2).Row(start + 6 * Hour, 3).Row(end, 99);

  TSummarySettings relative;
  relative.RelativeDateTime = true;
  // Ranges and Counts run in parallel, one entry per expected slice.
  struct TCase {
    int64_t Chunk;
    TSummarySettings Settings;
    std::vector<std::string> Ranges;
    std::vector<std::string> Counts;
  };
  const std::vector<TCase> cases = {
      {0, {}, {"01.12.2025 00:00:00 - 01.12.2025 23:59:59"}, {"Успешных измерений: 3"}},
      {0, relative, {"00:00:00 - 23:59:59"}, {"Успешных измерений: 3"}},
      {6 * Hour,
       {},
       {"01.12.2025 00:00:00 - 01.12.2025 05:59:59", "01.12.2025 06:00:00 - 01.12.2025 11:59:59",
        "01.12.2025 12:00:00 - 01.12.2025 17:59:59", "01.12.2025 18:00:00 - 01.12.2025 23:59:59"},
       {"Успешных измерений: 2", "Успешных измерений: 1", "Данные за этот период отсутствуют или не валидны!",
        "Данные за этот период отсутствуют или не валидны!"}},
      {6 * Hour,
       relative,
       {"00:00:00 - 05:59:59", "06:00:00 - 11:59:59", "12:00:00 - 17:59:59", "18:00:00 - 23:59:59"},
       {"Успешных измерений: 2", "Успешных измерений: 1", "Данные за этот период отсутствуют или не валидны!",
        "Данные за этот период отсутствуют или не валидны!"}},
  };
  for (const TCase& c : cases) {
    const auto slices = Slices(rows.Table, start, end, c.Chunk, c.Settings);
    // Has to stop the test on a mismatch, since the loop indexes Ranges and Counts by slice
    // number.
    ASSERT_EQ(slices.size(), c.Ranges.size()) << c.Chunk;
    for (size_t i = 0; i < slices.size(); ++i) {
      // Even a slice without data has four lines: header, range, separator and the no-data text.
      ASSERT_GE(slices[i].size(), 4u);
      EXPECT_EQ(slices[i][0], (TSummaryLine{"chunk-header", "Котёл/t"})) << i;
      EXPECT_EQ(slices[i][1], (TSummaryLine{"chunk-range", c.Ranges[i]})) << c.Chunk << " " << i;
      EXPECT_EQ(slices[i][2], (TSummaryLine{"chunk-separator", "---"}));
      EXPECT_EQ(slices[i][3], (TSummaryLine{"chunk-data", c.Counts[i]})) << c.Chunk << " " << i;
    }
  }
  // The row stamped at the period end never counts: the whole period's maximum is 3.
  EXPECT_EQ(Texts(Slices(rows.Table, start, end, 0)[0])[4], "Максимум: 3.0 °C");
}

TEST_F(SummaryReport, ViolationEpisodesAreCountedAndTimedSampleToSample) {
  TDoubleThreshold* limit = AddUpperLimit();
  const std::string d = limit->SummaryDescription();
  const int64_t ten = DayStart() + 10 * Hour;
  // Minutes from 10:00 with their values; nullopt is a NULL row.
  using TSamples = std::vector<std::pair<int, std::optional<double>>>;
  // One sample a minute with both ends included, so run(0, 30, 60) makes 31 samples. With the
  // limit at 50, the value 60 violates and 10 is normal.
  const auto run = [](int aFrom, int aTo, double aValue) {
    TSamples samples;
    for (int m = aFrom; m <= aTo; ++m) samples.push_back({m, aValue});
    return samples;
  };
  const auto join = [](std::initializer_list<TSamples> aParts) {
    TSamples all;
    for (const TSamples& part : aParts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  TSamples withNull = join({run(0, 30, 60), run(31, 31, 10)});
  // The index equals the minute here because the run starts at 0. The NULL does not split the
  // episode; it only takes one minute off its length, 30 instead of 31.
  withNull[15].second = std::nullopt;
  struct TCase {
    const char* Name;
    TSamples Samples;
    std::string Expected;
  };
  // The time from the last normal sample to the first violating one counts, and so does the time
  // up to the next normal one. Violating from 0 and normal at 31 gives 31 minutes, and a normal
  // sample at -1 makes it 32. For two episodes, 0 to 6 is 6 minutes and 9 to 13 is 4, together 10.
  // A lone violating row has no length, so no time is shown.
  const std::vector<TCase> cases = {
      {"one episode", join({run(0, 30, 60), run(31, 31, 10)}), d + ": 1 (00:31:00)"},
      {"a NULL inside", withNull, d + ": 1 (00:30:00)"},
      {"normal sample before", join({run(-1, -1, 10), run(0, 30, 60), run(31, 31, 10)}), d + ": 1 (00:32:00)"},
      {"two episodes", join({run(0, 5, 60), run(6, 9, 10), run(10, 12, 60), run(13, 13, 10)}), d + ": 2 (00:10:00)"},
      {"violating first row alone", run(0, 0, 60), d + ": 1"},
      {"no violation", run(0, 10, 10), d + ": не зафиксировано"},
  };
  for (const TCase& c : cases) {
    TTableBuilder rows;
    for (const auto& [minute, value] : c.Samples) rows.Row(ten + minute * Minute, value);
    // The period starts at the first sample, so the case beginning at minute -1 starts at 09:59
    // and keeps its normal row.
    const int64_t start = ten + c.Samples.front().first * Minute;
    const auto slices = Slices(rows.Table, start, ten + Hour, 0);
    ASSERT_EQ(slices.size(), 1u) << c.Name;
    EXPECT_EQ(Texts(slices[0]).back(), c.Expected) << c.Name;
  }

  // An inactive threshold is not followed; a deselected significance shows no line.
  limit->SetActive(false);
  TTableBuilder violating;
  violating.Row(ten, 60).Row(ten + Minute, 60);
  EXPECT_EQ(Texts(Slices(violating.Table, ten, ten + Hour, 0)[0]).back(), d + ": не зафиксировано");
  // The limit was added with low significance, so this switch removes its line altogether and the
  // average becomes the last line.
  TSummarySettings noLow;
  noLow.LowSignificanceThresholds = false;
  EXPECT_EQ(Texts(Slices(violating.Table, ten, ten + Hour, 0, noLow)[0]).back(), "Среднее: 60.0 °C");
}

TEST_F(SummaryReport, AViolationOfFortyDaysInOneSliceKeepsItsHours) {
  const std::string d = AddUpperLimit()->SummaryDescription();
  const int64_t start = DayStart();
  TTableBuilder rows;
  // 41 rows, a day apart and all violating, span 40 days, or 960 hours. The period is 41 days long
  // so that the last row, at day 40, still lies inside it.
  for (int day = 0; day <= 40; ++day) rows.Row(start + day * Day, 60);
  const auto slices = Slices(rows.Table, start, start + 41 * Day, 0);
  ASSERT_EQ(slices.size(), 1u);
  EXPECT_EQ(Texts(slices[0]).back(), d + ": 1 (960:00:00)");
}

TEST_F(SummaryReport, AllNullGivesTheNoDataLineAndAnIntegerAverageHasNoDecimals) {
  // The limit is there to show that a slice with nothing but NULL values gets no threshold line
  // either.
  AddUpperLimit();
  const int64_t start = DayStart();
  TTableBuilder rows;
  // The same rows serve both items: t is NULL in all of them, yet n still counts three. Its
  // average is 7 / 3 = 2.33, shown as 2.
  rows.Row(start, std::nullopt, 1).Row(start + Minute, std::nullopt, 2).Row(start + 2 * Minute, std::nullopt, 4);
  const auto reports =
      SummarizeMemoryTable(rows.Table, start, start + Hour, 0,
                           {SummaryItemOfParameter(*FT, TField), SummaryItemOfParameter(*FN, NField)}, {});
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(Texts(reports[0].Summaries.at(0)),
            (std::vector<std::string>{"Котёл/t", "01.12.2025 00:00:00 - 01.12.2025 01:00:00", "---",
                                      "Данные за этот период отсутствуют или не валидны!"}));
  EXPECT_EQ(Texts(reports[1].Summaries.at(0)),
            (std::vector<std::string>{"Котёл/n", "01.12.2025 00:00:00 - 01.12.2025 01:00:00", "---",
                                      "Успешных измерений: 3", "Максимум: 4 ", "Минимум: 1 ", "Среднее: 2 "}));
}

TEST_F(SummaryReport, DataTypesFilterRowsButMergedRowsAlwaysCount) {
  const int64_t start = DayStart();
  TTableBuilder rows;
  // One row for each data source 0, 1 and 2, and one with -1, the merged row. With all three
  // switches off the count is still 1, the merged row.
  rows.Row(start, 1, std::nullopt, 0)
      .Row(start + 1, 2, std::nullopt, 1)
      .Row(start + 2, 3, std::nullopt, 2)
      .Row(start + 3, 4, std::nullopt, -1);
  struct TCase {
    bool RealTime, Automatic, Manual;
    const char* Count;
  };
  for (const TCase& c : std::vector<TCase>{{true, true, true, "Успешных измерений: 4"},
                                           {false, true, true, "Успешных измерений: 3"},
                                           {true, false, false, "Успешных измерений: 2"},
                                           {false, false, false, "Успешных измерений: 1"}}) {
    TSummarySettings settings;
    settings.RealTimeData = c.RealTime;
    settings.AutomaticStatisticData = c.Automatic;
    settings.ManualStatisticData = c.Manual;
    EXPECT_EQ(Texts(Slices(rows.Table, start, start + Hour, 0, settings)[0])[3], c.Count) << c.Count;
  }
}

TEST_F(SummaryReport, ShowSummaryOrdersSlicesUnderTheCommentAndSkipsUncheckedItems) {
  const int64_t start = DayStart();
  TTableBuilder rows;
  rows.Row(start, 1, 1).Row(start + 2 * Hour, 2, 2);
  // The extra millisecond lets the row at exactly two hours in, as the end is open. It makes a
  // third, very short slice; the second slice has no rows but is listed all the same.
  const auto reports =
      SummarizeMemoryTable(rows.Table, start, start + 2 * Hour + 1, Hour,
                           {SummaryItemOfParameter(*FT, TField), SummaryItemOfParameter(*FN, NField)}, {});
  const auto ranges = [](const TSummaryLines& aMemo) {
    std::vector<std::string> texts;
    for (const TSummaryLine& line : aMemo)
      if (line.Kind == "chunk-range" || line.Kind == "comment" || line.Kind == "chunk-header")
        texts.push_back(line.Text.substr(0, 19));
    return texts;
  };
  TSummarySettings descending;
  descending.Ascending = false;
  descending.Descending = true;
  // Both items were computed, but only the sources in this list are shown, so no line of n
  // appears.
  const TSummaryLines memo = ShowSummary(reports, {FT}, "Смена 2", descending);
  EXPECT_EQ(ranges(memo), (std::vector<std::string>{"Смена 2", "Котёл/t", "01.12.2025 02:00:00", "Котёл/t",
                                                    "01.12.2025 01:00:00", "Котёл/t", "01.12.2025 00:00:00"}));
  // An empty line follows the comment. With no comment both are left out, so in the next check
  // index 1 is already the range of the first slice.
  EXPECT_EQ(memo[1], TSummaryLine{});
  EXPECT_EQ(ShowSummary(reports, {FN}, "", {})[1].Text, "01.12.2025 00:00:00 - 01.12.2025 00:59:59");
}

TEST_F(SummaryReport, ANegativeSliceAndTooManySlicesAreRefusedAtOnce) {
  const int64_t start = DayStart();
  TTableBuilder rows;
  rows.Row(start, 1);
  const std::vector<TSummaryItem> items = {SummaryItemOfParameter(*FT, TField)};
  EXPECT_THROW(SummarizeMemoryTable(rows.Table, start, start + Day, -1000, items, {}), ESummaryChunkError);
  try {
    // 3653 days of 86400 seconds would be over 315 million slices, so the refusal has to come
    // before any are built. A try block is used because the message is checked too: it must name
    // the limit.
    SummarizeMemoryTable(rows.Table, start, start + 3653 * Day, 1000, items, {});
    FAIL() << "a one-second slice over ten years was computed";
  } catch (const ESummaryChunkError& e) {
    EXPECT_NE(std::string(e.what()).find("10000"), std::string::npos) << e.what();
  }
  // Exactly the limit is still computed.
  EXPECT_EQ(
      SummarizeMemoryTable(rows.Table, start, start + MaxSummaryChunks * 1000, 1000, items, {})[0].Summaries.size(),
      static_cast<size_t>(MaxSummaryChunks));
}

TEST(SummaryTexts, DurationsRoundHalvesToEvenAndHoursGrow) {
  struct TCase {
    int64_t Ms;
    const char* Text;
  };
  // 1.5 s and 2.5 s both round to 2, the even neighbour, while 2.501 s is past the half and gives
  // 3. Hours do not wrap at 24: 40 days read 960:00:00.
  for (const TCase& c : std::vector<TCase>{{0, "00:00:00"},
                                           {1500, "00:00:02"},
                                           {2500, "00:00:02"},
                                           {2501, "00:00:03"},
                                           {86400000, "24:00:00"},
                                           {40 * Day, "960:00:00"}})
    EXPECT_EQ(SummaryDuration(c.Ms), c.Text) << c.Ms;
  EXPECT_EQ(TimeChunkText(0), "Весь период");
  EXPECT_EQ(TimeChunkText(Day), "24:00:00");
}

// The fixture of the golden files: a double item whose name and units need escaping in HTML and
// a calculated view (twice the double column), two slices of six hours, a comment.
struct TExportFixture {
  // The addresses of Header and Memo also serve as the Source of the two items. They only have to
  // differ from each other and match the list given to ShowSummary.
  TSummaryLines Header;
  TSummaryLines Memo;
  TExportFixture() {
    const int64_t start = DayStart();
    TTableBuilder rows;
    // The values 20 and 30 fall in the first six-hour slice; the second holds just a NULL, so the
    // exports also cover a slice without data.
    rows.Row(start + Hour, 20).Row(start + 2 * Hour, 30).Row(start + 7 * Hour, std::nullopt);
    TSummaryItem item;
    item.Source = &Header;
    item.Field = TField;
    item.Header = "Котёл <b>x</b>";
    item.Decimals = 1;
    item.Units = "%";
    TSummaryItem view;
    view.Source = &Memo;
    view.Kind = TSummaryItem::TKind::View;
    view.Field = TField;
    view.Header = "Вид & \"ток\"";
    view.Decimals = 2;
    const TSQLiteTable& table = rows.Table;
    // Refers to the local table, so it may be called only while this constructor runs;
    // SummarizeMemoryTable is done with it before then. The result tells whether the row has a
    // value, and 20 and 30 become 40 and 60.
    view.ViewValue = [&table](size_t aRow, double& aValue) {
      const TSQLiteValue& value = table.Rows[aRow][TField];
      aValue = value.AsFloat() * 2;
      return !value.IsNull();
    };
    const int64_t end = start + 12 * Hour - 1000;
    const auto reports = SummarizeMemoryTable(table, start, end, 6 * Hour, {item, view}, {});
    Memo = ShowSummary(reports, {&Header, &Memo}, "a < b & c", {});
    Header = SummaryExportHeader("Сводка", start, end, 6 * Hour, nullptr, 0);
  }
};

TEST(SummaryExports, TextAndHtmlMatchTheGoldenFiles) {
  const TExportFixture fixture;
  const std::string txt = SummaryTXT(fixture.Header, fixture.Memo);
  // The text must open with the UTF-8 byte order mark. Checking it apart from the golden file
  // makes a lost mark easy to tell from other differences.
  EXPECT_EQ(txt.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(txt, ReadWholeFile(StatisticsTestData + "/summary.txt"));

  std::vector<std::string> html;
  SummaryHTML(fixture.Memo, html);
  // JoinStrings puts line breaks between the lines only, so the one that ends the golden file is
  // added here.
  EXPECT_EQ(JoinStrings(html, "\n") + "\n", ReadWholeFile(StatisticsTestData + "/summary.html"));
}

TEST(SummaryExports, HtmlShowsMarkupInNamesAsText) {
  const TExportFixture fixture;
  std::vector<std::string> html;
  SummaryHTML(fixture.Memo, html);
  TTempFolder folder;
  const std::string file = folder.File("summary.html");
  // The unnamed stream is closed at the end of this statement, so the file is complete before the
  // script opens it.
  std::ofstream(file, std::ios::binary) << JoinStrings(html, "\n");
  const TProcessResult result = RunProcess({"python3", StatisticsTestData + "/read_summary.py", file});
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
  const std::string json = result.Output;
  EXPECT_NE(json.find(R"("div": "summary")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"(["chunk-header", "Котёл <b>x</b>"])"), std::string::npos) << json;
  EXPECT_NE(json.find(R"(["comment", "a < b & c"])"), std::string::npos) << json;
  EXPECT_NE(json.find(R"(["chunk-data", "Максимум: 30.0 %"])"), std::string::npos) << json;
  // Had the <b> in the item's name been written as markup, it would show up here as a tag.
  EXPECT_NE(json.find(R"("other_tags": [])"), std::string::npos) << json;
}

TEST(SummaryExports, ALongSummaryContinuesOnFurtherA4PortraitPages) {
  TExportFixture fixture;
  TSummaryLines memo;
  // Uses its own 150 lines, every tenth a header, in place of the fixture's short memo, so that
  // the text runs over several pages. The last one is number 149, which is looked for on the last
  // page.
  for (int i = 0; i < 150; ++i) memo.push_back({i % 10 == 0 ? "chunk-header" : "chunk-data", Format("Строка %d", i)});
  const TMemoryStream stream = SummaryPDF(fixture.Header, memo);
  TTempFolder folder;
  const std::string pdf = folder.File("summary.pdf");
  std::ofstream(pdf, std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));

  // Given a page range, pdfinfo prints a size line for each page, and the loop below counts the
  // pages by these lines.
  const TProcessResult info = RunProcess({"pdfinfo", "-f", "1", "-l", "99", pdf}, true);
  ASSERT_EQ(info.ExitCode, 0) << info.Output;
  const std::regex size(R"x(Page +\d+ size: +([0-9.]+) x ([0-9.]+) pts)x");
  int pages = 0;
  for (std::sregex_iterator i(info.Output.begin(), info.Output.end(), size), end; i != end; ++i, ++pages) {
    // A4 is 210 x 297 mm; at 72 points to 25.4 mm that is 595.276 x 841.89. Width before height
    // makes it portrait.
    EXPECT_NEAR(std::stod((*i)[1]), 595.276, 0.01);
    EXPECT_NEAR(std::stod((*i)[2]), 841.89, 0.01);
  }
  EXPECT_GE(pages, 3);

  const TProcessResult text = RunProcess({"pdftotext", "-f", "1", "-l", "1", pdf, "-"});
  ASSERT_EQ(text.ExitCode, 0) << text.Output;
  EXPECT_EQ(text.Output.find("Сводка"), 0u) << text.Output;
  EXPECT_NE(text.Output.find("разбивка данных: 06:00:00"), std::string::npos);
  const std::string lastPage = std::to_string(pages);
  const TProcessResult last = RunProcess({"pdftotext", "-f", lastPage, "-l", lastPage, pdf, "-"});
  EXPECT_NE(last.Output.find("Строка 149"), std::string::npos) << last.Output;

  // pdftoppm writes one image per page, so a page that cannot be drawn shows up as a missing or
  // empty file. The low resolution keeps the images small.
  const TProcessResult rendered = RunProcess({"pdftoppm", "-r", "20", "-png", pdf, folder.File("page")}, true);
  ASSERT_EQ(rendered.ExitCode, 0) << rendered.Output;
  int pngs = 0;
  // The PDF lies in the same folder, hence the test of the extension.
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    if (entry.path().extension() == ".png" && std::filesystem::file_size(entry.path()) > 0) ++pngs;
  EXPECT_EQ(pngs, pages);
}

}  // namespace
}  // namespace km
