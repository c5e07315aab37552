/*
 * Decides which sets of tree objects a group settings dialog may take and carries out what follows
 * its OK. The action value drives it all: switches map it to a permission, a picker class and an
 * acceptance rule, and the rule is handed to the picker as a callback. The rules combine small
 * predicates over run-time classes, polling state and terminals. Applying works in three passes,
 * saving the owning devices, then journalling, then refreshing the objects. Nothing is kept
 * between calls.
 */
#include "navigation/DevicesTreeGroupSettingsUnit.h"

#include "comm/CommunicationTerminalKavexPassiveJSONUnit.h"
#include "comm/CommunicationTerminalUnit.h"
#include "comm/CommunicationTerminalXMVInternalUnit.h"
#include "model/CalculatedParameterUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DevicePollUnit.h"
#include "model/DeviceUnit.h"
#include "model/JournalUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"

#include <algorithm>
#include <optional>

namespace km {

namespace {

using TAction = TDevicesTreeGroupAction;

// Objects that are not devices are dropped without a sign, so GroupActionAccepts calls this only
// after AllDevices has passed and the result matches the set one for one.
std::vector<TDevice*> AsDevices(const std::vector<TVisualObject*>& aObjects) {
  std::vector<TDevice*> devices;
  for (TVisualObject* object : aObjects)
    if (auto* device = dynamic_cast<TDevice*>(object)) devices.push_back(device);
  return devices;
}

// Every object is a device that passes aTest.
template <class TTest>
bool AllDevices(const std::vector<TVisualObject*>& aObjects, TTest aTest) {
  return std::all_of(aObjects.begin(), aObjects.end(), [&](TVisualObject* aObject) {
    auto* device = dynamic_cast<TDevice*>(aObject);
    return device && aTest(*device);
  });
}

// None of the objects belongs to a device being polled: the dialogs change what a poll reads.
bool NoneBeingPolled(const std::vector<TVisualObject*>& aObjects) {
  // An object for which DeviceOfObject finds no device fails the test as well, so the polling
  // state is never asked through a null pointer.
  return std::all_of(aObjects.begin(), aObjects.end(), [](TVisualObject* aObject) {
    TDevice* device = DeviceOfObject(aObject);
    return device && !device->IsExchangeUp();
  });
}

// The first parameter sets what the others must match: if it is an IDoubleParameter, all must be,
// and likewise for IIntegerParameter. A double parameter followed by one that is only an integer
// parameter gives false at the first of the two checks. The empty set is refused up front because
// front() needs an element.
bool SameNumericKind(const std::vector<TVisualObject*>& aObjects) {
  if (aObjects.empty()) return false;
  auto isParameter = [](TVisualObject* aObject) { return dynamic_cast<TParameter*>(aObject) != nullptr; };
  if (!std::all_of(aObjects.begin(), aObjects.end(), isParameter)) return false;
  auto allAre = [&](auto aCast) { return std::all_of(aObjects.begin(), aObjects.end(), aCast); };
  if (dynamic_cast<IDoubleParameter*>(aObjects.front()) &&
      !allAre([](TVisualObject* o) { return dynamic_cast<IDoubleParameter*>(o) != nullptr; }))
    return false;
  if (dynamic_cast<IIntegerParameter*>(aObjects.front()) &&
      !allAre([](TVisualObject* o) { return dynamic_cast<IIntegerParameter*>(o) != nullptr; }))
    return false;
  return true;
}

// Devices of an internal or a pushed-JSON Wi-Fi terminal share one settings page whose
// keep-only-last-data box must fit them all: such a terminal kind may not be mixed with
// another, and its devices must agree on that setting.
bool TerminalsCombine(const std::vector<TDevice*>& aDevices) {
  std::vector<TDeviceRef> devices;
  // The aliasing constructor with an empty owner makes a reference that points at the device but
  // neither counts nor frees it. The tree's objects come as raw pointers, and an ordinary
  // shared_ptr built from one would delete the device when this vector goes. These references must
  // therefore not outlive the call.
  for (TDevice* device : aDevices) devices.push_back(std::shared_ptr<TDevice>(std::shared_ptr<TDevice>(), device));
  const std::vector<const TCommunicationTerminalClass*> classes = CommunicationTerminalClassesOfDevices(devices);
  const std::vector<ICommunicationTerminalRef> terminals = CommunicationTerminalsOfDevices(devices);
  // Checks one terminal class: a set without it passes, a set mixing it with another class fails,
  // and otherwise the terminals must agree on the setting. The cast comes in as a parameter
  // because KeepOnlyLastData is reached through the concrete type, which differs between the two
  // calls below.
  auto sameKeepOnlyLastData = [&](const TCommunicationTerminalClass& aClass, auto aCast) {
    if (std::find(classes.begin(), classes.end(), &aClass) == classes.end()) return true;
    if (classes.size() != 1) return false;
    // Empty until the first terminal has been read, so that one has nothing to disagree with. With
    // settings true, true, false the third is compared with true and the set is refused.
    std::optional<bool> keep;
    for (const ICommunicationTerminalRef& terminal : terminals) {
      const auto* typed = aCast(terminal.get());
      if (!typed) return false;
      if (keep && *keep != typed->KeepOnlyLastData()) return false;
      keep = typed->KeepOnlyLastData();
    }
    return true;
  };
  // Both checks must hold. A set with neither class passes each at its first line, and a set with
  // both fails the first one because more than one class is listed.
  return sameKeepOnlyLastData(
             TCommunicationTerminalXMVInternal::StaticClass(),
             [](ICommunicationTerminal* t) { return dynamic_cast<TCommunicationTerminalXMVInternal*>(t); }) &&
         sameKeepOnlyLastData(TCommunicationTerminalKavexPassiveJSONWiFi::StaticClass(), [](ICommunicationTerminal* t) {
           return dynamic_cast<TCommunicationTerminalKavexPassiveJSONWiFi*>(t);
         });
}

// Picks the entry by the object's class and the action together. A pair that does not belong
// together, such as a device with a thresholds action, writes nothing, and so does a program
// without a journal.
void Journal1(TAction aAction, TVisualObject* aObject, const TUser* aUser) {
  if (!Journal) return;
  if (auto* device = dynamic_cast<TDevice*>(aObject)) {
    switch (aAction) {
      case TAction::DevicesCommonSettings: Journal->JournalDeviceCommonSettingsChanged(*device, aUser); return;
      case TAction::DevicesNotifications: Journal->JournalDeviceNotificationsSettingsChanged(*device, aUser); return;
      case TAction::DevicesDataExport: Journal->JournalDeviceDataExportSettingsChanged(*device, aUser); return;
      default: return;
    }
  }
  if (auto* parameter = dynamic_cast<TParameter*>(aObject)) {
    switch (aAction) {
      case TAction::ParametersCommonSettings: Journal->JournalParameterCommonSettingsChanged(*parameter, aUser); return;
      case TAction::ParametersThresholds: Journal->JournalParameterThresholdsSettingsChanged(*parameter, aUser); return;
      case TAction::ParametersCalculation:
        Journal->JournalParameterCalculationSettingsChanged(*parameter, aUser);
        return;
      default: return;
    }
  }
}

}  // namespace

TUserPermission GroupActionPermission(TDevicesTreeGroupAction aAction) {
  switch (aAction) {
    case TAction::DevicesCommonSettings: return TUserPermission::upEditDevicesCommonSettings;
    case TAction::DevicesNotifications: return TUserPermission::upEditDevicesNotificationsSettings;
    case TAction::DevicesDataExport: return TUserPermission::upEditDevicesDataExportSettings;
    case TAction::ParametersCommonSettings: return TUserPermission::upEditParametersCommonSettings;
    case TAction::ParametersThresholds: return TUserPermission::upEditParametersThresholdsSettings;
    case TAction::ParametersCalculation: return TUserPermission::upEditParametersCalculationSettings;
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler that
  // warns about unhandled enumerators can point out a newly added action here.
  return TUserPermission::upEditDevicesCommonSettings;
}

TAcceptableClass GroupActionPickerClass(TDevicesTreeGroupAction aAction) {
  switch (aAction) {
    case TAction::DevicesCommonSettings:
    case TAction::DevicesNotifications:
    case TAction::DevicesDataExport: return TAcceptableClass::Device;
    case TAction::ParametersCommonSettings:
    case TAction::ParametersThresholds: return TAcceptableClass::Parameter;
    case TAction::ParametersCalculation: return TAcceptableClass::CalculatedParameter;
  }
  return TAcceptableClass::Device;
}

// Refusing the empty set first matters because all_of is true for no elements, which would let
// most of the rules below pass. Within a rule the class tests stand before the checks that rely on
// them, and && stops at the first failure.
bool GroupActionAccepts(TDevicesTreeGroupAction aAction, const std::vector<TVisualObject*>& aObjects) {
  if (aObjects.empty()) return false;
  switch (aAction) {
    case TAction::DevicesCommonSettings:
      return AllDevices(aObjects, [](const TDevice& d) { return d.Statisticable() && d.Pollable(); }) &&
             TerminalsCombine(AsDevices(aObjects)) && NoneBeingPolled(aObjects);
    case TAction::DevicesNotifications:
      return AllDevices(aObjects, [](const TDevice& d) { return d.Pollable(); }) && NoneBeingPolled(aObjects);
    case TAction::DevicesDataExport:
      return AllDevices(aObjects, [](const TDevice& d) { return d.Statisticable() && MQTTDataExportAllowed(d); }) &&
             NoneBeingPolled(aObjects);
    case TAction::ParametersCommonSettings:
      // Two casts, since the numeric interface is separate from the parameter class: an object
      // must be a parameter and also offer IDoubleParameter.
      return std::all_of(
                 aObjects.begin(), aObjects.end(),
                 [](TVisualObject* o) { return dynamic_cast<TParameter*>(o) && dynamic_cast<IDoubleParameter*>(o); }) &&
             NoneBeingPolled(aObjects);
    case TAction::ParametersThresholds: return SameNumericKind(aObjects) && NoneBeingPolled(aObjects);
    case TAction::ParametersCalculation:
      return std::all_of(aObjects.begin(), aObjects.end(),
                         [](TVisualObject* o) { return dynamic_cast<TCalculatedParameter*>(o) != nullptr; }) &&
             SameNumericKind(aObjects) && NoneBeingPolled(aObjects);
  }
  return false;
}

TElementAcceptance GroupActionAcceptance(TDevicesTreeGroupAction aAction) {
  // The action is captured by value, so the callback stays valid after this function has returned
  // and its argument is gone.
  return {GroupActionPickerClass(aAction), {}, [aAction](const std::vector<TVisualObject*>& aObjects) {
            return GroupActionAccepts(aAction, aObjects);
          }};
}

// A null object also gives null, since dynamic_cast of a null pointer yields null in all three
// tests.
TDevice* DeviceOfObject(TVisualObject* aObject) {
  if (auto* device = dynamic_cast<TDevice*>(aObject)) return device;
  if (auto* channel = dynamic_cast<TChannel*>(aObject)) return channel->Owner();
  if (auto* parameter = dynamic_cast<TParameter*>(aObject)) return parameter->OwnerDevice();
  return nullptr;
}

std::vector<TDevice*> DistinctDevicesOfObjects(const std::vector<TVisualObject*>& aObjects) {
  std::vector<TDevice*> devices;
  // The search through the result keeps first-occurrence order, which a set ordered by pointer
  // would lose. A parameter of device A, then device B, then another parameter of A give A, B.
  for (TVisualObject* object : aObjects)
    if (TDevice* device = DeviceOfObject(object);
        device && std::find(devices.begin(), devices.end(), device) == devices.end())
      devices.push_back(device);
  return devices;
}

void ApplyGroupAction(TDevicesTreeGroupAction aAction, const std::vector<TVisualObject*>& aObjects) {
  // Saving comes first because a failed save leaves the function by exception: no journal entry
  // then reports a change and no object is refreshed. Going through the distinct devices keeps ten
  // parameters of one device from saving it ten times.
  for (TDevice* device : DistinctDevicesOfObjects(aObjects)) SaveDevice(*device);
  // Read once before the loop, so the entries of one group change all carry the same user.
  const TUserPtr user = LoggedUser();
  for (TVisualObject* object : aObjects) Journal1(aAction, object, user.get());
  for (TVisualObject* object : aObjects) object->SynchronizedAttachVisualDelegates();
}

}  // namespace km
