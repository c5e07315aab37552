/*
 * Measures a table's columns in UTF-16 units and writes the table as text, tab-separated UTF-16,
 * PDF or HTML. The padded formats need their widths settled before the first line is written, so
 * the cells are first measured in the order shown and only then formatted. Each of the text,
 * tab-separated and PDF exports is built from a head step and an append step, and the one-call
 * functions run these over the table's own rows. Callers with rows in pieces make the same calls
 * themselves, passing the same widths throughout. Every row needs a cell text for each column,
 * visible or not.
 */
#include "statistics/TableExportUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "servers/WebServerUnit.h"
#include "shell/images/ImagesDataModuleUnit.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace km {

namespace {

// SplitCRLF steps over this mark by its length of two characters, so the two must change together.
constexpr const char* kCRLF = "\r\n";

// The next code point of a UTF-8 text from aPos (advanced past it); a broken sequence gives
// U+FFFD for its first byte, so no input stops the walk.
char32_t NextCodePoint(const std::string& aText, size_t& aPos) {
  // aPos must be inside the text. The lead byte tells how many continuation bytes follow and
  // leaves its low bits as the top of the code: D0 9F gives 0x10, then 0x10 << 6 | 0x1F = U+041F.
  const auto c = static_cast<unsigned char>(aText[aPos]);
  size_t count = 0;
  char32_t code = 0;
  if (c < 0x80) {
    ++aPos;
    return c;
  } else if ((c & 0xE0) == 0xC0) {
    count = 1;
    code = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    count = 2;
    code = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    count = 3;
    code = c & 0x07;
  } else {
    // A continuation byte without a lead, or a byte from F8 up, cannot start a character. Stepping
    // over it alone keeps the callers' loops moving.
    ++aPos;
    return 0xFFFD;
  }
  // aPos + count is the index of the last continuation byte, so it must lie below the size. The
  // two bytes E2 82 at the end of a text lack their third and come out as two U+FFFD, one for each
  // byte.
  if (aPos + count >= aText.size()) {
    ++aPos;
    return 0xFFFD;
  }
  for (size_t i = 1; i <= count; ++i) {
    const auto next = static_cast<unsigned char>(aText[aPos + i]);
    if ((next & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so the byte that broke the sequence is read again as a
      // start of its own: C3 followed by 'A' gives U+FFFD and then 'A', and the letter is not
      // lost.
      ++aPos;
      return 0xFFFD;
    }
    code = (code << 6) | (next & 0x3F);
  }
  aPos += count + 1;
  return code;
}

// Adds no byte-order mark, so it can be called again and again on the same buffer;
// TableExportCSVHead writes the mark once in front.
void AppendUTF16LE(std::string& aBytes, const std::string& aText) {
  const auto unit = [&](char32_t aUnit) {
    aBytes += static_cast<char>(aUnit & 0xFF);
    aBytes += static_cast<char>((aUnit >> 8) & 0xFF);
  };
  for (size_t pos = 0; pos < aText.size();) {
    const char32_t code = NextCodePoint(aText, pos);
    if (code >= 0x10000) {
      // Codes above U+FFFF need a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper bits
      // 0x3D give D83D and whose low ten bits 0x200 give DE00. TextLength counts such a character
      // as 2 to agree with this.
      unit(0xD800 + ((code - 0x10000) >> 10));
      unit(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      unit(code);
    }
  }
}

// The text padded with blanks to aWidth characters, on the left or the right; never cut.
std::string Pad(const std::string& aText, size_t aWidth, bool aLeft) {
  const size_t length = TextLength(aText);
  // This return also keeps the unsigned subtraction below from wrapping round when the text is
  // longer than the column.
  if (length >= aWidth) return aText;
  const std::string blanks(aWidth - length, ' ');
  return aLeft ? blanks + aText : aText + blanks;
}

// The text a column contributes to a line: the mark for the mark column.
std::string CellText(const TTableExport& aTable, size_t aColumn, const std::string& aText) {
  return aTable.Columns[aColumn].Mark ? TableExportMark(aTable, aText) : aText;
}

// A null aRow asks for the column header line. The cells are joined with no separator: the gap
// between columns comes only from the spare characters in aWidths, so widths that were not
// measured over these rows can let neighbouring cells touch or shift the columns after them.
std::string FixedWidthLine(const TTableExport& aTable, const std::vector<size_t>& aWidths,
                           const std::vector<std::string>* aRow, bool aPadLeft) {
  std::string line;
  for (size_t c = 0; c < aTable.Columns.size(); ++c) {
    if (!aTable.Columns[c].Visible) continue;
    const std::string text = aRow ? CellText(aTable, c, (*aRow)[c]) : aTable.Columns[c].Header;
    line += Pad(text, aWidths[c], aPadLeft);
  }
  return line;
}

// Each character is replaced one for one, so a CR LF inside a cell becomes two blanks. Nothing is
// quoted, and a quotation mark passes through as it is.
std::string CSVField(const std::string& aText) {
  std::string text = aText;
  for (char& c : text)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return text;
}

// Gives at least one part: an empty text yields one empty part, and a text ending in CR LF yields
// an empty last one. A lone CR or LF does not split.
std::vector<std::string> SplitCRLF(const std::string& aText) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = aText.find(kCRLF, start);
    if (end == std::string::npos) {
      parts.push_back(aText.substr(start));
      return parts;
    }
    parts.push_back(aText.substr(start, end - start));
    start = end + 2;
  }
}

}  // namespace

