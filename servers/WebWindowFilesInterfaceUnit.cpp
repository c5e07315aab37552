/*
 * Keeps one process-wide table of callbacks, filled by the Register functions and read by the Find
 * and Make functions. Each lookup copies its callback out under the lock and calls it after the
 * lock is released, so a callback may itself register or look up without deadlocking on the
 * non-recursive mutex.
 */
#include "servers/WebWindowFilesInterfaceUnit.h"

#include <map>
#include <mutex>
#include <vector>

namespace km {

namespace {

struct TRegistry {
  std::mutex Lock;
  std::map<TWebFileKind, TWebFileWindowFinder> Finders;
  std::map<TWebFileKind, TWebObjectWindowMaker> Makers;
  std::vector<TWebWindowImageListFinder> ImageListFinders;
};

TRegistry& Registry() {
  // Built on first use, so a registration made during another unit's static initialisation already
  // finds it constructed.
  static TRegistry registry;
  return registry;
}

}  // namespace

void RegisterWebFileWindowFinder(TWebFileKind aKind, TWebFileWindowFinder aFinder) {
  std::lock_guard lock(Registry().Lock);
  Registry().Finders[aKind] = std::move(aFinder);
}

void RegisterWebObjectWindowMaker(TWebFileKind aKind, TWebObjectWindowMaker aMaker) {
  std::lock_guard lock(Registry().Lock);
  Registry().Makers[aKind] = std::move(aMaker);
}

void RegisterWebWindowImageListFinder(TWebWindowImageListFinder aFinder) {
  std::lock_guard lock(Registry().Lock);
  Registry().ImageListFinders.push_back(std::move(aFinder));
}

std::shared_ptr<IWebFileWindow> FindWebFileWindow(TWebFileKind aKind, const TGUID& aGUID) {
  TWebFileWindowFinder finder;
  {
    std::lock_guard lock(Registry().Lock);
    // find is used because operator[] would insert an empty entry for a kind nobody registered.
    auto it = Registry().Finders.find(aKind);
    if (it != Registry().Finders.end()) finder = it->second;
  }
  return finder ? finder(aGUID) : nullptr;
}

std::unique_ptr<IWebFileWindow> MakeWebObjectWindow(TWebFileKind aKind, TVisualObject& aObject, const TUser* aUser) {
  TWebObjectWindowMaker maker;
  {
    std::lock_guard lock(Registry().Lock);
    auto it = Registry().Makers.find(aKind);
    if (it != Registry().Makers.end()) maker = it->second;
  }
  return maker ? maker(aObject, aUser) : nullptr;
}

const TImageList* FindWebWindowImageList(const TGUID& aWindow, const std::string& aList) {
  std::vector<TWebWindowImageListFinder> finders;
  {
    std::lock_guard lock(Registry().Lock);
    finders = Registry().ImageListFinders;
  }
  // The first non-null answer ends the search, so an earlier registered finder hides a later one
  // that knows the same list.
  for (const TWebWindowImageListFinder& finder : finders)
    if (const TImageList* list = finder(aWindow, aList)) return list;
  return nullptr;
}

}  // namespace km
