#pragma once
// The chart window's picture drawn with Qt Charts into an image without any window: the desktop,
// the service (on Qt's offscreen platform) and the web server make the same bytes. Qt Charts
// breaks no line at a null point, puts no label at a value by itself and centres its title, so a
// line is split at its nulls under one legend entry, and the title, labels, the marker line and
// its readout are painted over the chart from its value-to-pixel mapping.
#include "statistics/ChartStatisticFrameUnit.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>

#include <string>
#include <vector>

class QChart;
class QPainter;

namespace km {

// The part of the chart a view shows after zooming in: X as the axis's Unix ms, Y as values.
struct TChartZoom {
  double XMin = 0;
  double XMax = 0;
  double YMin = 0;
  double YMax = 0;
};

// Fills aChart (empty, made by the caller) with the window's lines, companions and texts as the
// display settings show them. aColumns: the pixel columns across the picture; a line is handed to
// the chart only as far as they can show it (VisiblePoints over half-pixel columns), so that the
// cost follows the picture's width and not the number of rows (0: every point). aZoom: the part
// shown (none: all).
void BuildChart(const TChartStatisticFrame& aFrame, QChart& aChart, int aColumns = 0,
                const TChartZoom* aZoom = nullptr);
// Of a run of points (X ascending, but for a repeated hour of local time), those that can be seen
// at aColumns columns over [aXMin, aXMax]: of each stretch of consecutive points in one column,
// its first, lowest, highest and last, in their order. Points left and right of the range count
// as two columns more, so the line still runs to the edges.
std::vector<size_t> VisiblePoints(const QList<QPointF>& aPoints, double aXMin, double aXMax, int aColumns);
// Where a line's label of aLabel's size goes for its point aPixel: right of and below the point,
// moved in at the picture's right edge; inside the plot (below it stand the time axis's labels),
// above the point where below leaves it; clear of the labels aTaken placed before, shifted past
// them down or up while it stays inside the plot (over them when nothing inside is clear).
QRectF PlaceLabelBox(const QRectF& aPlot, const QPointF& aPixel, const QSizeF& aLabel, const QSize& aPicture,
                     const std::vector<QRectF>& aTaken);
// Paints the title and subtitle, the line labels, the marker line with its readout, the footer and
// the empty-chart hint over a chart already laid out and drawn on a surface of aSize. aCursorX:
// the local date-time under the mouse (NaN without one), where a following marker stands;
// aFooter: the footer is painted too (a window shows it in a label of its own).
void DrawChartOverlay(const TChartStatisticFrame& aFrame, QChart& aChart, QPainter& aPainter, const QSize& aSize,
                      double aCursorX, bool aFooter);
// The window drawn at aWidth × aHeight pixels; main thread only. aEveryPoint: every point of the
// lines is handed to the chart, not only what the width shows (slower, the same picture).
QImage RenderChartImage(const TChartStatisticFrame& aFrame, int aWidth, int aHeight, bool aEveryPoint = false);
// aImage encoded as ".png" or ".jpg".
std::string EncodeChartImage(const QImage& aImage, const std::string& aExtension);
// Registers the renderer of SaveChart: drawn on the main thread; a caller on another thread
// hands the drawing there and waits a bounded time.
void RegisterChartPictureRenderer();

}  // namespace km
