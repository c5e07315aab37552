#pragma once
// The application's documents of one window kind, in creation order: readers on any thread take
// a copy of the list; a document leaves the list at once and is freed when its last reader lets
// go of it, never under the list's lock.
#include "base/GUID.h"

#include <algorithm>
#include <filesystem>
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

// The window files a kind loads at start: those directly in aFolder named by a braced GUID and
// ".ini", in name order.
inline std::vector<std::string> GUIDIniFiles(const std::string& aFolder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(aFolder))
    if (entry.is_regular_file() && IsGUIDIniFileName(entry.path().filename().string())) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace km
