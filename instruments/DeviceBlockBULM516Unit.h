#pragma once
// The BULM-5 sixteen-channel LED meter-regulator on a serial line: sixteen fixed temperature
// channels whose activity and decimals come from the instrument, and an archive of fixed-size
// records spread over an internal area and up to nine external 32 KiB pages; the download closes
// the records with a trailer that carries what the parse needs.
#include "instruments/FixedMapDeviceUnit.h"

namespace km {

class TDeviceBlockBULM516 final : public TFixedMapDevice {
 public:
  static constexpr int Channels16 = 16;
  static constexpr uint32_t PageSize = 32768;
  static constexpr size_t TrailerSize = 28;

  void CreateDeviceControlPopupMenu() override;
  bool ReadDevice() override;
  bool InitializeDevice() override;

  bool DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) override;
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  bool ReadStatisticPeriod(uint32_t& aPeriodMs) override;
  bool WriteStatisticPeriod(uint32_t aPeriodMs) override;
  bool SynchronizeDateTime() override;
  bool ResetStatistic() override;

  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceBlockBULM516>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;

  // The record size for an archived-channel mask and the eight configuration codes.
  static uint32_t RecordSize(uint16_t aArchivedMask, const uint8_t* aCodes);
  // The records the instrument holds: internal area aInternalKiB, aPages external pages, the
  // write offset and current area, overflowed or not.
  static uint32_t RecordCount(uint32_t aInternalKiB, uint32_t aPages, uint32_t aRecordSize, uint32_t aOffset,
                              uint32_t aArea, bool aOverflowed);
  // The archive factor of a scale code.
  static float ScaleFactor(uint8_t aCode);
};

void RegisterDeviceBlockBULM516Classes();

}  // namespace km
