#include "pictures/ui/ChartPictureUnit.h"

#include "pictures/ui/PictureEncodingUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/DateUtils.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "model/StatisticViewUnit.h"
#include "model/ThresholdUnit.h"
#include "platform/MainThreadDispatcher.h"

#include <QDateTime>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QPainter>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace km {

namespace {

KM_RESOURCESTRING(SChartDrawingTimeout, "График не нарисован: основной поток программы занят.");

// How long a thread other than the main one waits for the main thread to draw a chart: a busy
// main thread answers within it, a stopping one never does.
constexpr std::chrono::seconds kDrawWait{30};
constexpr int kLabelsMargin = 4;
constexpr int kTitleIndent = 8;

std::string FormatFloatDecimals(double aValue, int aDecimal) { return Format("%.*f", std::max(aDecimal, 0), aValue); }

QColor LineColor(TARGBColor aColor) { return QColor::fromRgba(aColor); }

// The chart's X of the lines' local date-times: Unix ms (the date-time axis shows them in local
// time again), with the zone read once per picture. A line's times are looked up first among the
// previous line's, which the lines of one device share, so each distinct time is converted once.
class TAxisTimes {
 public:
  double operator()(double aLocal) { return static_cast<double>(FZone.LocalDateTimeToUnixMs(aLocal)); }
  const std::vector<double>& Of(const TChartLineSeries& aSeries) {
    const std::vector<TChartPoint>& points = aSeries.Points();
    std::vector<double> times(points.size());
    std::vector<double> local(points.size());
    size_t j = 0;
    for (size_t i = 0; i < points.size(); ++i) {
      const double x = points[i].X;
      while (j < FLocal.size() && FLocal[j] < x) ++j;
      times[i] = j < FLocal.size() && FLocal[j] == x ? FTimes[j] : (*this)(x);
      local[i] = x;
    }
    FLocal = std::move(local);
    FTimes = std::move(times);
    return FTimes;
  }

 private:
  TLocalTimeZone FZone;
  std::vector<double> FLocal;
  std::vector<double> FTimes;
};

struct TAxes {
  QAbstractAxis* X = nullptr;
  QValueAxis* Y = nullptr;
  double XMin = 0, XMax = 0;
};

// The title block: the caption in bold, then the subtitle's lines.
QFont TitleFont(bool aBold) {
  QFont font;
  font.setBold(aBold);
  return font;
}

std::vector<std::pair<QString, bool>> TitleLines(const TChartStatisticFrame& aFrame) {
  std::vector<std::pair<QString, bool>> lines{{Q(aFrame.Caption()), true}};
  if (!aFrame.SubTitle().empty())
    for (const QString& line : Q(aFrame.SubTitle()).split('\n')) lines.emplace_back(line, false);
  return lines;
}

int TitleHeight(const TChartStatisticFrame& aFrame) {
  double height = 0;
  for (const auto& [text, bold] : TitleLines(aFrame)) height += QFontMetricsF(TitleFont(bold)).height();
  return static_cast<int>(std::ceil(height));
}

QLineSeries* AddSeries(QChart& aChart, const TAxes& aAxes, const QString& aName, const QPen& aPen, bool aInLegend) {
  auto* series = new QLineSeries();
  series->setName(aName);
  series->setPen(aPen);
  aChart.addSeries(series);
  series->attachAxis(aAxes.X);
  series->attachAxis(aAxes.Y);
  // The legend reads its labels as rich text: a name such as "<script>" would vanish from it.
  for (QLegendMarker* marker : aChart.legend()->markers(series)) {
    marker->setLabel(aName.toHtmlEscaped());
    if (!aInLegend) marker->setVisible(false);
  }
  return series;
}

// The line's points as series: one per run of points between nulls, or one across them when
// nulls are skipped, each as far as aColumns can show it. The first carries the legend entry.
std::vector<QLineSeries*> AddLine(QChart& aChart, const TAxes& aAxes, const TChartLine& aLine, bool aSkipNulls,
                                  TAxisTimes& aTimes, int aColumns) {
  std::vector<QLineSeries*> result;
  QPen pen(LineColor(aLine.Color));
  pen.setWidthF(1.5);
  QList<QPointF> run;
  auto flush = [&](bool aForce) {
    if (run.isEmpty() && !(aForce && result.empty())) return;
    QLineSeries* series = AddSeries(aChart, aAxes, Q(aLine.Title), pen, result.empty());
    if (aColumns > 0) {
      // Half-pixel columns: the picture's columns and the plot's never line up exactly, and at
      // half their width the points kept draw what every point draws.
      const std::vector<size_t> visible = VisiblePoints(run, aAxes.XMin, aAxes.XMax, 2 * aColumns);
      if (visible.size() < static_cast<size_t>(run.size())) {
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(visible.size()));
        for (size_t index : visible) points.append(run[static_cast<qsizetype>(index)]);
        run = std::move(points);
      }
    }
    series->replace(run);
    result.push_back(series);
    run.clear();
  };
  const std::vector<TChartPoint>& points = aLine.Series.Points();
  const std::vector<double>& times = aTimes.Of(aLine.Series);
  run.reserve(static_cast<qsizetype>(points.size()));
  for (size_t i = 0; i < points.size(); ++i) {
    if (points[i].Null) {
      if (!aSkipNulls) flush(false);
      continue;
    }
    run.append(QPointF(times[i], points[i].Y));
  }
  flush(true);
  return result;
}

