// The service with a thousand devices, all unreachable (UDP to ports that take datagrams and
// never answer), started the way systemd starts it: with a soft limit of 1024 open files.
//
// - OpenDatabases: the floor, opening the thousand device databases with the shared settings.
// - ServiceStart: from the program's start to the thousandth "poll started" in the journal, on a
//   first start (the databases are made) and on a later one (they exist, made before the measure:
//   a first start stopped early leaves some unmade).
// - ServiceStop: SIGTERM to the end of the process while every device waits for its replies.
// Each reports the databases that could not be opened ("unable_to_open", which must be 0), the
// longest stop ("stop_s") and when the service said it had started ("started_s"; 0 when the
// journal held every entry before that).
#include "base/SQLiteConnectionUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "tests/service/ManyDevices.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace km {
namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

constexpr int kDevices = 1000;
constexpr int kSilentPorts = 4;

// A thousand device files in a configuration folder of the run's own.
struct TManyDevices {
  test::TConfigurationScope Configuration;
  test::TSilentPorts Silent{kSilentPorts};
  std::vector<std::string> Databases = test::SaveUnreachableDevices(kDevices, Silent);
  std::string Journal() const { return Configuration.File("databases/journal.sqlite3"); }
};

TManyDevices& Devices() {
  static TManyDevices devices;
  return devices;
}

int64_t JournalCount(const std::string& aJournal, const char* aLike) {
  sqlite3* db = nullptr;
  int64_t count = -1;
  if (sqlite3_open_v2(aJournal.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 1000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM Events WHERE Text LIKE ?", -1, &statement, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(statement, 1, aLike, -1, SQLITE_STATIC);
      if (sqlite3_step(statement) == SQLITE_ROW) count = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close_v2(db);
  return count;
}

// Every device's database with its table, as the service makes it.
void MakeDatabases() {
  for (const auto& entry : fs::directory_iterator(DevicesConfigDirectory())) LoadDevice(entry.path().string());
}

size_t Occurrences(const std::string& aText, const std::string& aWhat) {
  size_t count = 0;
  for (size_t at = aText.find(aWhat); at != std::string::npos; at = aText.find(aWhat, at + 1)) ++count;
  return count;
}

void OpenDatabases(benchmark::State& aState) {
  TManyDevices& devices = Devices();
  for (const std::string& file : devices.Databases)
    if (!fs::exists(file)) TSQLiteConnection(file).Open();  // made once, outside the measure
  for (auto _ : aState) {
    std::vector<std::unique_ptr<TSQLiteConnection>> open;
    for (const std::string& file : devices.Databases) {
      open.push_back(std::make_unique<TSQLiteConnection>(file));
      open.back()->Open();
    }
    aState.PauseTiming();
    open.clear();
    aState.ResumeTiming();
  }
}

// Arg 0: a first start (no database exists yet); 1: a start over existing databases.
void ServiceStartAndStop(benchmark::State& aState) {
  TManyDevices& devices = Devices();
  test::TServiceFileLimit limit;
  double stopSeconds = 0;
  size_t unableToOpen = 0;
  for (auto _ : aState) {
    aState.PauseTiming();
    fs::remove(devices.Journal());
    fs::remove(devices.Journal() + "-wal");
    fs::remove(devices.Journal() + "-shm");
    if (aState.range(0) == 0) {
      for (const std::string& file : devices.Databases)
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file + suffix);
    } else {
      MakeDatabases();
    }
    aState.ResumeTiming();
    const auto start = TClock::now();
    test::TServiceRun service(devices.Configuration.DataHome());
    double startedAt = 0;
    while (JournalCount(devices.Journal(), "Опрос прибора % запущен") < kDevices &&
           TClock::now() - start < std::chrono::seconds(120)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (startedAt == 0 && service.StandardError().find("started") != std::string::npos)
        startedAt = std::chrono::duration<double>(TClock::now() - start).count();
    }
    aState.counters["started_s"] = startedAt;
    aState.SetIterationTime(std::chrono::duration<double>(TClock::now() - start).count());
    const auto stop = TClock::now();
    if (service.Signal(SIGTERM) != 0) aState.SkipWithError("the service did not end well");
    stopSeconds = std::max(stopSeconds, std::chrono::duration<double>(TClock::now() - stop).count());
    unableToOpen += Occurrences(service.StandardError(), "unable to open");
  }
  aState.counters["stop_s"] = stopSeconds;
  aState.counters["unable_to_open"] = static_cast<double>(unableToOpen);
}

BENCHMARK(OpenDatabases)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ServiceStartAndStop)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace km
