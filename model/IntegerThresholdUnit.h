#pragma once
// The threshold of parameters that answer IIntegerParameter.
#include "model/NumericThresholdUnit.h"

#include <cstdint>

namespace km {

class TIntegerThreshold : public TNumericThreshold {
 public:
  explicit TIntegerThreshold(TParameter* aOwner) : TNumericThreshold(aOwner) {}

  int64_t Value() const { return FValue.load(); }
  void SetValue(int64_t aValue) { FValue.store(aValue); }

  // Signed comparison, both limits inclusive.
  bool IsViolates(int64_t aValue) const;
  void SaveThreshold(TMemIniFile& aMemIniFile, const std::string& aSection) const override;
  void LoadThreshold(const TMemIniFile& aMemIniFile, const std::string& aSection) override;
  void Assign(const TThreshold& aSource) override;
  std::unique_ptr<TThreshold> NewInstance(TParameter* aOwner) const override;

 protected:
  bool IsViolatedBy(const TParameter& aParameter) const override;
  std::string ValueText() const override;

 private:
  std::atomic<int64_t> FValue{0};
};

TIntegerThreshold* TightestIntegerThreshold(const TParameter& aParameter, TNumericThreshold::TDirection aDirection,
                                            TThreshold::TSignificance aSignificance);

}  // namespace km
