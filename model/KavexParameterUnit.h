#pragma once
// A measured value at a fixed place of an instrument's memory, read with the maker's
// memory-access protocol.
#include "model/MeasuredParameterUnit.h"

#include <atomic>
#include <cstdint>

namespace km {

class TKavexParameter : public TMeasuredParameter {
 public:
  using TMeasuredParameter::TMeasuredParameter;
  using TParameter::InitializeParameter;

  // Memory letter, address, size and statistics flag; marks the parameter initialized.
  void InitializeParameter(char aMemory, int32_t aAddress, int32_t aSize, bool aStatisticAvailable);
  void SetFluidity(bool aFluid) { FFluid.store(aFluid); }

  char Memory() const { return FMemory.load(); }
  void SetMemory(char aValue) { FMemory.store(aValue); }
  int32_t Address() const { return FAddress.load(); }
  void SetAddress(int32_t aValue) { FAddress.store(aValue); }
  int32_t Size() const { return FSize.load(); }
  void SetSize(int32_t aValue) { FSize.store(aValue); }
  // The instrument keeps this parameter in its stored statistics.
  bool StatisticAvailable() const { return FStatisticAvailable.load(); }
  void SetStatisticAvailable(bool aValue) { FStatisticAvailable.store(aValue); }
  bool Initialized() const { return FInitialized.load(); }

  // Fixed unless the device is the generic maker-protocol device; deletable only there.
  bool Fixed() const override;
  // Names may be edited when not fixed or when the Fluid flag is set.
  bool Fluid() const override;
  bool Deletable() const override;

  void SaveParameter(TMemIniFile& aMemIniFile, const std::string& aSection) const override;
  void LoadParameter(const TMemIniFile& aMemIniFile, const std::string& aSection) override;
  void Assign(const TParameter& aSource) override;

 private:
  std::atomic<bool> FFluid{false};
  std::atomic<char> FMemory{0};
  std::atomic<int32_t> FAddress{0};
  std::atomic<int32_t> FSize{0};
  std::atomic<bool> FStatisticAvailable{false};
  std::atomic<bool> FInitialized{false};
};

}  // namespace km
