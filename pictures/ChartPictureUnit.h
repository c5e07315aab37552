#pragma once
// The chart window's picture drawn with Qt Charts into an image without any window: the desktop,
// the service (on Qt's offscreen platform) and the web server make the same bytes. Qt Charts
// breaks no line at a null point and puts no label at a value by itself, so a line is split at its
// nulls under one legend entry and labels, the marker line and its readout are placed from the
// chart's value-to-pixel mapping.
#include "statistics/ChartStatisticFrameUnit.h"

#include <QImage>

#include <string>

class QChart;
class QPainter;

namespace km {

// Fills aChart (empty, made by the caller) with the window's lines, companions and texts as the
// display settings show them.
void BuildChart(const TChartStatisticFrame& aFrame, QChart& aChart);
// Paints the line labels, the marker line with its readout, the footer and the empty-chart hint
// over a chart already laid out and drawn on a surface of aSize. aCursorX: the local date-time
// under the mouse (NaN without one), where a following marker stands; aFooter: the footer is
// painted too (a window shows it in a label of its own).
void DrawChartOverlay(const TChartStatisticFrame& aFrame, QChart& aChart, QPainter& aPainter, const QSize& aSize,
                      double aCursorX, bool aFooter);
// The window drawn at aWidth × aHeight pixels; main thread only.
QImage RenderChartImage(const TChartStatisticFrame& aFrame, int aWidth, int aHeight);
// aImage encoded as ".png" or ".jpg".
std::string EncodeChartImage(const QImage& aImage, const std::string& aExtension);
// Registers the renderer of SaveChart: drawn on the main thread; a caller on another thread
// hands the drawing there and waits a bounded time.
void RegisterChartPictureRenderer();

}  // namespace km