size_t TextLength(const std::string& aText) {
  size_t length = 0;
  for (size_t pos = 0; pos < aText.size();) length += NextCodePoint(aText, pos) >= 0x10000 ? 2 : 1;
  return length;
}

// Upper and lower case lie at fixed distances in the ranges handled here, so no locale is
// consulted. A broken byte comes out as U+FFFD, since the text is decoded and encoded anew.
std::string LowerCaseText(const std::string& aText) {
  std::string text;
  text.reserve(aText.size());
  for (size_t pos = 0; pos < aText.size();) {
    char32_t code = NextCodePoint(aText, pos);
    // U+00D7 is the multiplication sign in the middle of the Latin capitals and has no lower case.
    // The Cyrillic letters U+0410 to U+042F lie 0x20 below their small forms, but U+0400 to U+040F
    // lie 0x50 below: U+0401 becomes U+0451.
    if ((code >= 'A' && code <= 'Z') || (code >= 0xC0 && code <= 0xDE && code != 0xD7) ||
        (code >= 0x410 && code <= 0x42F))
      code += 0x20;
    else if (code >= 0x400 && code <= 0x40F)
      code += 0x50;
    AppendUTF8(text, code);
  }
  return text;
}

// The index is compared as text, so only its plain decimal form matches: "3" finds index 3 and
// "03" does not. With an index listed twice the first entry wins.
std::string TableExportMark(const TTableExport& aTable, const std::string& aIndexText) {
  for (const auto& [index, mark] : aTable.Marks)
    if (std::to_string(index) == aIndexText) return mark;
  return {};
}

std::vector<size_t> TableExportHeaderWidths(const TTableExport& aTable) {
  std::vector<size_t> widths(aTable.Columns.size(), 0);
  for (size_t c = 0; c < aTable.Columns.size(); ++c)
    if (aTable.Columns[c].Visible) widths[c] = TextLength(aTable.Columns[c].Header) + 5;
  return widths;
}

// The outcome depends on the order of the rows. A header of 5 characters starts at 10; cells of 11
// and then 14 give 16, as 14 no longer exceeds it, while 14 and then 11 give 19. Pieces must
// therefore be passed in the order shown; TTableExportReversedWidths serves the opposite order.
void WidenTableExportColumns(const TTableExport& aTable, const TTableExportRows& aRows, std::vector<size_t>& aWidths) {
  for (const auto& row : aRows)
    for (size_t c = 0; c < aTable.Columns.size(); ++c) {
      if (!aTable.Columns[c].Visible) continue;
      const size_t length = TextLength(row[c]);
      if (length > aWidths[c]) aWidths[c] = length + 5;
    }
}

