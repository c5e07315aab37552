#pragma once
// A device that never polls, for the fuzz targets that need one to load settings into or to serve.
#include "model/DeviceUnit.h"

#include <memory>
#include <vector>

namespace km::fuzz {

class TFuzzDevice final : public TDevice {
 public:
  bool ReadDevice() override { return true; }
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TFuzzDevice>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override { return {}; }
  TDeviceType DeviceType() const override { return {}; }
};

}  // namespace km::fuzz
