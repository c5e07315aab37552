#pragma once
// The BULM-5 two-channel panel meter-regulator on a serial line: two fixed temperatures, an
// archive stream of time blocks and value records read in 32-byte pieces and closed with a trailer
// of the channels' decimals, and two registers that moved between firmware generations.
#include "instruments/FixedMapDeviceUnit.h"

#include <functional>

namespace km {

class TDeviceBlockBULM52 final : public TFixedMapDevice {
 public:
  static constexpr uint32_t OverflowedStatisticSize = 65536;

  void CreateDeviceControlPopupMenu() override;
  bool ReadDevice() override;
  void OnCommunicationTerminalChanged() override;
  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;

  bool DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) override;
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  bool ReadStatisticPeriod(uint32_t& aPeriodMs) override;
  bool WriteStatisticPeriod(uint32_t aPeriodMs) override;
  bool SynchronizeDateTime() override;
  bool ResetStatistic() override;
  int64_t MaximalStatisticPeriod() const override { return int64_t{32767} * 1000; }

  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceBlockBULM52>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;

  // Firmware 1.0 to 1.4 keeps the archive fill and command registers 16 bytes higher.
  bool OldGeneration() const { return MajorVersion() == 1 && MinorVersion() < 5; }
  uint32_t FillAddress() const { return OldGeneration() ? 32 : 16; }
  uint32_t CommandAddress() const { return OldGeneration() ? 34 : 18; }

  // The pause between two looks at the clear acknowledgement; ends early on a stop request.
  // Tests replace it.
  std::function<void(int aMilliseconds)> Pause;
};

void RegisterDeviceBlockBULM52Classes();

}  // namespace km
