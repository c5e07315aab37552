#pragma once
// The Block2009 display block: the older panel block with up to 32 displays of two quantities,
// a compact two-byte quantity description, a separate archive mask and an archive in 64 KiB
// pages of statistics memory selected through a page register.
#include "instruments/MeasureAttributeUnit.h"

namespace km {

class TDeviceBlock2009 final : public TKavexDevice {
 public:
  static constexpr uint32_t PageSize = 65536;
  static constexpr uint32_t OverflowedStatisticSize = 262144;

  int32_t MaxAddress() const { return FMaxAddress.load(); }
  void SetMaxAddress(int32_t aValue) { FMaxAddress.store(aValue); }

  void CreateDeviceControlPopupMenu() override;
  bool ReadDevice() override;
  void SaveDevice(TMemIniFile& aMemIniFile) const override;
  void LoadDevice(const TMemIniFile& aMemIniFile) override;
  void Assign(const TDevice& aSource) override;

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
  int64_t MaximalStatisticPeriod() const override { return int64_t{4294967} * 1000; }

  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceBlock2009>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;

 private:
  std::atomic<int32_t> FMaxAddress{0};
};

}  // namespace km
