// The device's measurement database. The database module replaces this body with the real
// opening and table creation; until then the device refuses loudly.
#include "model/DeviceUnit.h"

#include <stdexcept>

namespace km {

void TDevice::InitializeDatabase() {
  throw std::logic_error("TDevice::InitializeDatabase is not available in this build");
}

}  // namespace km
