#pragma once
// How each kind of monitoring element looks: one paint routine per kind over QPainter, used by
// the element's widget on screen and by pictures drawn without any window (the web server's and
// the service's monitoring picture, on Qt's offscreen platform).
#include "navigation/MonitoringElementUnit.h"

#include <QImage>
#include <QPainter>

#include <cstdint>

namespace km {

class TArrowMonitoringElement;
class TBarMonitoringElement;
class TTextMonitoringElement;

// Draws the element as it looks at aNow (MonotonicMs) into the rectangle (0, 0, width, height)
// of the painter's coordinates. Drawing an arrow clamps its stored value to its scale.
void PaintMonitoringElement(QPainter& aPainter, TMonitoringElement& aElement, int64_t aNow);

// The gauges' paint boxes, W × H from (0, 0), without the element's panel around them.
void PaintBarGauge(QPainter& aPainter, const TBarMonitoringElement& aElement, double aWidth, double aHeight,
                   int64_t aNow);
void PaintArrowGauge(QPainter& aPainter, TArrowMonitoringElement& aElement, double aWidth, double aHeight,
                     int64_t aNow);

// A place or size read from a window file as whole pixels a widget or picture can take: rounded,
// within ±32767, 0 for what is no number.
int PixelCoordinate(double aValue);

// The element alone, its size rounded to whole pixels, transparent around it.
QImage RenderMonitoringElement(TMonitoringElement& aElement, int64_t aNow);

}  // namespace km
