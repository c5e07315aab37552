// The chart window's pictures drawn by Qt Charts without a window: the export size whatever the
// window's, PNG, JPG and a one-page PDF, and the gaps, companions, labels and marker they show.
#include "base/DateUtils.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicesUnit.h"
#include "model/DoubleThresholdUnit.h"
#include "model/StatisticDataUnit.h"
#include "platform/Clock.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/Process.h"
#include "statistics/ChartStatisticFrameUnit.h"
#include "pictures/ui/ChartPictureUnit.h"
#include "pictures/ui/PictureEncodingUnit.h"
#include "platform/StopRequest.h"
#include "model/ProgressInterfaceUnit.h"
#include "statistics/PDFDocumentUnit.h"
#include "statistics/ui/StatisticsUiRegistrationUnit.h"

#include "ShellTestSupport.h"
#include "tests/statistics/StatisticsTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/MeasurementRows.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

#include <QBuffer>
#include <QImage>
#include <QTextDocument>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace km {
namespace {

namespace fs = std::filesystem;
using TDS = TDevice::TDataSource;

using test::JuneNoon;
using test::Minute;

class ChartPicture : public ::testing::Test {
 protected:
  ChartPicture() {
    RegisterStatisticsUiClasses();
    SetClock(FClock);
    FDevice = MakeDeviceRef(test::MakeTestDevice(1, "Котельная", "77"));
    FDevice->InitializeDatabase();
    Devices().Add(FDevice);
    auto* threshold = static_cast<TDoubleThreshold*>(Param(0)->AddThreshold(Param(0)->CreateThreshold()));
    threshold->SetValue(24.5);
    // A rising temperature with a NULL in the middle, and a counter.
    for (int i = 0; i < 60; ++i) {
      const double t = i == 30 ? NAN : 20 + 8 * std::sin(i / 9.0);
      TFieldData field =
          std::isnan(t) ? TFieldData{Param(0)->MeasureFieldName(), nullptr} : MeasureFieldData(*Param(0), t);
      WriteToDatabaseDownload(*FDevice, JuneNoon + i * Minute,
                              {field, MeasureFieldData(*Param(1), int64_t{10 + i / 4})}, TDS::dsRealTime);
    }
  }
  ~ChartPicture() override {
    FDevice.reset();
    Devices().Clear();
    SetClock(nullptr);
  }
  TParameter* Param(size_t aIndex) { return FDevice->Channels()[0]->Parameters()[aIndex].get(); }
  std::unique_ptr<TChartStatisticFrame> Window() {
    auto frame = std::make_unique<TChartStatisticFrame>(true);
    frame->SetCaption("Котельная: температура");
    frame->Attach(Param(0));
    frame->Attach(Param(1));
    frame->SetPeriod(UnixMsToLocalDateTime(JuneNoon - Minute), UnixMsToLocalDateTime(JuneNoon + 61 * Minute));
    frame->SetSize(600, 400);
    frame->Settings().ShowThresholds = true;
    frame->Settings().ShowMinMax = true;
    frame->Settings().ShowLabels = true;
    frame->SetVerticalLine(true);
    frame->Plot();
    double xMin = 0, xMax = 0;
    frame->DataRange(xMin, xMax);
    frame->MarkerSpace((xMin + xMax) / 2, xMin, xMax);
    return frame;
  }
  static std::string PicturePath(const std::string& aName) {
    const std::string folder = std::string(KM_BINARY_DIR) + "/pictures/statistics";
    fs::create_directories(folder);
    return folder + "/" + aName;
  }

