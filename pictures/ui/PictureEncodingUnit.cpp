#include "pictures/ui/PictureEncodingUnit.h"

#include "model/ProgressInterfaceUnit.h"
#include "platform/StopRequest.h"

#include <QBuffer>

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

}  // namespace

std::string EncodePicture(const QImage& aImage, const std::string& aExtension, int aQuality) {
  QByteArray bytes;
  TStopCutBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  const bool encoded = aImage.save(&buffer, aExtension == ".jpg" ? "JPG" : "PNG", aQuality);
  if (ProcessStopRequested()) throw EAbort("The picture was given up: the program is stopping");
  if (!encoded) throw std::runtime_error("The picture cannot be encoded as " + aExtension);
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace km
