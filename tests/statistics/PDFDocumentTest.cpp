/*
 * Tests the making of PDFs by reading them back with outside programs: poppler's tools report the
 * page size, extract the text and render the page to a PNG, which is compared with the source
 * picture. The helpers form a chain: Pattern draws a picture, EncodePNG packs it, the code under
 * test makes a PDF, WriteFile stores it, and Render returns it as pixels. Other tests feed damaged
 * input and provoke library errors. The poppler programs must be installed for the tests that run
 * them.
 */
#include "platform/Process.h"
#include "shell/images/ImagesDataModuleUnit.h"
#include "statistics/PDFDocumentUnit.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace km {
namespace {

using test::TTempFolder;

// An RGBA picture in memory.
struct TPicture {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pixels;
  // Rows follow one another from the top with four bytes a pixel: in a picture 10 wide, At(2, 1)
  // is pixel 12, byte 48. Nothing checks the range, so callers compare the sizes first.
  const uint8_t* At(int aX, int aY) const { return &Pixels[(static_cast<size_t>(aY) * Width + aX) * 4]; }
};

// Every pixel different from its neighbours, so that a shift or a scaling shows; or, with
// aBlock > 1, flat blocks of that size.
TPicture Pattern(int aWidth, int aHeight, int aBlock = 1) {
  TPicture picture{aWidth, aHeight, std::vector<uint8_t>(static_cast<size_t>(aWidth) * aHeight * 4)};
  for (int y = 0; y < aHeight; ++y)
    for (int x = 0; x < aWidth; ++x) {
      // Dividing by the block size gives all pixels of a block the same colour: with 16, x from 0
      // to 15 gives bx 0. A step to the right changes red by 7, a step down changes it by 1 and
      // green by 3, both wrapping at 256.
      const int bx = x / aBlock, by = y / aBlock;
      auto* p = &picture.Pixels[(static_cast<size_t>(y) * aWidth + x) * 4];
      p[0] = static_cast<uint8_t>(bx * 7 + by);
      p[1] = static_cast<uint8_t>(by * 3);
      p[2] = static_cast<uint8_t>(bx ^ by);
      p[3] = 255;
    }
  return picture;
}

TMemoryStream EncodePNG(const TPicture& aPicture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(aPicture.Width);
  image.height = static_cast<png_uint_32>(aPicture.Height);
  // Written without alpha: the loop below copies three bytes of every four.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i < aPicture.Pixels.size(); i += 4)
    rgb.insert(rgb.end(), &aPicture.Pixels[i], &aPicture.Pixels[i] + 3);
  png_alloc_size_t size = 0;
  // With no buffer the call only reports the size needed. The second call writes the data and sets
  // size to the bytes used, to which the stream is then cut.
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr));
  TMemoryStream out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// Alpha composed over white, as a page shows it.
TPicture DecodePNG(const void* aData, size_t aSize) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Data that cannot be read gives an empty picture 0 pixels wide, so a test has to assert the
  // size before it touches pixels.
  if (!png_image_begin_read_from_memory(&image, aData, aSize)) return {};
  image.format = PNG_FORMAT_RGBA;
  TPicture picture{static_cast<int>(image.width), static_cast<int>(image.height),
                   std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, picture.Pixels.data(), 0, nullptr)) return {};
  // Each channel is mixed with white by its alpha: black at alpha 128 becomes 255 * 127 / 255 =
  // 127, and a fully transparent pixel becomes 255.
  for (size_t i = 0; i < picture.Pixels.size(); i += 4) {
    const int a = picture.Pixels[i + 3];
    for (size_t c = 0; c < 3; ++c)
      picture.Pixels[i + c] = static_cast<uint8_t>((picture.Pixels[i + c] * a + 255 * (255 - a)) / 255);
    picture.Pixels[i + 3] = 255;
  }
  return picture;
}

// A missing file reads as no bytes and so also ends as an empty picture.
TPicture ReadPNGFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return DecodePNG(bytes.data(), bytes.size());
}

std::string WriteFile(const TTempFolder& aFolder, const std::string& aName, const TMemoryStream& aBytes) {
  const std::string path = aFolder.File(aName);
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before another program opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(aBytes.data()), static_cast<std::streamsize>(aBytes.size()));
  return path;
}

// The PDF's first page rendered at 72 dpi, one pixel per point, by poppler's Splash (pdftoppm) or
// cairo (pdftocairo) back end.
TPicture Render(const TTempFolder& aFolder, const std::string& aPDF, const std::string& aTool = "pdftoppm") {
  // With -singlefile the tool adds only ".png" to this name and no page number. A second rendering
  // in the same folder replaces the file, which does no harm as the pixels are already in memory.
  const std::string base = aFolder.File("rendered");
  const TProcessResult result = RunProcess({aTool, "-r", "72", "-png", "-singlefile", aPDF, base}, true);
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  return ReadPNGFile(base + ".png");
}

