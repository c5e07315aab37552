#pragma once
// The owning lists of the model (channels of a device, parameters of a channel, thresholds of a
// parameter): order matters, items are handed in and out as unique pointers, and destruction
// goes in list order.
#include <algorithm>
#include <memory>
#include <vector>

namespace km {

template <class T>
using TOwnedList = std::vector<std::unique_ptr<T>>;

// Inserts at aIndex (clamped to the end) and returns the item.
template <class T>
T* InsertOwned(TOwnedList<T>& aList, size_t aIndex, std::unique_ptr<T> aItem) {
  aIndex = std::min(aIndex, aList.size());
  aList.insert(aList.begin() + static_cast<std::ptrdiff_t>(aIndex), std::move(aItem));
  return aList[aIndex].get();
}

// Takes an item out of the list; nullptr when it is not there.
template <class T>
std::unique_ptr<T> ExtractOwned(TOwnedList<T>& aList, const T* aItem) {
  auto it = std::find_if(aList.begin(), aList.end(), [&](const auto& p) { return p.get() == aItem; });
  if (it == aList.end()) return nullptr;
  std::unique_ptr<T> result = std::move(*it);
  aList.erase(it);
  return result;
}

// Position in the list; -1 when not there.
template <class T>
int IndexOfOwned(const TOwnedList<T>& aList, const T* aItem) {
  for (size_t i = 0; i < aList.size(); ++i)
    if (aList[i].get() == aItem) return static_cast<int>(i);
  return -1;
}

// Destroys the items from the first to the last.
template <class T>
void ClearOwned(TOwnedList<T>& aList) {
  for (auto& item : aList) item.reset();
  aList.clear();
}

}  // namespace km