void AddCompanion(QChart& aChart, const TAxes& aAxes, const TChartLineSeries& aSeries, TARGBColor aColor,
                  Qt::PenStyle aStyle, TAxisTimes& aTimes) {
  if (aSeries.Empty()) return;
  QPen pen(LineColor(aColor));
  pen.setStyle(aStyle);
  QList<QPointF> points;
  for (const TChartPoint& point : aSeries.Points()) points.append(QPointF(aTimes(point.X), point.Y));
  AddSeries(aChart, aAxes, QString(), pen, false)->replace(points);
}

// The Qt form of the window's date-time formats.
QString QtDateTimeFormat(const std::string& aFormat) {
  QString format = Q(aFormat);
  format.replace("dd.mm", "dd.MM");
  return format;
}

std::string LabelText(const TChartLine& aLine, bool aMax) {
  const double value = aMax ? aLine.MaxSeries.Y(0) : aLine.MinSeries.Y(0);
  return FormatFloatDecimals(value, aLine.IntegerValues() ? 0 : aLine.Decimal());
}

void DrawLabel(QPainter& aPainter, const QRectF& aPlot, const QPointF& aPixel, const QString& aText, const QSize& aSize,
               std::vector<QRectF>& aTaken) {
  if (aPixel.y() < aPlot.top() || aPixel.y() > aPlot.bottom() || std::isnan(aPixel.x()) || std::isnan(aPixel.y()))
    return;
  const QFontMetricsF metrics(aPainter.font());
  const double width = metrics.horizontalAdvance(aText) + metrics.horizontalAdvance('A');
  const double height = metrics.height() + metrics.height() / 4;
  const QRectF box = PlaceLabelBox(aPlot, aPixel, QSizeF(width, height), aSize, aTaken);
  aTaken.push_back(box);
  aPainter.setOpacity(0.7);
  aPainter.fillRect(box, Qt::white);
  aPainter.setOpacity(1);
  aPainter.setPen(Qt::black);
  aPainter.drawText(box, Qt::AlignCenter, aText);
}

