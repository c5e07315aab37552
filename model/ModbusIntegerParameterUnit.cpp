/*
 * Gives the integer Modbus parameter the GUID of its class.
 */
#include "model/ModbusIntegerParameterUnit.h"

namespace km {

TGUID TModbusIntegerParameter::ClassIdentifier() { return StringToGUID("{1FC8B457-AEC4-4916-92AE-ECBCB98A4B22}"); }

}  // namespace km
