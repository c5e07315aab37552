#pragma once
// The portable single-gas analysers of the ZORK-5 and TULM-6 families: one gas (oxygen, carbon
// dioxide or carbon monoxide) fixed by the model chosen when the device is added, one status
// word, and an archive of timestamped single values. USB only.
#include "instruments/FixedMapDeviceUnit.h"

namespace km {

class TDevicePortableGasanalyzerLED final : public TFixedMapDevice {
 public:
  static constexpr uint8_t FeatureOxygen = 0;
  static constexpr uint8_t FeatureCarbonDioxide = 1;
  static constexpr uint8_t FeatureCarbonMonoxide = 2;

  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;
  void CreateDeviceControlPopupMenu() override;
  bool ReadDevice() override;
  bool DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) override;
  // Records of 8 bytes: time (Unix form) and the gas's float. A record at an erased or
  // overflowed time (all bits clear or all set) is not stored.
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  bool ReadStatisticPeriod(uint32_t& aPeriodMs) override;
  bool WriteStatisticPeriod(uint32_t aPeriodMs) override;
  bool SynchronizeDateTime() override;
  bool ResetStatistic() override;

  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDevicePortableGasanalyzerLED>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

}  // namespace km