// The label of a series at its last (aAtEnd) or first displayed non-null point, X kept inside
// the bottom axis; nothing where the line cannot be interpolated.
void PlaceLabel(QPainter& aPainter, QChart& aChart, QAbstractSeries* aMapping, const TChartLineSeries& aSeries,
                const TAxes& aAxes, bool aAtEnd, const std::string& aText, const QSize& aSize, TAxisTimes& aTimes,
                std::vector<QRectF>& aTaken) {
  const auto& points = aSeries.Points();
  if (points.empty()) return;
  const double axisMin = aAxes.XMin;
  const double axisMax = aAxes.XMax;
  double x = std::numeric_limits<double>::quiet_NaN();
  if (aAtEnd) {
    for (size_t i = points.size(); i-- > 0;) {
      const double at = aTimes(points[i].X);
      if (at < axisMin) break;
      if (at > axisMax || points[i].Null) continue;
      x = i + 1 == points.size() ? std::min(at, axisMax) : axisMax;
      break;
    }
  } else {
    for (size_t i = 0; i < points.size(); ++i) {
      const double at = aTimes(points[i].X);
      if (at > axisMax) break;
      if (at < axisMin || points[i].Null) continue;
      x = i == 0 ? std::max(at, axisMin) : axisMin;
      break;
    }
  }
  if (std::isnan(x)) return;
  const double y = InterpolateSeriesValue(aSeries, UnixMsToLocalDateTime(static_cast<int64_t>(x)));
  if (std::isnan(y)) return;
  DrawLabel(aPainter, aChart.plotArea(), aChart.mapToPosition(QPointF(x, y), aMapping), Q(aText), aSize, aTaken);
}

// Ticks on whole steps of a value range the operator set (his boundaries, a zoom): at Qt's five
// even ticks a range such as 0 to 5 read "0 1 3 4 5", values between the steps rounded by the
// labels' format. The format gets the decimals the step needs.
void SetValueRangeTicks(QValueAxis& aAxis, double aMin, double aMax, int aDecimal) {
  aAxis.setRange(aMin, aMax);
  const TChartValueAxis steps = ChartAutomaticValueAxis(aMin, aMax, 15);
  if (steps.TickCount < 2) return;
  const double step = (steps.Max - steps.Min) / (steps.TickCount - 1);
  if (!std::isfinite(step) || !(step > 0)) return;
  const int stepDecimals = std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 15);
  aAxis.setLabelFormat(Q("%." + std::to_string(std::max(aDecimal, stepDecimals)) + "f"));
  aAxis.setTickType(QValueAxis::TicksDynamic);
  aAxis.setTickAnchor(steps.Min);
  aAxis.setTickInterval(step);
}

// The bottom axis: over the lines' data (the period when there is none) or the zoom, widened to
// whole ticks; relative times are labelled with the time since the first point.
void CreateTimeAxis(const TChartStatisticFrame& aFrame, const TChartZoom* aZoom, TAxisTimes& aTimes, TAxes& aAxes) {
  const TChartDisplaySettings& settings = aFrame.Settings();
  double xMin = 0;
  double xMax = 0;
  if (aFrame.DataRange(xMin, xMax)) {
    aAxes.XMin = aTimes(xMin);
    aAxes.XMax = aTimes(xMax);
  } else {
    aAxes.XMin = aTimes(aFrame.PeriodStart());
    aAxes.XMax = aTimes(aFrame.PeriodEnd());
  }
  // Relative times count from the first point, also when zoomed in.
  const double origin = aAxes.XMin;
  if (aZoom) {
    aAxes.XMin = aZoom->XMin;
    aAxes.XMax = aZoom->XMax;
  }
  if (aAxes.XMax <= aAxes.XMin) aAxes.XMax = aAxes.XMin + 1000;
  // Ticks a few seconds apart fall on whole seconds, of the clock or since the first point.
  const double tickOrigin = settings.RelativeDateTime ? origin : 0;
  const TChartTimeAxis ticks = ChartTimeAxis(aAxes.XMin - tickOrigin, aAxes.XMax - tickOrigin);
  aAxes.XMin = tickOrigin + ticks.Min;
  aAxes.XMax = tickOrigin + ticks.Max;
  if (settings.RelativeDateTime) {
    // Labels of the time since the first point at even steps.
    auto* axis = new QCategoryAxis();
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    for (int i = 0; i < ticks.TickCount; ++i) {
      const double x = aAxes.XMin + (aAxes.XMax - aAxes.XMin) * i / (ticks.TickCount - 1);
      axis->append(Q(ChartSpanText(static_cast<int64_t>(x - origin))), x);
    }
    aAxes.X = axis;
  } else {
    auto* axis = new QDateTimeAxis();
    axis->setFormat(QtDateTimeFormat(aFrame.BottomAxisFormat()));
    axis->setTickCount(ticks.TickCount);
    aAxes.X = axis;
  }
  if (auto* axis = qobject_cast<QDateTimeAxis*>(aAxes.X))
    axis->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(aAxes.XMin)),
                   QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(aAxes.XMax)));
  else
    static_cast<QCategoryAxis*>(aAxes.X)->setRange(aAxes.XMin, aAxes.XMax);
}

