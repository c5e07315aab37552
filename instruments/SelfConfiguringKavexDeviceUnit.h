#pragma once
// What the instruments that describe their own channels share: the highest value address read from
// the instrument (kept in the device file under the class's own section), a record period in a
// 32-bit seconds field, and no SD card or manual statistic.
#include "base/IniFilesClassHelperUnit.h"
#include "instruments/KavexDeviceUnit.h"
#include <atomic>
#include <cstdint>
#include <string>

namespace km {

class TSelfConfiguringKavexDevice : public TKavexDevice {
 public:
  int32_t MaxAddress() const { return FMaxAddress.load(); }
  void SetMaxAddress(int32_t aValue) { FMaxAddress.store(aValue); }

  void SaveDevice(TMemIniFile& aMemIniFile) const override {
    TKavexDevice::SaveDevice(aMemIniFile);
    aMemIniFile.WriteInteger(FSection, "MaxAddress", MaxAddress());
  }
  void LoadDevice(const TMemIniFile& aMemIniFile) override {
    TKavexDevice::LoadDevice(aMemIniFile);
    SetMaxAddress(aMemIniFile.ReadInteger(FSection, "MaxAddress", MaxAddress()));
  }
  // Only between devices of one kind: another kind's address means another memory map.
  void Assign(const TDevice& aSource) override {
    TKavexDevice::Assign(aSource);
    auto* source = dynamic_cast<const TSelfConfiguringKavexDevice*>(&aSource);
    if (source != nullptr && source->FSection == FSection) SetMaxAddress(source->MaxAddress());
  }

  bool ReadSDCardStatistic(const std::string&, TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseSDCardStatistic(const std::string&, const TBytes&, const TProgressProcedure&) override { return false; }
  bool DownloadStore(TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseStore(const TBytes&, const TProgressProcedure&) override { return false; }
  bool ResetStore() override { return false; }
  // The 32-bit seconds field holds more than the period in milliseconds can carry.
  int64_t MaximalStatisticPeriod() const override { return int64_t{4294967} * 1000; }

 protected:
  explicit TSelfConfiguringKavexDevice(std::string aSection) : FSection(std::move(aSection)) {}

 private:
  const std::string FSection;
  std::atomic<int32_t> FMaxAddress{0};
};

}  // namespace km
