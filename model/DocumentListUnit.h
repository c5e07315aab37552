#pragma once
// The application's documents of one window kind, in creation order: readers on any thread take
// a copy of the list; a document leaves the list at once and is freed when its last reader lets
// go of it, never under the list's lock.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace km {

template <class T>
class TDocumentList {
 public:
  using TRef = std::shared_ptr<T>;

  TRef Add(TRef aDocument) {
    std::lock_guard lock(FLock);
    FItems.push_back(aDocument);
    return aDocument;
  }
  void Remove(const T* aDocument) {
    TRef document;  // freed after the lock is released
    std::lock_guard lock(FLock);
    auto it = std::find_if(FItems.begin(), FItems.end(), [&](const TRef& d) { return d.get() == aDocument; });
    if (it == FItems.end()) return;
    document = std::move(*it);
    FItems.erase(it);
  }
  // Empties the list, last document first.
  void Clear() {
    std::vector<TRef> items;
    {
      std::lock_guard lock(FLock);
      items.swap(FItems);
    }
    while (!items.empty()) items.pop_back();
  }
  std::vector<TRef> Snapshot() const {
    std::lock_guard lock(FLock);
    return FItems;
  }

 private:
  mutable std::mutex FLock;
  std::vector<TRef> FItems;
};

}  // namespace km
