#pragma once
// DOLM-3: self-logging thermohygrometers over USB that tell their sensors and
// battery kind in their configuration word; built at the first poll.
#include "instruments/KavexDeviceUnit.h"

#include <memory>
#include <string>
#include <vector>

namespace km {

class TDeviceDOLM3R0203 : public TKavexDevice {
 public:
  static constexpr uint32_t ConfigurationAddress = 0x1800;  // I, 2 bytes
  static constexpr uint32_t PeriodAddress = 0x1802;         // I, 2 bytes, seconds
  static constexpr uint32_t ClockAddress = 24;              // R, Unix form
  static constexpr int32_t TemperatureAddress = 0, HumidityAddress = 4, BatteryAddress = 16, PressureAddress = 30;
  static constexpr uint16_t LiveBlockSize = 32;
  // The status block of the automatic statistic.
  static TStatusBlock StatisticBlock() { return {'R', 28, 2, 4, 'R', 20, 40, 16u << 20}; }

  void CreateDeviceControlPopupMenu() override;
  bool ReadDevice() override;
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceDOLM3R0203>(); }
  // Builds "Канал 1" from the configuration word.
  bool InitializeDevice() override;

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

}  // namespace km
