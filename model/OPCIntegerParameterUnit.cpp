/*
 * Supplies the class identifier and the accepted integer types, each of which fits the requested
 * VT_I8.
 */
#include "model/OPCIntegerParameterUnit.h"

namespace km {

TGUID TOPCIntegerParameter::ClassIdentifier() { return StringToGUID("{4F47FC0F-4DA6-4D8E-8583-22A0A9BCE38A}"); }

std::vector<uint16_t> TOPCIntegerParameter::ClassSupportedVarTypes() {
  return {VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_I8, VT_INT, VT_UINT};
}

}  // namespace km