// The shown lines with their threshold and minimum and maximum companions; the automatic value
// range, from aYMin to aYMax, takes in every line shown, threshold lines included.
void AddLines(const TChartStatisticFrame& aFrame, QChart& aChart, const TAxes& aAxes, TAxisTimes& aTimes, int aColumns,
              double& aYMin, double& aYMax) {
  const TChartDisplaySettings& settings = aFrame.Settings();
  auto extend = [&](const TChartLineSeries& aSeries) {
    for (const TChartPoint& point : aSeries.Points()) {
      if (point.Null && settings.SkipNulls) continue;
      aYMin = std::min(aYMin, point.Y);
      aYMax = std::max(aYMax, point.Y);
    }
  };
  for (const auto& line : aFrame.Lines()) {
    if (!line->Active) continue;
    AddLine(aChart, aAxes, *line, settings.SkipNulls, aTimes, aColumns);
    extend(line->Series);
    if (settings.ShowThresholds)
      for (const TChartThresholdLine& threshold : line->ThresholdLines)
        if (threshold.Threshold && threshold.Threshold->Active()) {
          AddCompanion(aChart, aAxes, threshold.Series, line->Color, Qt::DotLine, aTimes);
          extend(threshold.Series);
        }
    if (settings.ShowMinMax) {
      AddCompanion(aChart, aAxes, line->MaxSeries, line->Color, Qt::DashLine, aTimes);
      AddCompanion(aChart, aAxes, line->MinSeries, line->Color, Qt::DashLine, aTimes);
    }
  }
}

// The zoom's value range, else the operator's boundaries, else the automatic range of the points.
void SetValueAxisRange(const TChartStatisticFrame& aFrame, QValueAxis& aAxis, const TChartZoom* aZoom, double aYMin,
                       double aYMax, int aDecimal) {
  if (aZoom) {
    SetValueRangeTicks(aAxis, aZoom->YMin, aZoom->YMax, aDecimal);
  } else if (!aFrame.Settings().YBoundariesAutomatic) {
    SetValueRangeTicks(aAxis, aFrame.YMinBoundary(), aFrame.YMaxBoundary(), aDecimal);
  } else {
    const TChartValueAxis axis = ChartAutomaticValueAxis(aYMin, aYMax, aDecimal);
    aAxis.setRange(axis.Min, axis.Max);
    aAxis.setTickCount(axis.TickCount);
  }
}