  test::TConfigurationScope FConfiguration;
  std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>(JuneNoon);
  TDeviceRef FDevice;
};

TEST_F(ChartPicture, ExportsAtTheExportSizeInEveryFormat) {
  auto frame = Window();
  const std::string png = PicturePath("chart-export.png");
  frame->SaveChartToFile(png);
  TProcessResult file = RunProcess({"file", "-b", png}, true);
  EXPECT_NE(file.Output.find("PNG image data, 1280 x 1024"), std::string::npos) << file.Output;

  const std::string jpg = PicturePath("chart-export.jpg");
  frame->SaveChartToFile(jpg);
  file = RunProcess({"file", "-b", jpg}, true);
  EXPECT_NE(file.Output.find("JPEG image data"), std::string::npos) << file.Output;
  EXPECT_NE(file.Output.find("1280x1024"), std::string::npos) << file.Output;

  const std::string pdf = PicturePath("chart-export.pdf");
  frame->SaveChartToFile(pdf);
  TProcessResult info = RunProcess({"pdfinfo", pdf}, true);
  EXPECT_THAT(info.Output, ::testing::ContainsRegex("Pages: +1\n"));
  EXPECT_NE(info.Output.find("1280 x 1024 pts"), std::string::npos) << info.Output;
  test::TTempFolder folder;
  TProcessResult render = RunProcess({"pdftoppm", "-png", "-r", "18", pdf, folder.Path() + "/page"}, true);
  EXPECT_EQ(render.ExitCode, 0) << render.Output;
  EXPECT_FALSE(fs::is_empty(folder.Path()));

  // A smaller export size is kept as well.
  frame->SetExportSize(640, 300);
  const QImage small = QImage::fromData(QByteArray::fromStdString(frame->SaveChart(".png")), "PNG");
  EXPECT_EQ(small.size(), QSize(640, 300));
}

// A web request or another thread asks for a picture: it is drawn on the main thread, which the
// asker waits for.
TEST_F(ChartPicture, AnotherThreadGetsThePictureDrawnOnTheMainThread) {
  auto frame = Window();
  std::atomic<bool> done{false};
  std::string picture;
  std::thread asker([&] {
    picture = frame->SaveChart(".png");
    done = true;
  });
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        MainThread().ProcessPending();
        return done.load();
      },
      "the picture"));
  asker.join();
  const QImage image = QImage::fromData(QByteArray::fromStdString(picture), "PNG");
  EXPECT_EQ(image.size(), QSize(1280, 1024));
}

// The picture shows what the window holds: a gap at the NULL, the threshold's dotted line, the
// labels and the marker line in the lines' colours.
TEST_F(ChartPicture, DrawsGapsCompanionsLabelsAndTheMarker) {
  auto frame = Window();
  const QImage image = RenderChartImage(*frame, 1280, 1024);
  ASSERT_EQ(image.size(), QSize(1280, 1024));
  int red = 0;
  int blue = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++red;
      if (c.blue() > 200 && c.red() < 80 && c.green() < 80) ++blue;
    }
  EXPECT_GT(red, 500);   // the temperature line, first colour
  EXPECT_GT(blue, 500);  // the counter, second colour

  // The null point splits the temperature line: two series under one legend entry.
  QChart chart;
  BuildChart(*frame, chart);
  int temperatureSeries = 0;
  for (QAbstractSeries* series : chart.series())
    if (series->name() == QString::fromStdString(frame->Lines()[0]->Title)) ++temperatureSeries;
  EXPECT_EQ(temperatureSeries, 2);

  test::SavePicturesInBothLanguages("chart-lines", [&](const std::string& aName) {
    auto window = Window();
    RenderChartImage(*window, 1280, 1024).save(QString::fromStdString(PicturePath(aName + ".png")), "PNG");
  });
  // With nothing plotted for the period, the hint and the subtitle say so.
  test::SavePicturesInBothLanguages("chart-empty", [&](const std::string& aName) {
    auto window = Window();
    window->SetPeriod(UnixMsToLocalDateTime(JuneNoon + 100 * Minute), UnixMsToLocalDateTime(JuneNoon + 200 * Minute));
    window->Plot();
    RenderChartImage(*window, 800, 500).save(QString::fromStdString(PicturePath(aName + ".png")), "PNG");
  });
}

