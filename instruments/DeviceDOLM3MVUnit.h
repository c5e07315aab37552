#pragma once
// DOLM-3 M 2-V (USB) and M 3-V (serial port) in the IP65 metal case: one map whose clock, page
// register, status bits and archive format follow the firmware major (1 or 2 against 3).
#include "instruments/KavexDeviceUnit.h"

#include <memory>
#include <string>
#include <vector>

namespace km {

class TDeviceDOLM3MV : public TKavexDevice {
 public:
  static constexpr uint32_t PeriodAddress = 0x1802;  // I, 2 bytes, seconds
  static constexpr uint32_t StatisticLengthAddress = 24;
  static constexpr uint32_t StatusAddress = 28;
  static constexpr uint32_t SixByteClockAddress = 30;  // firmware 1 and 2
  static constexpr uint32_t UnixClockAddress = 32;     // firmware 3
  static constexpr int32_t TemperatureAddress = 0, HumidityAddress = 4, PressureAddress = 8, BatteryAddress = 54;
  static constexpr uint16_t LiveBlockSize = 55;

  void CreateDeviceControlPopupMenu() override;
  bool ReadDevice() override;
  // "Канал 1": temperature, humidity, pressure with feature 0, battery; initialized at once.
  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;

  bool DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) override;
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  bool ReadStatisticPeriod(uint32_t& aPeriodMs) override;
  bool WriteStatisticPeriod(uint32_t aPeriodMs) override;
  bool SynchronizeDateTime() override;
  bool ResetStatistic() override;

  bool ReadSDCardStatistic(const std::string&, TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseSDCardStatistic(const std::string&, const TBytes&, const TProgressProcedure&) override { return false; }
  bool DownloadStore(TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseStore(const TBytes&, const TProgressProcedure&) override { return false; }
  bool ResetStore() override { return false; }
};

class TDeviceDOLM3M2V : public TDeviceDOLM3MV {
 public:
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceDOLM3M2V>(); }
};

class TDeviceDOLM3M3V : public TDeviceDOLM3MV {
 public:
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceDOLM3M3V>(); }
};

}  // namespace km
