/*
 * Gives the floating-point Modbus parameter the GUID of its class.
 */
#include "model/ModbusDoubleParameterUnit.h"

namespace km {

TGUID TModbusDoubleParameter::ClassIdentifier() { return StringToGUID("{F4E244CF-8352-45FB-BDA0-21EC5943EFBF}"); }

}  // namespace km
