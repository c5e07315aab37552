#pragma once
// What Ctrl+C and Ctrl+X of any devices-tree window remember for Ctrl+V in any other: the class
// and GUID of a device, channel or parameter, never the object itself (a paste looks it up again,
// so an object deleted meanwhile is simply not found). One record for the program; empty at
// start and never emptied, so an object may be pasted again and again.
#include "base/GUID.h"

#include <typeinfo>

namespace km {

class TDevice;
class TParameter;

struct TDevicesTreeClipboardRecord {
  // The run-time class of the object; null while nothing was copied.
  const std::type_info* ObjectClass = nullptr;
  TGUID ObjectGUID;
  // Ctrl+X of a device: the paste moves it.
  bool Cut = false;
};

// UI thread only.
TDevicesTreeClipboardRecord& DevicesTreeClipboard();

// The copy wizard a parameter pasted onto a device's channel goes through: a calculated
// parameter onto any device, a measured one only onto a device of its own protocol; None ends the
// paste silently.
enum class TParameterCopyWizard { None, Calculated, Kavex, Modbus, OPC };
TParameterCopyWizard ParameterCopyWizardFor(const TParameter& aSource, const TDevice& aTarget);

// The per-user settings of the source's chart and grid windows opened from the devices tree,
// copied for every user to the new object's name; a file the new object already has is kept.
// Raises when a copy fails.
void CopyStatisticWindowFiles(const TGUID& aSourceGUID, const TGUID& aNewGUID);

}  // namespace km