// The caption in bold and the subtitle's lines, left-aligned over the room kept for them.
void DrawTitles(const TChartStatisticFrame& aFrame, QPainter& aPainter, const QSize& aSize) {
  double top = kLabelsMargin;
  for (const auto& [text, bold] : TitleLines(aFrame)) {
    aPainter.setFont(TitleFont(bold));
    aPainter.setPen(Qt::black);
    const QFontMetricsF metrics(aPainter.font());
    const double width = aSize.width() - 2.0 * kTitleIndent;
    aPainter.drawText(QRectF(kTitleIndent, top, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(text, Qt::ElideRight, width));
    top += metrics.height();
  }
}

// The time range the bottom axis shows.
TAxes ShownTimeRange(const QChart& aChart) {
  TAxes axes;
  if (auto* axis = qobject_cast<QDateTimeAxis*>(aChart.axes(Qt::Horizontal).value(0))) {
    axes.XMin = static_cast<double>(axis->min().toMSecsSinceEpoch());
    axes.XMax = static_cast<double>(axis->max().toMSecsSinceEpoch());
  } else if (auto* category = qobject_cast<QCategoryAxis*>(aChart.axes(Qt::Horizontal).value(0))) {
    axes.XMin = category->min();
    axes.XMax = category->max();
  }
  return axes;
}

// The labels of the lines and their companions, each where no other label is.
void DrawLineLabels(const TChartStatisticFrame& aFrame, QChart& aChart, QAbstractSeries* aMapping, QPainter& aPainter,
                    const QSize& aSize, const TAxes& aAxes, TAxisTimes& aTimes) {
  std::vector<QRectF> taken;
  for (const auto& line : aFrame.Lines()) {
    if (!line->Active) continue;
    PlaceLabel(aPainter, aChart, aMapping, line->Series, aAxes, true, line->Title, aSize, aTimes, taken);
    if (aFrame.Settings().ShowThresholds)
      for (const TChartThresholdLine& threshold : line->ThresholdLines)
        if (threshold.Threshold && threshold.Threshold->Active())
          PlaceLabel(aPainter, aChart, aMapping, threshold.Series, aAxes, true, threshold.Threshold->ChartLabel(),
                     aSize, aTimes, taken);
    if (aFrame.Settings().ShowMinMax && !line->MaxSeries.Empty()) {
      PlaceLabel(aPainter, aChart, aMapping, line->MaxSeries, aAxes, false, LabelText(*line, true), aSize, aTimes,
                 taken);
      PlaceLabel(aPainter, aChart, aMapping, line->MinSeries, aAxes, false, LabelText(*line, false), aSize, aTimes,
                 taken);
    }
  }
}

// The marker line at aPosition (a local date-time) with the value of each line where it crosses.
void DrawMarkerLine(const TChartStatisticFrame& aFrame, QChart& aChart, QAbstractSeries* aMapping, QPainter& aPainter,
                    const TAxes& aAxes, TAxisTimes& aTimes, double aPosition) {
  const QRectF plot = aChart.plotArea();
  const double x = std::isnan(aPosition) ? std::nan("") : aTimes(aPosition);
  if (aMapping && !std::isnan(x) && x >= aAxes.XMin && x <= aAxes.XMax && aAxes.XMax > aAxes.XMin) {
    const double pixel = plot.left() + (x - aAxes.XMin) * plot.width() / (aAxes.XMax - aAxes.XMin);
    aPainter.setPen(QPen(Qt::black, 1));
    aPainter.drawLine(QPointF(pixel, plot.top()), QPointF(pixel, plot.bottom()));
    for (const auto& line : aFrame.Lines()) {
      if (!line->Active) continue;
      const double y = InterpolateSeriesValue(line->Series, aPosition);
      if (std::isnan(y)) continue;
      const QPointF point = aChart.mapToPosition(QPointF(x, y), aMapping);
      aPainter.setBrush(LineColor(line->Color));
      aPainter.drawEllipse(point, 2.5, 2.5);
      aPainter.setPen(LineColor(line->Color));
      QFont bold = aPainter.font();
      bold.setBold(true);
      aPainter.setFont(bold);
      aPainter.drawText(point + QPointF(5, -5), Q(FormatFloatDecimals(y, line->IntegerValues() ? 0 : line->Decimal())));
      aPainter.setFont(QFont());
      aPainter.setPen(QPen(Qt::black, 1));
    }
  }
}

}  // namespace

QRectF PlaceLabelBox(const QRectF& aPlot, const QPointF& aPixel, const QSizeF& aLabel, const QSize& aPicture,
                     const std::vector<QRectF>& aTaken) {
  QRectF below(aPixel, aLabel);
  // A label at the right edge is moved in rather than cut off.
  if (below.right() > aPicture.width()) below.moveRight(aPicture.width());
  QRectF above = below;
  above.moveBottom(aPixel.y());
  auto inside = [&](const QRectF& aBox) { return aBox.top() >= aPlot.top() && aBox.bottom() <= aPlot.bottom(); };
  auto hit = [&](const QRectF& aBox) {
    return std::find_if(aTaken.begin(), aTaken.end(), [&](const QRectF& aOther) { return aOther.intersects(aBox); });
  };
  // Below the point, then above it, then past the labels in the way: down from below, up from
  // above; each step passes one label, so as many steps as labels try every place there is.
  std::vector<QRectF> places{below, above};
  for (const bool down : {true, false}) {
    QRectF box = down ? below : above;
    for (size_t step = 0; step < aTaken.size(); ++step) {
      const auto other = hit(box);
      if (other == aTaken.end()) break;
      if (down)
        box.moveTop(other->bottom());
      else
        box.moveBottom(other->top());
      places.push_back(box);
    }
  }
  for (const QRectF& place : places)
    if (inside(place) && hit(place) == aTaken.end()) return place;
  return inside(below) ? below : above;
}

