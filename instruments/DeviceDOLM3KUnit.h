#pragma once
// The DOLM-3 K thermohygrometer over USB, on the DOLM-3 M base: temperature, humidity and an
// optional black-sphere sensor with the two heat-load indexes, learnt at the first poll.
#include "instruments/DeviceDOLM3MUnit.h"

#include <memory>
#include <vector>

namespace km {

class TDeviceDOLM3K final : public TDeviceDOLM3M {
 public:
  // The status word's texts (the base), then the values of the 64-byte live block.
  bool ReadDevice() override;
  bool InitializeDevice() override;
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;

  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceDOLM3K>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

}  // namespace km
