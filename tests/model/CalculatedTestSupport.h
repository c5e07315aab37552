#pragma once
// Devices of measured values in the global device list, for the tests of formulas over them.
#include "ModelTestSupport.h"

#include "model/CalculatedDoubleParameterUnit.h"
#include "model/DevicesUnit.h"
#include "model/MeasuredDoubleParameterUnit.h"
#include "model/MeasuredIntegerParameterUnit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace km::test {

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
    auto device = MakeDeviceRef(std::make_unique<TTestDevice>());
    for (int count : aParametersPerChannel) {
      TChannel* channel = device->AddChannel(std::make_unique<TChannel>(device.get()));
      for (int i = 0; i < count; ++i) AddTestParameter<TMeasuredDoubleParameter>(*channel);
    }
    SetExchangeUp(*device, true);
    Devices().Add(device);
    FDevices.push_back(device);
    return *device;
  }

  static TMeasuredDoubleParameter& DoubleAt(TDevice& aDevice, size_t aIndex) {
    return dynamic_cast<TMeasuredDoubleParameter&>(*aDevice.Parameters().at(aIndex));
  }

  std::vector<TDeviceRef> FDevices;
};

}  // namespace km::test
