// A grid window's update over four devices of 250 000 stored rows each (every row of one time in
// all four, so each later device's rows are found and edited, not appended), beside the
// statistic queries of the same parameters and period alone: the merge may cost at most as much
// again as reading.
#include "bench/support/BenchSmoke.h"
#include "base/SQLiteConnectionUnit.h"
#include "base/StringUtils.h"
#include "model/ChannelUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/ParameterUnit.h"
#include "model/StatisticQueryUnit.h"
#include "statistics/GridStatisticFrameUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/MeasurementRows.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace km;

constexpr int kDevices = 4;
const int kRows = bench::SmokeOr(250000, 1000);
constexpr int64_t kStart = 1764590400000;

// The devices and their databases, made once for both benchmarks.
struct TFixture {
  test::TConfigurationScope Configuration;
  std::vector<std::unique_ptr<test::TTestDevice>> Devices;
  std::vector<TParameter*> Parameters;

  TFixture() {
    for (int d = 0; d < kDevices; ++d) {
      auto device = test::MakeTestDevice(1, "Прибор " + std::to_string(d));
      device->InitializeDatabase();
      TParameter* t = device->Channels()[0]->Parameters()[0].get();
      TParameter* n = device->Channels()[0]->Parameters()[1].get();
      test::StoreRows(*device, kStart, kRows, "n % 2", {"20.5 + (n % 100) / 10.0", "n"});
      Parameters.push_back(t);
      Parameters.push_back(n);
      Devices.push_back(std::move(device));
    }
  }
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

const int64_t kEnd = kStart + int64_t(kRows) * 1000;

void BM_StatisticQueriesAlone(benchmark::State& aState) {
  TFixture& fixture = Fixture();
  for (auto _ : aState) {
    TStatisticQuery query(fixture.Parameters, kStart, kEnd, false, true, true, true);
    query.OrderBy("DataDateTime", "A");
    benchmark::DoNotOptimize(query.GetQueries().size());
  }
  aState.SetItemsProcessed(aState.iterations() * kDevices * kRows);
}
BENCHMARK(BM_StatisticQueriesAlone)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(3, 1));

void BM_GridUpdate(benchmark::State& aState) {
  TFixture& fixture = Fixture();
  TGridStatisticFrame frame(true);
  for (TParameter* parameter : fixture.Parameters) frame.Attach(parameter);
  frame.SetPeriod(UnixMsToLocalDateTime(kStart), UnixMsToLocalDateTime(kEnd));
  for (auto _ : aState) {
    frame.UpdateTable();
    if (frame.RowCount() != static_cast<size_t>(kRows)) aState.SkipWithError("rows were not merged by time");
  }
  aState.SetItemsProcessed(aState.iterations() * kDevices * kRows);
}
BENCHMARK(BM_GridUpdate)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(3, 1));

}  // namespace
