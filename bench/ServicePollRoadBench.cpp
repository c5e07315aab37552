// The whole road of a poll as the service runs it, for many generic maker-protocol devices on
// emulated instruments over UDP on loopback: read, conversion, thresholds, the database row and
// the journal. The protocol's own pauses are left out; what is measured is the system's work.
#include "model/JournalUnit.h"
#include "model/ThresholdUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/support/KavexDevice.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicePollUnit.h"

#include <benchmark/benchmark.h>

namespace km {
namespace {

constexpr int kEmulators = 4;

void PollRoad(benchmark::State& aState) {
  const int devicesCount = static_cast<int>(aState.range(0));
  test::TConfigurationScope configuration;
  test::TPrivateLockFolder locks;
  test::TPauseHook pauses([](uint32_t) {});
  Journal = std::make_unique<TJournal>();
  Journal->InitializeJournal();

  std::vector<std::unique_ptr<test::TEmulatorProcess>> emulators;
  for (int i = 0; i < kEmulators; ++i)
    emulators.push_back(test::StartEmulator(test::KavexUDPLink(), {"--set", "R:0000=" + test::HexOf(test::Pattern(64))}));

  std::vector<std::unique_ptr<TDeviceKavexProtocol>> devices;
  for (int d = 0; d < devicesCount; ++d) {
    auto device = test::MakeKavexDevice("Прибор " + std::to_string(d),
                                        test::TerminalFor(test::KavexUDPLink(), *emulators[d % kEmulators]),
                                        {test::KavexDouble(0), test::KavexDouble(4), test::KavexDouble(8),
                                         test::KavexDouble(12)});
    device->SetWriteStatistic(true);
    device->SetWriteStatisticPattern(TDevice::TWriteStatisticPattern::wspAll);
    for (TParameter* parameter : device->Parameters()) {
      auto threshold = parameter->CreateThreshold();
      threshold->SetActive(true);
      parameter->AddThreshold(std::move(threshold));
    }
    device->BuildDevice({});
    device->InitializeDatabase();
    device->OnStartPoll(nullptr);
    devices.push_back(std::move(device));
  }

  for (auto _ : aState) {
    for (auto& device : devices) {
      TMonitorLock lock(device->Monitor());
      PollDevice(*device);
      if (TimeToWriteToDatabase(*device)) WriteToDatabaseRealTime(*device);
    }
  }
  aState.counters["polls/s"] = benchmark::Counter(static_cast<double>(aState.iterations() * devicesCount),
                                                  benchmark::Counter::kIsRate);
  // CPU time per poll: the CPU column divided by the number of devices.
  aState.counters["devices"] = devicesCount;

  for (auto& device : devices) device->OnEndPoll();
  devices.clear();
  Journal.reset();
}

BENCHMARK(PollRoad)->Arg(1)->Arg(16)->Arg(64)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace km
