/*
 * Declares two independent device classes that share a base and a way of working but no data. In
 * both, BuildDevice creates the parameters, ReadDevice fills them from a live block of R, and
 * DownloadStatistic supplies the buffer that ParseStatistic turns into rows. The address constants
 * tie these steps together.
 */
#pragma once
// The battery-powered USB meters whose archives interleave timed records with battery records:
// the FARN-14 luxmeter and the SUMB-11 K1 probe thermometers. A record with time 0 carries the
// battery charge of the records after it.
#include "instruments/FixedKavexDeviceUnit.h"

namespace km {

class TDeviceFARN14 final : public TFixedKavexDevice {
 public:
  // An address serves twice: as the key that finds the parameter and as its byte offset in the
  // live block. Changing it moves both.
  static constexpr int32_t IlluminanceAddress = 0;
  // Registered as an integer parameter, so lookups have to ask for TKavexIntegerParameter.
  static constexpr int32_t BatteryAddress = 36;

  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;
  void CreateDeviceControlPopupMenu() override;
  bool ReadDevice() override;
  bool DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) override;
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  bool ReadStatisticPeriod(uint32_t& aPeriodMs) override;
  bool WriteStatisticPeriod(uint32_t aPeriodMs) override;
  bool SynchronizeDateTime() override;
  bool ResetStatistic() override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceFARN14>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

class TDeviceSUMB11K1 final : public TFixedKavexDevice {
 public:
  static constexpr int32_t TemperatureAddress = 0;
  // A double parameter, unlike the battery of the FARN-14, because the live value passes through a
  // polynomial.
  static constexpr int32_t BatteryAddress = 4;

  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;
  void CreateDeviceControlPopupMenu() override;
  bool ReadDevice() override;
  bool DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) override;
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  bool ReadStatisticPeriod(uint32_t& aPeriodMs) override;
  bool WriteStatisticPeriod(uint32_t aPeriodMs) override;
  bool SynchronizeDateTime() override;
  bool ResetStatistic() override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceSUMB11K1>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

}  // namespace km
