#pragma once
// Menus that model classes describe and the desktop program renders (device command menus):
// items with text, image index of the device-menu image list, click handler and sub-items.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace km {

class TMenuItem {
 public:
  virtual ~TMenuItem() = default;

  std::string Text;
  // Index into the device-menu image list; -1 for none.
  int ImageIndex = -1;
  std::function<void()> OnClick;
  bool Visible = true;
  bool Enabled = true;
  bool Checked = false;
  std::vector<std::unique_ptr<TMenuItem>> Items;

  bool IsSeparator() const { return Text == "-"; }
};

class TPopupMenu : public TMenuItem {
 public:
  // Called before the menu opens, so that the owner enables or fills its items.
  std::function<void(TPopupMenu&)> OnPopup;
};

// Appends an item to a menu or to an item's sub-items and returns it; the text "-" with image
// -1 and no handler makes a separator.
TMenuItem* AddMenuItem(TMenuItem& aParent, const std::string& aText, std::function<void()> aOnClick, int aImageIndex);
// Hides separators that follow no visible item or another visible separator, recursively, and a
// trailing separator.
void HideRedundantSeparators(TMenuItem& aMenu);
// The number of top-level items of a menu that are visible (separators count).
int VisibleMenuItemsCount(const TMenuItem& aPopupMenu);

}  // namespace km
