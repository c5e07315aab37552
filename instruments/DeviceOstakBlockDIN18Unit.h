#pragma once
// The OSTAK DIN-rail meters: indicator-less meters in a light metal case for one gas, dust or
// illuminance. They share the panel display block's memory layout, but their quantity is the
// model chosen when the device is added, never read from the instrument. No archive, no clock.
#include "instruments/FixedMapDeviceUnit.h"

namespace km {

class TDeviceOstakBlockDIN18 final : public TFixedMapDevice {
 public:
  // Features: 0..7 one gas each (CH₄, O₂, CO₂, CO, NH₃, H₂S, NO₂, SO₂), 8 dust (PM2.5 and PM10),
  // 9 illuminance.
  static constexpr uint8_t FeatureDust = 8;
  static constexpr uint8_t FeatureIlluminance = 9;

  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;
  bool ReadDevice() override;

  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceOstakBlockDIN18>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

}  // namespace km
