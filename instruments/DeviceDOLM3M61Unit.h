#pragma once
// The DOLM-3 M 6-1 thermohygrometer over USB, with an SD card. Its firmware major version
// chooses the memory map: 1 and 2 keep 36-byte records by index and a six-byte clock and have no
// battery reading; 3 keeps the bytes or text pages of the later instruments.
#include "instruments/KavexDeviceUnit.h"

#include <memory>
#include <vector>

namespace km {

class TDeviceDOLM3M61 final : public TKavexDevice {
 public:
  void CreateDeviceControlPopupMenu() override;
  void CreateDeviceAdditionalPopupMenu() override;
  bool ReadDevice() override;
  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceDOLM3M61>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;

  // A path whose extension is exactly ".xls" is the statistic file; any other the root of a card
  // read raw.
  bool ReadSDCardStatistic(const std::string& aPath, TBytes& aData, const TProgressProcedure& aProgress) override;
  bool ParseSDCardStatistic(const std::string& aPath, const TBytes& aData,
                            const TProgressProcedure& aProgress) override;
  bool DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) override;
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  bool ReadStatisticPeriod(uint32_t& aPeriodMs) override;
  bool WriteStatisticPeriod(uint32_t aPeriodMs) override;
  bool SynchronizeDateTime() override;
  bool ResetStatistic() override;
  bool DownloadStore(TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseStore(const TBytes&, const TProgressProcedure&) override { return false; }
  bool ResetStore() override { return false; }
  bool HasSDCard() const override { return true; }

  TMenuItem* ReadStatisticFromSDCardMenuItem() const { return FReadStatisticFromSDCardMenuItem; }

 private:
  TMenuItem* FReadStatisticFromSDCardMenuItem = nullptr;
};

}  // namespace km
