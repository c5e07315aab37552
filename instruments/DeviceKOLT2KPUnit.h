#pragma once
// The KOLT-2 K-P portable dew-point hygrometer over USB, on the DOLM-3 M base: temperature,
// dew-point temperature and battery, built when the device is added.
#include "instruments/DeviceDOLM3MUnit.h"

#include <memory>
#include <vector>

namespace km {

class TDeviceKOLT2KP final : public TDeviceDOLM3M {
 public:
  // The status word's texts (the base), a wrong transducer, then the values of the live block.
  bool ReadDevice() override;
  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;

  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceKOLT2KP>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

}  // namespace km
