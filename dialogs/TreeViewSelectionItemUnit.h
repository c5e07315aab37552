#pragma once
// What a tree picker offers: items with their text and colour, whether each may be picked, and
// what the caller needs back of a picked one. Built without widgets (an OPC server's browse),
// shown by the Qt picker.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace km {

struct TTreeViewSelectionItem {
  std::string Text;
  // Only such items can be picked.
  bool Selectable = false;
  // The text colour (ARGB).
  uint32_t Color = 0xFF000000;
  // What the caller needs back of a picked item (an OPC leaf's full item identifier).
  std::string ItemID;
  std::vector<std::unique_ptr<TTreeViewSelectionItem>> Children;
};
using TTreeViewSelectionItems = std::vector<std::unique_ptr<TTreeViewSelectionItem>>;

}  // namespace km
