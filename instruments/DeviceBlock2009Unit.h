#pragma once
// The Block2009 display block: the older panel block with up to 32 displays of two quantities,
// a compact two-byte quantity description, a separate archive mask and an archive in 64 KiB
// pages of statistics memory selected through a page register.
#include "instruments/MeasureAttributeUnit.h"
#include "instruments/SelfConfiguringKavexDeviceUnit.h"

namespace km {

class TDeviceBlock2009 final : public TSelfConfiguringKavexDevice {
 public:
  TDeviceBlock2009() : TSelfConfiguringKavexDevice("DeviceBlock2009") {}
  static constexpr uint32_t PageSize = 65536;
  static constexpr uint32_t OverflowedStatisticSize = 262144;

  void CreateDeviceControlPopupMenu() override;
  bool ReadDevice() override;

  bool InitializeDevice() override;
  bool DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) override;
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  bool ReadStatisticPeriod(uint32_t& aPeriodMs) override;
  bool WriteStatisticPeriod(uint32_t aPeriodMs) override;
  bool SynchronizeDateTime() override;
  bool ResetStatistic() override;

  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceBlock2009>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

}  // namespace km
