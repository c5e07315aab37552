#pragma once
// Plain measured parameter with an integer value.
#include "model/MeasuredNumericParameterUnit.h"

namespace km {

class TMeasuredIntegerParameter
    : public TRegisteredParameter<TMeasuredIntegerParameter, TIntegerParameterOf<TMeasuredNumericParameter>> {
 public:
  using TRegisteredParameter::TRegisteredParameter;
  static TGUID ClassIdentifier();
};

}  // namespace km
