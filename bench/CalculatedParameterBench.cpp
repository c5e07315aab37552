// Calculated parameters as the polling thread and the recalculation run them: a live
// calculation finds its variables again at every read (their device by GUID, then the parameter
// in it), so its cost grows slowly with the number of devices; a recalculation writes every
// stored row of the period.
#include "model/CalculatedDoubleParameterUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceCalculatorUnit.h"
#include "model/DevicesUnit.h"
#include "model/RecalculationUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"
#include "model/DeviceDatabaseUnit.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace km;

constexpr int64_t Noon = 1717243200000;

// Whether a polling thread holds a device is all a formula asks of it.
void SetExchangeUp(TDevice& aDevice, bool aUp) {
  static char token;
  aDevice.SetDeviceCommunicationThread(aUp ? reinterpret_cast<TDeviceCommunicationThread*>(&token) : nullptr);
}

// aDevices devices of 10 channels (20 parameters each) in the global list, and a calculation
// device whose formula reads two parameters of the last of them.
void BM_LiveCalculationOverOtherDevices(benchmark::State& aState) {
  std::vector<TDeviceRef> devices;
  for (int64_t i = 0; i < aState.range(0); ++i) {
    TDeviceRef device = MakeDeviceRef(test::MakeTestDevice(10));
    SetExchangeUp(*device, true);
    Devices().Add(device);
    devices.push_back(device);
  }
  auto calculator = MakeDeviceRef(std::make_unique<TDeviceCalculator>());
  TChannel* channel = calculator->AddChannel(std::make_unique<TChannel>(calculator.get()));
  auto* parameter = static_cast<TCalculatedDoubleParameter*>(
      channel->AddParameter(std::make_unique<TCalculatedDoubleParameter>(channel)));
  std::vector<TParameter*> last = devices.back()->Parameters();
  parameter->InitializeParameter({last[18], last[19]}, "rhumtodp(X0, X1 + 50)");
  for (auto _ : aState) {
    parameter->CalculateValue();
    benchmark::DoNotOptimize(parameter->Value());
  }
  if (parameter->Error()) aState.SkipWithError(parameter->ErrorString().c_str());
  for (const TDeviceRef& device : devices) SetExchangeUp(*device, false);
  Devices().Clear();
}
BENCHMARK(BM_LiveCalculationOverOtherDevices)->Arg(1)->Arg(10)->Arg(100);

// aRows stored rows recalculated for one formula; items are rows.
void BM_Recalculation(benchmark::State& aState) {
  test::TConfigurationScope configuration;
  auto device = test::MakeTestDevice(1);
  TChannel& channel = *device->Channels()[0];
  auto* parameter = static_cast<TCalculatedDoubleParameter*>(
      channel.AddParameter(std::make_unique<TCalculatedDoubleParameter>(&channel)));
  parameter->InitializeParameter({channel.Parameters()[0].get()}, "X0 * 1.8 + 32");
  parameter->SetDecimal(2);
  device->InitializeDatabase();
  {
    TSQLiteTransaction rows(*device->FDConnection());
    for (int64_t i = 0; i < aState.range(0); ++i)
      WriteToDatabaseDownload(*device, Noon + i * 1000, {MeasureFieldData(*channel.Parameters()[0], 20.0 + i % 10)},
                              TDevice::TDataSource::dsAutomaticStatistic);
    rows.Commit();
  }
  for (auto _ : aState) RecalculateCalculatedParameters(*device, Noon, Noon + aState.range(0) * 1000);
  aState.SetItemsProcessed(aState.iterations() * aState.range(0));
}
BENCHMARK(BM_Recalculation)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
