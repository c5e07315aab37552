#pragma once
// The root menu's group settings of devices and parameters and its SD-card import: the items at
// the end of a devices-tree window's AllDevicesPopupMenu and their handlers. The rules of the
// pickers are navigation/DevicesTreeGroupSettingsUnit's; the group dialogs come through
// DevicesTreeWizards().
#include "navigation/DevicesTreeGroupSettingsUnit.h"

class QAction;
class QMenu;

namespace km {

class TDevicesTreeFrameView;

// Adds the two group submenus and the SD-card item to the window's root menu.
void CreateDevicesTreeRootMenuItems(TDevicesTreeFrameView& aView);
void RetranslateDevicesTreeRootMenuItems(TDevicesTreeFrameView& aView);
// The menu entry of that name (an item or a submenu's item); null when none.
QAction* FindDevicesTreeRootMenuItem(const TDevicesTreeFrameView& aView, const char* aName);

// The handlers, raising their refusals: right and window access, the picker limited to this
// window, the group dialog, then the saves, journal entries and refresh.
void RunDevicesTreeGroupAction(TDevicesTreeFrameView& aView, TDevicesTreeGroupAction aAction);
void ReadStatisticFromSDCardMenuItemClick(TDevicesTreeFrameView& aView);

void RegisterDevicesTreeRootMenuTexts();

}  // namespace km
