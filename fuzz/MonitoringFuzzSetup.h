#pragma once
// What the monitoring fuzz targets share, once per run: a private configuration folder, the
// element kinds, and one device of the global list whose double parameter the input may name
// ({11111111-0000-4000-8000-000000000002}).
#include "FuzzConfigurationFolder.h"
#include "model/ChannelUnit.h"
#include "model/DeviceCalculatorUnit.h"
#include "model/DevicesUnit.h"
#include "model/MeasuredDoubleParameterUnit.h"
#include "navigation/NavigationRegistrationUnit.h"

namespace km::fuzz {

inline void SetUpMonitoringFuzz() {
  static const bool once = [] {
    UsePrivateConfigurationFolder();
    RegisterNavigationClasses();
    auto device = std::make_unique<TDeviceCalculator>();
    device->SetGUID(StringToGUID("{11111111-0000-4000-8000-000000000001}"));
    auto* channel = device->AddChannel(std::make_unique<TChannel>(device.get()));
    channel->AddParameter(std::make_unique<TMeasuredDoubleParameter>(channel))
        ->SetGUID(StringToGUID("{11111111-0000-4000-8000-000000000002}"));
    Devices().Add(MakeDeviceRef(std::move(device)));
    return true;
  }();
  (void)once;
}

}  // namespace km::fuzz
