/*
 * Gives the plain integer measured parameter the GUID of its class.
 */
#include "model/MeasuredIntegerParameterUnit.h"

namespace km {

TGUID TMeasuredIntegerParameter::ClassIdentifier() { return StringToGUID("{F4A54320-9AF9-46A4-9F67-F0A73C777F0D}"); }

}  // namespace km
