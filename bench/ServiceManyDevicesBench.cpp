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
// - ServicePolling (three runs: read the medians): a thousand generic devices of four
//   parameters on four kavex-emu processes (one loopback host each) polled every second by the
//   service, every poll's row stored. After the polls settle: the service's CPU per poll (rows
//   counted in the databases) and its share of one core, its resident memory per device, and
//   beside them the raw road (the same request bytes through a fresh socket per exchange, the
//   same row through a prepared INSERT into copies of the same databases opened with the same
//   settings, on four threads, one per host, a round a second), polling from the same start and
//   counted over the same span of whole checkpoint cycles, and the resident memory of those
//   databases merely open. Both roads are measured after the same settle (the argument, in
//   seconds): ServicePolling/90 for CPU, once the logs are written over in place;
//   ServicePolling/300 measures once after five minutes of polling. And the seconds SIGTERM then
//   takes to end the service ("service_stop_s"), each database's log folded into its file, beside
//   its floor: a plain loop closing as many databases with logs of the same size on as many
//   threads as the service does ("service_stop_floor_s"; "service_stop_log_kB_mean" the logs'
//   mean size), and the same loop of SQLite's own closes ("service_stop_plain_close_s").
// - ServiceBeside: this build's service and another build's in turns on the same devices (see
//   there); run it with KM_BENCH_BASELINE_SERVICE set. Also the seconds each takes to stop.
// - BigDeviceFiles: the service's start over device files near their size bound: its peak
//   resident memory, and a SIGTERM during the start (see there); beside another build's with
//   KM_BENCH_BASELINE_SERVICE set.
#include "bench/support/BenchSmoke.h"
#include "bench/support/CloseFloor.h"
#include "base/SQLiteConnectionUnit.h"
#include "comm/KavexFramingUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "platform/Socket.h"
#include "tests/support/KavexDevice.h"
#include "tests/service/ManyDevices.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ProcessMemory.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