std::vector<size_t> VisiblePoints(const QList<QPointF>& aPoints, double aXMin, double aXMax, int aColumns) {
  std::vector<size_t> result;
  const size_t count = static_cast<size_t>(aPoints.size());
  if (aColumns <= 0 || !(aXMax > aXMin)) {
    result.resize(count);
    for (size_t i = 0; i < count; ++i) result[i] = i;
    return result;
  }
  result.reserve(std::min(count, static_cast<size_t>(aColumns + 2) * 4));
  const double scale = aColumns / (aXMax - aXMin);
  auto column = [&](double aX) -> int64_t {
    if (aX < aXMin) return -1;
    if (aX >= aXMax) return aX == aXMax ? aColumns - 1 : aColumns;
    return std::min<int64_t>(static_cast<int64_t>((aX - aXMin) * scale), aColumns - 1);
  };
  size_t first = 0;
  while (first < count) {
    const int64_t at = column(aPoints[static_cast<qsizetype>(first)].x());
    size_t last = first;
    size_t lowest = first;
    size_t highest = first;
    while (last + 1 < count && column(aPoints[static_cast<qsizetype>(last + 1)].x()) == at) {
      ++last;
      const double y = aPoints[static_cast<qsizetype>(last)].y();
      if (y < aPoints[static_cast<qsizetype>(lowest)].y()) lowest = last;
      if (y > aPoints[static_cast<qsizetype>(highest)].y()) highest = last;
    }
    for (size_t index : {first, std::min(lowest, highest), std::max(lowest, highest), last})
      if (result.empty() || result.back() < index) result.push_back(index);
    first = last + 1;
  }
  return result;
}

void BuildChart(const TChartStatisticFrame& aFrame, QChart& aChart, int aColumns, const TChartZoom* aZoom) {
  aChart.setBackgroundBrush(Qt::white);
  aChart.setAnimationOptions(QChart::NoAnimation);
  // The title and subtitle are painted left-aligned over the room kept for them.
  aChart.setTitle(QString());
  aChart.setMargins(QMargins(kLabelsMargin, kLabelsMargin + TitleHeight(aFrame), kLabelsMargin, kLabelsMargin));
  aChart.legend()->setAlignment(Qt::AlignTop);
  aChart.legend()->setBackgroundVisible(false);

  TAxisTimes times;
  TAxes axes;
  CreateTimeAxis(aFrame, aZoom, times, axes);
  const int decimal = aFrame.MaxParameterDecimal();
  axes.Y = new QValueAxis();
  axes.Y->setLabelFormat(Q("%." + std::to_string(decimal) + "f"));
  aChart.addAxis(axes.X, Qt::AlignBottom);
  aChart.addAxis(axes.Y, Qt::AlignLeft);

  double yMin = std::numeric_limits<double>::max();
  double yMax = -yMin;
  AddLines(aFrame, aChart, axes, times, aColumns, yMin, yMax);
  SetValueAxisRange(aFrame, *axes.Y, aZoom, yMin, yMax, decimal);
}

