/*
 * Supplies the class identifier used for registration and the floating-point item types the
 * parameter accepts.
 */
#include "model/OPCDoubleParameterUnit.h"

namespace km {

TGUID TOPCDoubleParameter::ClassIdentifier() { return StringToGUID("{A0BE9E12-1F71-47E0-A34F-2C6BD6538037}"); }

std::vector<uint16_t> TOPCDoubleParameter::ClassSupportedVarTypes() { return {VT_R4, VT_R8}; }

}  // namespace km
