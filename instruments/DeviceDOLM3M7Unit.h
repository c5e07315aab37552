#pragma once
// DOLM-3 M 7 and M 7-D over USB or Bluetooth LE: names and device type on the fixed DOLM-3 M map.
#include "instruments/DeviceDOLM3MK1235D7Unit.h"

#include <memory>
#include <vector>

namespace km {

class TDeviceDOLM3M7 final : public TDeviceDOLM3MK1235D7 {
 public:
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceDOLM3M7>(); }
};

}  // namespace km