namespace km {
namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

// A smoke run only shows that every step still runs: a tenth of them keeps it within its time.
const int kDevices = bench::SmokeOr(1000, 100);
constexpr int kSilentPorts = 4;

// A thousand device files (a smoke run's hundred) in a configuration folder of the run's own.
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
      if (startedAt == 0 && test::TServiceRun::StartedAt(service.StandardError()) != std::string::npos)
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

// ---- A thousand devices polled ----

constexpr int kEmulators = 4;
constexpr int32_t kParameters = 4;
// Each live row writes two pages to its database's log (the table's last page and the index's), so
// a device checkpoints once in its interval's pages / 2 polls: 48 to 64 by its file's name, so that
// devices polled in the same second do not all checkpoint in the same few seconds. The raw road's
// copies keep the files' names, hence the intervals. A span of whole cycles of the longest interval
// holds about as many checkpoints of each database on either road, whatever their phases (with a
// single interval for all, spans of 10 s measured the same program at 1.05x to 1.31x its raw road,
// as they held the burst of a thousand checkpoints or missed it).
constexpr int kPagesPerLiveRow = 2;
constexpr auto kCheckpointCycle = std::chrono::seconds(TSQLiteConnection::WalAutocheckpointPages / kPagesPerLiveRow);
// The measured span, after the last device's poll started and the benchmark's argument (seconds)
// passed: two checkpoint cycles.
// A smoke run's two seconds only show that the measurement runs.
const std::chrono::seconds kSpan = bench::SmokeOr<std::chrono::seconds>(2 * kCheckpointCycle, std::chrono::seconds(2));
// The unmeasured first run only makes the databases.
constexpr auto kFirstRunSpan = std::chrono::seconds(10);

// The fields of a /proc stat file after the program's name (which may hold spaces and
// parentheses): the state first; empty when the file cannot be read.
std::string StatFields(const fs::path& aStatFile) {
  std::ifstream stat(aStatFile);
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? std::string() : text.substr(close + 2);
}

// CPU seconds (user and system) of a process so far; 0 when it cannot be read.
double ProcessCPUSeconds(pid_t aPid) {
  std::istringstream fields(StatFields("/proc/" + std::to_string(aPid) + "/stat"));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field && i <= 15; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Stops a process with SIGSTOP and waits (a second at most) until every thread of it is stopped:
// the signal is only sent when kill returns, and the threads stop one by one.
void StopProcess(pid_t aPid) {
  kill(aPid, SIGSTOP);
  auto stopped = [aPid] {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(aPid) + "/task", ec)) {
      const std::string fields = StatFields(task.path() / "stat");
      if (!fields.empty() && std::string_view("TtZX").find(fields[0]) == std::string_view::npos) return false;
    }
    return true;
  };
  const auto deadline = TClock::now() + std::chrono::seconds(1);
  while (!stopped() && TClock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Resident memory of a process in kB; 0 when it cannot be read.
double ResidentKilobytes(pid_t aPid) { return static_cast<double>(test::ResidentKiB(aPid)); }

double SelfCPUSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& aTime) { return static_cast<double>(aTime.tv_sec) + aTime.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The emulators and the thousand devices polling them, saved in a configuration folder of the
// run's own; the device objects stay for the raw road's statements.
struct TPolledDevices {
  test::TConfigurationScope Configuration;
  std::vector<std::unique_ptr<test::TEmulatorProcess>> Emulators;
  std::vector<std::unique_ptr<TDeviceKavexProtocol>> Devices;

  TPolledDevices() {
    for (int i = 0; i < kEmulators; ++i)
      Emulators.push_back(test::StartEmulator(
          test::KavexUDPLink(),
          {"--host", "127.0.0." + std::to_string(1 + i), "--set", "R:0000=" + test::HexOf(test::Pattern(64))}));
    for (int d = 0; d < kDevices; ++d) {
      std::vector<test::TKavexValue> values;
      for (int32_t p = 0; p < kParameters; ++p) values.push_back(test::KavexDouble(4 * p));
      auto device = test::MakeKavexDevice("Прибор " + std::to_string(d),
                                          test::TerminalFor(test::KavexUDPLink(), *Emulators[d % kEmulators]), values);
      test::SetStoringEverySecond(*device, std::to_string(20000000 + d));
      SaveDevice(*device);
      Devices.push_back(std::move(device));
    }
  }
  bool EveryDatabaseMade() const {
    return std::all_of(Devices.begin(), Devices.end(),
                       [](const auto& aDevice) { return fs::exists(DatabaseFile(*aDevice)); });
  }
  int64_t Rows() const {
    int64_t rows = 0;
    for (const auto& device : Devices) rows += std::max<int64_t>(0, test::StatisticRowCount(DatabaseFile(*device)));
    return rows;
  }
  std::string Journal() const { return Configuration.File("databases/journal.sqlite3"); }
};

// The raw road's rounds: thread h polls the devices of emulator h, one round a second, each
// exchange through a socket of its own; the polls made and the CPU they took.
struct TRawRoad {
  std::vector<std::unique_ptr<TSQLiteConnection>> Connections;
  std::vector<sqlite3_stmt*> Statements;
  std::vector<std::vector<uint8_t>> Requests;

  // aDatabases: the devices' database files, in the order of aDevices.Devices.
  TRawRoad(const TPolledDevices& aDevices, const std::vector<std::string>& aDatabases) {
    uint8_t code = 0;
    KavexMemoryCode('R', code);
    for (int32_t p = 0; p < kParameters; ++p)
      Requests.push_back(KavexRequest({TKavexReplyKind::rkRead, code, static_cast<uint32_t>(4 * p), 4, nullptr}));
    for (size_t d = 0; d < aDevices.Devices.size(); ++d) {
      const auto& device = aDevices.Devices[d];
      Connections.push_back(std::make_unique<TSQLiteConnection>(aDatabases[d]));
      Connections.back()->Open();
      Connections.back()->SetPageCacheSize(TSQLiteConnection::LivePageCachePages);
      sqlite3_stmt* statement = nullptr;
      const std::string sql = RealTimeInsertSQL(*device).SQL;
      if (sqlite3_prepare_v2(Connections.back()->Handle(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(Connections.back()->Handle()));
      Statements.push_back(statement);
    }
  }
  ~TRawRoad() {
    for (sqlite3_stmt* statement : Statements) sqlite3_finalize(statement);
  }

  // One poll of device aDevice on aEmulator; false when an exchange failed or the row was not
  // stored, with what failed in aFailure.
  bool Poll(size_t aDevice, const test::TEmulatorProcess& aEmulator, int64_t aTime, std::string& aFailure) {
    double values[kParameters];
    uint8_t reply[1032];
    for (size_t r = 0; r < Requests.size(); ++r) {
      TSocket socket;
      if (!socket.ConnectUDP(aEmulator.Host(), aEmulator.Port())) {
        aFailure = "connect";
        return false;
      }
      const int fd = socket.Handle();
      if (send(fd, Requests[r].data(), Requests[r].size(), 0) != static_cast<ssize_t>(Requests[r].size())) {
        aFailure = "send";
        return false;
      }
      pollfd waiting{fd, POLLIN, 0};
      if (poll(&waiting, 1, 2000) != 1) {
        aFailure = "no reply within 2 s";
        return false;
      }
      if (const ssize_t got = recv(fd, reply, sizeof reply, 0); got != 8 || reply[0] != 0) {
        aFailure = "a reply of " + std::to_string(got) + " bytes, status " + std::to_string(reply[0]);
        return false;
      }
      float value;
      std::memcpy(&value, reply + 4, 4);
      values[r] = value;
    }
    // InsertDateTime, DataDateTime, DataSource, the device's and the channel's comments, then
    // per parameter its value and its comment.
    sqlite3_stmt* statement = Statements[aDevice];
    sqlite3_bind_int64(statement, 1, aTime);
    sqlite3_bind_int64(statement, 2, aTime);
    sqlite3_bind_int(statement, 3, 0);
    sqlite3_bind_null(statement, 4);
    sqlite3_bind_null(statement, 5);
    for (int p = 0; p < kParameters; ++p) {
      sqlite3_bind_double(statement, 6 + 2 * p, values[p]);
      sqlite3_bind_null(statement, 7 + 2 * p);
    }
    const int step = sqlite3_step(statement);
    if (step != SQLITE_DONE) aFailure = std::string("insert: ") + sqlite3_errmsg(sqlite3_db_handle(statement));
    sqlite3_reset(statement);
    return step == SQLITE_DONE;
  }
};

// The raw road polling in the background from construction to destruction: thread h polls the
// devices of emulator h, one round a second. Counted between Begin and End: the polls made and
// this process's CPU seconds (its other threads sleep meanwhile).
class TRawRoadRun {
 public:
  TRawRoadRun(TRawRoad& aRoad, const TPolledDevices& aDevices) {
    for (int h = 0; h < kEmulators; ++h)
      FThreads.emplace_back([this, &aRoad, &aDevices, h] {
        int64_t time =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        for (auto next = TClock::now(); !FStopping; next += std::chrono::seconds(1)) {
          time += 1000;
          for (size_t d = static_cast<size_t>(h); d < aRoad.Statements.size(); d += kEmulators) {
            std::string failure;
            if (!aRoad.Poll(d, *aDevices.Emulators[static_cast<size_t>(h)], time, failure) && !FFailed.exchange(true))
              FFailure = "device " + std::to_string(d) + ": " + failure;
            if (FCounting) ++FPolls;
          }
          std::this_thread::sleep_until(next + std::chrono::seconds(1));
        }
      });
  }
  ~TRawRoadRun() {
    FStopping = true;
    for (std::thread& thread : FThreads) thread.join();
  }
  void Begin() {
    FCPUBefore = SelfCPUSeconds();
    FPolls = 0;
    FCounting = true;
  }
  // The polls and the CPU seconds since Begin.
  std::pair<int64_t, double> End() {
    FCounting = false;
    return {FPolls.load(), SelfCPUSeconds() - FCPUBefore};
  }
  bool Failed() const { return FFailed; }
  // What failed first; read after the threads ended or once Failed.
  std::string Failure() const { return FFailure; }

 private:
  std::vector<std::thread> FThreads;
  std::atomic<int64_t> FPolls{0};
  std::atomic<bool> FCounting{false}, FStopping{false}, FFailed{false};
  double FCPUBefore = 0;
  std::string FFailure;
};

// One run of a service program on aDevices: started as systemd starts it, measured for aSpan once
// every device polls and aSettle more passed. aLauncher, when given, starts another build's
// program in place of this one's (see ServiceBeside); aBeside, when given, is a raw road counted
// over the same span.
struct TServiceMeasure {
  double CPUSeconds = 0;
  double Seconds = 0;
  double ResidentKB = 0;
  int64_t Rows = 0;
  bool EndedWell = false;
  // SIGTERM to the end of the process, every device polled and storing.
  double StopSeconds = 0;
  // The databases the stop closes and their logs, read just before it.
  bench::TDatabaseFiles Files;
  // The raw road's polls, CPU seconds and seconds counted, when it ran beside.
  int64_t RawPolls = 0;
  double RawCPUSeconds = 0;
  double RawSeconds = 0;
  double CPUPerPoll() const { return Rows > 0 ? CPUSeconds * 1e6 / static_cast<double>(Rows) : 0; }
};

TServiceMeasure MeasureService(TPolledDevices& aDevices, std::chrono::seconds aSettle,
                               std::vector<std::string> aLauncher = {}, TRawRoadRun* aBeside = nullptr,
                               std::chrono::seconds aSpan = kSpan, bool aEveryDatabase = false) {
  TServiceMeasure result;
  // The service started as systemd starts it, with a soft limit of 1024 open files; this process,
  // whose raw road may be polling meanwhile, keeps its own.
  std::vector<std::string> limit = test::OpenFileLimitLauncher(test::kServiceSoftFileLimit);
  // In a session of its own: the service is held with SIGSTOP while its rows are counted, and a
  // stopped process in a process group that becomes orphaned meanwhile (the shell that started
  // this benchmark in the background ending) gets SIGHUP from the kernel, which stops the service.
  limit.insert(limit.begin(), "/usr/bin/setsid");
  aLauncher.insert(aLauncher.begin(), limit.begin(), limit.end());
  test::TServiceRun service(aDevices.Configuration.DataHome(), {"-russian"}, "stderr.log", std::move(aLauncher));
  const auto start = TClock::now();
  while (JournalCount(aDevices.Journal(), "Опрос прибора % запущен") < kDevices &&
         TClock::now() - start < std::chrono::seconds(120))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(aSettle);
  // The service's rows and CPU over aSpan, and the raw road's polls and CPU over the same span when
  // it runs beside. Both roads poll at once, so that a virtual machine whose speed changes from
  // one minute to the next (measured alone in turns a minute apart, they drifted by a sixth)
  // slows both alike; over whole cycles of the longest checkpoint interval, each road's span holds
  // about as many checkpoints of each database. The rows are counted with the service stopped, its
  // CPU read at the same moment, and the raw road counted between: a count takes a good part of a
  // second for a thousand databases, and rows stored meanwhile would be counted without the CPU
  // that stored them, while the CPU of the count is this process's. The polls the short stop
  // delays are made at once after it.
  StopProcess(service.Pid());
  const int64_t rowsBefore = aDevices.Rows();
  const double cpuBefore = ProcessCPUSeconds(service.Pid());
  if (aBeside) aBeside->Begin();
  kill(service.Pid(), SIGCONT);
  const auto measured = TClock::now();
  std::this_thread::sleep_for(aSpan);
  // A run that makes the databases goes on until each device has one: on a slow machine a
  // thousand first turns may take longer than the span.
  const auto made = TClock::now();
  while (aEveryDatabase && !aDevices.EveryDatabaseMade() && TClock::now() - made < std::chrono::seconds(120))
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  StopProcess(service.Pid());
  result.CPUSeconds = ProcessCPUSeconds(service.Pid()) - cpuBefore;
  result.Seconds = std::chrono::duration<double>(TClock::now() - measured).count();
  if (aBeside) {
    const auto [polls, cpu] = aBeside->End();
    result.RawPolls = polls;
    result.RawCPUSeconds = cpu;
    result.RawSeconds = result.Seconds;
  }
  result.Rows = aDevices.Rows() - rowsBefore;
  kill(service.Pid(), SIGCONT);
  result.ResidentKB = ResidentKilobytes(service.Pid());
  result.Files = bench::DatabaseFilesIn(aDevices.Configuration.File("databases"));
  const auto stop = TClock::now();
  result.EndedWell = service.Signal(SIGTERM) == 0;
  result.StopSeconds = std::chrono::duration<double>(TClock::now() - stop).count();
  return result;
}

void ServicePolling(benchmark::State& aState) {
  TPolledDevices devices;
  // Both roads poll from the start and are counted over the same span (see MeasureService), so
  // that a machine whose speed drifts moves both alike; after the same settle, as a device
  // database's log grows for its first checkpoint interval (new pages of the file to write) and is
  // written over in place after.
  const std::chrono::seconds settle(aState.range(0));
  // A short run unmeasured first: it makes the databases, and the service would otherwise meet
  // alone the memory a virtual machine's host took back while the run was set up.
  MeasureService(devices, std::chrono::seconds(0), {}, nullptr, kFirstRunSpan, true);
  // The raw road writes copies of the databases just made (each closed with its log written back).
  std::vector<std::string> copies;
  const fs::path rawFolder = devices.Configuration.File("raw-road");
  fs::create_directories(rawFolder);
  for (const auto& device : devices.Devices) {
    const std::string file = DatabaseFile(*device);
    copies.push_back((rawFolder / fs::path(file).filename()).string());
    fs::copy_file(file, copies.back(), fs::copy_options::overwrite_existing);
  }
  const double rssBefore = ResidentKilobytes(getpid());
  TRawRoad raw(devices, copies);
  const double openDatabasesKB = ResidentKilobytes(getpid()) - rssBefore;
  for (auto _ : aState) {
    TRawRoadRun rawRun(raw, devices);
    const TServiceMeasure service = MeasureService(devices, settle, {}, &rawRun);
    if (!service.EndedWell) aState.SkipWithError("the service did not end well");
    if (rawRun.Failed()) aState.SkipWithError(("a raw poll failed: " + rawRun.Failure()).c_str());
    aState.counters["service_core_share"] = service.CPUSeconds / service.Seconds;
    aState.counters["service_polls"] = static_cast<double>(service.Rows);
    aState.counters["service_cpu_us_per_poll"] = service.CPUPerPoll();
    aState.counters["service_rss_kB_per_device"] = service.ResidentKB / kDevices;
    aState.counters["service_stop_s"] = service.StopSeconds;
    // Beside it, the same number of databases with logs of the same size closed by a plain loop.
    aState.counters["service_stop_floor_s"] = bench::CloseFloorSeconds(service.Files, true);
    aState.counters["service_stop_plain_close_s"] =
        bench::CloseFloorSeconds(service.Files, true, bench::TFloorClose::Plain);
    aState.counters["service_stop_databases"] = static_cast<double>(service.Files.Databases);
    aState.counters["service_stop_log_kB_mean"] = static_cast<double>(service.Files.MeanLogBytes()) / 1024;
    aState.counters["open_databases_rss_kB_per_device"] = openDatabasesKB / kDevices;
    aState.counters["raw_polls"] = static_cast<double>(service.RawPolls);
    aState.counters["raw_cpu_us_per_poll"] =
        service.RawPolls > 0 ? service.RawCPUSeconds * 1e6 / static_cast<double>(service.RawPolls) : 0;
    aState.counters["raw_core_share"] = service.RawSeconds > 0 ? service.RawCPUSeconds / service.RawSeconds : 0;
    aState.counters["raw_rss_kB_per_device"] = ResidentKilobytes(getpid()) / kDevices;
    if (service.Rows > 0 && service.RawPolls > 0)
      aState.counters["service_to_raw_cpu"] =
          aState.counters["service_cpu_us_per_poll"] / aState.counters["raw_cpu_us_per_poll"];
  }
}

// This build's service beside another build's (the program KM_BENCH_BASELINE_SERVICE names), in
// turns on the same devices: a change's effect on the CPU per poll, free of the drift of a
// machine whose speed varies between runs. Skipped without the variable.
void ServiceBeside(benchmark::State& aState) {
  const char* baseline = std::getenv("KM_BENCH_BASELINE_SERVICE");
  if (baseline == nullptr || *baseline == '\0') {
    aState.SkipWithError("KM_BENCH_BASELINE_SERVICE names no other build's XMVService");
    return;
  }
  // The launcher drops the program path TServiceRun passes and runs the other build in its place.
  std::string script = "shift; exec '";
  script.append(baseline).append("' \"$@\"");
  const std::vector<std::string> launcher = {"/bin/sh", "-c", script, "sh"};
  TPolledDevices devices;
  const std::chrono::seconds settle(aState.range(0));
  std::vector<double> ours, theirs;
  // A first run unmeasured: on a virtual machine the first run after a pause meets memory the
  // host took back, and pays for it in every write to its logs.
  MeasureService(devices, std::chrono::seconds(0), {}, nullptr, kFirstRunSpan, true);
  for (auto _ : aState) {
    for (int turn = 0; turn < 2; ++turn) {
      const TServiceMeasure other = MeasureService(devices, settle, launcher);
      const TServiceMeasure mine = MeasureService(devices, settle);
      if (!mine.EndedWell || !other.EndedWell) aState.SkipWithError("a service did not end well");
      ours.push_back(mine.CPUPerPoll());
      theirs.push_back(other.CPUPerPoll());
      // Each turn's own figures: a machine whose speed drifts shows in them.
      aState.counters["this_us_turn" + std::to_string(turn + 1)] = mine.CPUPerPoll();
      aState.counters["baseline_us_turn" + std::to_string(turn + 1)] = other.CPUPerPoll();
      aState.counters["this_stop_s_turn" + std::to_string(turn + 1)] = mine.StopSeconds;
      aState.counters["baseline_stop_s_turn" + std::to_string(turn + 1)] = other.StopSeconds;
    }
  }
  auto mean = [](const std::vector<double>& aValues) {
    double sum = 0;
    for (double v : aValues) sum += v;
    return aValues.empty() ? 0 : sum / static_cast<double>(aValues.size());
  };
  aState.counters["this_cpu_us_per_poll"] = mean(ours);
  aState.counters["baseline_cpu_us_per_poll"] = mean(theirs);
  if (mean(theirs) > 0) aState.counters["this_to_baseline_cpu"] = mean(ours) / mean(theirs);
}

// ---- Big device files ----

// The service started over aFiles device files of 15 MiB (under the 16 MiB bound), each device
// unreachable: the seconds to its start and its peak resident memory then; with aStopAfter, a
// SIGTERM that many seconds after the launch instead and the seconds it takes to end it.
struct TBigFilesRun {
  double StartSeconds = 0;
  double PeakKB = 0;
  double StopSeconds = 0;
  bool EndedWell = false;
};

double PeakResidentKilobytes(pid_t aPid) {
  std::ifstream status("/proc/" + std::to_string(aPid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6));
  return 0;
}

TBigFilesRun RunOverBigFiles(const test::TConfigurationScope& aConfiguration, std::vector<std::string> aLauncher,
                             double aStopAfter) {
  fs::remove_all(aConfiguration.File("databases"));
  TBigFilesRun run;
  const auto start = TClock::now();
  test::TServiceRun service(aConfiguration.DataHome(), {"-russian"}, "stderr.log", std::move(aLauncher));
  double peak = 0;
  auto seconds = [&] { return std::chrono::duration<double>(TClock::now() - start).count(); };
  while (test::TServiceRun::StartedAt(service.StandardError()) == std::string::npos && seconds() < 600 &&
         (aStopAfter == 0 || seconds() < aStopAfter)) {
    peak = std::max(peak, PeakResidentKilobytes(service.Pid()));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.StartSeconds = seconds();
  run.PeakKB = std::max(peak, PeakResidentKilobytes(service.Pid()));
  const auto stop = TClock::now();
  run.EndedWell = service.Signal(SIGTERM) == 0;
  run.StopSeconds = std::chrono::duration<double>(TClock::now() - stop).count();
  return run;
}

// Arg 0: the number of files; arg 1: seconds after the launch a SIGTERM comes (0: after the
// start). With KM_BENCH_BASELINE_SERVICE set, another build's service runs over the same files
// first, beside this one's ("baseline_" counters).
void BigDeviceFiles(benchmark::State& aState) {
  test::TConfigurationScope configuration;
  test::TSilentPorts silent(1);
  test::SaveUnreachableDevices(static_cast<int>(aState.range(0)), silent, "127.0.0.1");
  test::PadDeviceFiles(15u << 20);
  const double stopAfter = static_cast<double>(aState.range(1));
  const char* baseline = std::getenv("KM_BENCH_BASELINE_SERVICE");
  for (auto _ : aState) {
    if (baseline != nullptr && *baseline != '\0') {
      std::string script = "shift; exec '";
      script.append(baseline).append("' \"$@\"");
      const TBigFilesRun other = RunOverBigFiles(configuration, {"/bin/sh", "-c", script, "sh"}, stopAfter);
      aState.counters["baseline_peak_MB"] = other.PeakKB / 1024;
      aState.counters["baseline_start_s"] = other.StartSeconds;
      aState.counters["baseline_stop_s"] = other.StopSeconds;
    }
    const TBigFilesRun mine = RunOverBigFiles(configuration, {}, stopAfter);
    if (!mine.EndedWell) aState.SkipWithError("the service did not end well");
    aState.counters["peak_MB"] = mine.PeakKB / 1024;
    aState.counters["start_s"] = mine.StartSeconds;
    aState.counters["stop_s"] = mine.StopSeconds;
    aState.SetIterationTime(mine.StartSeconds + mine.StopSeconds);
  }
}

BENCHMARK(OpenDatabases)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(3, 1));
BENCHMARK(ServiceStartAndStop)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::SmokeOr(3, 1));
// After 90 seconds every device's log has passed its first checkpoint and is written over in
// place, as it is for the years a service runs; before that each row also pays for new pages.
BENCHMARK(ServicePolling)
    ->Arg(bench::SmokeOr(90, 1))
    ->Iterations(1)
    ->Repetitions(bench::SmokeOr(3, 1))
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
// Once, after five minutes of polling: the resident memory the service keeps.
const bool kFiveMinutes = !bench::SmokeRun() && benchmark::RegisterBenchmark("ServicePolling", ServicePolling)
                                                    ->Arg(300)
                                                    ->Iterations(1)
                                                    ->Unit(benchmark::kSecond)
                                                    ->UseRealTime();
BENCHMARK(ServiceBeside)->Arg(bench::SmokeOr(30, 1))->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
// Peak memory at the start of 1 and of 20 big files (it must not grow with their number), and a
// SIGTERM 3 s into the start of 20.
BENCHMARK(BigDeviceFiles)
    ->Args({1, 0})
    ->Args({20, 0})
    ->Args({20, 3})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace km
