#pragma once
// The device, channel and parameter menus of a devices-tree window and their actions. The menus
// are made once per window; every opening sets their items from the right-clicked node's object
// (DevicesTreeNodeMenusUnit) and remembers that node, which the actions look up again when they
// run. An action checks its right and the logged user's access to the window first; a failure
// raises and is shown by the menu's handler.
#include "base/GUID.h"

#include <Qt>

class QMenu;

namespace km {

class TDevicesTreeFrameView;

// The menu of the node showing aGUID, set to the object's state with the shift state of the
// right click; nullptr when the window shows no device, channel or parameter of that GUID.
QMenu* PrepareNodePopupMenu(TDevicesTreeFrameView& aView, const TGUID& aGUID, Qt::KeyboardModifiers aShiftState);
// The window's menus by name ("DevicePopupMenu", "ChannelPopupMenu", "ParameterPopupMenu"),
// made on first use.
QMenu* NodePopupMenu(TDevicesTreeFrameView& aView, const char* aName);
// The last device command menu ("Управление прибором", "Дополнительные действия") the window
// opened; nullptr before the first.
QMenu* OpenedDeviceCommandsMenu(TDevicesTreeFrameView& aView);

}  // namespace km
