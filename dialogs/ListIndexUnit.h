#pragma once
// The list dialogs' models take the rows of their list controls by index.
#include <cstddef>

namespace km {

// Whether aIndex (a list control's, -1 for none) names an item of aList.
template <class TList>
bool ValidListIndex(const TList& aList, int aIndex) {
  return aIndex >= 0 && static_cast<size_t>(aIndex) < aList.size();
}

}  // namespace km
