#pragma once
// Plain measured parameter with a floating-point value.
#include "model/MeasuredNumericParameterUnit.h"

namespace km {

class TMeasuredDoubleParameter
    : public TRegisteredParameter<TMeasuredDoubleParameter, TDoubleParameterOf<TMeasuredNumericParameter>> {
 public:
  using TRegisteredParameter::TRegisteredParameter;
  static TGUID ClassIdentifier();
};

}  // namespace km
