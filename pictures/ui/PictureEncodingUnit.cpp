#include "pictures/ui/PictureEncodingUnit.h"

#include "model/ProgressInterfaceUnit.h"
#include "platform/StopRequest.h"

#include <QBuffer>
#include <QColorSpace>

#include <png.h>

#include <stdexcept>

namespace km {

namespace {

// The codec's output, refused once the program stops: the codec then gives up the picture.
class TStopCutBuffer : public QBuffer {
 public:
  using QBuffer::QBuffer;

 protected:
  qint64 writeData(const char* aData, qint64 aSize) override {
    if (ProcessStopRequested()) return -1;
    return QBuffer::writeData(aData, aSize);
  }
};

// A drawn picture (32-bit RGB, as the programs draw every picture) as PNG through libpng a row at
// a time, with the bytes Qt's own writer makes of it: its header, its physical size, rows of
// blue, green, red and an unused byte. A stop is looked at between rows and ends the encoding by
// libpng's own clean-up: Qt's writer, cut by a refused write, leaves libpng by longjmp past the
// array of row pointers it allocated, one block of the picture's height lost at each stop that
// cut a picture.
class TPNGRows {
 public:
  explicit TPNGRows(const QImage& aImage) : FImage(aImage) {}

  // False when the program stopped meanwhile; raises a failure of libpng.
  bool Encode(std::string& aOut) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, &TPNGRows::Error, &TPNGRows::Warning);
    if (!png) throw std::runtime_error("The picture cannot be encoded as .png");
    png_infop info = png_create_info_struct(png);
    FOut = &aOut;
    // Nothing with a destructor lives between setjmp and the writes: libpng leaves by longjmp.
    if (info && setjmp(png_jmpbuf(png)) == 0) {
      png_set_write_fn(png, this, &TPNGRows::Write, &TPNGRows::Flush);
      png_set_IHDR(png, info, static_cast<png_uint_32>(FImage.width()), static_cast<png_uint_32>(FImage.height()), 8,
                   PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
      if (FImage.dotsPerMeterX() > 0 || FImage.dotsPerMeterY() > 0)
        png_set_pHYs(png, info, static_cast<png_uint_32>(FImage.dotsPerMeterX()),
                     static_cast<png_uint_32>(FImage.dotsPerMeterY()), PNG_RESOLUTION_METER);
      png_write_info(png, info);
      png_set_filler(png, 0, PNG_FILLER_AFTER);
      png_set_bgr(png);
      int y = 0;
      for (; y < FImage.height() && !ProcessStopRequested(); ++y)
        png_write_row(png, const_cast<png_bytep>(FImage.constScanLine(y)));
      if (y == FImage.height()) {
        png_write_end(png, info);
        FWhole = true;
      }
      FFailed = false;
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (FFailed) throw std::runtime_error("The picture cannot be encoded as .png");
    return FWhole;
  }

 private:
  static void Write(png_structp aPng, png_bytep aData, size_t aCount) {
    static_cast<TPNGRows*>(png_get_io_ptr(aPng))->FOut->append(reinterpret_cast<const char*>(aData), aCount);
  }
  static void Flush(png_structp) {}
  static void Error(png_structp aPng, png_const_charp) { png_longjmp(aPng, 1); }
  static void Warning(png_structp, png_const_charp) {}

  const QImage& FImage;
  std::string* FOut = nullptr;
  // Members, not locals: what libpng's longjmp may pass by is read in memory.
  bool FWhole = false;
  bool FFailed = true;
};

}  // namespace

std::string EncodePicture(const QImage& aImage, const std::string& aExtension, int aQuality) {
  if (aExtension == ".png" && aImage.format() == QImage::Format_RGB32 && aImage.textKeys().isEmpty() && aQuality < 0 &&
      !aImage.colorSpace().isValid()) {
    std::string bytes;
    if (!TPNGRows(aImage).Encode(bytes)) throw EAbort("The picture was given up: the program is stopping");
    return bytes;
  }
  QByteArray bytes;
  TStopCutBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  const bool encoded = aImage.save(&buffer, aExtension == ".jpg" ? "JPG" : "PNG", aQuality);
  if (ProcessStopRequested()) throw EAbort("The picture was given up: the program is stopping");
  if (!encoded) throw std::runtime_error("The picture cannot be encoded as " + aExtension);
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace km
