// Live rows as the polling thread writes them, against the floor: one prepared insert of the
// same row into the same schema with the same connection settings, bound and stepped by hand.
// And the bytes a row costs the disk, with the bounded write-ahead log against the library's
// defaults (a log of up to 1000 pages that never shrinks).
// And the close of a thousand device databases at a stop, each with the rows of half a
// checkpoint interval in its log (see CloseManyDatabases): the stop's own road against the floor
// of closing without a checkpoint and against checkpointing one after another. Run it with TMPDIR
// on the disk the databases live on: a file system in memory syncs for nothing.
#include "bench/support/BenchSmoke.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/ParameterUnit.h"
#include "base/SQLiteConnectionUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicesUnit.h"
#include "platform/SideBySide.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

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

const int kStoppedDevices = bench::SmokeOr(1000, 20);
// A device's log is folded into its file every 48 to 64 rows: at a stop it holds half that on
// average.
constexpr int kRowsInLog = 32;

enum TCloseMode { cmKeepingLog, cmOneByOne, cmSideBySide8, cmSideBySide16, cmSideBySide32, cmStop };
const char* const kCloseModeNames[] = {"keeping_log_floor",       "checkpointed_one_by_one", "checkpointed_8_threads",
                                       "checkpointed_16_threads", "checkpointed_32_threads", "stop"};

// The devices' databases, each opened as a live device's and given kRowsInLog rows.
std::vector<TDeviceRef> StoringDevices() {
  std::vector<TDeviceRef> devices;
  for (int d = 0; d < kStoppedDevices; ++d) {
    auto device = test::MakeTestDevice(Channels);
    device->InitializeDatabase();
    for (int r = 0; r < kRowsInLog; ++r) {
      SetValues(*device, r);
      device->SetDatabaseTimestamp(1700000000000 + r * 1000);
      WriteToDatabaseRealTime(*device);
    }
    devices.push_back(MakeDeviceRef(std::move(device)));
  }
  return devices;
}

// Arg: the TCloseMode. "stop" is the stop's own road (the device list cleared); beside it the
// floor of closing without copying the logs, and the copies one by one and on other numbers of
// threads side by side.
void BM_CloseManyDatabases(benchmark::State& aState) {
  const auto mode = static_cast<TCloseMode>(aState.range(0));
  aState.SetLabel(kCloseModeNames[mode]);
  for (auto _ : aState) {
    test::TConfigurationScope configuration;
    std::vector<TDeviceRef> devices = StoringDevices();
    const auto start = std::chrono::steady_clock::now();
    switch (mode) {
      case cmKeepingLog:
        for (const TDeviceRef& device : devices) {
          sqlite3_db_config(device->FDConnection()->Handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
          device->FDConnection()->Close();
        }
        break;
      case cmOneByOne:
        for (const TDeviceRef& device : devices) device->CloseFDConnection();
        break;
      case cmSideBySide8:
      case cmSideBySide16:
      case cmSideBySide32:
        RunSideBySide(devices.size(), size_t(8) << (mode - cmSideBySide8),
                      [&](size_t i) { devices[i]->CloseFDConnection(); });
        break;
      case cmStop:
        for (TDeviceRef& device : devices) Devices().Add(std::move(device));
        Devices().Clear();
        break;
    }
    aState.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    devices.clear();
  }
}
BENCHMARK(BM_CloseManyDatabases)
    ->DenseRange(cmKeepingLog, cmStop)
    ->Iterations(bench::SmokeOr(3, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
