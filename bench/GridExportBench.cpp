// A grid window's TXT file of 10 000, 30 000 and 300 000 stored rows of one device (a double and
// an integer parameter), beside the statistic query of the same rows alone ("x_query"), made the two ways the
// programs make it: the window's own export after its read (the desktop's save, the autoreports)
// and the web server's file made in pieces from the stored rows.
//
// Each runs first under the programs' allocator settings (ApplyProgramAllocatorSettings, as every
// benchmark runs), then with the C library's mmap threshold fixed at 1 MiB, a setting the
// programs had: its cost in time, and what it gives back. Counters: "after_MB", the resident
// memory once the file and the rows are freed, less the resident memory before the work;
// "trimmed_MB", the same once the freed memory was trimmed (GiveMemoryBack, as the web server does
// after a large answer); "trim_ms", what the trim took.
#include "base/DateUtils.h"
#include "base/SQLiteConnectionUnit.h"
#include "base/StringUtils.h"
#include "model/ChannelUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/ParameterUnit.h"
#include "model/StatisticQueryUnit.h"
#include "platform/AllocatorSettings.h"
#include "statistics/GridFileExportUnit.h"
#include "statistics/GridStatisticFrameUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/MeasurementRows.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace km;

constexpr int64_t kStart = 1764590400000;

double ResidentMB() { return static_cast<double>(test::ResidentKiB()) / 1024; }

double Milliseconds(std::chrono::steady_clock::time_point aStart) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - aStart).count();
}

// One device of aRows rows a second apart and a grid window over both its parameters.
struct TFixture {
  test::TConfigurationScope Configuration;
  std::unique_ptr<test::TTestDevice> Device;
  std::vector<TParameter*> Parameters;
  std::unique_ptr<TGridStatisticFrame> Frame;
  int64_t Rows;

  explicit TFixture(int64_t aRows) : Rows(aRows) {
    Device = test::MakeTestDevice(1, "Склад");
    Device->InitializeDatabase();
    TParameter* t = Device->Channels()[0]->Parameters()[0].get();
    TParameter* n = Device->Channels()[0]->Parameters()[1].get();
    test::StoreRows(*Device, kStart, aRows, "0", {"20.5 + (n % 100) / 10.0", "n"});
    Parameters = {t, n};
    Frame = std::make_unique<TGridStatisticFrame>(true);
    for (TParameter* parameter : Parameters) Frame->Attach(parameter);
    Frame->SetPeriod(UnixMsToLocalDateTime(kStart), UnixMsToLocalDateTime(End()));
  }
  int64_t End() const { return kStart + Rows * 1000; }
};

TFixture& Fixture(int64_t aRows) {
  static std::map<int64_t, std::unique_ptr<TFixture>> fixtures;
  auto& fixture = fixtures[aRows];
  if (!fixture) fixture = std::make_unique<TFixture>(aRows);
  return *fixture;
}

// The query's time per size and setting, which the files are set beside.
std::map<std::pair<int64_t, int64_t>, double>& QueryMs() {
  static std::map<std::pair<int64_t, int64_t>, double> times;
  return times;
}

// aState.range(0): the rows; range(1): 0 the programs' settings, 1 the 1 MiB mmap threshold (set
// once, for the rest of the run: the C library has no way back to its own adaptive threshold).
template <class TWork>
void Measure(benchmark::State& aState, TWork aWork, bool aQuery) {
  const int64_t rows = aState.range(0);
  if (aState.range(1) == 1) mallopt(M_MMAP_THRESHOLD, 1 << 20);
  TFixture& fixture = Fixture(rows);
  GiveMemoryBack();
  double total = 0, after = 0, trimmed = 0, trim = 0;
  for (auto _ : aState) {
    const double before = ResidentMB();
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(aWork(fixture));
    total += Milliseconds(start);
    after += ResidentMB() - before;
    const auto trimStart = std::chrono::steady_clock::now();
    GiveMemoryBack();
    trim += Milliseconds(trimStart);
    trimmed += ResidentMB() - before;
  }
  const auto n = static_cast<double>(aState.iterations());
  const auto key = std::make_pair(rows, aState.range(1));
  if (aQuery) QueryMs()[key] = total / n;
  if (!aQuery && QueryMs().count(key)) aState.counters["x_query"] = total / n / QueryMs()[key];
  aState.counters["after_MB"] = after / n;
  aState.counters["trimmed_MB"] = trimmed / n;
  aState.counters["trim_ms"] = trim / n;
  aState.counters["trim_share"] = trim / total;
  aState.SetItemsProcessed(aState.iterations() * rows);
}

void BM_Query(benchmark::State& aState) {
  Measure(
      aState,
      [](TFixture& aFixture) {
        TStatisticQuery query(aFixture.Parameters, kStart, aFixture.End(), false, true, true, true);
        query.OrderBy("DataDateTime", "A");
        return query.GetQueries()[0]->Table().RowCount();
      },
      true);
}

void BM_WindowTXT(benchmark::State& aState) {
  Measure(
      aState,
      [](TFixture& aFixture) {
        aFixture.Frame->UpdateTable();
        const size_t size = aFixture.Frame->ExportFile(TAutoreportFormat::TXT, nullptr).size();
        // As the service's window lets go of them once the file went out.
        aFixture.Frame->ReleaseExportedData();
        return size;
      },
      false);
}

void BM_PiecesTXT(benchmark::State& aState) {
  Measure(
      aState,
      [](TFixture& aFixture) {
        aFixture.Frame->SetPeriodFromWebInterface(UnixMsToLocalDateTime(kStart), UnixMsToLocalDateTime(aFixture.End()));
        TGridFileExport file(*aFixture.Frame, TAutoreportFormat::TXT, nullptr);
        std::string piece;
        size_t size = 0;
        // Each piece goes out before the next is made.
        while (file.Next(piece)) {
          size += piece.size();
          piece.clear();
        }
        return size;
      },
      false);
}

// The programs' settings first, then the 1 MiB threshold.
void Sizes(benchmark::internal::Benchmark* aBenchmark, int64_t aSetting) {
  aBenchmark->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->Args({10000, aSetting})
      ->Args({30000, aSetting})
      ->Args({300000, aSetting});
}
BENCHMARK(BM_Query)->Apply([](auto* b) { Sizes(b, 0); });
BENCHMARK(BM_WindowTXT)->Apply([](auto* b) { Sizes(b, 0); });
BENCHMARK(BM_PiecesTXT)->Apply([](auto* b) { Sizes(b, 0); });
BENCHMARK(BM_Query)->Apply([](auto* b) { Sizes(b, 1); });
BENCHMARK(BM_WindowTXT)->Apply([](auto* b) { Sizes(b, 1); });
BENCHMARK(BM_PiecesTXT)->Apply([](auto* b) { Sizes(b, 1); });

}  // namespace
