#include "statistics/PDFDocumentUnit.h"

#include "model/ProgressInterfaceUnit.h"
#include "platform/ApplicationClassHelperUnit.h"
#include "platform/StopRequest.h"
#include "shell/images/ImagesDataModuleUnit.h"
#include "statistics/InputDialogRulesUnit.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace km {

namespace {

std::string LibHaruMessage(HPDF_STATUS aErrorNo, HPDF_STATUS aDetailNo) {
  char text[64];
  std::snprintf(text, sizeof text, "LibHaru exception (0x%x/0x%x)", static_cast<unsigned>(aErrorNo),
                static_cast<unsigned>(aDetailNo));
  return text;
}

struct TFontFiles {
  const char* Shipped;
  const char* Debian;
};

TFontFiles FontFiles(TPDFFont aFont) {
  switch (aFont) {
    case TPDFFont::SansBold: return {"dejavusansbd.ttf", "DejaVuSans-Bold.ttf"};
    case TPDFFont::Mono: return {"dejavusansmono.ttf", "DejaVuSansMono.ttf"};
    case TPDFFont::MonoBold: return {"dejavusansmonobd.ttf", "DejaVuSansMono-Bold.ttf"};
    case TPDFFont::Sans: break;
  }
  return {"dejavusans.ttf", "DejaVuSans.ttf"};
}

// Reads the whole picture with libpng under our own error handling: libharu's PNG reader lets
// libpng abort the process on a damaged file, so nothing reaches it that libpng cannot read.
class TPNGCheck {
 public:
  TPNGCheck(const uint8_t* aData, size_t aSize) : FData(aData), FSize(aSize) {}

  bool Readable() {
    if (FSize < 8 || png_sig_cmp(FData, 0, 8) != 0) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &TPNGCheck::Error, &TPNGCheck::Warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    bool readable = false;
    // Nothing with a destructor lives between setjmp and the reads: libpng leaves by longjmp.
    if (info && setjmp(png_jmpbuf(png)) == 0) {
      png_set_read_fn(png, this, &TPNGCheck::Read);
      png_set_user_limits(png, MaxExportSize, MaxExportSize);
      // What libpng would only warn about (too little or too much pixel data) sends libharu down
      // an error path that frees the picture twice: refused here.
      png_set_benign_errors(png, 0);
      png_read_info(png, info);
      const int passes = png_set_interlace_handling(png);
      png_read_update_info(png, info);
      FRow.resize(png_get_rowbytes(png, info));
      const png_uint_32 height = png_get_image_height(png, info);
      for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, FRow.data(), nullptr);
      png_read_end(png, nullptr);
      readable = true;
    }
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return readable;
  }

 private:
  static void Read(png_structp aPng, png_bytep aOut, size_t aCount) {
    auto* self = static_cast<TPNGCheck*>(png_get_io_ptr(aPng));
    if (aCount > self->FSize - self->FOffset || ProcessStopRequested()) png_error(aPng, "truncated");
    std::copy_n(self->FData + self->FOffset, aCount, aOut);
    self->FOffset += aCount;
  }
  static void Error(png_structp aPng, png_const_charp) { png_longjmp(aPng, 1); }
  static void Warning(png_structp, png_const_charp) {}

  const uint8_t* FData;
  size_t FSize;
  size_t FOffset = 0;
  std::vector<png_byte> FRow;
};

}  // namespace

ELibHaruException::ELibHaruException(HPDF_STATUS aErrorNo, HPDF_STATUS aDetailNo)
    : std::runtime_error(LibHaruMessage(aErrorNo, aDetailNo)), FErrorNo(aErrorNo), FDetailNo(aDetailNo) {}

std::string PDFFontFile(TPDFFont aFont) {
  namespace fs = std::filesystem;
  const TFontFiles files = FontFiles(aFont);
  std::error_code ec;
  const fs::path beside = fs::path(ExeFileName()).parent_path() / files.Shipped;
  if (fs::is_regular_file(beside, ec)) return beside.string();
  return (fs::path("/usr/share/fonts/truetype/dejavu") / files.Debian).string();
}

void TPDFDocument::ErrorHandler(HPDF_STATUS aErrorNo, HPDF_STATUS aDetailNo, void* aUserData) {
  // Called inside libharu: only note the first error, the wrapper raises it once the call returned.
  auto* error = static_cast<TError*>(aUserData);
  if (error->ErrorNo == 0) {
    error->ErrorNo = aErrorNo;
    error->DetailNo = aDetailNo;
  }
}

TPDFDocument::TPDFDocument() {
  FDoc = HPDF_New(&TPDFDocument::ErrorHandler, &FError);
  if (!FDoc) throw ELibHaruException(FError.ErrorNo ? FError.ErrorNo : HPDF_FAILD_TO_ALLOC_MEM, FError.DetailNo);
  // A constructor that raises runs no destructor: the document made above is freed here, or a
  // stop (or a failed call) at this first step would keep it to the program's end.
  try {
    Call([&] { return HPDF_SetCompressionMode(FDoc, HPDF_COMP_ALL); });
  } catch (...) {
    HPDF_Free(FDoc);
    throw;
  }
}

