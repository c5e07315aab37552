#pragma once
// Maker-protocol parameter with a floating-point value: raw reading through a polynomial.
#include "model/DoubleParameterTypesUnit.h"
#include "model/KavexNumericParameterUnit.h"

#include <utility>

namespace km {

class TKavexDoubleParameter
    : public TRegisteredParameter<TKavexDoubleParameter, TPolynomialDoubleParameterOf<TKavexNumericParameter>> {
 public:
  using TRegisteredParameter::TRegisteredParameter;
  static TGUID ClassIdentifier();

  // A new parameter with the texts, units and decimals of a standard type.
  static std::unique_ptr<TKavexDoubleParameter> CreateParameter(TChannel* aOwner, TDoubleParameterType aType);

  // (measure column name, value text): "NULL" for NaN and infinities, else "%.*f" with Decimal
  // digits and "." whatever the user's locale.
  std::pair<std::string, std::string> MeasureFieldData(double aValue) const;
};

}  // namespace km
