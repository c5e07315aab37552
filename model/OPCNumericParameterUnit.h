#pragma once
// OPC parameters with units.
#include "model/NumericParameterTemplates.h"
#include "model/OPCParameterUnit.h"

namespace km {

using TOPCNumericParameter = TNumericParameterOf<TOPCParameter>;

}  // namespace km
