#pragma once
// The HALV transmitters: portable instruments with a TFT display that keep their measuring
// configuration in their own memory. The humidity and gas models build their channel from it on
// the first poll; the velocity model has three fixed quantities. USB only.
#include "instruments/SelfConfiguringKavexDeviceUnit.h"
#include "instruments/MeasureAttributeUnit.h"

namespace km {

class TDeviceHALV : public TSelfConfiguringKavexDevice {
 public:
  TDeviceHALV() : TSelfConfiguringKavexDevice("DeviceHALV") {}

  void CreateDeviceControlPopupMenu() override;
  // The common part: archive control word and status word; device errors stop the poll.
  bool ReadDevice() override;

  bool InitializeDevice() override;
  bool DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) override;
  bool ReadStatisticPeriod(uint32_t& aPeriodMs) override;
  bool WriteStatisticPeriod(uint32_t aPeriodMs) override;
  bool SynchronizeDateTime() override;
  bool ResetStatistic() override;

  // The model's memory map.
  virtual uint32_t ValuesAddress() const { return 0; }
  virtual uint32_t ValueStatesAddress() const = 0;
  virtual uint32_t StatusAddress() const = 0;
  virtual uint32_t ClockAddress() const = 0;
  virtual uint32_t MeasureAttributesAddress() const = 0;
  virtual uint32_t MeasureAttributesCount() const = 0;
  virtual uint32_t DisplayConfigAddress() const = 0;
  virtual uint32_t OverflowedStatisticSize() const = 0;
  virtual int LSEFaultBit() const = 0;
  // The row of the download table the model reads its archive with.
  virtual const char* ArchiveKind() const = 0;

  static constexpr uint32_t DisplayConfigSize = 326;
  static constexpr uint32_t DisplayQuantitiesOffset = 300;

 protected:
  // The humidity and gas poll (after the common part): values through their state bytes.
  bool ReadConfiguredValues();
  // The humidity and gas archive: time, then aSkip bytes, then value and state byte per quantity.
  bool ParseConfiguredStatistic(const TBytes& aData, uint32_t aSkip, const TProgressProcedure& aProgress);
};

class TDeviceHALVVelocity final : public TDeviceHALV {
 public:
  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;
  bool ReadDevice() override;
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  uint32_t ValueStatesAddress() const override { return 12; }
  uint32_t StatusAddress() const override { return 32; }
  uint32_t ClockAddress() const override { return 28; }
  uint32_t MeasureAttributesAddress() const override { return 0; }
  uint32_t MeasureAttributesCount() const override { return 0; }
  uint32_t DisplayConfigAddress() const override { return 0; }
  uint32_t OverflowedStatisticSize() const override { return 63488; }
  int LSEFaultBit() const override { return 7; }
  const char* ArchiveKind() const override { return "HALVVelocity"; }
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceHALVVelocity>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

class TDeviceHALVHumidity final : public TDeviceHALV {
 public:
  bool ReadDevice() override;
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  uint32_t ValueStatesAddress() const override { return 128; }
  uint32_t StatusAddress() const override { return 164; }
  uint32_t ClockAddress() const override { return 160; }
  uint32_t MeasureAttributesAddress() const override { return 1300; }
  uint32_t MeasureAttributesCount() const override { return 32; }
  uint32_t DisplayConfigAddress() const override { return 1812; }
  uint32_t OverflowedStatisticSize() const override { return 32768; }
  int LSEFaultBit() const override { return 8; }
  const char* ArchiveKind() const override { return "HALVHumidity"; }
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceHALVHumidity>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

class TDeviceHALVGas final : public TDeviceHALV {
 public:
  bool ReadDevice() override;
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override;
  uint32_t ValueStatesAddress() const override { return 192; }
  uint32_t StatusAddress() const override { return 244; }
  uint32_t ClockAddress() const override { return 240; }
  uint32_t MeasureAttributesAddress() const override { return 1288; }
  uint32_t MeasureAttributesCount() const override { return 48; }
  uint32_t DisplayConfigAddress() const override { return 2056; }
  uint32_t OverflowedStatisticSize() const override { return 62976; }
  int LSEFaultBit() const override { return 8; }
  const char* ArchiveKind() const override { return "HALVGas"; }
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceHALVGas>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

}  // namespace km