// upper_bound puts a width equal to a bound into the next step, because a cell exactly as long as
// the column does not widen it. Empty steps return the width unchanged.
size_t TTableExportWidthSteps::At(size_t aWidth) const {
  const size_t step = static_cast<size_t>(std::upper_bound(Bounds.begin(), Bounds.end(), aWidth) - Bounds.begin());
  return step < Bounds.size() ? Values[step] : aWidth;
}

// Plays the width rule for all starting widths at once. Lengths 11, 14 give bounds 11, 14 and
// values 16, 19: a start of 10 is widened to 16 by the first cell and stays there, a start of 11
// passes the first cell and is widened to 19 by the second. Empty cells are left out of the
// bounds, as a length of 0 exceeds no width.
TTableExportWidthSteps TableExportWidthSteps(const std::vector<size_t>& aLengths) {
  TTableExportWidthSteps steps;
  for (const size_t length : aLengths)
    if (length > 0) steps.Bounds.push_back(length);
  std::sort(steps.Bounds.begin(), steps.Bounds.end());
  steps.Bounds.erase(std::unique(steps.Bounds.begin(), steps.Bounds.end()), steps.Bounds.end());
  // The width each step has come to, with the steps that came to it: a cell longer than some of
  // these widths brings them all to one, so they only ever merge.
  std::map<size_t, std::vector<size_t>> reached;
  // Each step is represented by its smallest starting width. No cell length lies between that
  // width and the step's bound, so every width of the step meets the same first longer cell.
  for (size_t step = 0; step < steps.Bounds.size(); ++step) reached[step == 0 ? 0 : steps.Bounds[step - 1]] = {step};
  for (const size_t length : aLengths) {
    // lower_bound stops at the first width not below the length, so a width equal to the length
    // stays as it is.
    const auto shorter = reached.lower_bound(length);
    if (shorter == reached.begin()) continue;
    std::vector<size_t> merged;
    for (auto it = reached.begin(); it != shorter; ++it)
      merged.insert(merged.end(), it->second.begin(), it->second.end());
    reached.erase(reached.begin(), shorter);
    // The new width may already have been reached by other steps, so the merged ones are added to
    // that entry instead of replacing it.
    std::vector<size_t>& widened = reached[length + 5];
    widened.insert(widened.end(), merged.begin(), merged.end());
  }
  // By now every step has been widened at least once, since its own bound is among the lengths and
  // exceeds its starting width. The keys of the map are thus real final widths, no longer the
  // representatives set at the start.
  steps.Values.resize(steps.Bounds.size());
  for (const auto& [width, merged] : reached)
    for (const size_t step : merged) steps.Values[step] = width;
  return steps;
}

TTableExportWidthSteps ChainTableExportWidthSteps(const TTableExportWidthSteps& aFirst,
                                                  const TTableExportWidthSteps& aThen) {
  TTableExportWidthSteps chained;
  chained.Bounds = aFirst.Bounds;
  // The width that aFirst's cells leave is the one aThen's cells start from. Chaining the steps of
  // a cell of 11 (bound 11, value 16) with those of a cell of 14 (bound 14, value 19) gives values
  // 16 and 19, the same as both cells in one piece.
  for (const size_t value : aFirst.Values) chained.Values.push_back(aThen.At(value));
  // From aFirst's last bound on only aThen's cells widen.
  const size_t from = aFirst.Bounds.empty() ? 0 : aFirst.Bounds.back();
  // Bounds of aThen at or below aFirst's last one are already covered by the values above. Taking
  // only greater ones also keeps Bounds sorted, which At relies on.
  for (size_t step = 0; step < aThen.Bounds.size(); ++step)
    if (aThen.Bounds[step] > from) {
      chained.Bounds.push_back(aThen.Bounds[step]);
      chained.Values.push_back(aThen.Values[step]);
    }
  return chained;
}