// The labels a value axis shows, in its own format.
std::string AxisLabels(const QValueAxis& aAxis) {
  QStringList labels;
  const QByteArray format = aAxis.labelFormat().toLatin1();
  if (aAxis.tickType() == QValueAxis::TicksDynamic) {
    const double interval = aAxis.tickInterval();
    double value = aAxis.tickAnchor() + std::ceil((aAxis.min() - aAxis.tickAnchor()) / interval - 1e-9) * interval;
    for (; value <= aAxis.max() + interval * 1e-9; value += interval) labels << QString::asprintf(format, value);
  } else {
    for (int i = 0; i < aAxis.tickCount(); ++i)
      labels << QString::asprintf(format, aAxis.min() + (aAxis.max() - aAxis.min()) * i / (aAxis.tickCount() - 1));
  }
  return labels.join(' ').toStdString();
}

// A range the operator sets, by his boundaries or by zooming in, is read at whole steps, with the
// decimals the step needs.
TEST_F(ChartPicture, AValueRangeSetByTheOperatorIsReadAtWholeSteps) {
  struct TCase {
    double Min, Max;
    bool Zoom;
    const char* Labels;
  } cases[] = {
      {0, 5, false, "0.0 1.0 2.0 3.0 4.0 5.0"},
      {-10.5, 40.25, false, "0.0 20.0 40.0"},
      {10, 30, true, "10.0 15.0 20.0 25.0 30.0"},
      {22.3, 22.7, true, "22.3 22.4 22.5 22.6 22.7"},
      {22.51, 22.53, true, "22.510 22.515 22.520 22.525 22.530"},
  };
  auto frame = Window();
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Min) + ".." + std::to_string(c.Max));
    QChart chart;
    TChartZoom zoom{0, 1, c.Min, c.Max};
    frame->Settings().YBoundariesAutomatic = c.Zoom;
    frame->SetYBoundaries(c.Min, c.Max);
    BuildChart(*frame, chart, 0, c.Zoom ? &zoom : nullptr);
    auto* axis = static_cast<QValueAxis*>(chart.axes(Qt::Vertical).value(0));
    EXPECT_EQ(axis->min(), c.Min);
    EXPECT_EQ(axis->max(), c.Max);
    EXPECT_EQ(AxisLabels(*axis), c.Labels);
  }
}

// The legend shows a line's name as written, marks of markup included.
TEST_F(ChartPicture, TheLegendShowsNamesAsWritten) {
  FDevice->SetName("<script>alert(1)</script> & <b>Котельная</b>");
  auto frame = Window();
  QChart chart;
  BuildChart(*frame, chart);
  // Each line's entries (a line split at its nulls has several, companions have no name) as the
  // legend's rich text shows them.
  QStringList shown;
  for (QLegendMarker* marker : chart.legend()->markers()) {
    QTextDocument document;
    document.setHtml(marker->label());
    if (!document.toPlainText().isEmpty() && !shown.contains(document.toPlainText())) shown << document.toPlainText();
  }
  QStringList titles;
  for (const auto& line : frame->Lines()) titles << QString::fromStdString(line->Title);
  EXPECT_EQ(shown, titles);
  EXPECT_TRUE(titles.front().startsWith("<script>")) << titles.front().toStdString();
}

