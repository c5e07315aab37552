#pragma once
// A process-wide list of class entries searched when files are loaded, filled by the libraries'
// Register…Classes() calls. Each entry answers its key through KeyOf (a data member or a
// function of the entry); lookups compare keys with TKeyEqual. Entries are kept in registration
// order and never move, so found pointers stay valid; the first entry registered under a key
// is the one Find answers.
#include "base/GUID.h"

#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace km {

template <class TEntry, auto KeyOf, class TKeyEqual = std::equal_to<>>
class TClassRegistry {
 public:
  template <class... TArgs>
  const TEntry& Register(TArgs&&... aArgs) {
    std::lock_guard lock(FLock);
    return FEntries.emplace_back(std::forward<TArgs>(aArgs)...);
  }
  // Searched over a copy of the list: a key may be answered by code that reaches the registry.
  template <class TKey>
  const TEntry* Find(const TKey& aKey) const {
    for (const TEntry* e : Entries())
      if (TKeyEqual{}(std::invoke(KeyOf, *e), aKey)) return e;
    return nullptr;
  }
  std::vector<const TEntry*> Entries() const {
    std::lock_guard lock(FLock);
    std::vector<const TEntry*> result;
    result.reserve(FEntries.size());
    for (const TEntry& e : FEntries) result.push_back(&e);
    return result;
  }

 private:
  mutable std::mutex FLock;
  std::deque<TEntry> FEntries;
};

}  // namespace km
