#pragma once
// The dialog that puts a list of objects into the order the operator chooses. It belongs to the
// statistics windows' library, above the shell; that library puts it here when it registers, so
// the window manager can order its tabs with it.
#include <functional>
#include <string>
#include <vector>

namespace km {

struct TOrderingItem {
  const void* Object;
  std::string Text;
};

// Reorders aItems as the operator chose; true on OK. Unset: the command raises.
using TListOrderingDialog = std::function<bool(const std::string& aCaption, std::vector<TOrderingItem>& aItems)>;
TListOrderingDialog& ListOrderingDialog();

}  // namespace km