// A line's label goes right of and below its point, inside the plot and clear of the labels
// placed before it.
TEST(ChartLabels, InsideThePlotAndClearOfEachOther) {
  const QRectF plot(50, 50, 500, 300);  // bottom at 350
  const QSize picture(600, 400);
  const QSizeF label(60, 15);
  struct TCase {
    const char* What;
    QPointF Point;
    std::vector<QRectF> Taken;
    QRectF Expected;
  } cases[] = {
      {"below the point", {100, 100}, {}, {100, 100, 60, 15}},
      {"moved in at the picture's right edge", {580, 100}, {}, {540, 100, 60, 15}},
      {"above a point at the plot's bottom", {100, 350}, {}, {100, 335, 60, 15}},
      {"below a label in the way", {100, 100}, {{90, 95, 80, 15}}, {100, 110, 60, 15}},
      {"below two labels in the way", {100, 100}, {{90, 95, 80, 15}, {90, 110, 80, 15}}, {100, 125, 60, 15}},
      {"above when below is taken down to the bottom", {100, 330}, {{90, 330, 80, 20}}, {100, 315, 60, 15}},
      {"above a label in the way above", {100, 340}, {{90, 320, 80, 15}}, {100, 305, 60, 15}},
      {"apart from a label that does not meet it", {100, 100}, {{300, 100, 60, 15}}, {100, 100, 60, 15}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const QRectF box = PlaceLabelBox(plot, c.Point, label, picture, c.Taken);
    EXPECT_EQ(box, c.Expected) << box.x() << "," << box.y();
  }
}

// The points handed to the chart per pixel column: of each stretch of consecutive points in one
// column, the first, lowest, highest and last, in their order.
TEST(ChartVisiblePoints, FirstLowestHighestAndLastOfEachColumn) {
  auto points = [](std::initializer_list<std::pair<double, double>> aPoints) {
    QList<QPointF> result;
    for (const auto& [x, y] : aPoints) result.append(QPointF(x, y));
    return result;
  };
  struct {
    const char* name;
    QList<QPointF> points;
    double min, max;
    int columns;
    std::vector<size_t> visible;
  } cases[] = {
      {"fewer points than columns", points({{0, 1}, {1, 2}, {2, 0}}), 0, 2, 10, {0, 1, 2}},
      {"two columns",
       points({{0, 5}, {1, 1}, {2, 9}, {3, 3}, {4, 2}, {5, 8}, {6, 0}, {7, 4}, {8, 6}, {9, 7}}),
       0,
       10,
       2,
       {0, 1, 2, 4, 5, 6, 9}},
      {"highest before lowest", points({{0, 5}, {0.1, 9}, {0.2, 7}, {0.3, 1}, {0.4, 4}}), 0, 1, 1, {0, 1, 3, 4}},
      {"left and right of the range",
       points({{-3, 1}, {-2, 5}, {-1, 0}, {-0.5, 2}, {0, 3}, {0.5, 3}, {1, 4}, {2, 9}, {3, 1}, {4, 2}}),
       0,
       1,
       1,
       {0, 1, 2, 3, 4, 6, 7, 8, 9}},
      {"outside, many",
       points({{-4, 1}, {-3, 5}, {-2, 0}, {-1, 2}, {0.5, 3}, {2, 9}, {3, 1}, {4, 2}, {5, 0}, {6, 4}}),
       0,
       1,
       1,
       {0, 1, 2, 3, 4, 5, 8, 9}},
      {"a repeated hour goes back",
       points({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {1, 5}, {2, 6}, {3, 7}}),
       0,
       4,
       4,
       {0, 1, 2, 3, 4, 5, 6}},
      {"no columns: every point",
       points({{0, 1}, {0.1, 2}, {0.2, 3}, {0.3, 4}, {0.4, 5}, {0.5, 6}}),
       0,
       1,
       0,
       {0, 1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) EXPECT_EQ(VisiblePoints(c.points, c.min, c.max, c.columns), c.visible) << c.name;
}

// A line of many more points than the picture has columns: the chart is handed at most four points
// a half column, and the picture is the one drawn from every point (to within 1 % of the line's
// pixels, where antialiasing meets a thinned zigzag).
TEST_F(ChartPicture, ALineOfManyPointsLooksAsDrawnWhole) {
  uint32_t noise = 12345;
  TDeviceRef device = test::AddDenseDevice(JuneNoon, 40000, [&](int64_t aRow) {
    noise = noise * 1103515245u + 12345u;
    return 20 + 5 * std::sin(static_cast<double>(aRow) / 3000.0) + static_cast<double>(noise >> 24) / 64.0;
  });
  TParameter* temperature = device->Channels()[0]->Parameters()[0].get();
  TChartStatisticFrame frame(true);
  frame.SetCaption("Склад");
  frame.Attach(temperature);
  frame.SetPeriod(UnixMsToLocalDateTime(JuneNoon), UnixMsToLocalDateTime(JuneNoon + 40000 * 1000LL));
  frame.Plot();
  ASSERT_EQ(frame.Lines()[0]->Series.Count(), 40000u);

  QChart chart;
  BuildChart(frame, chart, 1000);
  ASSERT_EQ(chart.series().size(), 1);
  const qsizetype handed = static_cast<QLineSeries*>(chart.series().first())->count();
  EXPECT_LE(handed, 4 * 2002);
  EXPECT_GE(handed, 2000);

  const QImage whole = RenderChartImage(frame, 1000, 600, true);
  const QImage visible = RenderChartImage(frame, 1000, 600);
  whole.save(QString::fromStdString(PicturePath("chart-dense-every-point.png")), "PNG");
  visible.save(QString::fromStdString(PicturePath("chart-dense-visible-points.png")), "PNG");
  ASSERT_EQ(whole.size(), visible.size());
  int differing = 0;
  int line = 0;
  for (int y = 0; y < whole.height(); ++y)
    for (int x = 0; x < whole.width(); ++x) {
      const QColor a = whole.pixelColor(x, y);
      const QColor b = visible.pixelColor(x, y);
      if (a.red() > 150 && a.green() < 120) ++line;
      if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 96)
        ++differing;
    }
  EXPECT_GT(line, 20000);
  EXPECT_LT(differing, line / 100) << differing << " of " << line << " line pixels";
}

// A window drawn only as pictures over more rows than a line keeps: its line is thinned to what
// the largest picture shows (its first and last time and its extremes kept), and its picture is the
// one the window that keeps every point draws (to within 1 % of the line's pixels).
TEST_F(ChartPicture, APicturesOnlyWindowKeepsWhatItsPicturesShow) {
  constexpr int64_t kRows = 2 * static_cast<int64_t>(kPictureLinePoints) + 1000;
  uint32_t noise = 54321;
  TDeviceRef device = test::AddDenseDevice(JuneNoon, kRows, [&](int64_t aRow) {
    noise = noise * 1103515245u + 12345u;
    return 20 + 5 * std::sin(static_cast<double>(aRow) / 20000.0) + static_cast<double>(noise >> 24) / 64.0;
  });
  TParameter* temperature = device->Channels()[0]->Parameters()[0].get();
  const auto window = [&](bool aPicturesOnly) {
    auto frame = std::make_unique<TChartStatisticFrame>(true);
    frame->SetCaption("Склад");
    frame->SetPicturesOnly(aPicturesOnly);
    frame->Attach(temperature);
    frame->SetPeriod(UnixMsToLocalDateTime(JuneNoon), UnixMsToLocalDateTime(JuneNoon + kRows * 1000));
    frame->Plot();
    return frame;
  };
  const auto whole = window(false);
  const auto thinned = window(true);
  const TChartLineSeries& all = whole->Lines()[0]->Series;
  const TChartLineSeries& kept = thinned->Lines()[0]->Series;
  ASSERT_EQ(all.Count(), static_cast<size_t>(kRows));
  EXPECT_LE(kept.Count(), kPictureLinePoints);
  EXPECT_GT(kept.Count(), kPictureLinePoints / 8);
  EXPECT_EQ(kept.Points().front().X, all.Points().front().X);
  EXPECT_EQ(kept.Points().back().X, all.Points().back().X);
  const auto y = [](const TChartPoint& a, const TChartPoint& b) { return a.Y < b.Y; };
  EXPECT_EQ(std::min_element(kept.Points().begin(), kept.Points().end(), y)->Y,
            std::min_element(all.Points().begin(), all.Points().end(), y)->Y);
  EXPECT_EQ(std::max_element(kept.Points().begin(), kept.Points().end(), y)->Y,
            std::max_element(all.Points().begin(), all.Points().end(), y)->Y);

  const QImage every = RenderChartImage(*whole, 1280, 1024, true);
  const QImage picture = RenderChartImage(*thinned, 1280, 1024);
  picture.save(QString::fromStdString(PicturePath("chart-pictures-only.png")), "PNG");
  ASSERT_EQ(every.size(), picture.size());
  int differing = 0;
  int line = 0;
  for (int row = 0; row < every.height(); ++row)
    for (int x = 0; x < every.width(); ++x) {
      const QColor a = every.pixelColor(x, row);
      const QColor b = picture.pixelColor(x, row);
      if (a.red() > 150 && a.green() < 120) ++line;
      if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 96)
        ++differing;
    }
  EXPECT_GT(line, 20000);
  EXPECT_LT(differing, line / 100) << differing << " of " << line << " line pixels";
}

// Once the program stops, whatever is being drawn is given up at its next step: a picture's
// encoding, a PDF of a picture, a chart's plot. Before the stop the same work is done.
TEST_F(ChartPicture, AStopGivesUpWhatIsBeingDrawn) {
  const auto frame = Window();
  QImage image(800, 600, QImage::Format_RGB32);
  image.fill(Qt::white);
  const std::string png = EncodePicture(image, ".png");
  struct TCase {
    const char* Name;
    std::function<void()> Work;
  };
  const TCase cases[] = {
      {"PNG", [&] { EncodePicture(image, ".png"); }},
      {"JPG", [&] { EncodePicture(image, ".jpg", 90); }},
      {"PDF of a picture", [&] { ConvertPNGToPDF(reinterpret_cast<const uint8_t*>(png.data()), png.size()); }},
      {"chart plot", [&] { frame->Plot(); }},
  };
  struct TGoOnAgain {
    ~TGoOnAgain() { ResetProcessStop(); }
  } goOnAgain;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ResetProcessStop();
    EXPECT_NO_THROW(c.Work());
    RequestProcessStop();
    EXPECT_THROW(c.Work(), EAbort);
  }
}

