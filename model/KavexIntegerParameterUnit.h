#pragma once
// Maker-protocol parameter with an integer value: sign or zero extension, shift, mask and an
// integer polynomial.
#include "model/IntegerParameterTypesUnit.h"
#include "model/KavexNumericParameterUnit.h"

#include <utility>

namespace km {

class TKavexIntegerParameter
    : public TRegisteredParameter<TKavexIntegerParameter, TPolynomialIntegerParameterOf<TKavexNumericParameter>> {
 public:
  using TRegisteredParameter::TRegisteredParameter;
  static TGUID ClassIdentifier();

  static std::unique_ptr<TKavexIntegerParameter> CreateParameter(TChannel* aOwner, TIntegerParameterType aType);

  // (measure column name, the decimal text of aValue).
  std::pair<std::string, std::string> MeasureFieldData(int64_t aValue) const;
};

}  // namespace km
