// The whole road of a poll as the service runs it, for many generic maker-protocol devices on
// emulated instruments over UDP on loopback: read, conversion, thresholds, the database row and
// the journal. The protocol's own pauses are left out; what is measured is the system's work.
//
// Beside it the raw road: the same reads of the same emulators through a socket kept open per
// device, and the same row through one prepared INSERT into the same database. Each round
// moves a fake clock by a second, so every poll stores its own row, as the service's do.
//
// The second argument is the number of hosts the emulators listen on. On one host every device
// shares one polling thread, as the pool keeps the devices of a host together; on four hosts
// the pool's four threads poll side by side, each its host's devices in turn. Both roads run
// on the same threads.
#include "comm/KavexFramingUnit.h"
#include "model/JournalUnit.h"
#include "model/ThresholdUnit.h"
#include "base/SQLiteConnectionUnit.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/support/KavexDevice.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicePollUnit.h"

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

namespace km {
namespace {

constexpr int kEmulators = 4;
constexpr int kPollingThreads = 4;
constexpr int64_t kStart = 1700000000000;
const std::vector<int32_t> kAddresses = {0, 4, 8, 12};

// The devices of a run and what they poll, set up the same way for both roads.
struct TRoad {
  test::TConfigurationScope Configuration;
  test::TPrivateLockFolder Locks;
  test::TPauseHook Pauses{[](uint32_t) {}};
  std::shared_ptr<TFakeClock> FakeClock = std::make_shared<TFakeClock>(kStart);
  std::vector<std::unique_ptr<test::TEmulatorProcess>> Emulators;
  std::vector<std::unique_ptr<TDeviceKavexProtocol>> Devices;

  TRoad(int aDevices, int aHosts) {
    SetClock(FakeClock);
    Journal = std::make_unique<TJournal>();
    Journal->InitializeJournal();
    for (int i = 0; i < kEmulators; ++i)
      Emulators.push_back(
          test::StartEmulator(test::KavexUDPLink(), {"--host", "127.0.0." + std::to_string(1 + i % aHosts), "--set",
                                                     "R:0000=" + test::HexOf(test::Pattern(64))}));
    for (int d = 0; d < aDevices; ++d) {
      std::vector<test::TKavexValue> values;
      for (int32_t address : kAddresses) values.push_back(test::KavexDouble(address));
      auto device = test::MakeKavexDevice("Прибор " + std::to_string(d),
                                          test::TerminalFor(test::KavexUDPLink(), Emulator(d)), values);
      device->SetWriteStatistic(true);
      device->SetWriteStatisticPattern(TDevice::TWriteStatisticPattern::wspAll);
      for (TParameter* parameter : device->Parameters()) {
        auto threshold = parameter->CreateThreshold();
        threshold->SetActive(true);
        parameter->AddThreshold(std::move(threshold));
      }
      device->BuildDevice({});
      device->InitializeDatabase();
      Devices.push_back(std::move(device));
    }
  }
  ~TRoad() {
    Devices.clear();
    Journal.reset();
    SetClock(nullptr);
  }
  const test::TEmulatorProcess& Emulator(int aDevice) const { return *Emulators[aDevice % kEmulators]; }
};

// Polls the devices round after round: device d belongs to host d % hosts, and the devices of a
// host are polled in turn on that host's thread, which calls aBeforeRound before each of its
// rounds and hands aPoll the number of the round. One thread runs on the caller, a round per call
// of Round. More run on without waiting for each other, as the pool's threads do: Round returns
// once as many polls more as there are devices have been made.
class TRounds {
 public:
  TRounds(int aDevices, int aHosts, std::function<void(int, int64_t)> aPoll, std::function<void()> aBeforeRound)
      : FDevices(aDevices),
        FThreads(std::min({aHosts, aDevices, kPollingThreads})),
        FPoll(std::move(aPoll)),
        FBeforeRound(std::move(aBeforeRound)) {}
  ~TRounds() { Stop(); }
  void Round() {
    if (FThreads <= 1) {
      RoundOf(0, ++FCallerRound);
      return;
    }
    if (FWorkers.empty())
      for (int t = 0; t < FThreads; ++t)
        FWorkers.emplace_back([this, t] {
          for (int64_t round = 1; !FStopping; ++round) RoundOf(t, round);
        });
    FTarget += FDevices;
    for (int64_t seen = FPolls.load(); seen < FTarget; seen = FPolls.load()) FPolls.wait(seen);
  }
  // Ends the threads; then the number of polls made in all.
  int64_t Stop() {
    FStopping = true;
    for (auto& worker : FWorkers) worker.join();
    FWorkers.clear();
    return FPolls.load();
  }

