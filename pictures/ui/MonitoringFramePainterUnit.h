#pragma once
// How a monitoring window's panel looks: its background picture laid in the window's wrap mode
// and every element drawn by its own paint routine at its place. The desktop's panel paints its
// background with it, and the picture every program saves of a window (the desktop's export, the
// service's and the web server's pictures) is drawn by it alone, so they are the same picture.
#include "navigation/MonitoringFrameUnit.h"

#include <QImage>
#include <QPainter>
#include <QRect>

#include <cstdint>
#include <string>

namespace km {

// The picture at aPath, read again only when the file changed; a null image when there is none.
// Main thread.
QImage MonitoringBackgroundImage(const std::string& aPath);

// Where each copy of an aImage-sized picture goes in aArea for a wrap mode (several for Tile).
std::vector<QRectF> MonitoringBackgroundPlacement(TMonitoringWrapMode aMode, QSizeF aImage, QRectF aArea);

// The background of the frame's panel in aArea: white, then the picture when it is visible and
// its file exists.
void PaintMonitoringBackground(QPainter& aPainter, const TMonitoringFrame& aFrame, const QRect& aArea);

// The panel (PanelWidth × PanelHeight, scaled down whole to the bound of pictures when larger):
// background, then the elements in list order, as they look at aNow (MonotonicMs).
QImage RenderMonitoringFrame(TMonitoringFrame& aFrame, int64_t aNow);

// The routine the data side's SaveMonitoringImage draws through (".png" or ".jpg").
void RegisterMonitoringFramePainter();

}  // namespace km
