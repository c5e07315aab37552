// Rows of a statistic download: parsed and kept back, then written in one transaction of their
// own (how a download stores them), beside the baseline of the same parse writing straight into
// a transaction held open around it (rows of other threads would join it and wait behind it).
#include "base/SQLiteConnectionUnit.h"
#include "fuzz/StatisticParserFuzz.h"
#include "instruments/KavexStatisticFormatsUnit.h"
#include "instruments/KavexTimeUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "tests/support/ConfigurationScope.h"

#include <benchmark/benchmark.h>

namespace {

using namespace km;

constexpr int kRecords = 2000;

// kRecords 8-byte records one minute apart from aStart (wall-clock seconds).
TStatisticBytes Records(uint32_t aStart) {
  TStatisticBytes bytes;
  for (int i = 0; i < kRecords; ++i) {
    const uint32_t time = aStart + static_cast<uint32_t>(i) * 60;
    const uint16_t t = static_cast<uint16_t>(200 + i % 100);
    bytes.insert(bytes.end(),
                 {static_cast<uint8_t>(time), static_cast<uint8_t>(time >> 8), static_cast<uint8_t>(time >> 16),
                  static_cast<uint8_t>(time >> 24), static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8), 45, 60});
  }
  return bytes;
}

class TBenchDevice : public fuzz::TFuzzInstrument {
 public:
  TBenchDevice() {
    SetInitialized(true);
    InitializeDatabase();
  }
};

void BM_RowsKeptBackThenCommitted(benchmark::State& aState) {
  test::TConfigurationScope configuration;
  TBenchDevice device;
  uint32_t start = 1700000000;
  for (auto _ : aState) {
    const TStatisticBytes data = Records(start);
    start += kRecords * 60;
    TDownloadedRows rows(device);
    ParseBinaryStatistic(device, data, DOLM3M6Binary, [](int) {});
    rows.Commit();
  }
  aState.SetItemsProcessed(aState.iterations() * kRecords);
}
BENCHMARK(BM_RowsKeptBackThenCommitted)->Unit(benchmark::kMillisecond);

void BM_RowsInATransactionAroundTheParse(benchmark::State& aState) {
  test::TConfigurationScope configuration;
  TBenchDevice device;
  uint32_t start = 1700000000;
  for (auto _ : aState) {
    const TStatisticBytes data = Records(start);
    start += kRecords * 60;
    TSQLiteTransaction transaction(*device.FDConnection());
    ParseBinaryStatistic(device, data, DOLM3M6Binary, [](int) {});
    transaction.Commit();
  }
  aState.SetItemsProcessed(aState.iterations() * kRecords);
}
BENCHMARK(BM_RowsInATransactionAroundTheParse)->Unit(benchmark::kMillisecond);

}  // namespace
