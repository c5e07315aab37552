// The whole road of a poll as the service runs it, for many generic maker-protocol devices on
// emulated instruments over UDP on loopback: read, conversion, thresholds, the database row and
// the journal. The protocol's own pauses are left out; what is measured is the system's work.
#define KM_EMULATOR_PATH KM_BINARY_DIR "/tools/emulator/kavex-emu"
#include "tests/comm/CommTestSupport.h"

#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/DeviceKavexProtocolUnit.h"
#include "model/ChannelUnit.h"
#include "model/JournalUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "model/KavexIntegerParameterUnit.h"
#include "model/ThresholdUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicePollUnit.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace km {
namespace {

constexpr int kEmulators = 4;

void PollRoad(benchmark::State& aState) {
  const int devicesCount = static_cast<int>(aState.range(0));
  test::TTempFolder home;
  setenv("XDG_DATA_HOME", home.Path().c_str(), 1);
  test::TPrivateLockFolder locks;
  test::TPauseHook pauses([](uint32_t) {});
  Journal = std::make_unique<TJournal>();
  Journal->InitializeJournal();

  std::vector<std::unique_ptr<test::TEmulatorProcess>> emulators;
  for (int i = 0; i < kEmulators; ++i)
    emulators.push_back(std::make_unique<test::TEmulatorProcess>(std::vector<std::string>{
        "--link", "udp", "--port", "0", "--set", "R:0000=" + test::HexOf(test::Pattern(64))}));

  std::vector<std::unique_ptr<TDeviceKavexProtocol>> devices;
  for (int d = 0; d < devicesCount; ++d) {
    auto device = std::make_unique<TDeviceKavexProtocol>();
    device->SetName("Прибор " + std::to_string(d));
    device->SetWriteStatistic(true);
    device->SetWriteStatisticPattern(TDevice::TWriteStatisticPattern::wspAll);
    auto terminal = std::make_shared<TCommunicationTerminalKavexUDP>();
    terminal->SetHost(emulators[d % kEmulators]->Host());
    terminal->SetPort(emulators[d % kEmulators]->Port());
    device->SetCommunicationTerminal(terminal);
    TChannel* channel = device->AddChannel(std::make_unique<TChannel>(device.get()));
    for (int i = 0; i < 4; ++i) {
      auto parameter = std::make_unique<TKavexDoubleParameter>(channel);
      parameter->InitializeParameter('R', i * 4, 4, false);
      TParameter* added = channel->AddParameter(std::move(parameter));
      auto threshold = added->CreateThreshold();
      threshold->SetActive(true);
      added->AddThreshold(std::move(threshold));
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
  unsetenv("XDG_DATA_HOME");
}

BENCHMARK(PollRoad)->Arg(1)->Arg(16)->Arg(64)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace km