// The value of a "Name:   value" line of pdfinfo.
std::string InfoField(const std::string& aInfo, const std::string& aName) {
  std::istringstream lines(aInfo);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(aName + ":", 0) == 0) {
      const size_t value = line.find_first_not_of(' ', aName.size() + 1);
      return value == std::string::npos ? std::string() : line.substr(value);
    }
  return {};
}

// Gives the largest difference in any colour channel between an area of the left picture, starting
// at the given corner, and the right picture from its origin. Alpha is ignored, and both pictures
// must cover the area.
int MaxDifference(const TPicture& aLeft, int aLeftX, int aLeftY, const TPicture& aRight, int aWidth, int aHeight) {
  int worst = 0;
  for (int y = 0; y < aHeight; ++y)
    for (int x = 0; x < aWidth; ++x)
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(aLeft.At(aLeftX + x, aLeftY + y)[c] - aRight.At(x, y)[c]));
  return worst;
}

// Splash draws an image a fraction of a pixel off, blending neighbours, so its rendering is
// compared inside flat blocks; cairo's must equal the picture pixel for pixel.
TEST(PDFDocument, PNGBecomesAPageOfOnePointPerPixelShowingThePictureUnchanged) {
  TTempFolder folder;
  const TPicture picture = Pattern(1280, 1024, 16);
  const std::string pdf = WriteFile(folder, "chart.pdf", ConvertPNGToPDF(EncodePNG(picture)));

  const TProcessResult info = RunProcess({"pdfinfo", pdf}, true);
  ASSERT_EQ(info.ExitCode, 0) << info.Output;
  EXPECT_EQ(InfoField(info.Output, "Page size"), "1280 x 1024 pts") << info.Output;
  EXPECT_EQ(InfoField(info.Output, "Pages"), "1") << info.Output;

  const TPicture splash = Render(folder, pdf);
  ASSERT_EQ(splash.Width, 1280);
  ASSERT_EQ(splash.Height, 1024);
  // Counted rather than expected pixel by pixel, as a wrong page could otherwise report over a
  // million failures. The first row and column of each block are skipped, because that is where
  // neighbouring blocks may blend.
  int differing = 0;
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 1280; ++x)
      if (x % 16 != 0 && y % 16 != 0 && std::memcmp(splash.At(x, y), picture.At(x, y), 3) != 0) ++differing;
  EXPECT_EQ(differing, 0);

  // Blocks of one pixel here, so that a shift of a single pixel would show.
  const TPicture detailed = Pattern(1280, 1024);
  const std::string detailedPDF = WriteFile(folder, "detailed.pdf", ConvertPNGToPDF(EncodePNG(detailed)));
  const TPicture cairo = Render(folder, detailedPDF, "pdftocairo");
  ASSERT_EQ(cairo.Width, 1280);
  ASSERT_EQ(cairo.Height, 1024);
  EXPECT_EQ(MaxDifference(cairo, 0, 0, detailed, 1280, 1024), 0);
}

// The library makes no page side below 3 points nor above 14400: a picture's side outside makes
// a page side at the bound, the picture stretched over it, instead of the library's error.
TEST(PDFDocument, APicturesSideBeyondThePageBoundsMakesAPageAtTheBound) {
  TTempFolder folder;
  struct {
    int Width, Height;
    const char* PageSize;
  } cases[] = {{1, 1, "3 x 3 pts"}, {2, 700, "3 x 700 pts"}, {3, 3, "3 x 3 pts"}, {16000, 2, "14400 x 3 pts"}};
  // The sides are bounded separately: 2 x 700 widens to 3 and keeps its 700, while 16000 x 2 is
  // cut to 14400 one way and raised to 3 the other.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
    const std::string pdf = WriteFile(folder, "small.pdf", ConvertPNGToPDF(EncodePNG(Pattern(c.Width, c.Height))));
    const TProcessResult info = RunProcess({"pdfinfo", pdf}, true);
    ASSERT_EQ(info.ExitCode, 0) << info.Output;
    EXPECT_EQ(InfoField(info.Output, "Page size"), c.PageSize) << info.Output;
  }
}

TEST(PDFDocument, DamagedPNGRaisesLibHarusMessageAndNeverReachesItsReader) {
  const TMemoryStream png = EncodePNG(Pattern(64, 48));
  const std::vector<TMemoryStream> damaged = {
      TMemoryStream(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2)),  // truncated
      TMemoryStream(png.begin(), png.begin() + 30),                                           // header cut
      TMemoryStream{},                                                                        // nothing
      TMemoryStream{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', '!'},
  };
  for (const TMemoryStream& bytes : damaged) {
    try {
      ConvertPNGToPDF(bytes);
      // Records the failure without leaving the test, so the remaining inputs are still tried.
      ADD_FAILURE() << "no exception for " << bytes.size() << " bytes";
    } catch (const ELibHaruException& e) {
      EXPECT_STREQ(e.what(), "LibHaru exception (0x1043/0x0)");
    }
  }
  TMemoryStream corrupt = png;
  corrupt[png.size() / 2] ^= 0xFF;  // inside the pixel data: its check sum fails
  // Only the type is checked here, not the message as for the four inputs above.
  EXPECT_THROW(ConvertPNGToPDF(corrupt), ELibHaruException);
}

