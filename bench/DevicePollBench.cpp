// What every poll of a device costs around its read: the poll cycle itself (snapshots, clearing,
// change comparison, thresholds, window hand-over) and the full document the MQTT export builds.
#include "model/DeviceUnit.h"
#include "model/ParameterUnit.h"
#include "tests/support/MeasurementDevice.h"
#include "model/DeviceJSONUnit.h"
#include "model/DevicePollUnit.h"

#include <benchmark/benchmark.h>

namespace {

using namespace km;

void SetValues(TDevice& aDevice, int64_t aStep) {
  for (TParameter* parameter : aDevice.Parameters()) {
    if (auto d = dynamic_cast<IDoubleParameter*>(parameter)) d->SetValue(20.0 + static_cast<double>(aStep % 100) / 7.0);
    if (auto i = dynamic_cast<IIntegerParameter*>(parameter)) i->SetValue(aStep);
  }
}

void BM_FullJSON(benchmark::State& aState) {
  auto device = test::MakeTestDevice(static_cast<int>(aState.range(0)));
  device->SetCurrentDataTimestamp(1700000000000);
  int64_t step = 0;
  for (auto _ : aState) {
    SetValues(*device, ++step);
    benchmark::DoNotOptimize(FullJSON(*device));
  }
  aState.SetItemsProcessed(aState.iterations());
}
BENCHMARK(BM_FullJSON)->Arg(1)->Arg(16);

void BM_PollDevice(benchmark::State& aState) {
  auto device = test::MakeTestDevice(static_cast<int>(aState.range(0)));
  for (auto _ : aState) PollDevice(*device);
  aState.SetItemsProcessed(aState.iterations());
}
BENCHMARK(BM_PollDevice)->Arg(1)->Arg(16);

}  // namespace
