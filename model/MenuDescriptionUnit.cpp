/*
 * Builds menu trees in which each parent owns its items, hides separators that would divide
 * nothing, and counts what stays visible.
 */
#include "model/MenuDescriptionUnit.h"

namespace km {

TMenuItem* AddMenuItem(TMenuItem& aParent, const std::string& aText, std::function<void()> aOnClick, int aImageIndex) {
  auto item = std::make_unique<TMenuItem>();
  item->Text = aText;
  item->OnClick = std::move(aOnClick);
  item->ImageIndex = aImageIndex;
  aParent.Items.push_back(std::move(item));
  // The item itself lives on the heap, so this pointer stays valid when Items grows and moves its
  // elements.
  return aParent.Items.back().get();
}

void HideRedundantSeparators(TMenuItem& aMenu) {
  TMenuItem* lastVisible = nullptr;
  for (auto& item : aMenu.Items) {
    if (item->IsSeparator()) {
      if (!lastVisible || lastVisible->IsSeparator()) item->Visible = false;
    } else {
      HideRedundantSeparators(*item);
    }
    if (item->Visible) lastVisible = item.get();
  }
  // At most one visible separator can trail, as the loop hid the repeats: "-", A, "-", "-" leaves
  // only A.
  if (lastVisible && lastVisible->IsSeparator()) lastVisible->Visible = false;
}

int VisibleMenuItemsCount(const TMenuItem& aPopupMenu) {
  int count = 0;
  for (const auto& item : aPopupMenu.Items)
    if (item->Visible) ++count;
  return count;
}

}  // namespace km
