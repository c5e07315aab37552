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
#include "pictures/ChartPictureUnit.h"
#include "statistics/ui/StatisticsUiRegistrationUnit.h"

#include "ShellTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

#include <QImage>
#include <QtCharts/QChart>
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

constexpr int64_t Noon = 1717243200000;  // 2024-06-01 12:00:00 UTC
constexpr int64_t Minute = 60000;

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
      WriteToDatabaseDownload(*FDevice, Noon + i * Minute, {field, MeasureFieldData(*Param(1), int64_t{10 + i / 4})},
                              TDS::dsRealTime);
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
    frame->SetPeriod(UnixMsToLocalDateTime(Noon - Minute), UnixMsToLocalDateTime(Noon + 61 * Minute));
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
  std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>(Noon);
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
    window->SetPeriod(UnixMsToLocalDateTime(Noon + 100 * Minute), UnixMsToLocalDateTime(Noon + 200 * Minute));
    window->Plot();
    RenderChartImage(*window, 800, 500).save(QString::fromStdString(PicturePath(aName + ".png")), "PNG");
  });
}

}  // namespace
}  // namespace km
