// Live rows as the polling thread writes them, against the floor: one prepared insert of the
// same row into the same schema with the same connection settings, bound and stepped by hand.
// And the bytes a row costs the disk, with the bounded write-ahead log against the library's
// defaults (a log of up to 1000 pages that never shrinks).
#include "bench/support/BenchSmoke.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/ParameterUnit.h"
#include "base/SQLiteConnectionUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"
#include "model/DeviceDatabaseUnit.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using namespace km;

constexpr int Channels = 4;  // 4 channels of 2 parameters: 3 + 1 + 4 + 16 = 24 columns

void SetValues(TDevice& aDevice, int64_t aStep) {
  for (TParameter* parameter : aDevice.Parameters()) {
    if (auto d = dynamic_cast<IDoubleParameter*>(parameter)) d->SetValue(20.0 + static_cast<double>(aStep % 100) / 7.0);
    if (auto i = dynamic_cast<IIntegerParameter*>(parameter)) i->SetValue(aStep);
  }
}

void BM_WriteToDatabaseRealTime(benchmark::State& aState) {
  test::TConfigurationScope configuration;
  auto device = test::MakeTestDevice(Channels);
  device->InitializeDatabase();
  int64_t step = 0;
  for (auto _ : aState) {
    ++step;
    SetValues(*device, step);
    device->SetDatabaseTimestamp(1700000000000 + step * 1000);
    WriteToDatabaseRealTime(*device);
  }
  aState.SetItemsProcessed(aState.iterations());
}
BENCHMARK(BM_WriteToDatabaseRealTime);

void BM_RawPreparedInsert(benchmark::State& aState) {
  test::TConfigurationScope configuration;
  auto device = test::MakeTestDevice(Channels);
  device->InitializeDatabase();
  // The same statement text the device builds, prepared once and fed directly.
  TSQLStatement row = RealTimeInsertSQL(*device);
  sqlite3* db = device->FDConnection()->Handle();
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, row.SQL.c_str(), -1, &statement, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
  const int columns = sqlite3_bind_parameter_count(statement);
  int64_t step = 0;
  for (auto _ : aState) {
    ++step;
    SetValues(*device, step);  // the same change of the device's values as the row above
    sqlite3_bind_int64(statement, 1, 1700000000000);
    sqlite3_bind_int64(statement, 2, 1700000000000 + step * 1000);
    sqlite3_bind_int(statement, 3, 0);
    for (int i = 4; i <= columns; ++i) {
      // Per channel: comment, then per parameter: double measure, comment, integer measure, comment.
      switch ((i - 5) % 5) {
        case 1: sqlite3_bind_double(statement, i, 20.0 + static_cast<double>(step % 100) / 7.0); break;
        case 3: sqlite3_bind_int64(statement, i, step); break;
        default: sqlite3_bind_null(statement, i);
      }
    }
    if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_reset(statement);
  }
  sqlite3_finalize(statement);
  aState.SetItemsProcessed(aState.iterations());
}
BENCHMARK(BM_RawPreparedInsert);

// Bytes this process has handed to write calls (wchar) and caused to be written to storage
// (write_bytes) so far.
struct TIOCounters {
  int64_t WrittenChars = 0;
  int64_t WriteBytes = 0;
};
TIOCounters ReadIOCounters() {
  TIOCounters counters;
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") counters.WrittenChars = value;
    if (key == "write_bytes:") counters.WriteBytes = value;
  }
  return counters;
}

int64_t FileSize(const std::string& aFile) {
  std::error_code ec;
  auto size = std::filesystem::file_size(aFile, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

// Arg 0: the library's defaults for the log; 1: the bounds every connection now applies.
void BM_BytesWrittenPerRow(benchmark::State& aState) {
  test::TConfigurationScope configuration;
  auto device = test::MakeTestDevice(Channels);
  device->InitializeDatabase();
  if (aState.range(0) == 0)
    device->FDConnection()->ExecSQL("PRAGMA wal_autocheckpoint = 1000; PRAGMA journal_size_limit = -1;");
  const std::string wal = DatabaseFile(*device) + "-wal";
  int64_t step = 0;
  int64_t largestWal = 0;
  const TIOCounters before = ReadIOCounters();
  for (auto _ : aState) {
    ++step;
    SetValues(*device, step);
    device->SetDatabaseTimestamp(1700000000000 + step * 1000);
    WriteToDatabaseRealTime(*device);
    if (step % 64 == 0) largestWal = std::max(largestWal, FileSize(wal));
  }
  const TIOCounters after = ReadIOCounters();
  const double rows = static_cast<double>(aState.iterations());
  aState.counters["wchar_per_row"] = static_cast<double>(after.WrittenChars - before.WrittenChars) / rows;
  aState.counters["write_bytes_per_row"] = static_cast<double>(after.WriteBytes - before.WriteBytes) / rows;
  aState.counters["largest_wal_MiB"] = static_cast<double>(largestWal) / (1024.0 * 1024.0);
  aState.counters["final_wal_MiB"] = static_cast<double>(FileSize(wal)) / (1024.0 * 1024.0);
  aState.SetItemsProcessed(aState.iterations());
}
BENCHMARK(BM_BytesWrittenPerRow)->Arg(0)->Arg(1)->Iterations(bench::SmokeOr(5000, 1))->Unit(benchmark::kMillisecond);

}  // namespace
