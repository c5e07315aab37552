// A whole backup of a few device databases while a poll keeps asking for one device's
// connection: the time of the backup, and the longest the poll had to wait for the connection
// (only that database's own copy should ever hold it off).
#include "bench/support/BenchSmoke.h"
#include "model/BackupThreadUnit.h"
#include "base/SQLiteConnectionUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/Process.h"
#include "tests/support/ConfigurationScope.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace km;

constexpr int Devices = 4;
// Both benchmarks fill their device databases with this many rows, so their times and archive
// sizes can be set side by side.
const int RowsPerDevice = bench::SmokeOr(50000, 1000);

std::shared_ptr<TSQLiteConnection> MakeDatabase(const std::string& aFile, int aRows) {
  auto connection = std::make_shared<TSQLiteConnection>(aFile);
  connection->Open();
  connection->ExecSQL("CREATE TABLE STATISTIC (TIMESTAMP INT64 PRIMARY KEY, T DOUBLE, H DOUBLE, COMMENT TEXT)");
  // One transaction spans all the inserts; otherwise SQLite would commit each row by itself and
  // the preparation would take far longer.
  TSQLiteTransaction transaction(*connection);
  // The readings repeat in short cycles: row 50 gets the timestamp 50000, T 20.0 and H 60.0.
  for (int i = 0; i < aRows; ++i)
    connection->ExecSQL("INSERT INTO STATISTIC VALUES (?, ?, ?, NULL)",
                        {int64_t(i) * 1000, 20.0 + i % 50, 40.0 + i % 30});
  transaction.Commit();
  return connection;
}

// Hands the backup a fixed set of databases. Its journal calls do nothing, apart from the one for
// a backup exception, which throws instead of dropping the message.
class TBenchHost : public IBackupHost {
 public:
  std::vector<TBackupDatabase> DeviceDatabases() override { return FDevices; }
  TBackupDatabase JournalDatabase() override { return FJournal; }
  void JournalBackupStart(const TUser*) override {}
  void JournalBackupSuccess(const std::string&) override {}
  void JournalBackupAbort(const TUser*) override {}
  void JournalBackupException(const std::string& aMessage) override { throw std::runtime_error(aMessage); }
  void JournalSchedulerException(const std::string&) override {}

  std::vector<TBackupDatabase> FDevices;
  TBackupDatabase FJournal;
};

void BM_BackupWhilePolled(benchmark::State& state) {
  // Declared first and so destroyed last, after the local host whose databases lie at paths taken
  // from it.
  test::TConfigurationScope configuration;
  auto dispatcher = std::make_shared<THeadlessDispatcher>();
  SetMainThreadDispatcher(dispatcher);
  auto host = std::make_shared<TBenchHost>();
  std::string databases = configuration.File("databases/");
  std::filesystem::create_directories(databases);
  for (int i = 0; i < Devices; ++i) {
    std::string file = databases + "device" + std::to_string(i) + ".sqlite3";
    host->FDevices.push_back({"device " + std::to_string(i), file, MakeDatabase(file, RowsPerDevice)});
  }
  // The journal is held at 1000 rows whatever the size of the device databases, here and in the
  // baseline.
  host->FJournal = {"journal", databases + "journal.sqlite3", MakeDatabase(databases + "journal.sqlite3", 1000)};
  SetBackupHost(host);

  // The poll of the last device: takes its connection's monitor as a write would.
  std::atomic<bool> stop{false};
  std::atomic<int64_t> longestWaitUs{0};
  std::thread poll([&] {
    // The reference stays good because the host keeps the connection, and its list is left alone
    // until this thread has been joined.
    auto& monitor = host->FDevices.back().Connection->Monitor();
    while (!stop) {
      auto start = std::chrono::steady_clock::now();
      { TMonitorLock lock(monitor); }
      // The lock sits in a block of its own and is already released here, so the time covers
      // taking and releasing it.
      auto waited =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
      // This thread is the only writer, so the test and the store need not be one atomic step.
      if (waited > longestWaitUs) longestWaitUs = waited;
      // Without the pause this loop would take the monitor almost without a break and itself slow
      // the backup being measured.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  std::string archive = configuration.DataHome() + "/bench.xmvzip";
  // The databases are made before this loop, so the reported time leaves their creation out.
  for (auto _ : state) {
    TBackupThread thread(archive, nullptr, nullptr);
    thread.Start();
    thread.WaitFor();
    if (thread.FatalException()) std::rethrow_exception(thread.FatalException());
    // This thread stands in for the main one and runs whatever has been queued for it.
    dispatcher->ProcessPending();
  }
  // The poll is stopped and joined before its longest wait is read and before the host goes away,
  // since it uses both.
  stop = true;
  poll.join();
  state.counters["archive_bytes"] = static_cast<double>(std::filesystem::file_size(archive));
  state.counters["longest_poll_wait_ms"] = static_cast<double>(longestWaitUs.load()) / 1000.0;
  // Clears the global settings, so that they do not refer to this run's host and dispatcher
  // afterwards.
  SetBackupHost(nullptr);
  SetMainThreadDispatcher(nullptr);
}
BENCHMARK(BM_BackupWhilePolled)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(3, 1));

// The baseline: the same databases copied with the sqlite3 shell's .backup and packed with
// zip -r at its default level, one program run after another.
void BM_SQLiteBackupAndZipBaseline(benchmark::State& state) {
  test::TConfigurationScope configuration;
  std::string databases = configuration.File("databases/");
  std::filesystem::create_directories(databases);
  std::vector<std::string> files;
  for (int i = 0; i < Devices; ++i) files.push_back(databases + "device" + std::to_string(i) + ".sqlite3");
  files.push_back(databases + "journal.sqlite3");
  // The last index, equal to Devices, is the journal. The returned connections are dropped at
  // once, so none is held here while the sqlite3 program copies the files.
  for (size_t i = 0; i < files.size(); ++i) MakeDatabase(files[i], i < Devices ? RowsPerDevice : 1000);
  const std::string copies = configuration.DataHome() + "/copies";
  const std::string archive = configuration.DataHome() + "/baseline.zip";
  // A program that ends with a non-zero code throws, so a failed copy is not counted as a quick
  // one. The list must at least name the program.
  auto run = [](const std::vector<std::string>& aArgs) {
    if (RunProcess(aArgs).ExitCode != 0) throw std::runtime_error("failed: " + aArgs[0]);
  };
  for (auto _ : state) {
    // This clearing is part of the measured time. It is needed because zip adds to an archive that
    // already exists instead of starting a new one.
    std::filesystem::remove_all(copies);
    std::filesystem::remove(archive);
    std::filesystem::create_directories(copies);
    for (const std::string& file : files)
      run({"sqlite3", file, ".backup '" + copies + "/" + std::filesystem::path(file).filename().string() + "'"});
    // Changing into the directory first makes the names in the archive relative to it.
    run({"sh", "-c", "cd '" + copies + "' && zip -q -r '" + archive + "' ."});
  }
  state.counters["archive_bytes"] = static_cast<double>(std::filesystem::file_size(archive));
}
BENCHMARK(BM_SQLiteBackupAndZipBaseline)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(3, 1));

}  // namespace
