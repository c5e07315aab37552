#pragma once
// The Qt rendering of the menus model classes describe (device command menus): a QMenu whose
// items are rebuilt from the description each time it opens, after the description's OnPopup.
#include "model/MenuDescriptionUnit.h"

class QMenu;
class QWidget;

namespace km {

// Replaces aMenu's actions by aItem's visible sub-items (separators, sub-menus, check marks,
// enabled states); a click runs the item's handler, and its exception goes to the message box.
void FillQMenu(QMenu& aMenu, TMenuItem& aItem);
// A menu that shows aPopupMenu, refreshed before every opening. aPopupMenu must outlive it.
QMenu* CreateQMenu(TPopupMenu& aPopupMenu, QWidget* aParent);

}  // namespace km