TEST(PDFDocument, LibHaruErrorIsRaisedAfterTheCallReturnsAndTheDocumentStaysUsable) {
  TPDFDocument document;
  HPDF_Page page = document.Call([&] { return HPDF_AddPage(document.Handle()); });
  try {
    // Call turns the library's error into an exception; FAIL is reached only if the width was
    // accepted.
    document.Call([&] { return HPDF_Page_SetWidth(page, 0); });
    FAIL() << "a page 0 points wide was accepted";
  } catch (const ELibHaruException& e) {
    EXPECT_EQ(e.ErrorNo(), HPDF_PAGE_INVALID_SIZE);
    EXPECT_STREQ(e.what(), "LibHaru exception (0x1054/0x0)");
  }
  // Must succeed after the failed call: an error left standing in the document would make this
  // call or the saving throw.
  document.Call([&] { return HPDF_Page_SetWidth(page, 200); });
  EXPECT_FALSE(SavePDFToMemoryStream(document).empty());
}

TEST(PDFDocument, LogoComesFromTheImagesModuleAtTheTopRightCorner) {
  TTempFolder folder;
  TPDFDocument document;
  HPDF_Page page = document.Call([&] { return HPDF_AddPage(document.Handle()); });
  document.Call([&] { return HPDF_Page_SetWidth(page, 400); });
  document.Call([&] { return HPDF_Page_SetHeight(page, 300); });
  // PDF coordinates grow upwards from the bottom, so the value returned is the logo's lower edge:
  // the page height less the logo's height and a margin of 24.
  const float top = document.DrawLogo(page, 400, 300);
  const TImageList& list = TImagesDataModule::Instance().CommonImageList();
  const int cx = list.Width(LogoImageIndex);
  const int cy = list.Height(LogoImageIndex);
  EXPECT_FLOAT_EQ(top, static_cast<float>(300 - cy - 24));

  const TPicture rendered =
      Render(folder, WriteFile(folder, "logo.pdf", SavePDFToMemoryStream(document)), "pdftocairo");
  const std::string_view bytes = list.PNG(LogoImageIndex);
  const TPicture logo = DecodePNG(bytes.data(), bytes.size());
  ASSERT_EQ(logo.Width, cx);
  // In the rendered picture y runs downwards, so the same logo starts 24 pixels from the top. Up
  // to 2 levels of difference per channel are tolerated.
  EXPECT_LE(MaxDifference(rendered, 400 - cx - 24, 24, logo, cx, cy), 2);
  const uint8_t* corner = rendered.At(0, 0);
  EXPECT_EQ(corner[0] + corner[1] + corner[2], 3 * 255) << "white outside the logo";
}

TEST(PDFDocument, ExportFontsWriteCyrillicText) {
  for (auto font : {TPDFFont::Sans, TPDFFont::SansBold, TPDFFont::Mono, TPDFFont::MonoBold})
    EXPECT_TRUE(std::filesystem::is_regular_file(PDFFontFile(font))) << PDFFontFile(font);

  TTempFolder folder;
  TPDFDocument document;
  HPDF_Page page = document.Call([&] { return HPDF_AddPage(document.Handle()); });
  HPDF_Font font = document.Font(TPDFFont::Sans);
  EXPECT_EQ(document.Font(TPDFFont::Sans), font) << "loaded once per document";
  // The library accepts text output only between BeginText and EndText, and only after a font has
  // been set.
  document.Call([&] { return HPDF_Page_BeginText(page); });
  document.Call([&] { return HPDF_Page_SetFontAndSize(page, font, 12); });
  document.Call([&] { return HPDF_Page_TextOut(page, 50, 700, "Журнал событий"); });
  document.Call([&] { return HPDF_Page_EndText(page); });
  const std::string pdf = WriteFile(folder, "text.pdf", SavePDFToMemoryStream(document));
  // The "-" sends the text to standard output, where RunProcess collects it. Finding the phrase
  // shows that the glyphs map back to Cyrillic letters, which a check of their looks would not.
  const TProcessResult text = RunProcess({"pdftotext", pdf, "-"}, true);
  EXPECT_NE(text.Output.find("Журнал событий"), std::string::npos) << text.Output;
}

}  // namespace
}  // namespace km
