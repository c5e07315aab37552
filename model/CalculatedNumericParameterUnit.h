#pragma once
// A calculated parameter with units of measure.
#include "model/CalculatedParameterUnit.h"
#include "model/NumericParameterTemplates.h"

namespace km {

class TCalculatedNumericParameter : public TNumericParameterOf<TCalculatedParameter> {
 public:
  using TNumericParameterOf<TCalculatedParameter>::TNumericParameterOf;
};

}  // namespace km