void DrawChartOverlay(const TChartStatisticFrame& aFrame, QChart& aChart, QPainter& painter, const QSize& aSize,
                      double aCursorX, bool aFooter) {
  const TChartDisplaySettings& settings = aFrame.Settings();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  DrawTitles(aFrame, painter, aSize);
  painter.setFont(QFont());
  TAxisTimes times;
  const QRectF plot = aChart.plotArea();
  QAbstractSeries* mapping = aChart.series().isEmpty() ? nullptr : aChart.series().first();
  const TAxes axes = ShownTimeRange(aChart);
  if (mapping && settings.ShowLabels) DrawLineLabels(aFrame, aChart, mapping, painter, aSize, axes, times);
  std::string footer = aFrame.Comment();
  if (settings.VerticalLine) {
    const double position = std::isnan(aFrame.VerticalLineFixedXValue()) ? aCursorX : aFrame.VerticalLineFixedXValue();
    footer = aFrame.MarkerFooter(aCursorX, UnixMsToLocalDateTime(static_cast<int64_t>(axes.XMin)),
                                 UnixMsToLocalDateTime(static_cast<int64_t>(axes.XMax)));
    DrawMarkerLine(aFrame, aChart, mapping, painter, axes, times, position);
  }
  if (aFooter && !footer.empty() && footer != " ") {
    painter.setPen(Qt::black);
    painter.drawText(QRectF(kLabelsMargin, aSize.height() - 24, aSize.width() - 2 * kLabelsMargin, 22),
                     Qt::AlignLeft | Qt::AlignVCenter, Q(footer));
  }
  if (aFrame.Hint() != TChartHint::None) {
    const std::string hint =
        LoadResString(aFrame.Hint() == TChartHint::NoMeasurements ? SChartNoMeasurementsHint : SChartNotPlottedHint);
    QString text = Q(hint);
    text.replace("\r\n", "\n");
    painter.setPen(Qt::darkGray);
    painter.drawText(plot.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, text);
  }
  painter.restore();
}

QImage RenderChartImage(const TChartStatisticFrame& aFrame, int aWidth, int aHeight, bool aEveryPoint) {
  QGraphicsScene scene;
  auto* chart = new QChart();
  scene.addItem(chart);
  BuildChart(aFrame, *chart, aEveryPoint ? 0 : aWidth);
  chart->setGeometry(QRectF(0, 0, aWidth, aHeight));
  QMargins margins = chart->margins();
  margins.setBottom(26);
  chart->setMargins(margins);
  if (chart->layout()) chart->layout()->activate();
  scene.setSceneRect(0, 0, aWidth, aHeight);
  QImage image(aWidth, aHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  scene.render(&painter, QRectF(0, 0, aWidth, aHeight), QRectF(0, 0, aWidth, aHeight));
  DrawChartOverlay(aFrame, *chart, painter, image.size(), std::numeric_limits<double>::quiet_NaN(), true);
  painter.end();
  return image;
}

std::string EncodeChartImage(const QImage& aImage, const std::string& aExtension) {
  return EncodePicture(aImage, aExtension, aExtension == ".jpg" ? 90 : -1);
}

void RegisterChartPictureRenderer() {
  AddEnglishResourceStrings({{&SChartDrawingTimeout, "The chart was not drawn: the program's main thread is busy."}});
  SetChartPictureRenderer(
      [](const TChartStatisticFrame& aFrame, int aWidth, int aHeight, const std::string& aExtension) {
        if (MainThread().IsMainThread()) return EncodeChartImage(RenderChartImage(aFrame, aWidth, aHeight), aExtension);
        // Drawn on the main thread; a wait that ends first leaves the drawing undone for good.
        struct TState {
          std::mutex Lock;
          std::condition_variable Done;
          bool Cancelled = false;
          bool Finished = false;
          std::string Picture;
          std::exception_ptr Error;
        };
        auto state = std::make_shared<TState>();
        MainThread().Queue([state, &aFrame, aWidth, aHeight, aExtension] {
          std::unique_lock lock(state->Lock);
          if (state->Cancelled) return;
          try {
            state->Picture = EncodeChartImage(RenderChartImage(aFrame, aWidth, aHeight), aExtension);
          } catch (...) {
            state->Error = std::current_exception();
          }
          state->Finished = true;
          state->Done.notify_all();
        });
        std::unique_lock lock(state->Lock);
        if (!state->Done.wait_for(lock, kDrawWait, [&] { return state->Finished; })) {
          state->Cancelled = true;
          throw std::runtime_error(LoadResString(SChartDrawingTimeout));
        }
        if (state->Error) std::rethrow_exception(state->Error);
        return std::move(state->Picture);
      });
}

}  // namespace km
