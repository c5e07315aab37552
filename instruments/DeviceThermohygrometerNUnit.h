#pragma once
// Simple temperature, humidity, dew-point and pressure transmitters on a serial line without an
// archive or a clock: the models without a display (N) and those with a two-line display (NI).
// The model chosen when the device is added fixes its quantities; a dew-point model reads its dew
// point where a humidity model reads its humidity.
#include "instruments/FixedMapDeviceUnit.h"
#include "platform/ResourceString.h"

namespace km {

class TDeviceThermohygrometerN final : public TFixedMapDevice {
 public:
  static constexpr uint8_t FeatureTemperature = 0;
  static constexpr uint8_t FeatureHumidity = 1;
  static constexpr uint8_t FeatureDewPoint = 2;
  static constexpr uint8_t FeaturePressure = 3;

  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;
  bool ReadDevice() override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceThermohygrometerN>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

class TDeviceThermohygrometerNI final : public TFixedMapDevice {
 public:
  // The temperature is always there.
  static constexpr uint8_t FeatureHumidity = 0;
  static constexpr uint8_t FeatureDewPoint = 1;

  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;
  bool ReadDevice() override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceThermohygrometerNI>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

KM_RESOURCESTRING_EXTERN(SThermohygrometerBlackPlastic);

KM_RESOURCESTRING_EXTERN(SThermohygrometerLightMetal);

}  // namespace km
