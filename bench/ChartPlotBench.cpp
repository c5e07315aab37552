// A chart plot of four lines over a million stored rows, beside the statistic query reading the
// same rows alone: the lines, their times and their companions should cost at most as much again
// as reading the rows.
#include "base/DateUtils.h"
#include "base/SQLiteConnectionUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicesUnit.h"
#include "model/ParameterUnit.h"
#include "model/StatisticDataUnit.h"
#include "model/StatisticQueryUnit.h"
#include "statistics/ChartStatisticFrameUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace km;

constexpr int64_t Rows = 1000000;
constexpr int64_t Start = 1700000000000;

// One device of two channels (two double and two integer parameters) with a row a second.
struct TStore {
  TStore() {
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
};

TStore& Store() {
  static TStore store;
  return store;
}

void BM_StatisticQueryAlone(benchmark::State& aState) {
  TStore& store = Store();
  for (auto _ : aState) {
    TStatisticQuery query(store.parameters, Start, Start + Rows * 1000, false, true, true, false);
    query.OrderBy("DataDateTime", "A");
    benchmark::DoNotOptimize(query.GetQueries().front()->Table().RowCount());
  }
  aState.SetItemsProcessed(aState.iterations() * Rows);
}
BENCHMARK(BM_StatisticQueryAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ChartPlotFourLines(benchmark::State& aState) {
  TStore& store = Store();
  TChartStatisticFrame frame(true);
  for (TParameter* parameter : store.parameters) frame.Attach(parameter);
  frame.SetPeriod(UnixMsToLocalDateTime(Start), UnixMsToLocalDateTime(Start + Rows * 1000));
  for (auto _ : aState) {
    frame.Plot();
    benchmark::DoNotOptimize(frame.XValues().size());
  }
  aState.SetItemsProcessed(aState.iterations() * Rows);
}
BENCHMARK(BM_ChartPlotFourLines)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
