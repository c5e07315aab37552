#pragma once
// The portable LED meters on a serial line: the SUMB-11 thermometers and the VIDN-3 heat-flux
// meter. The base keeps the status byte, the archive in 16-byte chunks, the record period in
// quarter seconds, the clock and the clear; each model its values and its archive samples.
#include "instruments/FixedKavexDeviceUnit.h"

namespace km {

class TDevicePortableThermometerLED : public TFixedKavexDevice {
 public:
  void CreateDeviceControlPopupMenu() override;
  // The status part: device errors stop the poll, warnings are added.
  bool ReadDevice() override;
  bool DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) override;
  bool ReadStatisticPeriod(uint32_t& aPeriodMs) override;
  bool WriteStatisticPeriod(uint32_t aPeriodMs) override;
  bool SynchronizeDateTime() override;
  bool ResetStatistic() override;
  // 65535 quarter seconds.
  int64_t MaximalStatisticPeriod() const override { return 16383000; }

 protected:
  // Both models' archive walk: blocks of a time header and up to 16 samples; aRow gets each
  // sample. Raises the parse error for a header that is no date.
  bool ParseSamples(const TBytes& aData, const TProgressProcedure& aProgress,
                    const std::function<TFieldDataArray(int16_t)>& aRow);
  // The values at R[0] (aCount bytes) and the status byte read again; false on a failed read.
  bool ReadValues(uint8_t* aValues, uint16_t aCount, uint8_t& aStatus);
  // Status bit 2 or 6: the measured values are in error.
  static bool MeasureFailed(uint8_t aStatus) { return (aStatus & 0x44) != 0; }
};

class TDeviceSUMB11S final : public TDevicePortableThermometerLED {
 public:
  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;
  bool ReadDevice() override;
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceSUMB11S>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

class TDeviceVIDN3 final : public TDevicePortableThermometerLED {
 public:
  static constexpr int32_t HeatFluxAddress = 0;
  static constexpr int32_t TemperatureAddress = 4;
  // The temperature the meter reports while it measures heat flux.
  static constexpr float HeatFluxMode = 32768.0F;

  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;
  bool ReadDevice() override;
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceVIDN3>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

KM_RESOURCESTRING_EXTERN(SMeasureError);

}  // namespace km
