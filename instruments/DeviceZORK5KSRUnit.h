#pragma once
// The ZORK-5 KSR panel display block for one or two oxygen transducers: its configuration word
// tells which inputs are in use, and its archive clear waits for the block's acknowledgement.
#include "instruments/FixedKavexDeviceUnit.h"

#include <cstdint>
#include <functional>

namespace km {

class TDeviceZORK5KSR final : public TFixedKavexDevice {
 public:
  // The pause between the reads of the clear handshake; tests put their own in.
  using TPause = std::function<void(uint32_t aMs)>;
  static constexpr uint32_t HandshakePauseMs = 500;

  TDeviceZORK5KSR();
  void SetHandshakePause(TPause aPause) { FPause = std::move(aPause); }

  void CreateDeviceControlPopupMenu() override;
  bool InitializeDevice() override;
  bool ReadDevice() override;
  bool DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) override;
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  bool ReadStatisticPeriod(uint32_t& aPeriodMs) override;
  bool WriteStatisticPeriod(uint32_t aPeriodMs) override;
  bool SynchronizeDateTime() override;
  bool ResetStatistic() override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceZORK5KSR>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;

 private:
  TPause FPause;
};

}  // namespace km
