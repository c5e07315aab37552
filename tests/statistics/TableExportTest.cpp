#include "statistics/TableExportUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "platform/Process.h"
#include "shell/images/ImagesDataModuleUnit.h"

#include "tests/statistics/StatisticsTestSupport.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <sstream>

namespace km {
namespace {

using test::TTempFolder;

using test::ReadWholeFile;
using test::StatisticsTestData;

// The small table of the golden files: a mark column, a time column, a column whose cell is
// longer than its header (widened to length + 5), a hidden column and one whose cell is exactly
// as long as its width (left as it is).
TTableExport Fixture() {
  TTableExport table;
  table.Caption = "Таблица";
  table.HeaderText = "01.12.2026 00:00:00 - 01.12.2026 23:59:59\r\nКомментарий";
  table.Columns = {{"", true, true}, {"Дата/время"}, {"Котёл T"}, {"Скрыто", false}, {"V"}};
  table.Rows = {{"7", "01.12.2026 10:00:00", "21.5 (!)", "x", "ABCDEF"},
                {"-1", "01.12.2026 10:00:01", "", "y", ""},
                {"17", "01.12.2026 10:00:02", "1234567890123", "z", ""}};
  table.Marks = {{7, "RT"}, {6, "AS"}, {17, "MS"}};
  table.RightAligned = true;
  table.HTMLTableId = "grid";
  table.HTMLMarkClass = "datasource";
  table.WindowGUID = StringToGUID("{11111111-2222-3333-4444-555555555555}");
  table.ImageListName = "ImageList";
  return table;
}

std::string Python(const std::string& aKind, const std::string& aFile) {
  const TProcessResult result = RunProcess({"python3", StatisticsTestData + "/read_export.py", aKind, aFile});
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  return Trim(result.Output);
}

TEST(TableExportTest, TextFilesMatchTheGoldenFilesByteForByte) {
  TTableExport table = Fixture();
  const std::string right = TableExportTXT(table);
  EXPECT_EQ(right.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(right, ReadWholeFile(StatisticsTestData + "/table_right.txt"));
  table.RightAligned = false;
  EXPECT_EQ(TableExportTXT(table), ReadWholeFile(StatisticsTestData + "/table_left.txt"));
  const std::string csv = TableExportCSV(table);
  EXPECT_EQ(csv.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(csv, ReadWholeFile(StatisticsTestData + "/table.csv"));
}

TEST(TableExportTest, WidthsFollowHeadersAndLongerCells) {
  const std::vector<size_t> widths = TableExportColumnWidths(Fixture());
  EXPECT_EQ(widths, (std::vector<size_t>{5, 24, 18, 0, 6}));
  EXPECT_EQ(TextLength("Дата/время"), 10u);
  EXPECT_EQ(TextLength("\xF0\x9F\x98\x80"), 2u);  // outside the basic plane: two UTF-16 units
}

// A table of one visible column (header "abcde", 10 wide) and one hidden, whose cells are
// aLengths letters long in the order shown.
TTableExport OneColumnTable(const std::vector<size_t>& aLengths) {
  TTableExport table;
  table.Columns = {{"abcde"}, {"Скрыто", false}};
  for (const size_t length : aLengths) table.Rows.push_back({std::string(length, 'x'), std::string(length, 'y')});
  return table;
}

// The widths of aTable's rows given in pieces of aPieceRows as a newest-first table's are read:
// the last rows shown first, each piece's rows in the order shown.
std::vector<size_t> WidthsOfPiecesReadLastFirst(const TTableExport& aTable, size_t aPieceRows) {
  TTableExportReversedWidths widths(aTable);
  for (size_t end = aTable.Rows.size(); end > 0;) {
    const size_t begin = end > aPieceRows ? end - aPieceRows : 0;
    widths.AddEarlierPiece(TTableExportRows(aTable.Rows.begin() + static_cast<std::ptrdiff_t>(begin),
                                            aTable.Rows.begin() + static_cast<std::ptrdiff_t>(end)));
    end = begin;
  }
  return widths.Widths();
}

// Rows met newest first while they are read oldest first, piece by piece: the widths are those of
// the rows in the order shown, however the rows are cut into pieces. The rule depends on the
// order (cells of 12 then 16 leave 17, 16 then 12 leave 21), so pieces cannot widen one after the
// other.
TEST(TableExportTest, PiecesReadInTheReverseOfTheOrderShownGiveTheWidthsOfTheOrderShown) {
  struct TCase {
    std::vector<size_t> Shown;  // cell lengths in the order shown
    size_t Width;
  };
  const TCase cases[] = {
      {{}, 10},
      {{3, 10, 7}, 10},
      {{12, 16}, 17},
      {{16, 12}, 21},
      {{11, 17}, 22},
      {{17, 11}, 22},
      {{11, 16, 20, 21, 26}, 31},
      {{26, 21, 20, 16, 11}, 31},
      {{15, 20, 25, 30, 12}, 30},
      {{12, 15, 19, 16, 24, 29, 33, 30}, 34},
  };
  for (const TCase& c : cases) {
    const TTableExport whole = OneColumnTable(c.Shown);
    ASSERT_EQ(TableExportColumnWidths(whole), (std::vector<size_t>{c.Width, 0}));
    for (size_t pieceRows : {size_t(1), size_t(2), size_t(3), c.Shown.size() + 1}) {
      SCOPED_TRACE(::testing::PrintToString(c.Shown) + ", " + std::to_string(pieceRows) + " rows a piece");
      EXPECT_EQ(WidthsOfPiecesReadLastFirst(whole, pieceRows), (std::vector<size_t>{c.Width, 0}));
    }
  }
  // Many more orders, each against the rule met row by row.
  std::mt19937 random(20240611);
  for (int run = 0; run < 300; ++run) {
    std::vector<size_t> shown(random() % 40);
    for (size_t& length : shown) length = random() % 45;
    const TTableExport whole = OneColumnTable(shown);
    const size_t pieceRows = 1 + random() % 7;
    ASSERT_EQ(WidthsOfPiecesReadLastFirst(whole, pieceRows), TableExportColumnWidths(whole))
        << ::testing::PrintToString(shown) << ", " << pieceRows;
  }
}

TEST(TableExportTest, CsvKeepsANoteWithTabAndLineBreakInItsCell) {
  TTempFolder folder;
  TTableExport table = Fixture();
  table.Rows[0][2] = "21.5 {обрыв\tдатчика\r\nповтор}";
  table.Columns[2].Header = "Котёл\tT";
  const std::string file = folder.File("table.csv");
  WriteTableExportFile(file, TableExportCSV(table));
  EXPECT_EQ(Python("csv", file),
            R"x([["Таблица"], ["01.12.2026 00:00:00 - 01.12.2026 23:59:59"], ["Комментарий"], [], [], )x"
            R"x(["", "Дата/время", "Котёл T", "V", ""], )x"
            R"x(["RT", "01.12.2026 10:00:00", "21.5 {обрыв датчика  повтор}", "ABCDEF", ""], )x"
            R"x(["", "01.12.2026 10:00:01", "", "", ""], ["MS", "01.12.2026 10:00:02", "1234567890123", "", ""]])x");
}

// A saved table replaces the file of that name whole; one that cannot be written raises naming the
// file and why, in the interface language, and leaves nothing behind.
TEST(TableExportTest, AFileThatCannotBeWrittenIsToldInTheInterfaceLanguage) {
  TTempFolder folder;
  const std::string file = folder.File("table.txt");
  WriteTableExportFile(file, std::string(100000, 'x'));
  WriteTableExportFile(file, "short");
  EXPECT_EQ(ReadFileToString(file), "short");
  const std::string missing = folder.File("no-such-folder/table.txt");
  struct TCase {
    TLanguageManager::TLanguage Language;
    std::string Message;
  };
  for (const TCase& c : {TCase{TLanguageManager::TLanguage::Russian, "Не удалось создать файл \""},
                         TCase{TLanguageManager::TLanguage::English, "Cannot create file \""}}) {
    TLanguageManager::GetInstance().SetLanguage(c.Language);
    try {
      WriteTableExportFile(missing, "rows");
      ADD_FAILURE() << "written into a folder that is not there";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.Message + missing + "\": " + std::strerror(ENOENT));
    }
  }
  TLanguageManager::GetInstance().SetLanguage(TLanguageManager::TLanguage::Russian);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

TEST(TableExportTest, HtmlShowsEveryTextAsTextAndGlyphsAsPictures) {
  TTempFolder folder;
  TTableExport table = Fixture();
  table.Columns[2].Header = "<script>alert(1)</script>";
  table.Rows[1][2] = "a & b <b>\"'";
  std::vector<std::string> lines{"<p>before</p>"};
  TableExportHTML(table, lines);
  EXPECT_EQ(lines[0], "<p>before</p>");
  EXPECT_EQ(lines[1], "<table id=\"grid\">");
  EXPECT_EQ(lines.back(), "</table>");
  const std::string file = folder.File("grid.html");
  lines.erase(lines.begin());
  WriteTableExportFile(file, JoinStrings(lines, "\n"));
  EXPECT_EQ(Python("html", file),
            R"x({"ids": ["grid"], "rows": [["class=datasource:", "Дата/время", "<script>alert(1)</script>", "V"], )x"
            R"x(["img=?request=image&guid={11111111-2222-3333-4444-555555555555}&list=ImageList&index=7", )x"
            R"x("01.12.2026 10:00:00", "21.5 (!)", "ABCDEF"], ["", "01.12.2026 10:00:01", "a & b <b>\"'", ""], )x"
            R"x(["img=?request=image&guid={11111111-2222-3333-4444-555555555555}&list=ImageList&index=17", )x"
            R"x("01.12.2026 10:00:02", "1234567890123", ""]], "other_tags": ["thead", "tbody"]})x");

  // The common journal page writes its marks as text, and nothing for other glyphs.
  table.Marks = {{10, "!"}, {11, "!!!"}};
  table.HTMLTextMarks = true;
  table.Rows[0][0] = "11";
  table.Rows[2][0] = "10";
  table.Rows[1][0] = "7";
  lines.clear();
  TableExportHTML(table, lines);
  EXPECT_EQ(lines[7].substr(0, 16), "<tr><td>!!!</td>");
  EXPECT_EQ(lines[8].substr(0, 13), "<tr><td></td>");
  EXPECT_EQ(lines[9].substr(0, 14), "<tr><td>!</td>");
}

std::string PageText(const std::string& aPDF, int aPage) {
  const std::string page = std::to_string(aPage);
  const TProcessResult result = RunProcess({"pdftotext", "-layout", "-f", page, "-l", page, aPDF, "-"});
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  return result.Output;
}

// The first line with text, blanks between words folded into one (the layout mode spaces by position).
std::string FirstLine(const std::string& aText) {
  std::istringstream lines(aText);
  for (std::string line; std::getline(lines, line);)
    if (!Trim(line).empty()) return std::regex_replace(Trim(line), std::regex(" +"), " ");
  return {};
}

// Page sizes "W x H pts" of every page.
std::vector<std::pair<double, double>> PageSizes(const std::string& aPDF) {
  const TProcessResult info = RunProcess({"pdfinfo", "-f", "1", "-l", "99", aPDF}, true);
  EXPECT_EQ(info.ExitCode, 0) << info.Output;
  std::vector<std::pair<double, double>> sizes;
  const std::regex size(R"x(Page +\d+ size: +([0-9.]+) x ([0-9.]+) pts)x");
  for (std::sregex_iterator i(info.Output.begin(), info.Output.end(), size), end; i != end; ++i)
    sizes.emplace_back(std::stod((*i)[1]), std::stod((*i)[2]));
  return sizes;
}

TEST(TableExportTest, PdfRepeatsTheColumnHeaderOnEveryPageAndRendersEachPage) {
  TTempFolder folder;
  TTableExport table = Fixture();
  table.Rows.clear();
  for (int i = 0; i < 120; ++i)
    table.Rows.push_back({"6", Format("02.12.2026 10:%02d:%02d", i / 60, i % 60), Format("%d.5", i), "", ""});
  const std::string pdf = folder.File("grid.pdf");
  const TMemoryStream stream = TableExportPDF(table);
  WriteTableExportFile(pdf, std::string(stream.begin(), stream.end()));

  const auto sizes = PageSizes(pdf);
  ASSERT_EQ(sizes.size(), 3u);
  for (const auto& [w, h] : sizes) {
    EXPECT_NEAR(w, 841.89, 0.01);
    EXPECT_NEAR(h, 595.276, 0.01);
  }
  const std::string first = PageText(pdf, 1);
  EXPECT_EQ(FirstLine(first), "Таблица");
  EXPECT_NE(first.find("Комментарий"), std::string::npos);
  EXPECT_NE(first.find("AS"), std::string::npos);
  for (int page : {2, 3}) EXPECT_EQ(FirstLine(PageText(pdf, page)), "Дата/время Котёл T V") << page;
  EXPECT_NE(PageText(pdf, 3).find("02.12.2026 10:01:59"), std::string::npos);

  const TProcessResult rendered = RunProcess({"pdftoppm", "-r", "20", "-png", pdf, folder.File("page")}, true);
  ASSERT_EQ(rendered.ExitCode, 0) << rendered.Output;
  int pngs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    if (entry.path().extension() == ".png" && std::filesystem::file_size(entry.path()) > 0) ++pngs;
  EXPECT_EQ(pngs, 3);
}

// The lowest point (from the page's top) of the first word aWord on page 1, by pdftotext's boxes.
double WordBottom(const std::string& aPDF, const std::string& aWord) {
  const TProcessResult boxes = RunProcess({"pdftotext", "-bbox", "-f", "1", "-l", "1", aPDF, "-"});
  EXPECT_EQ(boxes.ExitCode, 0) << boxes.Output;
  const std::regex word("<word xMin=\"[0-9.]+\" yMin=\"[0-9.]+\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">" + aWord +
                        "</word>");
  std::smatch found;
  if (!std::regex_search(boxes.Output, found, word)) {
    ADD_FAILURE() << aWord << " not in " << boxes.Output;
    return 0;
  }
  return std::stod(found[1]);
}

// The table starts 24 points below the logo (its top 24 points below the page's top), whatever
// the title block's length, unless the title's text reaches below the logo: then the table
// starts below the title block, so that no line is written over another.
TEST(TableExportTest, PdfTableStartsBelowTheLogoUnlessTheTitleReachesFurther) {
  TTempFolder folder;
  const TImageList& images = TImagesDataModule::Instance().CommonImageList();
  ASSERT_FALSE(images.PNG(LogoImageIndex).empty());
  const double cy = images.Height(LogoImageIndex);
  // Baselines from the page's top: the title's lines are 12 points apart from 36 on; the
  // column-header line is one line below the table's start.
  const auto below = [](double aY) { return aY + 12; };
  const double logoStart = 24 + cy;
  const int fitting = static_cast<int>((logoStart - 36) / 12);  // title lines beside the logo
  ASSERT_GE(fitting, 1);
  struct TCase {
    int HeaderLines;
    double Baseline;
  };
  const TCase cases[] = {
      {1, below(logoStart)},
      {fitting - 1, below(logoStart)},
      {fitting + 1, below(36 + 12 * (fitting + 1) + 36)},
      {fitting + 4, below(36 + 12 * (fitting + 4) + 36)},
  };
  for (const TCase& c : cases) {
    TTableExport table = Fixture();
    std::vector<std::string> lines;
    for (int i = 0; i < c.HeaderLines; ++i) lines.push_back("Строка" + std::to_string(i));
    table.HeaderText = JoinStrings(lines, "\r\n");
    const std::string pdf = folder.File("table" + std::to_string(c.HeaderLines) + ".pdf");
    const TMemoryStream stream = TableExportPDF(table);
    WriteTableExportFile(pdf, std::string(stream.begin(), stream.end()));
    // A word's box ends a descent (under a quarter of the 12-point size) below its baseline.
    const double header = WordBottom(pdf, "Дата/время");
    EXPECT_GT(header, c.Baseline) << c.HeaderLines;
    EXPECT_LT(header, c.Baseline + 4) << c.HeaderLines;
    const double lastTitle = WordBottom(pdf, "Строка" + std::to_string(c.HeaderLines - 1));
    EXPECT_LT(lastTitle, header - 10) << c.HeaderLines;
  }
}

TEST(TableExportTest, PdfWiderThanA4GrowsToTheWidestLinePlusMargins) {
  TTempFolder folder;
  TTableExport table = Fixture();
  table.Rows[0][4] = std::string(150, 'W');
  const std::vector<size_t> widths = TableExportColumnWidths(table);
  size_t total = 0;
  for (size_t w : widths) total += w;
  const std::string pdf = folder.File("wide.pdf");
  const TMemoryStream stream = TableExportPDF(table);
  WriteTableExportFile(pdf, std::string(stream.begin(), stream.end()));
  const auto sizes = PageSizes(pdf);
  ASSERT_EQ(sizes.size(), 1u);
  // A monospaced letter of the table font is 0.602 of its 12 points wide.
  EXPECT_NEAR(sizes[0].first, total * 12 * 0.602 + 48, 0.5);
  EXPECT_NEAR(sizes[0].second, 595.276, 0.01);
  EXPECT_NE(PageText(pdf, 1).find(std::string(150, 'W')), std::string::npos);
}

TEST(TableExportTest, LowerCaseCoversLatinAndCyrillic) {
  EXPECT_EQ(LowerCaseText("КОТЁЛ Ёж Boiler ÄÖ 42"), "котёл ёж boiler äö 42");
  EXPECT_EQ(LowerCaseText("\xFF\xD0"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // broken bytes never stop the walk
}

}  // namespace
}  // namespace km
