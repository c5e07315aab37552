#pragma once
// A process-wide list of class entries (identifier, name, virtual constructor) filled by module
// start-up code and searched when files are loaded. The first entry registered for an
// identifier wins; entries stay in place, so found pointers remain valid.
#include "base/GUID.h"

#include <deque>
#include <mutex>
#include <vector>

namespace km {

template <class TEntry>
class TClassRegistry {
 public:
  void Register(const TEntry& aEntry) {
    std::lock_guard lock(FLock);
    FEntries.push_back(aEntry);
  }
  const TEntry* Find(const TGUID& aIdentifier) const {
    std::lock_guard lock(FLock);
    for (const TEntry& e : FEntries)
      if (e.Identifier == aIdentifier) return &e;
    return nullptr;
  }
  std::vector<const TEntry*> Entries() const {
    std::lock_guard lock(FLock);
    std::vector<const TEntry*> result;
    for (const TEntry& e : FEntries) result.push_back(&e);
    return result;
  }

 private:
  mutable std::mutex FLock;
  std::deque<TEntry> FEntries;
};

}  // namespace km