 private:
  void RoundOf(int aThread, int64_t aRound) {
    FBeforeRound();
    for (int d = aThread; d < FDevices && !FStopping; d += std::max(FThreads, 1)) {
      FPoll(d, aRound);
      if (FPolls.fetch_add(1) + 1 >= FTarget.load()) FPolls.notify_all();
    }
  }
  int FDevices;
  int FThreads;
  std::function<void(int, int64_t)> FPoll;
  std::function<void()> FBeforeRound;
  std::atomic<int64_t> FPolls{0};
  std::atomic<int64_t> FTarget{0};
  std::atomic<bool> FStopping{false};
  int64_t FCallerRound = 0;
  std::vector<std::thread> FWorkers;
};

void Counters(benchmark::State& aState, int aDevices) {
  aState.counters["polls/s"] =
      benchmark::Counter(static_cast<double>(aState.iterations() * aDevices), benchmark::Counter::kIsRate);
  aState.counters["devices"] = aDevices;
}

void PollRoad(benchmark::State& aState) {
  const int devicesCount = static_cast<int>(aState.range(0));
  TRoad road(devicesCount, static_cast<int>(aState.range(1)));
  for (auto& device : road.Devices) device->OnStartPoll(nullptr);
  int64_t rows = 0;
  int64_t polls = 0;
  std::atomic<bool> failed{false};
  {
    TRounds rounds(
        devicesCount, static_cast<int>(aState.range(1)),
        [&](int d, int64_t) {
          TDeviceKavexProtocol& device = *road.Devices[static_cast<size_t>(d)];
          TMonitorLock lock(device.Monitor());
          PollDevice(device);
          if (device.Error()) failed = true;
          if (TimeToWriteToDatabase(device)) WriteToDatabaseRealTime(device);
        },
        [&] { road.FakeClock->Advance(1000); });
    for (auto _ : aState) rounds.Round();
    polls = rounds.Stop();
  }
  if (failed) aState.SkipWithError("a poll failed");
  for (auto& device : road.Devices) {
    rows += device->FDConnection()->QueryValue("SELECT COUNT(*) FROM STATISTIC").AsInt64();
    device->OnEndPoll();
  }
  if (rows != polls) aState.SkipWithError("not a row per poll");
  Counters(aState, devicesCount);
}

// One device's part of the raw road: its socket, kept open, and its statement, kept prepared.
struct TRawDevice {
  TSocket Socket;
  sqlite3_stmt* Statement = nullptr;
  ~TRawDevice() { sqlite3_finalize(Statement); }
};

void RawRoad(benchmark::State& aState) {
  const int devicesCount = static_cast<int>(aState.range(0));
  TRoad road(devicesCount, static_cast<int>(aState.range(1)));
  std::vector<std::unique_ptr<TRawDevice>> raw;
  uint8_t code = 0;
  KavexMemoryCode('R', code);
  std::vector<std::vector<uint8_t>> requests;
  for (int32_t address : kAddresses)
    requests.push_back(KavexRequest({TKavexReplyKind::rkRead, code, static_cast<uint32_t>(address), 4, nullptr}));
  for (int d = 0; d < devicesCount; ++d) {
    auto device = std::make_unique<TRawDevice>();
    if (!device->Socket.ConnectUDP(road.Emulator(d).Host(), road.Emulator(d).Port()))
      throw std::runtime_error("connect");
    sqlite3* db = road.Devices[static_cast<size_t>(d)]->FDConnection()->Handle();
    const std::string sql = RealTimeInsertSQL(*road.Devices[static_cast<size_t>(d)]).SQL;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &device->Statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
    raw.push_back(std::move(device));
  }
  TRounds rounds(
      devicesCount, static_cast<int>(aState.range(1)),
      [&](int d, int64_t aRound) {
        TRawDevice& device = *raw[static_cast<size_t>(d)];
        uint8_t reply[1032];
        double values[4];
        for (size_t r = 0; r < requests.size(); ++r) {
          const int fd = device.Socket.Handle();
          if (send(fd, requests[r].data(), requests[r].size(), 0) != static_cast<ssize_t>(requests[r].size()))
            throw std::runtime_error("send");
          pollfd waiting{fd, POLLIN, 0};
          if (poll(&waiting, 1, 2000) != 1 || recv(fd, reply, sizeof reply, 0) != 8 || reply[0] != 0)
            throw std::runtime_error("reply");
          float value;
          std::memcpy(&value, reply + 4, 4);
          values[r] = value;
        }
        // InsertDateTime, DataDateTime, DataSource, the device's and the channel's comments, then
        // per parameter its value and its comment.
        sqlite3_stmt* statement = device.Statement;
        const int64_t time = kStart + aRound * 1000;
        sqlite3_bind_int64(statement, 1, time);
        sqlite3_bind_int64(statement, 2, time);
        sqlite3_bind_int(statement, 3, 0);
        sqlite3_bind_null(statement, 4);
        sqlite3_bind_null(statement, 5);
        for (int p = 0; p < 4; ++p) {
          sqlite3_bind_double(statement, 6 + 2 * p, values[p]);
          sqlite3_bind_null(statement, 7 + 2 * p);
        }
        if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error("insert");
        sqlite3_reset(statement);
      },
      [] {});
  for (auto _ : aState) rounds.Round();
  rounds.Stop();
  Counters(aState, devicesCount);
}

// {devices, hosts}
void RoadArguments(benchmark::internal::Benchmark* aBenchmark) {
  aBenchmark->ArgNames({"devices", "hosts"});
  for (int devices : {1, 16, 64, 256}) aBenchmark->Args({devices, 1});
  for (int devices : {16, 64, 256}) aBenchmark->Args({devices, 4});
  aBenchmark->UseRealTime()->Unit(benchmark::kMicrosecond);
}
BENCHMARK(PollRoad)->Apply(RoadArguments);
BENCHMARK(RawRoad)->Apply(RoadArguments);

}  // namespace
}  // namespace km
