#pragma once
// The threshold of parameters that answer IDoubleParameter.
#include "model/NumericThresholdUnit.h"

namespace km {

class TDoubleThreshold : public TValueThreshold<TDoubleThreshold, double> {
 public:
  using TValueThreshold::TValueThreshold;

  // Down: aValue <= Value, Up: aValue >= Value; a NaN on either side counts as violated.
  bool IsViolates(double aValue) const;

 protected:
  bool IsViolatedBy(const TParameter& aParameter) const override;
  // "%.*f" with the owner's Decimal and the user's separator; "%f" without an owner.
  std::string ValueText() const override;
};

// Among the active double thresholds of aParameter with that direction and significance: for
// Up the lowest value, for Down the highest, the earliest of equal values; nullptr if none.
TDoubleThreshold* TightestDoubleThreshold(const TParameter& aParameter, TNumericThreshold::TDirection aDirection,
                                          TThreshold::TSignificance aSignificance);

}  // namespace km
