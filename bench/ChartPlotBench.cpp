// A chart of four lines over a million stored rows, beside the statistic query reading the same
// rows alone, in the same run: the plot alone, and the plot with its picture (1280 × 1024 PNG, as
// the web server and the autoreports make it). The goal: plot plus picture at most 2.5 times the
// query. Each measure reports its multiple of the query ("x_query").
#include "base/DateUtils.h"
#include "base/SQLiteConnectionUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicesUnit.h"
#include "model/ParameterUnit.h"
#include "model/StatisticDataUnit.h"
#include "model/StatisticQueryUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "statistics/ChartStatisticFrameUnit.h"
#include "statistics/ui/StatisticsUiRegistrationUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

using namespace km;

constexpr int64_t Rows = 1000000;
constexpr int64_t Start = 1700000000000;

// One device of two channels (two double and two integer parameters) with a row a second.
struct TStore {
  TStore() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "bench_ChartPlotBench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    RegisterStatisticsUiClasses();
    SetMainThreadDispatcher(std::make_shared<THeadlessDispatcher>());
    device = MakeDeviceRef(test::MakeTestDevice(2));
    device->InitializeDatabase();
    parameters = device->Parameters();
    TSQLiteConnection& connection = *device->FDConnection();
    TSQLiteTransaction transaction(connection);
    std::unique_ptr<TSQLiteStatement> insert;
    for (int64_t i = 0; i < Rows; ++i) {
      TFieldDataArray fields;
      for (TParameter* parameter : parameters) {
        if (dynamic_cast<IDoubleParameter*>(parameter))
          fields.push_back(MeasureFieldData(*parameter, 20.0 + static_cast<double>(i % 1000) / 10.0));
        else
          fields.push_back(MeasureFieldData(*parameter, i % 500));
      }
      TSQLStatement row = DownloadInsertSQL(Start + i * 1000, fields, {}, TDevice::TDataSource::dsRealTime);
      if (!insert) insert = std::make_unique<TSQLiteStatement>(connection, row.SQL);
      insert->BindAll(row.Values);
      insert->Execute();
    }
    transaction.Commit();
  }
  test::TConfigurationScope configuration;
  TDeviceRef device;
  std::vector<TParameter*> parameters;
  // Seconds per query of the baseline, for the multiples of the others.
  double querySeconds = 0;
};

TStore& Store() {
  static TStore store;
  return store;
}

double Seconds(std::chrono::steady_clock::time_point aStart) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - aStart).count();
}

void BM_StatisticQueryAlone(benchmark::State& aState) {
  TStore& store = Store();
  // Once untimed, so that the first measure does not pay alone for the heap the rows need.
  TStatisticQuery(store.parameters, Start, Start + Rows * 1000, false, true, true, false).OrderBy("DataDateTime", "A");
  double total = 0;
  for (auto _ : aState) {
    const auto start = std::chrono::steady_clock::now();
    TStatisticQuery query(store.parameters, Start, Start + Rows * 1000, false, true, true, false);
    query.OrderBy("DataDateTime", "A");
    benchmark::DoNotOptimize(query.GetQueries().front()->Table().RowCount());
    total += Seconds(start);
  }
  store.querySeconds = total / static_cast<double>(aState.iterations());
  aState.SetItemsProcessed(aState.iterations() * Rows);
}
BENCHMARK(BM_StatisticQueryAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

// aPicture: the plot is followed by its picture.
void ChartBench(benchmark::State& aState, bool aPicture) {
  TStore& store = Store();
  TChartStatisticFrame frame(true);
  for (TParameter* parameter : store.parameters) frame.Attach(parameter);
  frame.SetPeriod(UnixMsToLocalDateTime(Start), UnixMsToLocalDateTime(Start + Rows * 1000));
  double total = 0;
  for (auto _ : aState) {
    const auto start = std::chrono::steady_clock::now();
    frame.Plot();
    if (aPicture) benchmark::DoNotOptimize(frame.SaveChart(".png").size());
    total += Seconds(start);
    benchmark::DoNotOptimize(frame.XValues().size());
  }
  if (store.querySeconds > 0)
    aState.counters["x_query"] = total / static_cast<double>(aState.iterations()) / store.querySeconds;
  aState.SetItemsProcessed(aState.iterations() * Rows);
}

void BM_ChartPlotFourLines(benchmark::State& aState) { ChartBench(aState, false); }
BENCHMARK(BM_ChartPlotFourLines)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ChartPlotAndPictureFourLines(benchmark::State& aState) { ChartBench(aState, true); }
BENCHMARK(BM_ChartPlotAndPictureFourLines)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