// The PNG of a drawn picture has the bytes Qt's own writer makes of it, whatever it shows and
// whatever physical size it carries, and reads back as the same picture.
TEST(PictureEncoding, APNGHasTheBytesOfQtsOwnWriter) {
  QImage drawn(301, 203, QImage::Format_RGB32);
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) drawn.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) % 256));
  QImage white(800, 600, QImage::Format_RGB32);
  white.fill(Qt::white);
  QImage unsized = drawn.copy();
  unsized.setDotsPerMeterX(0);
  unsized.setDotsPerMeterY(0);
  QImage printed = drawn.copy();
  printed.setDotsPerMeterX(11811);
  printed.setDotsPerMeterY(5906);
  const struct {
    const char* what;
    const QImage& image;
  } cases[] = {{"drawn", drawn}, {"white", white}, {"without a physical size", unsized}, {"300 by 150 dpi", printed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray qt;
    QBuffer buffer(&qt);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(c.image.save(&buffer, "PNG"));
    const std::string png = EncodePicture(c.image, ".png");
    EXPECT_TRUE(png == std::string(qt.constData(), static_cast<size_t>(qt.size()))) << png.size() << " " << qt.size();
    EXPECT_EQ(QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG")
                  .convertToFormat(QImage::Format_RGB32),
              c.image);
  }
}

