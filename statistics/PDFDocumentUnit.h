#pragma once
// The one way every PDF export goes through libharu: a document whose error handler only records
// (no exception ever crosses the library's C frames) and whose calls are checked after they
// return, the fonts of the exports, the logo, the PNG page and the copy of a finished document
// into memory.
#include <hpdf.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace km {

using TMemoryStream = std::vector<uint8_t>;

// "LibHaru exception (0x%x/0x%x)" of libharu's error and detail numbers.
class ELibHaruException : public std::runtime_error {
 public:
  ELibHaruException(HPDF_STATUS aErrorNo, HPDF_STATUS aDetailNo);
  HPDF_STATUS ErrorNo() const { return FErrorNo; }
  HPDF_STATUS DetailNo() const { return FDetailNo; }

 private:
  HPDF_STATUS FErrorNo;
  HPDF_STATUS FDetailNo;
};

// The text pages of the exports (tables, reports) share one look: the page's margin, the size of
// their text and the step from line to line, in points.
inline constexpr float PDFPageMargin = 24;
inline constexpr float PDFFontSize = 12;
inline constexpr float PDFLeading = 12;

// The four fonts of the exports.
enum class TPDFFont { Sans, SansBold, Mono, MonoBold };
// The font's file: "dejavusans.ttf" (and its three siblings) beside the running program when it
// is there, else the same face from Debian's DejaVu package.
std::string PDFFontFile(TPDFFont aFont);

class TPDFDocument {
 public:
  // A new document, compression of everything on.
  TPDFDocument();
  ~TPDFDocument();
  TPDFDocument(const TPDFDocument&) = delete;
  TPDFDocument& operator=(const TPDFDocument&) = delete;

  HPDF_Doc Handle() const { return FDoc; }
  // Raises the first error libharu recorded since the last check, and EAbort once the program
  // stops.
  void Check();
  // Runs a libharu call on the document, then raises what it recorded.
  template <class F>
  decltype(auto) Call(F&& aCall) {
    if constexpr (std::is_void_v<decltype(aCall())>) {
      aCall();
      Check();
    } else {
      decltype(auto) result = aCall();
      Check();
      return result;
    }
  }

  // The font loaded from its file and embedded (once per document), encoded UTF-8.
  HPDF_Font Font(TPDFFont aFont);
  // A PNG picture of the document; a damaged or oversized file raises instead of reaching libharu.
  HPDF_Image LoadPNG(const uint8_t* aData, size_t aSize);
  // Image 1 of the common image list at its stored size, aMargin points from the top and right
  // edges of a page aWidth × aHeight; returns the y of its lower edge (where the content starts).
  float DrawLogo(HPDF_Page aPage, float aWidth, float aHeight, float aMargin = PDFPageMargin);
  // The next bytes of the saved document's stream, at most aSize; aSize becomes the count read,
  // 0 at the end.
  void ReadStream(HPDF_BYTE* aBuffer, HPDF_UINT32& aSize);

 private:
  struct TError {
    HPDF_STATUS ErrorNo = 0;
    HPDF_STATUS DetailNo = 0;
  };
  static void ErrorHandler(HPDF_STATUS aErrorNo, HPDF_STATUS aDetailNo, void* aUserData);

  TError FError;
  HPDF_Doc FDoc = nullptr;
  bool FUTFEnabled = false;
  std::vector<std::pair<TPDFFont, HPDF_Font>> FFonts;
};

// The document's bytes, copied out of libharu's stream in reads of at most 4096 bytes.
TMemoryStream SavePDFToMemoryStream(TPDFDocument& aDocument);
// A one-page PDF of a PNG picture: the page is as many points wide and high as the picture has
// pixels, the picture fills it without margins. A side beyond the library's page bounds (3 to
// 14400 points) makes a page side at that bound.
TMemoryStream ConvertPNGToPDF(const TMemoryStream& aPNG);
TMemoryStream ConvertPNGToPDF(const uint8_t* aData, size_t aSize);

}  // namespace km
