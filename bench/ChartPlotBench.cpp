// Chart plots and pictures, each beside its baseline in the same run.
//
// Four lines over a million stored rows: the statistic query reading the rows alone, the plot,
// and the plot with its picture (1280 × 1024 PNG, as the web server and the autoreports make it).
// The goal: plot plus picture at most 2.5 times the query ("x_query").
//
// Four lines of a day of rows a second at the largest export size beside the default 1280 × 1024,
// as PNG, JPG and PDF: a wanted 16384 × 16384 is drawn at its bound (5792 × 5792, 32 megapixels),
// and so is 8192 × 4096. The goals: a picture at the bound under 200 MB more resident memory than
// before it ("peak_MB", the process's high-water mark reset before each picture) and at most about
// twice the time of the default size ("x_default"), the plot included in both.
#include "bench/support/BenchSmoke.h"
#include "base/DateUtils.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicesUnit.h"
#include "model/ParameterUnit.h"
#include "model/StatisticDataUnit.h"
#include "model/StatisticQueryUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "statistics/ChartStatisticFrameUnit.h"
#include "statistics/ui/StatisticsUiRegistrationUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/MeasurementRows.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace km;

const int64_t MillionRows = bench::SmokeOr<int64_t>(1000000, 1000);
const int64_t DayRows = bench::SmokeOr<int64_t>(86400, 1000);
constexpr int64_t Start = 1700000000000;

// The pictures are drawn on Qt's offscreen platform; the devices live in a configuration of
// their own. A device of two channels (two double and two integer parameters) per row count.
struct TBench {
  TBench() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "bench_ChartPlotBench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    RegisterStatisticsUiClasses();
    SetMainThreadDispatcher(std::make_shared<THeadlessDispatcher>());
  }
  std::vector<TParameter*> Parameters(int64_t aRows) {
    TDeviceRef& device = devices[aRows];
    if (!device) {
      device = MakeDeviceRef(test::MakeTestDevice(2));
      device->InitializeDatabase();
      Devices().Add(device);
      test::WriteRowsASecondApart(*device, Start, aRows, [](int64_t aRow, TParameter& aParameter) {
        return dynamic_cast<IDoubleParameter*>(&aParameter)
                   ? MeasureFieldData(aParameter, 20.0 + static_cast<double>(aRow * 7919 % 1000) / 100.0)
                   : MeasureFieldData(aParameter, aRow % 500);
      });
    }
    return device->Parameters();
  }
  test::TConfigurationScope configuration;
  std::map<int64_t, TDeviceRef> devices;
  // Seconds of the baselines: the query alone, and a picture of the default size by format.
  double querySeconds = 0;
  std::map<std::string, double> defaultSeconds;
};

TBench& Bench() {
  static TBench bench;
  return bench;
}

double Seconds(std::chrono::steady_clock::time_point aStart) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - aStart).count();
}

std::unique_ptr<TChartStatisticFrame> FourLines(int64_t aRows) {
  auto frame = std::make_unique<TChartStatisticFrame>(true);
  for (TParameter* parameter : Bench().Parameters(aRows)) frame->Attach(parameter);
  frame->SetPeriod(UnixMsToLocalDateTime(Start), UnixMsToLocalDateTime(Start + aRows * 1000));
  return frame;
}

// ---- a million rows

void BM_StatisticQueryAlone(benchmark::State& aState) {
  const std::vector<TParameter*> parameters = Bench().Parameters(MillionRows);
  auto query = [&] {
    TStatisticQuery query(parameters, Start, Start + MillionRows * 1000, false, true, true, false);
    query.OrderBy("DataDateTime", "A");
    benchmark::DoNotOptimize(query.GetQueries().front()->Table().RowCount());
  };
  // Once untimed, so that the first measure does not pay alone for the heap the rows need.
  query();
  double total = 0;
  for (auto _ : aState) {
    const auto start = std::chrono::steady_clock::now();
    query();
    total += Seconds(start);
  }
  Bench().querySeconds = total / static_cast<double>(aState.iterations());
  aState.SetItemsProcessed(aState.iterations() * MillionRows);
}
BENCHMARK(BM_StatisticQueryAlone)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(3, 1));

