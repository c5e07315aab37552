#pragma once
// The threshold of parameters that answer IIntegerParameter.
#include "model/NumericThresholdUnit.h"

#include <cstdint>

namespace km {

class TIntegerThreshold : public TValueThreshold<TIntegerThreshold, int64_t> {
 public:
  using TValueThreshold::TValueThreshold;

  // Signed comparison, both limits inclusive.
  bool IsViolates(int64_t aValue) const;

 protected:
  bool IsViolatedBy(const TParameter& aParameter) const override;
  std::string ValueText() const override;
};

TIntegerThreshold* TightestIntegerThreshold(const TParameter& aParameter, TNumericThreshold::TDirection aDirection,
                                            TThreshold::TSignificance aSignificance);

}  // namespace km
