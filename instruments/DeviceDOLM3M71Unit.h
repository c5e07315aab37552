#pragma once
// The DOLM-3 M 7-1 thermohygrometer over USB or Bluetooth LE: a 64-byte live block and a
// statistic memory of 8-byte records read in bytes.
#include "instruments/KavexDeviceUnit.h"

#include <memory>
#include <vector>

namespace km {

class TDeviceDOLM3M71 final : public TKavexDevice {
 public:
  void CreateDeviceControlPopupMenu() override;
  bool ReadDevice() override;
  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceDOLM3M71>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;

  bool ReadSDCardStatistic(const std::string&, TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseSDCardStatistic(const std::string&, const TBytes&, const TProgressProcedure&) override { return false; }
  bool DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) override;
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  bool ReadStatisticPeriod(uint32_t& aPeriodMs) override;
  bool WriteStatisticPeriod(uint32_t aPeriodMs) override;
  bool SynchronizeDateTime() override;
  // The clear command goes to the instrument even when the overflow flag could not be cleared.
  bool ResetStatistic() override;
  bool DownloadStore(TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseStore(const TBytes&, const TProgressProcedure&) override { return false; }
  bool ResetStore() override { return false; }
};

}  // namespace km
