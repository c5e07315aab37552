#pragma once
// The Block2014 display blocks: stationary blocks that show the quantities of connected
// transducers on several displays and keep the whole measuring configuration in their memory.
// A block builds one channel per used display on its first poll.
#include "instruments/SelfConfiguringKavexDeviceUnit.h"
#include "instruments/MeasureAttributeUnit.h"

#include <array>
#include <span>
#include "platform/ResourceString.h"

namespace km {

// 264 bytes, one per display.
struct TDisplayConfig {
  std::array<uint8_t, 48> Thresholds{};
  std::array<uint8_t, 48> Constants{};
  std::array<uint8_t, 12> ThresholdConfigs{};
  std::array<uint8_t, 144> ConstantConfigs{};
  std::array<uint8_t, 6> DisplayParameters{};  // quantity indices, 255 = unused
  std::array<uint8_t, 6> ParameterConfigs{};   // bit 7: the quantity is written to the archive
};
constexpr uint32_t DisplayConfigSize = 264;
TDisplayConfig ParseDisplayConfig(const uint8_t* aBytes);

class TDeviceBlock2014 : public TSelfConfiguringKavexDevice {
 public:
  explicit TDeviceBlock2014(std::string aSection = "DeviceBlock2014")
      : TSelfConfiguringKavexDevice(std::move(aSection)) {}

  void CreateDeviceControlPopupMenu() override;
  // The common poll, after the member's status word: build, values through their state bytes.
  bool ReadDevice() override;

  bool InitializeDevice() override;
  bool DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) override;
  bool ReadStatisticPeriod(uint32_t& aPeriodMs) override;
  bool WriteStatisticPeriod(uint32_t aPeriodMs) override;
  bool SynchronizeDateTime() override;
  bool ResetStatistic() override;

  virtual bool StatisticLength(uint32_t& aLength, bool aTreatAsOverflowed) = 0;
  virtual uint32_t ArchiveControlAddress() const = 0;
  virtual uint32_t StatisticPeriodAddress() const = 0;
  virtual uint32_t ValuesAddress() const = 0;
  virtual uint32_t ValueStatesAddress() const = 0;
  virtual uint32_t ClockAddress() const = 0;
  virtual uint32_t StatisticAddress() const = 0;
  virtual uint32_t MeasureAttributesAddress() const = 0;
  virtual uint32_t MeasureAttributesCount() const = 0;
  virtual uint32_t DisplayConfigsAddress() const = 0;
  virtual uint32_t DisplayConfigsCount() const = 0;
  virtual uint32_t MeasuresCount() const = 0;
  virtual uint32_t MeasuresPerDisplay() const = 0;
  // The texts of the value-state bits, first set bit first.
  virtual std::span<const TStatusBit> ValueStates() const { return Block2014ValueStateBits(); }

 protected:
  // Reads the status word (and the archive control word when aControl), appends the errors;
  // false on a failed read or a device error, else appends the warnings.
  bool ReadStatus(uint32_t aStatusAddress, bool aControl, std::span<const TStatusBit> aErrors,
                  std::span<const TStatusBit> aWarnings, std::span<const TStatusBit> aControlWarnings);
  // Archive length: fill field, then the control word; overflowed: aOverflow or the field.
  bool ReadStatisticLength(const TFixedMapField& aFill, uint32_t aOverflowLength,
                           const std::optional<TFixedMapField>& aOverflowField, uint32_t& aLength,
                           bool aTreatAsOverflowed);
  // Raises when the archive reaches past what the link addresses.
  void CheckLinkReach(uint32_t aLength);
};

class TDeviceBlock357OLED : public TDeviceBlock2014 {
 public:
  using TDeviceBlock2014::TDeviceBlock2014;
  uint32_t ArchiveControlAddress() const override { return 16156; }
  uint32_t StatisticPeriodAddress() const override { return 16132; }
  uint32_t ValuesAddress() const override { return 0; }
  uint32_t ValueStatesAddress() const override { return 1124; }
  uint32_t ClockAddress() const override { return 1380; }
  uint32_t StatisticAddress() const override { return 0; }
  uint32_t MeasureAttributesAddress() const override { return 2304; }
  uint32_t MeasureAttributesCount() const override { return 256; }
  uint32_t DisplayConfigsAddress() const override { return 6400; }
  uint32_t DisplayConfigsCount() const override { return 16; }
  uint32_t MeasuresCount() const override { return 256; }
  uint32_t MeasuresPerDisplay() const override { return 6; }
  static constexpr uint32_t StatusAddress = 1384;
  static constexpr uint32_t FillAddress = 16128;
};

// Also the map, archive and download of the BULM-5 TFT block, which derives from it.
class TDeviceBlock357 : public TDeviceBlock357OLED {
 public:
  using TDeviceBlock357OLED::TDeviceBlock357OLED;
  static constexpr uint32_t RecordSize = 1536;
  static constexpr uint32_t OverflowedStatisticSize = 1073741824;
  // The background download reads and parses the archive (up to OverflowedStatisticSize) in
  // slices of this many bytes: whole records and whole 128-byte blocks.
  static constexpr uint32_t SliceSize = 170 * RecordSize;
  bool ReadDevice() override;
  bool StatisticLength(uint32_t& aLength, bool aTreatAsOverflowed) override;
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  std::optional<bool> StreamStatistic(bool aTreatAsOverflowed, const TProgressProcedure& aProgress,
                                      uint64_t& aLength) override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceBlock357>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

class TDeviceBlockOLED final : public TDeviceBlock357OLED {
 public:
  bool ReadDevice() override;
  bool StatisticLength(uint32_t& aLength, bool aTreatAsOverflowed) override;
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceBlockOLED>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

class TDeviceBlockDIN18 final : public TDeviceBlock2014 {
 public:
  bool ReadDevice() override;
  bool StatisticLength(uint32_t& aLength, bool aTreatAsOverflowed) override;
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  uint32_t ArchiveControlAddress() const override { return 2116; }
  uint32_t StatisticPeriodAddress() const override { return 2100; }
  uint32_t ValuesAddress() const override { return 0; }
  uint32_t ValueStatesAddress() const override { return 144; }
  uint32_t ClockAddress() const override { return 176; }
  uint32_t StatisticAddress() const override { return 0; }
  uint32_t MeasureAttributesAddress() const override { return 2848; }
  uint32_t MeasureAttributesCount() const override { return 32; }
  uint32_t DisplayConfigsAddress() const override { return 3360; }
  uint32_t DisplayConfigsCount() const override { return 2; }
  uint32_t MeasuresCount() const override { return 32; }
  uint32_t MeasuresPerDisplay() const override { return 4; }
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceBlockDIN18>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

KM_RESOURCESTRING_EXTERN(SStatisticBeyondLink);

KM_RESOURCESTRING_EXTERN(SBlockA);

KM_RESOURCESTRING_EXTERN(SBlockC);

KM_RESOURCESTRING_EXTERN(SBlockSDIN);

}  // namespace km