// A stop while the largest picture is compressed gives it up between two rows, and what the
// encoding held goes with it (in the sanitizer build, a block left behind fails the run).
TEST(PictureEncoding, AStopInTheMiddleOfAPictureGivesItUpAndLeavesNothingBehind) {
  QImage largest(8192, 4096, QImage::Format_RGB32);
  for (int y = 0; y < largest.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(largest.scanLine(y));
    for (int x = 0; x < largest.width(); ++x) row[x] = qRgb(x % 251, y % 241, (x * y) % 239);
  }
  struct TGoOnAgain {
    ~TGoOnAgain() { ResetProcessStop(); }
  } goOnAgain;
  std::atomic<bool> begun{false};
  std::thread stopper([&] {
    while (!begun) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    RequestProcessStop();
  });
  begun = true;
  EXPECT_THROW(EncodePicture(largest, ".png"), EAbort);
  stopper.join();
}

// Threshold lines that are shown lie inside the automatic value range, however far from the
// values; hidden ones do not widen it.
TEST_F(ChartPicture, ShownThresholdLinesAreInsideTheValueRange) {
  auto add = [&](double aValue) {
    static_cast<TDoubleThreshold*>(Param(0)->AddThreshold(Param(0)->CreateThreshold()))->SetValue(aValue);
  };
  add(60);
  add(-5);
  auto frame = Window();
  auto range = [&] {
    QChart chart;
    BuildChart(*frame, chart);
    auto* axis = static_cast<QValueAxis*>(chart.axes(Qt::Vertical).value(0));
    return std::pair{axis->min(), axis->max()};
  };
  auto [shownMin, shownMax] = range();
  EXPECT_LE(shownMin, -5);
  EXPECT_GE(shownMax, 60);
  frame->Settings().ShowThresholds = false;
  auto [hiddenMin, hiddenMax] = range();
  EXPECT_GE(hiddenMin, 0);
  EXPECT_LT(hiddenMax, 60);
  test::SavePicturesInBothLanguages("chart-thresholds", [&](const std::string& aName) {
    auto window = Window();
    RenderChartImage(*window, 1000, 700).save(QString::fromStdString(PicturePath(aName + ".png")), "PNG");
  });
}

