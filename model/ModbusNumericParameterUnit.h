#pragma once
// Modbus parameters with units.
#include "model/ModbusParameterUnit.h"
#include "model/NumericParameterTemplates.h"

namespace km {

using TModbusNumericParameter = TNumericParameterOf<TModbusParameter>;

}  // namespace km
