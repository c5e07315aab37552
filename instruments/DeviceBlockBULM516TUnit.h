#pragma once
// The BULM-5 sixteen-channel TFT meter-regulator: the memory map and archive of the Block357
// desktop block, but one quantity per display, and the instrument's configuration applied again
// at every start of polling to the channels and parameters the device already has, so that their
// identities (and with them stored data and windows) survive a changed configuration.
#include "instruments/DeviceBlock2014Unit.h"

namespace km {

class TDeviceBlockBULM516T final : public TDeviceBlock357 {
 public:
  TDeviceBlockBULM516T() : TDeviceBlock357("DeviceBlockBULM516T") {}

  bool ReadDevice() override;
  bool InitializeDevice() override;
  std::span<const TStatusBit> ValueStates() const override;

  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceBlockBULM516T>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

void RegisterDeviceBlockBULM516TClasses();

}  // namespace km
