#pragma once
// Maker-protocol parameters with units.
#include "model/KavexParameterUnit.h"
#include "model/NumericParameterTemplates.h"

namespace km {

using TKavexNumericParameter = TNumericParameterOf<TKavexParameter>;

}  // namespace km
