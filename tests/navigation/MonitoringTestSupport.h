#pragma once
// A device in the global list whose parameters monitoring elements follow: a double and an
// integer measured parameter and one that is not numeric, with helpers that put it in the
// states a poll leaves (polled, in error, thresholds violated).
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/DoubleThresholdUnit.h"
#include "model/IntegerThresholdUnit.h"
#include "model/MeasuredDoubleParameterUnit.h"
#include "model/MeasuredIntegerParameterUnit.h"
#include "platform/Clock.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace km::test {

// A value that is no number: a gauge never follows it.
class TTextParameter : public TParameter {
 public:
  using TParameter::TParameter;
  std::string InvariantValueString() const override { return "text"; }
  std::string ValueString() const override { return "text"; }
  bool Fixed() const override { return false; }
  bool Deletable() const override { return true; }
  std::unique_ptr<TThreshold> CreateThreshold() override { return nullptr; }
  std::unique_ptr<TParameter> NewInstance(TChannel* aOwner) const override {
    return std::make_unique<TTextParameter>(aOwner);
  }
  TGUID ParameterIdentifier() const override { return StringToGUID("{00000000-0000-0000-0000-0000000000E7}"); }
};

// Stands for the polling thread that holds the device: elements only ask whether one does.
inline TDeviceCommunicationThread* const SomePollingThread = reinterpret_cast<TDeviceCommunicationThread*>(0x1000);

struct TMonitoredDevice {
  TDeviceRef Device;
  TMeasuredDoubleParameter* Temperature = nullptr;
  TMeasuredIntegerParameter* Counter = nullptr;
  TTextParameter* Text = nullptr;

  // A device polled at least once by a polling thread, values as given.
  void Polled(double aTemperature, int64_t aCounter = 0) {
    Temperature->SetValue(aTemperature);
    Counter->SetValue(aCounter);
    Device->SetDeviceCommunicationThread(SomePollingThread);
    Device->SetLastPoll(1700000000000);
  }
  // Judges every threshold against the current values, as a poll does.
  void ProceedThresholds() {
    for (TParameter* parameter : {static_cast<TParameter*>(Temperature), static_cast<TParameter*>(Counter)})
      for (const auto& threshold : parameter->Thresholds()) threshold->Proceed();
  }
};

// "Котельная" with one channel "Зал": "Температура" [t], °C, one decimal; "Счётчик" [n];
// "Режим" [m], not numeric. Fixed GUIDs, so settings sections can be written by hand: those of
// device aNumber begin with A000000 and the number.
inline TMonitoredDevice AddMonitoredDevice(uint32_t aNumber = 0) {
  auto guid = [aNumber](const char* aText) {
    TGUID result = StringToGUID(aText);
    result.D1 += aNumber;
    return result;
  };
  auto device = std::make_unique<TTestDevice>();
  device->SetName("Котельная");
  device->SetGUID(guid("{A0000000-0000-4000-8000-000000000001}"));
  auto* channel = device->AddChannel(std::make_unique<TChannel>(device.get()));
  channel->SetName("Зал");
  TMonitoredDevice result;
  result.Temperature = static_cast<TMeasuredDoubleParameter*>(
      channel->AddParameter(std::make_unique<TMeasuredDoubleParameter>(channel)));
  result.Temperature->InitializeParameter("Температура", "t", "");
  result.Temperature->SetUnits("°C");
  result.Temperature->SetDecimal(1);
  result.Temperature->SetGUID(guid("{A0000000-0000-4000-8000-000000000002}"));
  result.Counter = static_cast<TMeasuredIntegerParameter*>(
      channel->AddParameter(std::make_unique<TMeasuredIntegerParameter>(channel)));
  result.Counter->InitializeParameter("Счётчик", "n", "");
  result.Counter->SetGUID(guid("{A0000000-0000-4000-8000-000000000003}"));
  result.Text = static_cast<TTextParameter*>(channel->AddParameter(std::make_unique<TTextParameter>(channel)));
  result.Text->InitializeParameter("Режим", "m", "");
  result.Text->SetGUID(guid("{A0000000-0000-4000-8000-000000000004}"));
  result.Device = MakeDeviceRef(std::move(device));
  Devices().Add(result.Device);
  return result;
}

// A threshold appended to a numeric parameter.
template <class TParameterClass>
auto AddThreshold(TParameterClass& aParameter, TNumericThreshold::TDirection aDirection,
                  TThreshold::TSignificance aSignificance, double aValue) {
  auto threshold = aParameter.CreateThreshold();
  auto* numeric = static_cast<TNumericThreshold*>(threshold.get());
  numeric->SetDirection(aDirection);
  numeric->SetSignificance(aSignificance);
  if (auto* d = dynamic_cast<TDoubleThreshold*>(numeric)) d->SetValue(aValue);
  if (auto* i = dynamic_cast<TIntegerThreshold*>(numeric)) i->SetValue(static_cast<int64_t>(aValue));
  aParameter.AddThreshold(std::move(threshold));
  return numeric;
}

// A test with the monitored device in the global list and a clock standing still.
class TMonitoringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClock(FClock);
    FDevice = AddMonitoredDevice();
  }
  void TearDown() override {
    Devices().Clear();
    SetClock(nullptr);
    TLanguageManager::GetInstance().SetRussianLanguage();
  }
  int64_t Now() const { return FClock->MonotonicMs(); }

  TConfigurationScope FConfiguration;
  std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>(1000000);
  TMonitoredDevice FDevice;
};

}  // namespace km::test
