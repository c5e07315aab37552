#pragma once
// The DOLM-3 M-S thermohygrometer on a serial port, the oldest memory layout of the portable
// DOLM-3: a 16-byte live block with a 16-bit status word, a six-byte clock and a marked statistic
// stream read in 16-byte blocks.
#include "instruments/KavexDeviceUnit.h"

#include <memory>
#include <vector>

namespace km {

class TDeviceDOLM3MS final : public TKavexDevice {
 public:
  void CreateDeviceControlPopupMenu() override;
  bool ReadDevice() override;
  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceDOLM3MS>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;

  bool ReadSDCardStatistic(const std::string&, TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseSDCardStatistic(const std::string&, const TBytes&, const TProgressProcedure&) override { return false; }
  bool DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) override;
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  bool ReadStatisticPeriod(uint32_t& aPeriodMs) override;
  bool WriteStatisticPeriod(uint32_t aPeriodMs) override;
  bool SynchronizeDateTime() override;
  bool ResetStatistic() override;
  bool DownloadStore(TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseStore(const TBytes&, const TProgressProcedure&) override { return false; }
  bool ResetStore() override { return false; }
};

}  // namespace km