// Every column begins with empty steps, which widen nothing, so without any piece Widths returns
// the header widths.
TTableExportReversedWidths::TTableExportReversedWidths(const TTableExport& aTable)
    : FHeaderWidths(TableExportHeaderWidths(aTable)), FSteps(aTable.Columns.size()) {}

void TTableExportReversedWidths::AddEarlierPiece(const TTableExportRows& aRows) {
  std::vector<size_t> lengths(aRows.size());
  for (size_t c = 0; c < FSteps.size(); ++c) {
    // An invisible column stays 0 wide.
    if (FHeaderWidths[c] == 0) continue;
    for (size_t r = 0; r < aRows.size(); ++r) lengths[r] = TextLength(aRows[r][c]);
    // The new piece goes in front of the chain because its rows are shown first; swapping the
    // arguments would apply the rule in the order read.
    FSteps[c] = ChainTableExportWidthSteps(TableExportWidthSteps(lengths), FSteps[c]);
  }
}

std::vector<size_t> TTableExportReversedWidths::Widths() const {
  std::vector<size_t> widths = FHeaderWidths;
  for (size_t c = 0; c < widths.size(); ++c)
    if (widths[c] > 0) widths[c] = FSteps[c].At(widths[c]);
  return widths;
}

std::vector<size_t> TableExportColumnWidths(const TTableExport& aTable) {
  std::vector<size_t> widths = TableExportHeaderWidths(aTable);
  WidenTableExportColumns(aTable, aTable.Rows, widths);
  return widths;
}

// The two empty strings leave two blank lines between the header text and the column headers.
// aWidths must already cover the rows to come, because the header line is padded here and cannot
// be changed later.
std::string TableExportTXTHead(const TTableExport& aTable, const std::vector<size_t>& aWidths) {
  std::string text = "\xEF\xBB\xBF";
  for (const std::string& line : {aTable.Caption, aTable.HeaderText, std::string(), std::string(),
                                  FixedWidthLine(aTable, aWidths, nullptr, aTable.RightAligned)})
    text += line + kCRLF;
  return text;
}

void AppendTableExportTXTRows(const TTableExport& aTable, const std::vector<size_t>& aWidths,
                              const TTableExportRows& aRows, std::string& aText) {
  for (const auto& row : aRows) aText += FixedWidthLine(aTable, aWidths, &row, aTable.RightAligned) + kCRLF;
}

std::string TableExportTXT(const TTableExport& aTable) {
  const std::vector<size_t> widths = TableExportColumnWidths(aTable);
  std::string text = TableExportTXTHead(aTable, widths);
  AppendTableExportTXTRows(aTable, widths, aTable.Rows, text);
  return text;
}

// Only the column headers go through CSVField. The caption and header text are written as they
// are, so the CR LF inside the header text still separates its lines.
std::string TableExportCSVHead(const TTableExport& aTable) {
  std::string bytes = "\xFF\xFE";
  std::string header;
  for (const auto& column : aTable.Columns)
    if (column.Visible) header += CSVField(column.Header) + '\t';
  for (const std::string& line : {aTable.Caption, aTable.HeaderText, std::string(), std::string(), header})
    AppendUTF16LE(bytes, line + kCRLF);
  return bytes;
}

void AppendTableExportCSVRows(const TTableExport& aTable, const TTableExportRows& aRows, std::string& aBytes) {
  for (const auto& row : aRows) {
    std::string text;
    for (size_t c = 0; c < aTable.Columns.size(); ++c)
      if (aTable.Columns[c].Visible) text += CSVField(CellText(aTable, c, row[c])) + '\t';
    AppendUTF16LE(aBytes, text + kCRLF);
  }
}

std::string TableExportCSV(const TTableExport& aTable) {
  std::string bytes = TableExportCSVHead(aTable);
  AppendTableExportCSVRows(aTable, aTable.Rows, bytes);
  return bytes;
}

