/*
 * Compares a parameter's double value with the limit and renders the limit as text; a parameter or
 * owner that does not answer IDoubleParameter makes either one raise std::logic_error.
 */
#include "model/DoubleThresholdUnit.h"

#include "base/FormatSettingsUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"

#include <cmath>
#include <stdexcept>

namespace km {

namespace {
const IDoubleParameter& DoubleValueOf(const TParameter& aParameter) {
  auto value = dynamic_cast<const IDoubleParameter*>(&aParameter);
  if (!value) throw std::logic_error("a double threshold belongs to a parameter without a double value");
  return *value;
}
}  // namespace

bool TDoubleThreshold::IsViolates(double aValue) const {
  double limit = Value();
  // An unordered comparison (NaN on either side) counts as a violation.
  if (std::isnan(aValue) || std::isnan(limit)) return true;
  // Reaching the limit already violates it: for Up with a limit of 30, 30 violates and 29.9 does
  // not.
  return Direction() == TDirection::Up ? aValue >= limit : aValue <= limit;
}

bool TDoubleThreshold::IsViolatedBy(const TParameter& aParameter) const {
  return IsViolates(DoubleValueOf(aParameter).GetValue());
}

std::string TDoubleThreshold::ValueText() const {
  if (!Owner()) return FormatFloatLocale(Value(), 6);
  return FormatFloatLocale(Value(), DoubleValueOf(*Owner()).GetDecimal());
}

}  // namespace km
