/*
 * Decides whether a parameter's integer value violates its threshold: IsViolatedBy fetches the
 * value through IIntegerParameter and leaves the comparison to IsViolates.
 */
#include "model/IntegerThresholdUnit.h"

#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"

#include <stdexcept>

namespace km {

bool TIntegerThreshold::IsViolates(int64_t aValue) const {
  // With a limit of 10, the value 10 violates an Up and a Down threshold alike.
  return Direction() == TDirection::Up ? aValue >= Value() : aValue <= Value();
}

bool TIntegerThreshold::IsViolatedBy(const TParameter& aParameter) const {
  auto value = dynamic_cast<const IIntegerParameter*>(&aParameter);
  if (!value) throw std::logic_error("an integer threshold belongs to a parameter without an integer value");
  return IsViolates(value->GetValue());
}

std::string TIntegerThreshold::ValueText() const { return std::to_string(Value()); }

}  // namespace km