// The document and where the writing stands: the page being filled, its width and height, and
// the fonts.
struct TTableExportPDF::TState {
  TPDFDocument Document;
  HPDF_Page Page = nullptr;
  float W = 0;
  float H = 0;
  HPDF_Font Mono = nullptr;
  HPDF_Font MonoBold = nullptr;
  std::string Header;
};

namespace {

// Everything of a table but its rows.
TTableExport TableHead(const TTableExport& aTable) {
  // The fields are copied one by one so that the rows, which may be many, are not copied along. A
  // field added to TTableExport has to be added here too, or the PDF export will see its default.
  TTableExport head;
  head.Caption = aTable.Caption;
  head.HeaderText = aTable.HeaderText;
  head.Columns = aTable.Columns;
  head.Marks = aTable.Marks;
  head.RightAligned = aTable.RightAligned;
  head.HTMLTableId = aTable.HTMLTableId;
  head.HTMLMarkClass = aTable.HTMLMarkClass;
  head.WindowGUID = aTable.WindowGUID;
  head.ImageListName = aTable.ImageListName;
  head.HTMLTextMarks = aTable.HTMLTextMarks;
  return head;
}

}  // namespace

TTableExportPDF::TTableExportPDF(const TTableExport& aTable, std::vector<size_t> aWidths)
    : FTable(TableHead(aTable)), FWidths(std::move(aWidths)), FState(std::make_unique<TState>()) {
  TPDFDocument& document = FState->Document;
  HPDF_Doc doc = document.Handle();
  HPDF_Font sans = document.Font(TPDFFont::Sans);
  HPDF_Font sansBold = document.Font(TPDFFont::SansBold);
  FState->Mono = document.Font(TPDFFont::Mono);
  FState->MonoBold = document.Font(TPDFFont::MonoBold);

  HPDF_Page page = FState->Page = document.Call([&] { return HPDF_AddPage(doc); });
  document.Call([&] { return HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_LANDSCAPE); });
  float w = document.Call([&] { return HPDF_Page_GetWidth(page); });
  const float h = document.Call([&] { return HPDF_Page_GetHeight(page); });

  // The font is monospaced, so as many letters as the widths add up to measure a full table line.
  // The font must be set on the page before HPDF_Page_TextWidth, which measures with the current
  // one.
  size_t total = 0;
  for (size_t width : FWidths) total += width;
  document.Call([&] { return HPDF_Page_SetFontAndSize(page, FState->Mono, PDFFontSize); });
  const std::string letters(total, 'A');
  const float needed = document.Call([&] { return HPDF_Page_TextWidth(page, letters.c_str()); }) + 2 * PDFPageMargin;
  // The page is only ever widened, so a narrow table keeps the A4 width. The resulting size is
  // stored for AddRows, which gives it to each further page.
  if (w < needed) {
    document.Call([&] { return HPDF_Page_SetWidth(page, needed); });
    w = needed;
  }
  FState->W = w;
  FState->H = h;

  const auto call = [&](auto aFunction) { document.Call(aFunction); };
  call([&] { return HPDF_Page_BeginText(page); });
  call([&] { return HPDF_Page_MoveTextPos(page, PDFPageMargin, h - PDFPageMargin); });
  call([&] { return HPDF_Page_SetTextLeading(page, PDFLeading); });
  call([&] { return HPDF_Page_SetFontAndSize(page, sansBold, PDFFontSize); });
  call([&] { return HPDF_Page_ShowTextNextLine(page, FTable.Caption.c_str()); });
  call([&] { return HPDF_Page_SetFontAndSize(page, sans, PDFFontSize); });
  // PDF text output does not break lines at CR LF, so each line of the header text is shown by its
  // own call.
  for (const std::string& part : SplitCRLF(FTable.HeaderText))
    call([&] { return HPDF_Page_ShowTextNextLine(page, part.c_str()); });
  // Read before the three blank lines are added, as it is the end of the text itself that is
  // compared with the logo. The position is taken while the text object is still open.
  const float titleTextEnd = document.Call([&] { return HPDF_Page_GetCurrentTextPos(page); }).y;
  for (int i = 0; i < 3; ++i) call([&] { return HPDF_Page_MoveToNextLine(page); });
  const float titleEnd = document.Call([&] { return HPDF_Page_GetCurrentTextPos(page); }).y;
  call([&] { return HPDF_Page_EndText(page); });

  // The table starts right below the logo; a title block whose text reaches below the logo would
  // write over the table's first lines, so the table then starts below the title block.
  float y0 = titleEnd;
  if (!TImagesDataModule::Instance().CommonImageList().PNG(LogoImageIndex).empty()) {
    const float logoBottom = document.DrawLogo(page, w, h, PDFPageMargin);
    // PDF heights grow upwards, so a greater or equal value means that the title text ends at or
    // above the logo's lower edge.
    if (titleTextEnd >= logoBottom) y0 = logoBottom;
  }

  // The header line is built once and repeated on each page. The PDF pads on the right whatever
  // RightAligned says, and AddRows does the same, so headers and cells line up.
  FState->Header = FixedWidthLine(FTable, FWidths, nullptr, false);
  // This text object stays open when the constructor returns: AddRows writes into it and Finish
  // closes it.
  call([&] { return HPDF_Page_BeginText(page); });
  call([&] { return HPDF_Page_MoveTextPos(page, PDFPageMargin, y0); });
  ShowHeader();
}

