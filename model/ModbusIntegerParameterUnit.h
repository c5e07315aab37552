#pragma once
// Modbus parameter with an integer value: extension, shift, mask and an integer polynomial.
#include "model/ModbusNumericParameterUnit.h"

namespace km {

class TModbusIntegerParameter
    : public TRegisteredParameter<TModbusIntegerParameter, TPolynomialIntegerParameterOf<TModbusNumericParameter>> {
 public:
  using TRegisteredParameter::TRegisteredParameter;
  static TGUID ClassIdentifier();
};

}  // namespace km
