#pragma once
// The DOLM-3 M 3 built before 2019 (firmware 4, serial port): 16-byte block archive in the marked
// stream, pressure as a whole number of mm Hg, six-byte clock.
#include "instruments/KavexDeviceUnit.h"

#include <memory>
#include <string>
#include <vector>

namespace km {

class TDeviceDOLM3M3Legacy : public TKavexDevice {
 public:
  static constexpr uint32_t ControlAddress = 0;  // I, 2 bytes
  static constexpr uint32_t PeriodAddress = 16;  // I, 2 bytes, seconds
  static constexpr uint32_t StatusAddress = 14;  // R, 2 bytes
  static constexpr uint32_t LengthAddress = 16;  // R, 2 bytes
  static constexpr uint32_t ResetAddress = 18;   // R, 2 bytes
  static constexpr uint32_t ClockAddress = 20;   // R, six bytes
  static constexpr int32_t TemperatureAddress = 0, HumidityAddress = 4, PressureAddress = 12;
  static constexpr uint16_t LiveBlockSize = 16;

  void CreateDeviceControlPopupMenu() override;
  bool ReadDevice() override;
  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceDOLM3M3Legacy>(); }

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
