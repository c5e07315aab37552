#pragma once
// The one way the grid and journal windows export what they show: a fixed-width text file, a
// tab-separated file, a PDF laid out as a monospaced table and the HTML table the web server
// embeds. Each export reads a snapshot of the window (caption, header text, visible columns in
// order, cell texts, mark column) taken from its data side, so the desktop program, the service
// and the web server write the same bytes.
#include "base/GUID.h"
#include "statistics/AutoreportWindowInterfaceUnit.h"
#include "statistics/PDFDocumentUnit.h"

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace km {

struct TTableExportColumn {
  std::string Header;
  bool Visible = true;
  // The column of glyphs: its cell texts are image indices turned into marks.
  bool Mark = false;
};

// Cell texts of rows, every column (visible or not) in column order; the mark column holds the
// image index as decimal text ("-1" for none).
using TTableExportRows = std::vector<std::vector<std::string>>;

// What a window shows, as the exports read it.
struct TTableExport {
  std::string Caption;
  // Lines joined by CR LF.
  std::string HeaderText;
  std::vector<TTableExportColumn> Columns;
  TTableExportRows Rows;
  // Image index → mark text of the exports; an index not listed has no mark.
  std::vector<std::pair<int, std::string>> Marks;
  // The TXT export pads on the left (the grid) instead of the right (the journal).
  bool RightAligned = false;
  // "grid" or "journal"; the mark column's header cell class ("datasource", "severity").
  std::string HTMLTableId;
  std::string HTMLMarkClass;
  // Where the web server finds a glyph picture: the window and the name of its image list.
  TGUID WindowGUID;
  std::string ImageListName;
  // Marks written as text instead of picture references (the common journal page).
  bool HTMLTextMarks = false;
};

// The mark of an image index given as decimal text; empty for an index without one.
std::string TableExportMark(const TTableExport& aTable, const std::string& aIndexText);
// Widths in characters: a visible column starts at its header's length + 5 and widens to a
// longer cell's length + 5; invisible columns are 0 wide.
std::vector<size_t> TableExportColumnWidths(const TTableExport& aTable);
// The widths of the headers alone, which the rows then widen: a table's rows may come in
// pieces, measured one after the other before the first is written.
std::vector<size_t> TableExportHeaderWidths(const TTableExport& aTable);
void WidenTableExportColumns(const TTableExport& aTable, const TTableExportRows& aRows, std::vector<size_t>& aWidths);

// What the width rule makes of a column's width over some cells met in order (a cell longer than
// the width so far makes it that length + 5): a width below Bounds[0] becomes Values[0], one from
// Bounds[i - 1] up to below Bounds[i] becomes Values[i], and from Bounds.back() on nothing widens.
// Between two cell lengths every width meets the same first longer cell, so the steps are as many
// as the distinct lengths.
struct TTableExportWidthSteps {
  std::vector<size_t> Bounds;
  std::vector<size_t> Values;
  size_t At(size_t aWidth) const;
};
// The steps of cells of aLengths, in the order met.
TTableExportWidthSteps TableExportWidthSteps(const std::vector<size_t>& aLengths);
// The steps of aFirst's cells followed by aThen's.
TTableExportWidthSteps ChainTableExportWidthSteps(const TTableExportWidthSteps& aFirst,
                                                  const TTableExportWidthSteps& aThen);

// The widths of a table whose pieces of rows come in the reverse of the order they are shown
// (rows read oldest first for a table shown newest first). The rule widens by the order it meets
// the cells in, so the pieces cannot simply widen one after the other: each piece is kept as its
// steps, chained in front of those of the pieces given before, and the widths are those of the
// rows in the order shown, in memory of the distinct cell lengths alone.
class TTableExportReversedWidths {
 public:
  explicit TTableExportReversedWidths(const TTableExport& aTable);
  // aRows, in the order shown, are shown before every piece given so far.
  void AddEarlierPiece(const TTableExportRows& aRows);
  // The widths of the headers (TableExportHeaderWidths) widened by every piece in the order shown.
  std::vector<size_t> Widths() const;

 private:
  const std::vector<size_t> FHeaderWidths;
  // Per column, the steps of the pieces given so far in the order shown.
  std::vector<TTableExportWidthSteps> FSteps;
};

// UTF-8 with a byte-order mark, CR LF after every line.
std::string TableExportTXT(const TTableExport& aTable);
// The same in pieces, with the widths of every row: the lines down to the column headers, then
// the lines of rows appended to aText.
std::string TableExportTXTHead(const TTableExport& aTable, const std::vector<size_t>& aWidths);
void AppendTableExportTXTRows(const TTableExport& aTable, const std::vector<size_t>& aWidths,
                              const TTableExportRows& aRows, std::string& aText);
// UTF-16 little-endian with a byte-order mark, a TAB after every field, CR LF after every line.
// A TAB, CR or LF inside a cell becomes a blank, so a multi-line note keeps its cell.
std::string TableExportCSV(const TTableExport& aTable);
std::string TableExportCSVHead(const TTableExport& aTable);
void AppendTableExportCSVRows(const TTableExport& aTable, const TTableExportRows& aRows, std::string& aBytes);
// A4 landscape (widened to the table), title block and logo on the first page, the column
// header line on top of every page. Raises ELibHaruException.
TMemoryStream TableExportPDF(const TTableExport& aTable);

// The same in pieces: the title block and the column headers of aTable (whose rows are not read)
// with the widths of every row, then the rows piece by piece. Raises ELibHaruException.
class TTableExportPDF {
 public:
  TTableExportPDF(const TTableExport& aTable, std::vector<size_t> aWidths);
  ~TTableExportPDF();
  TTableExportPDF(const TTableExportPDF&) = delete;
  TTableExportPDF& operator=(const TTableExportPDF&) = delete;
  void AddRows(const TTableExportRows& aRows);
  // The document; nothing may be added after.
  TMemoryStream Finish();

 private:
  struct TState;
  void ShowHeader();
  // The table without its rows.
  const TTableExport FTable;
  const std::vector<size_t> FWidths;
  std::unique_ptr<TState> FState;
};
// Appends the table's lines. Every text is escaped; only the glyph references are markup.
void TableExportHTML(const TTableExport& aTable, std::vector<std::string>& aStringList);

// The widths rule of the grid and journal windows: a visible columns besides the glyph column
// share the grid's width, (grid − glyph (when visible) − 18 − (2a + 1)) / a each.
double AutoResizeColumnWidth(double aGridWidth, double aGlyphWidth, bool aGlyphVisible, int aVisibleColumns);

// The TXT, CSV or PDF export's bytes; raises for another format.
std::string TableExportBytes(TAutoreportFormat aFormat, const TTableExport& aTable);

// Writes aData into aFile whole; raises naming the file when it cannot be written.
void WriteTableExportFile(const std::string& aFile, const std::string& aData);

// The number of UTF-16 code units of a UTF-8 text: the length the widths count.
size_t TextLength(const std::string& aText);
// Lower case of Latin and Cyrillic letters in a UTF-8 text; other characters unchanged.
std::string LowerCaseText(const std::string& aText);

}  // namespace km
