#pragma once
// The MARN-4 gas analysers: they tell which gas sensors are fitted through a configuration word
// read on the first poll, which builds their one channel. The stationary С-П has one sensor and
// no archive; the portable П-К-В and П-Д-В have up to eight sensors and an archive of 16-bit
// records under time headers; the stationary П-У measures oxygen and carbon dioxide, shows the
// nitrogen share as a calculated value and keeps an archive of timestamped records. USB only.
#include "instruments/FixedMapDeviceUnit.h"
#include "platform/ResourceString.h"

#include <array>

namespace km {

class TDeviceMARN4SP final : public TFixedMapDevice {
 public:
  bool InitializeDevice() override;
  bool ReadDevice() override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceMARN4SP>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

// What the П-К-В and П-Д-В share: everything but the status table.
class TDeviceMARN4Portable : public TFixedMapDevice {
 public:
  void CreateDeviceControlPopupMenu() override;
  bool InitializeDevice() override;
  bool DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) override;
  // Records of one i16 per fitted gas under "TIME" headers, up to "NEXT"; false when no header
  // gave the records a time, or when data other than the markers cannot be read for want of a
  // gas parameter.
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  bool ReadStatisticPeriod(uint32_t& aPeriodMs) override;
  bool WriteStatisticPeriod(uint32_t aPeriodMs) override;
  bool SynchronizeDateTime() override;
  bool ResetStatistic() override;

 protected:
  // The live block R[0], 128 bytes; false when the read fails.
  bool ReadLiveBlock(std::array<uint8_t, 128>& aBlock);
  // Each gas value: its fault bit of the status word, else its float.
  void SetGasValues(const std::array<uint8_t, 128>& aBlock);
  // The device has a gas at R[0], R[4] or R[8] (methane, oxygen, carbon dioxide): the ones the
  // pressure compensates.
  bool HasPressureCompensatedGas() const;
};

class TDeviceMARN4PKV final : public TDeviceMARN4Portable {
 public:
  bool ReadDevice() override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceMARN4PKV>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

class TDeviceMARN4PDV final : public TDeviceMARN4Portable {
 public:
  bool ReadDevice() override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceMARN4PDV>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

class TDeviceMARN4PU final : public TFixedMapDevice {
 public:
  void CreateDeviceControlPopupMenu() override;
  bool InitializeDevice() override;
  bool ReadDevice() override;
  bool DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) override;
  // Records of 16 bytes: time (Unix form), oxygen, carbon dioxide, 4 unused bytes. A record at
  // an erased or overflowed time (all bits clear or all set) is not stored.
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  bool ReadStatisticPeriod(uint32_t& aPeriodMs) override;
  bool WriteStatisticPeriod(uint32_t aPeriodMs) override;
  bool SynchronizeDateTime() override;
  bool ResetStatistic() override;
  // The 32-bit seconds field holds more than the period in milliseconds can carry.
  int64_t MaximalStatisticPeriod() const override { return int64_t{4294967} * 1000; }

  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceMARN4PU>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

// Also the portable LED gas analysers' warning.
KM_RESOURCESTRING_EXTERN(SPressureSensorManualValue);

}  // namespace km
