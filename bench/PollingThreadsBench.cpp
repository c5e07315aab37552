// Attaching many devices to the polling threads, each on a host of its own: the pool's choice of
// a thread asks every thread whether it serves the device's host, which walked every list before
// the threads kept an index of their links. The fitted complexity says how the choice grows.
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/DeviceCommunicationThreadUnit.h"
#include "model/DeviceUnit.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace km {
namespace {

// Polled once after its start, with nothing to read: the threads stay quiet while devices attach.
class TQuietDevice : public TDevice {
 public:
  ~TQuietDevice() override { StopPolling(); }
  bool ReadDevice() override { return true; }
  bool Pollable() const override { return false; }
  bool Statisticable() const override { return false; }
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TQuietDevice>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override { return {}; }
  TDeviceType DeviceType() const override { return {}; }
};

void AttachDevicesOnHostsOfTheirOwn(benchmark::State& aState) {
  const int count = static_cast<int>(aState.range(0));
  std::vector<std::unique_ptr<TQuietDevice>> devices;
  for (int d = 0; d < count; ++d) {
    auto terminal = std::make_shared<TCommunicationTerminalKavexUDP>();
    terminal->SetHost("10." + std::to_string(d / 65536) + "." + std::to_string(d / 256 % 256) + "." +
                      std::to_string(d % 256));
    devices.push_back(std::make_unique<TQuietDevice>());
    devices.back()->SetCommunicationTerminal(terminal);
  }
  for (auto _ : aState) {
    TDeviceCommunicationThreads pool;
    SetDevicePollingPool(&pool);
    for (auto& device : devices) pool.Attach(*device);
    aState.PauseTiming();
    pool.Clear();
    SetDevicePollingPool(nullptr);
    aState.ResumeTiming();
  }
  aState.SetComplexityN(count);
}

BENCHMARK(AttachDevicesOnHostsOfTheirOwn)
    ->RangeMultiplier(4)
    ->Range(256, 4096)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
}  // namespace km
