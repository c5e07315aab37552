// The device's own sections of its settings file. The configuration file module replaces these
// bodies with the full writer and reader; until then a save or load is refused loudly instead
// of writing an incomplete file.
#include "model/DeviceUnit.h"

#include <stdexcept>

namespace km {

void TDevice::SaveDevice(TMemIniFile&) const { throw std::logic_error("TDevice::SaveDevice is not available in this build"); }

void TDevice::LoadDevice(const TMemIniFile&) { throw std::logic_error("TDevice::LoadDevice is not available in this build"); }

}  // namespace km
