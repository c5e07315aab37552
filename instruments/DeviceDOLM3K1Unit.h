#pragma once
// The DOLM-3 K-1 thermohygrometer on the portable platform: temperature, humidity, an optional
// black-sphere sensor with the two heat-load indexes and an optional pressure sensor, learnt from
// the instrument at its first poll. The channel builder is shared with the DOLM-3 K.
#include "instruments/DevicePortableBRUNUnit.h"

#include <memory>
#include <vector>

namespace km {

// "Канал 1" of the DOLM-3 K and K-1: temperature (air temperature with the black sphere),
// black-sphere temperature, humidity, pressure, TL1 and TL2 over them, battery; added to aDevice.
void BuildDOLM3KChannel(TKavexDevice& aDevice, bool aBlackSphere, bool aPressure);
// Configuration word I 6144 (bit 11 pressure) and status word R 28 (bit 17 black sphere); false
// when a read fails.
bool ReadDOLM3KSensors(TKavexDevice& aDevice, bool& aBlackSphere, bool& aPressure);

class TDeviceDOLM3K1 final : public TDevicePortableBRUN {
 public:
  bool InitializeDevice() override;
  bool ParseBinaryStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  bool ParseTextStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  bool DecodeLiveData(const TLiveBlock& aBlock) override;

  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceDOLM3K1>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

}  // namespace km