TPDFDocument::~TPDFDocument() { HPDF_Free(FDoc); }

void TPDFDocument::Check() {
  if (FError.ErrorNo != 0) {
    const TError error = std::exchange(FError, TError{});
    HPDF_ResetError(FDoc);
    throw ELibHaruException(error.ErrorNo, error.DetailNo);
  }
  // A stop gives up a document under way between two calls: the largest take seconds.
  if (ProcessStopRequested()) throw EAbort("The document was given up: the program is stopping");
}

HPDF_Font TPDFDocument::Font(TPDFFont aFont) {
  for (const auto& [font, handle] : FFonts)
    if (font == aFont) return handle;
  if (!FUTFEnabled) {
    Call([&] { return HPDF_UseUTFEncodings(FDoc); });
    FUTFEnabled = true;
  }
  const std::string file = PDFFontFile(aFont);
  const char* name = Call([&] { return HPDF_LoadTTFontFromFile(FDoc, file.c_str(), HPDF_TRUE); });
  HPDF_Font handle = Call([&] { return HPDF_GetFont(FDoc, name, "UTF-8"); });
  FFonts.emplace_back(aFont, handle);
  return handle;
}

HPDF_Image TPDFDocument::LoadPNG(const uint8_t* aData, size_t aSize) {
  if (!TPNGCheck(aData, aSize).Readable()) {
    if (ProcessStopRequested()) throw EAbort("The document was given up: the program is stopping");
    throw ELibHaruException(HPDF_LIBPNG_ERROR, 0);
  }
  return Call([&] { return HPDF_LoadPngImageFromMem(FDoc, aData, static_cast<HPDF_UINT>(aSize)); });
}

float TPDFDocument::DrawLogo(HPDF_Page aPage, float aWidth, float aHeight, float aMargin) {
  const TImageList& list = TImagesDataModule::Instance().CommonImageList();
  const std::string_view png = list.PNG(LogoImageIndex);
  HPDF_Image image = LoadPNG(reinterpret_cast<const uint8_t*>(png.data()), png.size());
  const auto cx = static_cast<float>(list.Width(LogoImageIndex));
  const auto cy = static_cast<float>(list.Height(LogoImageIndex));
  const float y = aHeight - cy - aMargin;
  Call([&] { return HPDF_Page_DrawImage(aPage, image, aWidth - cx - aMargin, y, cx, cy); });
  return y;
}

void TPDFDocument::ReadStream(HPDF_BYTE* aBuffer, HPDF_UINT32& aSize) {
  const HPDF_STATUS status = HPDF_ReadFromStream(FDoc, aBuffer, &aSize);
  // The end of the stream comes as an error with the last bytes read: not one to raise.
  if (status == HPDF_STREAM_EOF && FError.ErrorNo == HPDF_STREAM_EOF) {
    FError = TError{};
    HPDF_ResetError(FDoc);
  }
  Check();
}

TMemoryStream SavePDFToMemoryStream(TPDFDocument& aDocument) {
  HPDF_Doc doc = aDocument.Handle();
  aDocument.Call([&] { return HPDF_SaveToStream(doc); });
  aDocument.Call([&] { return HPDF_ResetStream(doc); });
  TMemoryStream stream;
  std::array<HPDF_BYTE, 4096> buffer;
  while (true) {
    HPDF_UINT32 size = buffer.size();
    aDocument.ReadStream(buffer.data(), size);
    if (size == 0) break;
    stream.insert(stream.end(), buffer.begin(), buffer.begin() + size);
  }
  return stream;
}

TMemoryStream ConvertPNGToPDF(const uint8_t* aData, size_t aSize) {
  TPDFDocument document;
  HPDF_Doc doc = document.Handle();
  HPDF_Page page = document.Call([&] { return HPDF_AddPage(doc); });
  HPDF_Image image = document.LoadPNG(aData, aSize);
  // A side the library takes no page for is brought to its nearest bound and the picture
  // stretched over it; the pictures the programs draw are all within.
  const auto side = [](HPDF_UINT aPixels) {
    return static_cast<HPDF_REAL>(std::clamp<HPDF_UINT>(aPixels, HPDF_MIN_PAGE_SIZE, HPDF_MAX_PAGE_SIZE));
  };
  const HPDF_REAL width = side(HPDF_Image_GetWidth(image));
  const HPDF_REAL height = side(HPDF_Image_GetHeight(image));
  document.Call([&] { return HPDF_Page_SetWidth(page, width); });
  document.Call([&] { return HPDF_Page_SetHeight(page, height); });
  document.Call([&] { return HPDF_Page_DrawImage(page, image, 0, 0, width, height); });
  return SavePDFToMemoryStream(document);
}

TMemoryStream ConvertPNGToPDF(const TMemoryStream& aPNG) { return ConvertPNGToPDF(aPNG.data(), aPNG.size()); }

}  // namespace km
