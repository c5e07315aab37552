/*
 * Gives the plain floating-point measured parameter the GUID of its class.
 */
#include "model/MeasuredDoubleParameterUnit.h"

namespace km {

TGUID TMeasuredDoubleParameter::ClassIdentifier() { return StringToGUID("{B2461D2E-9C0B-4DF7-A53D-26F2CE6D1A42}"); }

}  // namespace km
