#pragma once
// DOLM-3 M K, M 1, M 2 and M 5-D over USB: names and device type on the fixed DOLM-3 M map.
#include "instruments/DeviceDOLM3MK1235D7Unit.h"

#include <memory>
#include <vector>

namespace km {

class TDeviceDOLM3M125D : public TDeviceDOLM3MK1235D7 {
 public:
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceDOLM3M125D>(); }
};

}  // namespace km
