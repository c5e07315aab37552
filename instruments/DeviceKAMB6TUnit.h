#pragma once
// The KAMB-6 pH meters and ion meters: one or four sets of transducers, each a channel of
// ion activity index, redox potential, electrode potential and temperature. A mode byte per
// channel decides whether the ion index or the redox potential is measured.
#include "instruments/FixedKavexDeviceUnit.h"

namespace km {

class TDeviceKAMB6T final : public TFixedKavexDevice {
 public:
  // Alias features: one channel, four channels.
  static constexpr uint8_t OneChannelFeature = 0;
  static constexpr uint8_t FourChannelsFeature = 1;
  // Mode bytes from this value on select the redox potential.
  static constexpr uint8_t RedoxMode = 16;

  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;
  bool ReadDevice() override;
  bool HasClock() const override { return false; }
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceKAMB6T>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;

  // The ion an ion-selective mode byte (0 to 15) names.
  static const char* IonName(uint8_t aMode);
};

KM_RESOURCESTRING_EXTERN(SInvalidXMVChannelConfiguration);

}  // namespace km
