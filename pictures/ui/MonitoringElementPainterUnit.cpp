/*
 * Draws one monitoring element with QPainter. PaintMonitoringElement is the way in: it clips to
 * the element's size, chooses the text or a gauge by kind, gives a gauge a box one pixel inside
 * the panel, and lays the copy glow over the result. The bar gauge maps values to pixels along a
 * line, the arrow gauge to angles on a half ellipse. The moment aNow is handed down to whatever
 * asks the element for a shown colour, so one picture shows one moment. RenderMonitoringElement
 * runs the same path into an image of its own.
 */
#include "pictures/ui/MonitoringElementPainterUnit.h"

#include "base/StringUtils.h"
#include "navigation/GaugeMonitoringElementUnit.h"
#include "navigation/TextMonitoringElementUnit.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <vector>
#include <numbers>

namespace km {

namespace {

constexpr TAlphaColor PanelColor = 0xFFF5F5F5;
constexpr TAlphaColor PanelBorderColor = 0xFFB4B4B4;
constexpr TAlphaColor BarBackgroundColor = 0xFF84BE84;
constexpr TAlphaColor DialBackgroundColor = 0xFFF0F0F0;
constexpr TAlphaColor NeedleColor = 0xFF808080;
constexpr double ScaleFontSize = 10;

// The colour is laid out as 0xAARRGGBB, like QRgb. fromRgba keeps the alpha byte, which QColor's
// constructor from a QRgb would ignore.
QColor ToQColor(TAlphaColor aColor) { return QColor::fromRgba(aColor); }

// Sized in pixels, not points, so the labels do not grow with the resolution of the device painted
// on.
QFont ScaleFont() {
  QFont font;
  font.setPixelSize(static_cast<int>(ScaleFontSize));
  return font;
}

// The label of tick i of ten along the scale.
std::string ScaleLabel(double aMinimum, double aMaximum, int aTick) {
  // On a scale of 0 to 50, tick 3 gives 0 + 3 * 50 / 10 = "15". Labels are whole numbers, so on a
  // scale of 0 to 1 tick 3 reads "0".
  return Format("%.0f", aMinimum + aTick * (aMaximum - aMinimum) / 10);
}

void PaintPanel(QPainter& aPainter, double aWidth, double aHeight) {
  aPainter.setPen(QPen(ToQColor(PanelBorderColor), 1));
  aPainter.setBrush(ToQColor(PanelColor));
  // A line one pixel wide is centred on its coordinate, so the half pixel makes it fill whole
  // pixels: at width 100 the edges lie at 0.5 and 99.5, which are pixels 0 and 99.
  aPainter.drawRect(QRectF(0.5, 0.5, aWidth - 1, aHeight - 1));
}

// The green glow a copy leaves for a moment: a fading frame along the inner edge.
void PaintCopyGlow(QPainter& aPainter, double aWidth, double aHeight, double aSoftness) {
  if (aSoftness <= 0) return;
  constexpr int depth = 8;
  aPainter.setBrush(Qt::NoBrush);
  for (int k = 0; k < depth; ++k) {
    QColor color = ToQColor(MonitoringNormalColor);
    // The outermost frame has the full softness and each further one an eighth less of it: with
    // 0.5, frame 0 gets 0.5, frame 4 gets 0.25 and frame 7 gets 0.0625.
    color.setAlphaF(static_cast<float>(aSoftness * (1.0 - static_cast<double>(k) / depth)));
    aPainter.setPen(QPen(color, 1));
    aPainter.drawRect(QRectF(k + 0.5, k + 0.5, aWidth - 2 * k - 1, aHeight - 2 * k - 1));
  }
}

Qt::Alignment HorizontalFlag(TTextMonitoringElement::TTextAlign aAlign) {
  switch (aAlign) {
    case TTextMonitoringElement::TTextAlign::Leading: return Qt::AlignLeft;
    case TTextMonitoringElement::TTextAlign::Trailing: return Qt::AlignRight;
    default: return Qt::AlignHCenter;
  }
}

Qt::Alignment VerticalFlag(TTextMonitoringElement::TTextAlign aAlign) {
  switch (aAlign) {
    case TTextMonitoringElement::TTextAlign::Leading: return Qt::AlignTop;
    case TTextMonitoringElement::TTextAlign::Trailing: return Qt::AlignBottom;
    default: return Qt::AlignVCenter;
  }
}

void PaintText(QPainter& aPainter, const TTextMonitoringElement& aElement, double aWidth, double aHeight,
               int64_t aNow) {
  // Fades the panel and the text alike. It stays set on return; PaintMonitoringElement puts it
  // back before the glow.
  aPainter.setOpacity(aElement.Opacity());
  PaintPanel(aPainter, aWidth, aHeight);
  QFont font;
  // A size read from a file is kept within what a panel can show.
  const double size = std::isfinite(aElement.FontSize()) ? std::clamp(aElement.FontSize(), 1.0, 1000.0) : 12.0;
  // NaN and infinities have become 12 by now. The lower bound of 1 matters because QFont refuses a
  // pixel size of zero or less.
  font.setPixelSize(static_cast<int>(std::lround(size)));
  font.setBold(aElement.Bold());
  font.setItalic(aElement.Italic());
  font.setUnderline(aElement.Underline());
  aPainter.setFont(font);
  aPainter.setPen(ToQColor(aElement.ShownFontColor(aNow)));
  aPainter.drawText(QRectF(0, 0, aWidth, aHeight),
                    static_cast<int>(HorizontalFlag(aElement.HorizontalAlignment()) |
                                     VerticalFlag(aElement.VerticalAlignment()) | Qt::TextWordWrap),
                    QString::fromStdString(aElement.LabelText()));
}

// A point of the dial at the screen angle aDegrees (clockwise from the positive x axis).
QPointF DialPoint(QPointF aCentre, double aDegrees, double aRadiusX, double aRadiusY) {
  // The screen's y grows downwards, so 180 is the left end, 270 the top and 360 the right end.
  // With centre (100, 95) and both radii 50, 270 degrees gives (100, 45).
  const double radians = aDegrees * std::numbers::pi / 180;
  return aCentre + QPointF(aRadiusX * std::cos(radians), aRadiusY * std::sin(radians));
}

// A sector of the ellipse closed through its centre; angles clockwise on the screen, as Qt's
// arcs turn the other way.
QPainterPath Sector(QPointF aCentre, double aRadiusX, double aRadiusY, double aStart, double aSweep) {
  QPainterPath path(aCentre);
  // The path begins at the centre, so arcTo first adds the straight edge to the start of the arc.
  // Start 180 and sweep 180 reach Qt as -180 and -180: from the left end over the top to the right
  // end.
  path.arcTo(QRectF(aCentre.x() - aRadiusX, aCentre.y() - aRadiusY, 2 * aRadiusX, 2 * aRadiusY), -aStart, -aSweep);
  path.closeSubpath();
  return path;
}

}  // namespace

// Paints in layers, each over the one before: background, zones, value bar, ticks, labels and the
// dashed line at the value. A vertical gauge has its minimum at the bottom.
void PaintBarGauge(QPainter& aPainter, const TBarMonitoringElement& aElement, double aWidth, double aHeight,
                   int64_t aNow) {
  const double W = aWidth, H = aHeight;
  aPainter.fillRect(QRectF(0, 0, W, H), ToQColor(BarBackgroundColor));
  const double minimum = aElement.Minimum(), maximum = aElement.Maximum(), span = maximum - minimum;
  // Written as a negated comparison so that a NaN span returns as well. Without it pos would
  // divide by a span of nearly zero. A maximum below the minimum is let through.
  if (!(std::fabs(span) > 0.0001)) return;
  const bool horizontal = aElement.Horizontal();
  const double length = horizontal ? W : H;
  // Positions far outside the element are cut to just beyond it: they are clipped anyway.
  auto pos = [&](double v) {
    // On a scale of 0 to 200 over 100 pixels, 50 lies 25 pixels along. A vertical gauge turns that
    // into y = 75, since y grows downwards.
    const double along = std::clamp((v - minimum) * length / span, -2.0, length + 2);
    return horizontal ? along : H - along;
  };
  // The ends are put in order because a vertical gauge or a reversed scale gives the larger value
  // the smaller coordinate.
  auto band = [&](double a, double b) {
    const double p = pos(a), q = pos(b);
    return horizontal ? QRectF(QPointF(std::min(p, q), 0), QPointF(std::max(p, q), H))
                      : QRectF(QPointF(0, std::min(p, q)), QPointF(W, std::max(p, q)));
  };
  for (TGaugeZone zone : GaugeZones) {
    if (!aElement.ZoneDrawn(zone)) continue;
    const double limit = aElement.Limit(zone);
    // A low zone reaches from the minimum up to its limit, a high one from its limit to the
    // maximum. Where zones overlap, the later one in GaugeZones covers the earlier.
    aPainter.fillRect(IsLowZone(zone) ? band(minimum, limit) : band(limit, maximum),
                      ToQColor(MonitoringZoneColor(ZoneSignificance(zone))));
  }
  const double value = aElement.Value();
  // NaN stands for no value: the bar and the dashed line are left out, while zones and scale are
  // still drawn.
  const bool hasValue = !std::isnan(value);
  // The bar starts at zero, not at the minimum: on a scale of -50 to 50, the value 20 covers 0 to
  // 20 and -20 covers -20 to 0. If the scale starts above zero, the bar begins at the element's
  // edge.
  if (hasValue)
    aPainter.fillRect(band(std::min(value, 0.0), std::max(value, 0.0)), ToQColor(aElement.ShownColor(aNow)));

  aPainter.setPen(QPen(Qt::black, 1));
  auto tick = [&](double aFraction, double aSize) {
    if (horizontal)
      aPainter.drawLine(QPointF(W * aFraction, H - aSize), QPointF(W * aFraction, H));
    else
      aPainter.drawLine(QPointF(0, H * aFraction), QPointF(aSize, H * aFraction));
  };
  // Four small ticks divide each tenth into five steps of 0.02. Those after the last large tick
  // fall outside the box.
  for (int i = 0; i <= 10; ++i) {
    tick(i / 10.0, 8);
    for (int j = 1; j <= 4; ++j) tick(i / 10.0 + j / 50.0, 4);
  }

  const QFont font = ScaleFont();
  const QFontMetricsF metrics(font);
  aPainter.setFont(font);
  // The two ends first, then the labels between that leave room: on a narrow scale the end label
  // pushed inside the edge would otherwise run into its neighbour.
  std::vector<QRectF> drawn;
  for (int i : {0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
    const QString text = QString::fromStdString(ScaleLabel(minimum, maximum, i));
    const double tw = metrics.horizontalAdvance(text), th = metrics.height();
    double left, top;
    if (horizontal) {
      // The end labels are pushed inside the edges and the others centred on their ticks: at W =
      // 200 and a text 20 wide, label 5 starts at 90 and label 10 at 180.
      left = i == 0 ? 0 : i == 10 ? W - tw : W * i / 10 - tw / 2;
      top = H - th - 10;
    } else {
      left = 10;
      // Label 0 stands at the bottom, matching the direction of pos.
      top = i == 0 ? H - th : i == 10 ? 0 : H - H * i / 10 - th / 2;
    }
    const QRectF box(left, top, tw, th);
    // Widened at the sides only: labels in a row need a gap of two pixels, while labels in a
    // column may touch, as QRectF does not count a shared edge as an intersection.
    const QRectF room = box.adjusted(-2, 0, 2, 0);
    if (std::any_of(drawn.begin(), drawn.end(), [&](const QRectF& aOther) { return aOther.intersects(room); }))
      continue;
    drawn.push_back(box);
    aPainter.drawText(box, Qt::AlignCenter, text);
  }

  if (hasValue) {
    aPainter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    // Marks the upper end of the bar: the value itself when positive, zero when it is negative.
    const double p = pos(std::max(value, 0.0));
    if (horizontal)
      aPainter.drawLine(QPointF(p, 0), QPointF(p, H));
    else
      aPainter.drawLine(QPointF(0, p), QPointF(W, p));
  }
}

// The dial is the upper half of an ellipse, with the minimum at 180 degrees on the left and the
// maximum at 360 on the right. Filled sectors come first, then an inner ellipse that leaves only a
// ring of them, then ticks, labels and the needle on top.
void PaintArrowGauge(QPainter& aPainter, TArrowMonitoringElement& aElement, double aWidth, double aHeight,
                     int64_t aNow) {
  const double W = aWidth, H = aHeight;
  aPainter.fillRect(QRectF(0, 0, W, H), ToQColor(DialBackgroundColor));
  aPainter.setRenderHint(QPainter::Antialiasing, true);
  // Comes before anything else is read from the element, so the colour, the zones and the needle
  // below all go by the clamped value.
  aElement.ClampValueToScale();
  const double minimum = aElement.Minimum(), maximum = aElement.Maximum();
  const bool hasValue = !std::isnan(aElement.Value());
  const TAlphaColor valueColor = aElement.ShownColor(aNow);

  const QPointF centre(W / 2, H - 0.05 * H);
  // For a box of 200 by 100 the centre is (100, 95) with radii 95 and 90, which leaves five pixels
  // free at the left, right and top. The ring's inner radii are then 71.25 and 67.5.
  const double Rx = W / 2 - 0.025 * W, Ry = H - 0.1 * H;
  const double rx = 0.75 * Rx, ry = 0.75 * Ry;

  aPainter.setPen(Qt::NoPen);
  // Outside every zone the whole ring takes the value's colour. Inside one, only that zone's
  // sector does, and the rest keeps the background colour.
  aPainter.setBrush(ToQColor(hasValue && !aElement.InAnyZone() ? valueColor : BarBackgroundColor));
  aPainter.drawPath(Sector(centre, Rx, Ry, 180, 180));
  for (TGaugeZone zone : GaugeZones) {
    if (!aElement.ZoneDrawn(zone)) continue;
    const double d = aElement.ZoneSweep(zone);
    // With d = 45 a low zone covers 180 to 225 degrees, and a high zone the remaining 135 degrees
    // from 225 to 360.
    const double start = IsLowZone(zone) ? 180 : 180 + d, sweep = IsLowZone(zone) ? d : 180 - d;
    aPainter.setBrush(ToQColor(aElement.InZone(zone) ? valueColor : MonitoringZoneColor(ZoneSignificance(zone))));
    aPainter.drawPath(Sector(centre, Rx, Ry, start, sweep));
  }
  aPainter.setBrush(ToQColor(DialBackgroundColor));
  // Drawn as a full ellipse; its lower part does not show, being in the colour the box was filled
  // with.
  aPainter.drawEllipse(centre, rx, ry);

  aPainter.setPen(QPen(Qt::black, 1));
  auto tick = [&](double aDegrees, double aLength) {
    aPainter.drawLine(DialPoint(centre, aDegrees, rx - 1, ry - 1),
                      DialPoint(centre, aDegrees, rx - aLength, ry - aLength));
  };
  for (int i = 0; i <= 10; ++i) {
    // The half circle is cut into ten steps of 18 degrees, each into five of 3.6: tick 3 stands at
    // 234 degrees.
    tick(180 + 18 * i, 8);
    // Small ticks after the last large one would lie past 360 degrees, below the dial.
    if (i < 10)
      for (int j = 1; j <= 4; ++j) tick(180 + 18 * i + 3.6 * j, 4);
  }

  const QFont font = ScaleFont();
  const QFontMetricsF metrics(font);
  aPainter.setFont(font);
  for (int i = 0; i <= 10; ++i) {
    const QString text = QString::fromStdString(ScaleLabel(minimum, maximum, i));
    const double tw = metrics.horizontalAdvance(text), th = metrics.height();
    // Centred 18 pixels inside the ring, clear of the ticks, which reach 8 pixels in.
    const QPointF at = DialPoint(centre, 180 + 18 * i, rx - 18, ry - 18);
    aPainter.drawText(QRectF(at.x() - tw / 2, at.y() - th / 2, tw, th), Qt::AlignCenter, text);
  }

  if (auto angle = aElement.NeedleAngle()) {
    const double a = *angle;
    // The two back corners lie 5 pixels from the centre and 110 degrees to either side of the tip,
    // so a little behind the centre. The tip reaches the ring's outer edge.
    const QPolygonF needle{centre, DialPoint(centre, a - 110, 5, 5), DialPoint(centre, a, Rx, Ry),
                           DialPoint(centre, a + 110, 5, 5)};
    aPainter.setPen(Qt::NoPen);
    aPainter.setBrush(ToQColor(NeedleColor));
    aPainter.drawPolygon(needle);
  }
}

int PixelCoordinate(double aValue) {
  // Must come before the clamp, which hands NaN through to lround, where the result is
  // unspecified. An infinity ends at 32767 or -32767.
  if (std::isnan(aValue)) return 0;
  return static_cast<int>(std::lround(std::clamp(aValue, -32767.0, 32767.0)));
}

void PaintMonitoringElement(QPainter& aPainter, TMonitoringElement& aElement, int64_t aNow) {
  const double W = std::max(PixelCoordinate(aElement.Width()), 0), H = std::max(PixelCoordinate(aElement.Height()), 0);
  // Together with the last restore this gives the caller back its clip, opacity and render hints,
  // so elements can be painted one after another.
  aPainter.save();
  aPainter.setClipRect(QRectF(0, 0, W, H));
  switch (aElement.Kind()) {
    case TMonitoringElementKind::Text:
      PaintText(aPainter, static_cast<const TTextMonitoringElement&>(aElement), W, H, aNow);
      break;
    case TMonitoringElementKind::Bar:
    case TMonitoringElementKind::Arrow: {
      PaintPanel(aPainter, W, H);
      // The paint box keeps a margin of one pixel and clips what it draws.
      aPainter.save();
      aPainter.translate(1, 1);
      // Intersected with the clip above instead of replacing it, so a gauge cannot paint over the
      // panel's border.
      aPainter.setClipRect(QRectF(0, 0, W - 2, H - 2), Qt::IntersectClip);
      if (aElement.Kind() == TMonitoringElementKind::Bar)
        PaintBarGauge(aPainter, static_cast<const TBarMonitoringElement&>(aElement), W - 2, H - 2, aNow);
      else
        PaintArrowGauge(aPainter, static_cast<TArrowMonitoringElement&>(aElement), W - 2, H - 2, aNow);
      aPainter.restore();
      break;
    }
  }
  // PaintText leaves the element's own opacity set; the glow must not be faded by it.
  aPainter.setOpacity(1);
  aPainter.setRenderHint(QPainter::Antialiasing, false);
  PaintCopyGlow(aPainter, W, H, aElement.CopyGlowSoftness(aNow));
  aPainter.restore();
}

QImage RenderMonitoringElement(TMonitoringElement& aElement, int64_t aNow) {
  // At least one pixel, because an image without size is null and no painter can begin on it.
  const int width = std::max(1, PixelCoordinate(aElement.Width()));
  const int height = std::max(1, PixelCoordinate(aElement.Height()));
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised memory, so it has to be filled before anything is painted
  // over it.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  PaintMonitoringElement(painter, aElement, aNow);
  painter.end();
  return image;
}

}  // namespace km
