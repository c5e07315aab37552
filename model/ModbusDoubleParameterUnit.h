#pragma once
// Modbus parameter with a floating-point value through a polynomial.
#include "model/ModbusNumericParameterUnit.h"

namespace km {

class TModbusDoubleParameter
    : public TRegisteredParameter<TModbusDoubleParameter, TPolynomialDoubleParameterOf<TModbusNumericParameter>> {
 public:
  using TRegisteredParameter::TRegisteredParameter;
  static TGUID ClassIdentifier();
};

}  // namespace km
