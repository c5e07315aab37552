#pragma once
// The DOLM-3 M 6 thermohygrometer over USB, with an SD card: a 64-byte live block, statistic
// memory in bytes or text pages, and the text file of its card. Also the channel of the DOLM-3 M 6,
// M 6-1 and M 7-1.
#include "instruments/KavexDeviceUnit.h"

#include <memory>
#include <vector>

namespace km {

// "Канал 1": temperature, humidity, pressure with feature 0, and battery unless aBattery is false.
void BuildDOLM3M6Channel(TKavexDevice& aDevice, const TDeviceFeatures& aDeviceFeatures, bool aBattery = true);

class TDeviceDOLM3M6 final : public TKavexDevice {
 public:
  void CreateDeviceControlPopupMenu() override;
  void CreateDeviceAdditionalPopupMenu() override;
  bool ReadDevice() override;
  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceDOLM3M6>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;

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
