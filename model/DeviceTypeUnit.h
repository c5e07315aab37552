#pragma once
// The record a device class publishes about itself.
#include "base/GUID.h"

#include <cstdint>
#include <vector>

namespace km {

// The class record of a terminal kind, defined by the communication layer.
class TCommunicationTerminalClass;

// Operating-system platforms a class is offered on; bit 0 is the first desktop platform.
using TPlatforms = uint32_t;
constexpr TPlatforms pfFirstPlatform = 1u;
// The six lowest bits: classes offered everywhere.
constexpr TPlatforms pfAllPlatforms = 63u;

struct TDeviceType {
  // The class's code: [Device] "Identifier" of the device file.
  TGUID Identifier;
  // The terminal classes the class accepts, in the order dialogs offer them.
  std::vector<const TCommunicationTerminalClass*> CommunicationTerminals;
  // USB product ids of the instrument.
  std::vector<int32_t> PIDs;
  // Firmware major versions the class supports.
  std::vector<int32_t> MajorVersions;
  bool Discontinued = false;
  TPlatforms Platforms = pfAllPlatforms;
};

}  // namespace km
