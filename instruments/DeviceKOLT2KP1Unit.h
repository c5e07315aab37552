#pragma once
// The KOLT-2 K-P-1 portable dew-point hygrometer on the portable platform: temperature, dew-point
// temperature and battery, built when the device is added.
#include "instruments/DevicePortableBRUNUnit.h"

#include <memory>
#include <vector>

namespace km {

class TDeviceKOLT2KP1 final : public TDevicePortableBRUN {
 public:
  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;
  bool ParseBinaryStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  bool ParseTextStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  bool DecodeLiveData(const TLiveBlock& aBlock) override;

  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceKOLT2KP1>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

}  // namespace km
