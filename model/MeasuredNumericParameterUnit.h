#pragma once
// Plain measured parameters with units: values set from outside without any decoding
// (the remote-instance device builds its channels from them).
#include "model/MeasuredParameterUnit.h"
#include "model/NumericParameterTemplates.h"

namespace km {

using TMeasuredNumericParameter = TNumericParameterOf<TMeasuredParameter>;

}  // namespace km