// aPicture: the plot is followed by its picture.
void ChartBench(benchmark::State& aState, bool aPicture) {
  auto frame = FourLines(MillionRows);
  double total = 0;
  for (auto _ : aState) {
    const auto start = std::chrono::steady_clock::now();
    frame->Plot();
    if (aPicture) benchmark::DoNotOptimize(frame->SaveChart(".png").size());
    total += Seconds(start);
    benchmark::DoNotOptimize(frame->XValues().size());
  }
  if (Bench().querySeconds > 0)
    aState.counters["x_query"] = total / static_cast<double>(aState.iterations()) / Bench().querySeconds;
  aState.SetItemsProcessed(aState.iterations() * MillionRows);
}

void BM_ChartPlotFourLines(benchmark::State& aState) { ChartBench(aState, false); }
BENCHMARK(BM_ChartPlotFourLines)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(3, 1));

void BM_ChartPlotAndPictureFourLines(benchmark::State& aState) { ChartBench(aState, true); }
BENCHMARK(BM_ChartPlotAndPictureFourLines)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(3, 1));

// ---- export sizes

// A line of /proc/self/status in kB.
double StatusKB(const std::string& aKey) { return static_cast<double>(test::StatusKiB(0, aKey)); }

// aWidth × aHeight wanted, aFormat ".png", ".jpg" or ".pdf".
void PictureBench(benchmark::State& aState, int aWidth, int aHeight, const std::string& aFormat) {
  auto frame = FourLines(DayRows);
  frame->Settings().ShowMinMax = true;
  frame->SetExportSize(aWidth, aHeight);
  double total = 0;
  double peak = 0;
  size_t bytes = 0;
  for (auto _ : aState) {
    test::ResetResidentPeak();
    const double before = StatusKB("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    frame->Plot();
    bytes = frame->SaveChart(aFormat).size();
    total += Seconds(start);
    peak = std::max(peak, (StatusKB("VmHWM") - before) / 1024);
  }
  const double seconds = total / static_cast<double>(aState.iterations());
  const bool isDefault = aWidth == kChartDefaultExportWidth && aHeight == kChartDefaultExportHeight;
  if (isDefault) Bench().defaultSeconds[aFormat] = seconds;
  if (!isDefault && Bench().defaultSeconds.count(aFormat))
    aState.counters["x_default"] = seconds / Bench().defaultSeconds[aFormat];
  aState.counters["peak_MB"] = peak;
  aState.counters["width"] = frame->ExportWidth();
  aState.counters["height"] = frame->ExportHeight();
  aState.counters["file_MB"] = static_cast<double>(bytes) / 1048576;
}

void BM_DefaultSizePNG(benchmark::State& aState) { PictureBench(aState, 1280, 1024, ".png"); }
void BM_BoundSizePNG(benchmark::State& aState) { PictureBench(aState, 8192, 4096, ".png"); }
void BM_HugeWantedPNG(benchmark::State& aState) { PictureBench(aState, 16384, 16384, ".png"); }
void BM_DefaultSizeJPG(benchmark::State& aState) { PictureBench(aState, 1280, 1024, ".jpg"); }
void BM_HugeWantedJPG(benchmark::State& aState) { PictureBench(aState, 16384, 16384, ".jpg"); }
void BM_DefaultSizePDF(benchmark::State& aState) { PictureBench(aState, 1280, 1024, ".pdf"); }
void BM_HugeWantedPDF(benchmark::State& aState) { PictureBench(aState, 16384, 16384, ".pdf"); }
BENCHMARK(BM_DefaultSizePNG)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(3, 1));
BENCHMARK(BM_BoundSizePNG)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(3, 1));
BENCHMARK(BM_HugeWantedPNG)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(3, 1));
BENCHMARK(BM_DefaultSizeJPG)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(3, 1));
BENCHMARK(BM_HugeWantedJPG)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(3, 1));
BENCHMARK(BM_DefaultSizePDF)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(3, 1));
BENCHMARK(BM_HugeWantedPDF)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(3, 1));

}  // namespace