// Defined here because unique_ptr needs the complete TState to destroy it, and the header only
// declares that type.
TTableExportPDF::~TTableExportPDF() = default;

// Expects an open text object positioned at the top of the table. Leading and font belong to the
// page, so they are set anew on every one, and the plain font is left selected for the rows that
// follow.
void TTableExportPDF::ShowHeader() {
  TPDFDocument& document = FState->Document;
  HPDF_Page page = FState->Page;
  const auto call = [&](auto aFunction) { document.Call(aFunction); };
  call([&] { return HPDF_Page_SetTextLeading(page, PDFLeading); });
  call([&] { return HPDF_Page_SetFontAndSize(page, FState->MonoBold, PDFFontSize); });
  call([&] { return HPDF_Page_ShowTextNextLine(page, FState->Header.c_str()); });
  call([&] { return HPDF_Page_SetFontAndSize(page, FState->Mono, PDFFontSize); });
}

void TTableExportPDF::AddRows(const TTableExportRows& aRows) {
  TPDFDocument& document = FState->Document;
  const auto call = [&](auto aFunction) { document.Call(aFunction); };
  for (const auto& row : aRows) {
    // The position is that of the line last written. Once it lies below the margin the row opens a
    // new page; checking before a row rather than after it avoids a last page holding only
    // headers.
    if (document.Call([&] { return HPDF_Page_GetCurrentTextPos(FState->Page); }).y < PDFPageMargin) {
      call([&] { return HPDF_Page_EndText(FState->Page); });
      HPDF_Page page = FState->Page = document.Call([&] { return HPDF_AddPage(document.Handle()); });
      call([&] { return HPDF_Page_SetWidth(page, FState->W); });
      call([&] { return HPDF_Page_SetHeight(page, FState->H); });
      call([&] { return HPDF_Page_BeginText(page); });
      call([&] { return HPDF_Page_MoveTextPos(page, PDFPageMargin, FState->H - PDFPageMargin); });
      ShowHeader();
    }
    const std::string line = FixedWidthLine(FTable, FWidths, &row, false);
    call([&] { return HPDF_Page_ShowTextNextLine(FState->Page, line.c_str()); });
  }
}

// Closes the text object that the constructor or the last page change in AddRows left open, which
// must happen before the document is saved.
TMemoryStream TTableExportPDF::Finish() {
  FState->Document.Call([&] { return HPDF_Page_EndText(FState->Page); });
  return SavePDFToMemoryStream(FState->Document);
}

