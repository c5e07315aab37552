/*
 * Walks a tree of menu items and makes Qt actions of it, calling itself for each sub-menu. A menu
 * from CreateQMenu is filled once when made and again at each opening, after OnPopup, so the new
 * actions show the states OnPopup has just set.
 */
#include "shell/MenuRenderUnit.h"

#include "model/UserDialogsInterfaceUnit.h"
#include "shell/ImageListIconsUnit.h"
#include "shell/text/QtTextUnit.h"

#include <QAction>
#include <QMenu>

namespace km {

void FillQMenu(QMenu& aMenu, TMenuItem& aItem) {
  aMenu.clear();
  for (const auto& child : aItem.Items) {
    TMenuItem& item = *child;
    if (!item.Visible) continue;
    if (item.IsSeparator()) {
      aMenu.addSeparator();
      continue;
    }
    const QString text = AsWritten(item.Text);
    if (!item.Items.empty()) {
      QMenu* sub = aMenu.addMenu(text);
      if (item.ImageIndex >= 0) sub->setIcon(DeviceMenuImage(item.ImageIndex));
      sub->setEnabled(item.Enabled);
      FillQMenu(*sub, item);
      continue;
    }
    QAction* action = aMenu.addAction(text);
    if (item.ImageIndex >= 0) action->setIcon(DeviceMenuImage(item.ImageIndex));
    action->setEnabled(item.Enabled);
    if (item.Checked) {
      action->setCheckable(true);
      action->setChecked(true);
    }
    // The connection holds its own copy of the handler, so a click does not read the item again.
    if (item.OnClick)
      QObject::connect(action, &QAction::triggered, &aMenu, [handler = item.OnClick] { RunGuarded(handler); });
  }
}

QMenu* CreateQMenu(TPopupMenu& aPopupMenu, QWidget* aParent) {
  auto* menu = new QMenu(aParent);
  QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, &aPopupMenu] {
    if (aPopupMenu.OnPopup) aPopupMenu.OnPopup(aPopupMenu);
    // Comes after OnPopup, which may change what is visible, and before the fill, which skips
    // hidden items.
    HideRedundantSeparators(aPopupMenu);
    FillQMenu(*menu, aPopupMenu);
  });
  FillQMenu(*menu, aPopupMenu);
  return menu;
}

}  // namespace km