// The title and subtitle stand at the left, the value axis of a chart without points reads whole
// distinct steps of its format.
TEST_F(ChartPicture, TitleAtTheLeftAndTheEmptyAxisReadsWholeSteps) {
  auto frame = Window();
  const QImage image = RenderChartImage(*frame, 1280, 1024);
  int leftmost = image.width();
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y).lightness() < 100) leftmost = std::min(leftmost, x);
  EXPECT_LT(leftmost, 30);

  auto counter = std::make_unique<TChartStatisticFrame>(true);
  counter->SetCaption("Котельная: счётчик");
  counter->Attach(Param(1));
  counter->SetPeriod(UnixMsToLocalDateTime(JuneNoon + 100 * Minute), UnixMsToLocalDateTime(JuneNoon + 200 * Minute));
  counter->Plot();
  QChart chart;
  BuildChart(*counter, chart);
  auto* axis = static_cast<QValueAxis*>(chart.axes(Qt::Vertical).value(0));
  QStringList labels;
  for (int i = 0; i < axis->tickCount(); ++i)
    labels << QString::asprintf(axis->labelFormat().toLatin1().constData(),
                                axis->min() + (axis->max() - axis->min()) * i / (axis->tickCount() - 1));
  EXPECT_EQ(labels.join(' ').toStdString(), "0 1 2 3 4 5");
  test::SavePicturesInBothLanguages("chart-empty-counter", [&](const std::string& aName) {
    auto window = std::make_unique<TChartStatisticFrame>(true);
    window->SetCaption("Котельная: счётчик");
    window->Attach(Param(1));
    window->SetPeriod(UnixMsToLocalDateTime(JuneNoon + 100 * Minute), UnixMsToLocalDateTime(JuneNoon + 200 * Minute));
    window->Plot();
    RenderChartImage(*window, 800, 500).save(QString::fromStdString(PicturePath(aName + ".png")), "PNG");
  });
}

}  // namespace
}  // namespace km
