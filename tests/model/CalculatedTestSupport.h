#pragma once
// Devices of measured values in the global device list, for the tests of formulas over them.
#include "ModelTestSupport.h"

#include "model/CalculatedDoubleParameterUnit.h"
#include "model/DevicesUnit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace km::test {

// A measured value as device classes set it: written by a polling thread, read by others.
class TTestDoubleParameter : public TMeasuredParameter, public IDoubleParameter {
 public:
  using TMeasuredParameter::TMeasuredParameter;
  std::string GetUnits() const override { return {}; }
  void SetUnits(const std::string&) override {}
  TDoubleThreshold* TightestThreshold(TNumericThreshold::TDirection, TThreshold::TSignificance) const override {
    return nullptr;
  }
  int32_t GetDecimal() const override { return 2; }
  void SetDecimal(int32_t) override {}
  double GetValue() const override { return FValue.load(); }
  void SetValue(double aValue) override { FValue.store(aValue); }
  std::string InvariantValueString() const override { return std::to_string(GetValue()); }
  std::string ValueString() const override { return InvariantValueString(); }
  std::unique_ptr<TThreshold> CreateThreshold() override { return std::make_unique<TDoubleThreshold>(this); }
  std::unique_ptr<TParameter> NewInstance(TChannel* aOwner) const override {
    return std::make_unique<TTestDoubleParameter>(aOwner);
  }
  TGUID ParameterIdentifier() const override { return StringToGUID("{00000000-0000-0000-0000-0000000000DB}"); }

 private:
  std::atomic<double> FValue{0};
};

class TTestIntegerParameter : public TMeasuredParameter, public IIntegerParameter {
 public:
  using TMeasuredParameter::TMeasuredParameter;
  std::string GetUnits() const override { return {}; }
  void SetUnits(const std::string&) override {}
  TIntegerThreshold* TightestThreshold(TNumericThreshold::TDirection, TThreshold::TSignificance) const override {
    return nullptr;
  }
  int64_t GetValue() const override { return FValue.load(); }
  void SetValue(int64_t aValue) override { FValue.store(aValue); }
  std::string InvariantValueString() const override { return std::to_string(GetValue()); }
  std::string ValueString() const override { return InvariantValueString(); }
  std::unique_ptr<TThreshold> CreateThreshold() override { return std::make_unique<TIntegerThreshold>(this); }
  std::unique_ptr<TParameter> NewInstance(TChannel* aOwner) const override {
    return std::make_unique<TTestIntegerParameter>(aOwner);
  }
  TGUID ParameterIdentifier() const override { return StringToGUID("{00000000-0000-0000-0000-0000000000DC}"); }

 private:
  std::atomic<int64_t> FValue{0};
};

template <class T>
T* AddTestParameter(TChannel& aChannel) {
  return static_cast<T*>(aChannel.AddParameter(std::make_unique<T>(&aChannel)));
}

inline TCalculatedDoubleParameter* AddCalculatedParameter(TChannel& aChannel, const std::string& aFormula,
                                                          const std::vector<const TParameter*>& aVariables) {
  auto* parameter = AddTestParameter<TCalculatedDoubleParameter>(aChannel);
  parameter->InitializeParameter(aVariables, aFormula);
  return parameter;
}

// Whether a polling thread holds a device is all formulas ask of it; the token stands for one.
inline void SetExchangeUp(TDevice& aDevice, bool aUp) {
  static char token;
  aDevice.SetDeviceCommunicationThread(aUp ? reinterpret_cast<TDeviceCommunicationThread*>(&token) : nullptr);
}

// Devices made by a test are in the global list for the test's duration only.
class TGlobalDevicesFixture : public ::testing::Test {
 protected:
  ~TGlobalDevicesFixture() override {
    for (const TDeviceRef& device : FDevices) SetExchangeUp(*device, false);
    Devices().Clear();
  }

  // A device in the global list with one channel per count, each of that many double
  // parameters, polled.
  TDevice& AddDevice(const std::vector<int>& aParametersPerChannel) {
    auto device = std::make_shared<TTestDevice>();
    for (int count : aParametersPerChannel) {
      TChannel* channel = device->AddChannel(std::make_unique<TChannel>(device.get()));
      for (int i = 0; i < count; ++i) AddTestParameter<TTestDoubleParameter>(*channel);
    }
    SetExchangeUp(*device, true);
    Devices().Add(device);
    FDevices.push_back(device);
    return *device;
  }

  static TTestDoubleParameter& DoubleAt(TDevice& aDevice, size_t aIndex) {
    return dynamic_cast<TTestDoubleParameter&>(*aDevice.Parameters().at(aIndex));
  }

  std::vector<TDeviceRef> FDevices;
};

}  // namespace km::test