TMemoryStream TableExportPDF(const TTableExport& aTable) {
  TTableExportPDF pdf(aTable, TableExportColumnWidths(aTable));
  pdf.AddRows(aTable.Rows);
  return pdf.Finish();
}

// Writes neither the caption nor the header text, only the table itself, and leaves what
// aStringList already holds in place.
void TableExportHTML(const TTableExport& aTable, std::vector<std::string>& aStringList) {
  aStringList.push_back(Format("<table id=\"%s\">", aTable.HTMLTableId.c_str()));
  aStringList.push_back("<thead>");
  aStringList.push_back("<tr>");
  std::string header;
  for (const auto& column : aTable.Columns) {
    if (!column.Visible) continue;
    const std::string attribute = column.Mark ? Format(" class=\"%s\"", aTable.HTMLMarkClass.c_str()) : std::string();
    header += "<th" + attribute + ">" + HTMLEscape(column.Header) + "</th>";
  }
  aStringList.push_back(header);
  aStringList.push_back("</tr>");
  aStringList.push_back("</thead>");
  aStringList.push_back("<tbody>");
  const std::string guid = aTable.WindowGUID.ToString();
  for (const auto& row : aTable.Rows) {
    std::string line = "<tr>";
    for (size_t c = 0; c < aTable.Columns.size(); ++c) {
      if (!aTable.Columns[c].Visible) continue;
      std::string cell;
      // A mark cell has three outcomes: the mark as text, a picture reference for the web server
      // to resolve by window and image list, or an empty cell when the index is "-1" or empty.
      if (!aTable.Columns[c].Mark) {
        cell = HTMLEscape(row[c]);
      } else if (aTable.HTMLTextMarks) {
        cell = HTMLEscape(TableExportMark(aTable, row[c]));
      } else if (row[c] != "-1" && !row[c].empty()) {
        cell = Format("<img src=\"?request=image&guid=%s&list=%s&index=%s\"/>", guid.c_str(),
                      HTMLEscape(aTable.ImageListName).c_str(), HTMLEscape(row[c]).c_str());
      }
      line += "<td>" + cell + "</td>";
    }
    aStringList.push_back(line + "</tr>");
  }
  aStringList.push_back("</tbody>");
  aStringList.push_back("</table>");
}

// A grid of 800 with a visible glyph column of 24 and 4 other columns gives (800 - 24 - 18 - 9) /
// 4 = 187.25. Without columns the result is 0, which avoids dividing by zero; in a very narrow
// grid it can be negative.
double AutoResizeColumnWidth(double aGridWidth, double aGlyphWidth, bool aGlyphVisible, int aVisibleColumns) {
  if (aVisibleColumns <= 0) return 0;
  return (aGridWidth - aGlyphWidth * (aGlyphVisible ? 1 : 0) - 18 - (2 * aVisibleColumns + 1)) / aVisibleColumns;
}

// The text and tab-separated exports are already byte strings, while the PDF is copied out of its
// stream. HTML is not offered here, as it is made as a list of lines by TableExportHTML.
std::string TableExportBytes(TAutoreportFormat aFormat, const TTableExport& aTable) {
  switch (aFormat) {
    case TAutoreportFormat::TXT: return TableExportTXT(aTable);
    case TAutoreportFormat::CSV: return TableExportCSV(aTable);
    case TAutoreportFormat::PDF: {
      const TMemoryStream stream = TableExportPDF(aTable);
      return std::string(stream.begin(), stream.end());
    }
    default: throw std::invalid_argument("The table has no such export");
  }
}

// As the system's own files: a reader never finds half a table, a disk that fails the write or its
// sync is told as a failure (a stream's buffer left for its destructor was not), and the message is
// in the interface language.
void WriteTableExportFile(const std::string& aFile, const std::string& aData) { WriteFileAtomically(aFile, aData); }

}  // namespace km
