#pragma once
// DOLM-3 M 3 and M 3-D over a serial port or USB: names and device type on the fixed DOLM-3 M map.
#include "instruments/DeviceDOLM3MK1235D7Unit.h"

#include <memory>
#include <vector>

namespace km {

class TDeviceDOLM3M3 : public TDeviceDOLM3MK1235D7 {
 public:
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceDOLM3M3>(); }
};

// The body text of the DOLM-3 M 3 and M 3-E descriptions.
KM_RESOURCESTRING_EXTERN(SDOLM3M3Body);

}  // namespace km
