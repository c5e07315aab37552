#pragma once
// The group settings of a devices-tree window's root menu, without widgets: for each of the six
// actions its right, the kind its picker offers, the rule a checked set must pass, and what
// follows the group dialog's OK (saves, journal entries, the refresh of the objects).
#include "model/UserUnit.h"
#include "navigation/SelectDeviceTreeElementUnit.h"

#include <vector>

namespace km {

class TDevice;
class TVisualObject;

enum class TDevicesTreeGroupAction {
  DevicesCommonSettings,
  DevicesNotifications,
  DevicesDataExport,
  ParametersCommonSettings,
  ParametersThresholds,
  ParametersCalculation,
};

TUserPermission GroupActionPermission(TDevicesTreeGroupAction aAction);
// What the action's picker offers: devices, parameters, or calculated parameters only.
TAcceptableClass GroupActionPickerClass(TDevicesTreeGroupAction aAction);
// Whether the group dialog can take this set of objects at once (an empty set never passes).
bool GroupActionAccepts(TDevicesTreeGroupAction aAction, const std::vector<TVisualObject*>& aObjects);
// The picker's acceptance with this rule.
TElementAcceptance GroupActionAcceptance(TDevicesTreeGroupAction aAction);

// The device of a device, channel or parameter; null for anything else.
TDevice* DeviceOfObject(TVisualObject* aObject);
// The distinct devices of the objects, in the order they first occur.
std::vector<TDevice*> DistinctDevicesOfObjects(const std::vector<TVisualObject*>& aObjects);

// After the group dialog's OK: every distinct device saved once, in first-occurrence order, one
// journal entry per object with the logged user, then the objects' delegates refreshed. A save
// that fails raises; the devices saved before it stay saved.
void ApplyGroupAction(TDevicesTreeGroupAction aAction, const std::vector<TVisualObject*>& aObjects);

}  // namespace km
