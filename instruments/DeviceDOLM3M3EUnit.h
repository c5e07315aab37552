#pragma once
// DOLM-3 M 3-E and M 3-D-E over USB or UDP: the sensor set is learnt from the configuration word
// at the first poll; 16-byte archive records and a clock counted from 2000.
#include "instruments/KavexDeviceUnit.h"

#include <memory>
#include <string>
#include <vector>

namespace km {

class TDeviceDOLM3M3E : public TKavexDevice {
 public:
  static constexpr uint32_t ConfigurationAddress = 16;  // I, 4 bytes
  static constexpr uint32_t PeriodAddress = 20;         // I, 2 bytes, seconds
  static constexpr uint32_t StatusAddress = 32;         // R, 4 bytes
  static constexpr uint32_t ClockAddress = 36;          // R, 4 bytes, seconds since 2000
  static constexpr int PressureSensorBit = 17, OverflowedBit = 24, ClearCommandBit = 26;

  void CreateDeviceControlPopupMenu() override;
  bool ReadDevice() override;
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceDOLM3M3E>(); }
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
