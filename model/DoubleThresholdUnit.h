#pragma once
// The threshold of parameters that answer IDoubleParameter.
#include "model/NumericThresholdUnit.h"

namespace km {

class TDoubleThreshold : public TNumericThreshold {
 public:
  explicit TDoubleThreshold(TParameter* aOwner) : TNumericThreshold(aOwner) {}

  double Value() const { return FValue.load(); }
  void SetValue(double aValue) { FValue.store(aValue); }

  // Down: aValue <= Value, Up: aValue >= Value; a NaN on either side counts as violated.
  bool IsViolates(double aValue) const;
  void SaveThreshold(TMemIniFile& aMemIniFile, const std::string& aSection) const override;
  void LoadThreshold(const TMemIniFile& aMemIniFile, const std::string& aSection) override;
  void Assign(const TThreshold& aSource) override;
  std::unique_ptr<TThreshold> NewInstance(TParameter* aOwner) const override;

 protected:
  bool IsViolatedBy(const TParameter& aParameter) const override;
  // "%.*f" with the owner's Decimal and the user's separator; "%f" without an owner.
  std::string ValueText() const override;

 private:
  std::atomic<double> FValue{0.0};
};

// Among the active double thresholds of aParameter with that direction and significance: for
// Up the lowest value, for Down the highest, the earliest of equal values; nullptr if none.
TDoubleThreshold* TightestDoubleThreshold(const TParameter& aParameter, TNumericThreshold::TDirection aDirection,
                                          TThreshold::TSignificance aSignificance);

}  // namespace km
