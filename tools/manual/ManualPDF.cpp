// Makes the user manual, a PDF, from its text source while the program is built, through the same
// PDF wrapper as the exports (their fonts, their error checks).
// The source: "# " starts a heading, "- " an item of a list, an empty line ends a paragraph,
// "---" alone starts a new page.
#include "statistics/PDFDocumentUnit.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr float kPageWidth = 595;  // A4 in points
constexpr float kPageHeight = 842;
constexpr float kMargin = 56;
constexpr float kTextSize = 11;
constexpr float kHeadingSize = 15;

// Lays text out from the top of a page down. FTop is the upper edge of the next line, in points
// from the foot of the page, so it shrinks as text is added. The document must outlive the writer,
// which keeps a reference to it.
class TManualWriter {
 public:
  explicit TManualWriter(km::TPDFDocument& aDocument)
      : FDocument(aDocument), FSans(aDocument.Font(km::TPDFFont::Sans)), FBold(aDocument.Font(km::TPDFFont::SansBold)) {
    NewPage();
  }

  // Puts FTop back to 842 - 56 = 786. The new page has no font selected yet, so a caller must set
  // one before measuring or writing.
  void NewPage() {
    FPage = FDocument.Call([&] { return HPDF_AddPage(FDocument.Handle()); });
    FDocument.Call([&] { return HPDF_Page_SetWidth(FPage, kPageWidth); });
    FDocument.Call([&] { return HPDF_Page_SetHeight(FPage, kPageHeight); });
    FTop = kPageHeight - kMargin;
  }

  void Heading(const std::string& aText) {
    FTop -= kHeadingSize / 2;
    Paragraph(aText, FBold, kHeadingSize, 0, "");
    FTop -= kHeadingSize / 3;
  }

  // The text broken into lines at blanks; aMark (a list's bullet) stands before the first line.
  void Paragraph(const std::string& aText, HPDF_Font aFont, float aSize, float aIndent, const std::string& aMark) {
    std::istringstream words(aText);
    std::string line, word;
    bool first = true;
    auto flush = [&] {
      if (line.empty()) return;
      // Checked for each line, so a paragraph can run over several pages. At size 11 a line takes
      // 15.4 points, and a new page starts once FTop is below 71.4. This has to come before
      // BeginText, since FPage may change here.
      if (FTop - aSize * 1.4f < kMargin) NewPage();
      FDocument.Call([&] { return HPDF_Page_BeginText(FPage); });
      FDocument.Call([&] { return HPDF_Page_SetFontAndSize(FPage, aFont, aSize); });
      if (first && !aMark.empty())
        FDocument.Call([&] { return HPDF_Page_TextOut(FPage, kMargin + aIndent - 10, FTop - aSize, aMark.c_str()); });
      FDocument.Call([&] { return HPDF_Page_TextOut(FPage, kMargin + aIndent, FTop - aSize, line.c_str()); });
      FDocument.Call([&] { return HPDF_Page_EndText(FPage); });
      FTop -= aSize * 1.4f;
      first = false;
      line.clear();
    };
    // TextWidth measures with the page's current font and size, so they are set before the first
    // word is measured.
    FDocument.Call([&] { return HPDF_Page_SetFontAndSize(FPage, aFont, aSize); });
    // 595 - 112 = 483 points for plain text, 469 for an item indented by 14.
    const float width = kPageWidth - 2 * kMargin - aIndent;
    while (words >> word) {
      const std::string longer = line.empty() ? word : line + " " + word;
      // A word too wide for a whole line is still accepted when the line is empty; it is not split
      // and runs past the margin.
      if (!line.empty() && HPDF_Page_TextWidth(FPage, longer.c_str()) > width) {
        flush();
        // flush may have moved to a new page, which lacks the font needed for the next
        // measurement.
        FDocument.Call([&] { return HPDF_Page_SetFontAndSize(FPage, aFont, aSize); });
        line = word;
      } else {
        line = longer;
      }
    }
    flush();
    FTop -= aSize * 0.5f;
  }

  void Text(const std::string& aText) { Paragraph(aText, FSans, kTextSize, 0, ""); }
  void Item(const std::string& aText) { Paragraph(aText, FSans, kTextSize, 14, "\u2022"); }

 private:
  km::TPDFDocument& FDocument;
  HPDF_Font FSans;
  HPDF_Font FBold;
  HPDF_Page FPage = nullptr;
  float FTop = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: %s <manual source> <manual.pdf>\n", argv[0]);
    return 2;
  }
  try {
    std::ifstream in(argv[1]);
    if (!in) throw std::runtime_error(std::string(argv[1]) + ": cannot be read");
    km::TPDFDocument document;
    TManualWriter writer(document);
    std::string paragraph;
    bool item = false;
    // Writes out what has been gathered and resets the state. With nothing gathered it writes
    // nothing, so repeated empty lines add no space.
    auto end = [&] {
      if (!paragraph.empty()) item ? writer.Item(paragraph) : writer.Text(paragraph);
      paragraph.clear();
      item = false;
    };
    for (std::string line; std::getline(in, line);) {
      if (line == "---") {
        end();
        writer.NewPage();
      } else if (line.rfind("# ", 0) == 0) {
        end();
        writer.Heading(line.substr(2));
      } else if (line.rfind("- ", 0) == 0) {
        end();
        paragraph = line.substr(2);
        item = true;
      } else if (line.empty()) {
        end();
      } else {
        // Source lines are joined with a blank, and this also continues an item begun by "- ".
        paragraph += (paragraph.empty() ? "" : " ") + line;
      }
    }
    // The source may end without an empty line after its last paragraph.
    end();
    // The PDF is complete in memory before the output is opened, so an error in making it leaves
    // an existing file untouched.
    const km::TMemoryStream bytes = km::SavePDFToMemoryStream(document);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing brings out errors of buffered writes; a failed open shows up here too.
    if (!out.flush()) throw std::runtime_error(std::string(argv[2]) + ": cannot be written");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
