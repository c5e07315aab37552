/*
 * Draws a monitoring window's whole panel: the white background with its picture first, then each
 * element at its place through PaintMonitoringElement. RenderMonitoringFrame does this into an
 * image, and the registered routine encodes that image in the format asked for. Background
 * pictures are kept between calls in a cache without a lock, so calls must not overlap on several
 * threads.
 */
#include "pictures/ui/MonitoringFramePainterUnit.h"

#include "base/PictureSizeUnit.h"
#include "pictures/ui/MonitoringElementPainterUnit.h"
#include "pictures/ui/PictureEncodingUnit.h"
#include "platform/Clock.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace km {

namespace {

// A loaded picture with the file time and size it was read at. No file has the size -1, so a new
// entry is read at its first use.
struct TCachedImage {
  QDateTime Modified;
  qint64 Size = -1;
  QImage Image;
};

// A tiled picture covers a panel of at most this many copies; a one-pixel picture on a huge
// panel is not drawn a million times.
constexpr int kMaxTiles = 10000;

}  // namespace

QImage MonitoringBackgroundImage(const std::string& aPath) {
  static std::map<std::string, TCachedImage> cache;
  const QFileInfo info(QString::fromStdString(aPath));
  if (aPath.empty() || !info.isFile()) {
    // A file that has gone loses its entry, so its old picture is not held in memory and a
    // returning file is read afresh.
    cache.erase(aPath);
    return {};
  }
  TCachedImage& cached = cache[aPath];
  // Either difference causes a new read. A file that cannot be decoded is kept as a null image and
  // not tried again until its time or size changes.
  if (cached.Modified != info.lastModified() || cached.Size != info.size()) {
    cached.Modified = info.lastModified();
    cached.Size = info.size();
    cached.Image = QImage(info.filePath());
  }
  return cached.Image;
}

std::vector<QRectF> MonitoringBackgroundPlacement(TMonitoringWrapMode aMode, QSizeF aImage, QRectF aArea) {
  // Also keeps the divisions below from dividing by zero.
  if (aImage.isEmpty() || aArea.isEmpty()) return {};
  auto centred = [&](QSizeF aSize) {
    return QRectF(aArea.left() + (aArea.width() - aSize.width()) / 2,
                  aArea.top() + (aArea.height() - aSize.height()) / 2, aSize.width(), aSize.height());
  };
  // The largest scale at which the whole picture fits: 400 by 100 in an area of 200 by 200 gives
  // 0.5. Fit then draws 200 by 50, centred with 75 above. Place never enlarges: a 50 by 50 picture
  // has a fit of 4 but keeps its size.
  const double fit = std::min(aArea.width() / aImage.width(), aArea.height() / aImage.height());
  switch (aMode) {
    case TMonitoringWrapMode::Original: return {QRectF(aArea.topLeft(), aImage)};
    case TMonitoringWrapMode::Fit: return {centred(aImage * fit)};
    case TMonitoringWrapMode::Stretch: return {aArea};
    case TMonitoringWrapMode::Center: return {centred(aImage)};
    case TMonitoringWrapMode::Place: return {centred(aImage * std::min(fit, 1.0))};
    case TMonitoringWrapMode::Tile: {
      std::vector<QRectF> tiles;
      // The last row and column may reach past the area, where the painter's clip cuts them. Both
      // loops test the limit, so tiling can end in the middle of a row.
      for (double y = aArea.top(); y < aArea.bottom() && tiles.size() < kMaxTiles; y += aImage.height())
        for (double x = aArea.left(); x < aArea.right() && tiles.size() < kMaxTiles; x += aImage.width())
          tiles.emplace_back(QPointF(x, y), aImage);
      return tiles;
    }
  }
  return {};
}

void PaintMonitoringBackground(QPainter& aPainter, const TMonitoringFrame& aFrame, const QRect& aArea) {
  aPainter.fillRect(aArea, Qt::white);
  if (!aFrame.BackgroundImageVisible()) return;
  const QImage image = MonitoringBackgroundImage(aFrame.BackgroundImagePath());
  if (image.isNull()) return;
  aPainter.save();
  // Tiles, and pictures larger than the area, would otherwise be painted outside it.
  aPainter.setClipRect(aArea);
  aPainter.setRenderHint(QPainter::SmoothPixmapTransform);
  for (const QRectF& place : MonitoringBackgroundPlacement(aFrame.BackgroundImageWrapMode(), image.size(), aArea))
    aPainter.drawImage(place, image);
  aPainter.restore();
}

QImage RenderMonitoringFrame(TMonitoringFrame& aFrame, int64_t aNow) {
  const QRect panel(0, 0, aFrame.PanelWidth(), aFrame.PanelHeight());
  // A panel beyond the bound of pictures is drawn whole, scaled down.
  const TPictureSize size = BoundPictureSize(panel.width(), panel.height());
  // Needs no fill of its own, as the background covers the whole panel in white. RGB32 is also the
  // format EncodePicture writes row by row as PNG.
  QImage image(size.Width, size.Height, QImage::Format_RGB32);
  QPainter painter(&image);
  if (size.Width != panel.width() || size.Height != panel.height()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(static_cast<double>(size.Width) / panel.width(), static_cast<double>(size.Height) / panel.height());
  }
  PaintMonitoringBackground(painter, aFrame, panel);
  for (const auto& element : aFrame.MonitoringElements()) {
    painter.save();
    // Elements paint from (0, 0), so the origin is moved to each one's place; the save and restore
    // around it keep the moves from adding up.
    painter.translate(PixelCoordinate(element->Left()), PixelCoordinate(element->Top()));
    PaintMonitoringElement(painter, *element, aNow);
    painter.restore();
  }
  painter.end();
  return image;
}

void RegisterMonitoringFramePainter() {
  RegisterMonitoringImageRenderer([](TMonitoringFrame& aFrame, const std::string& aFormat) {
    // The clock is read at each call, so a picture shows the elements as they are when it is asked
    // for.
    const std::string bytes = EncodePicture(RenderMonitoringFrame(aFrame, MonotonicMs()), aFormat);
    return TMemoryStream(bytes.begin(), bytes.end());
  });
}

}  // namespace km
