/*
 * Keeps a process-wide table of callbacks, one per window kind, and builds the joint window list
 * by calling them in turn.
 */
#include "model/AttachableFrameInterfaceUnit.h"

#include <mutex>
#include <utility>

namespace km {

namespace {

struct TSource {
  std::string Kind;
  std::function<std::vector<TPersistentWindow>()> Windows;
};

std::mutex SourcesLock;

std::vector<TSource>& Sources() {
  static std::vector<TSource> sources;
  return sources;
}

}  // namespace

void RegisterPersistentWindowsSource(const std::string& aKind,
                                     std::function<std::vector<TPersistentWindow>()> aSource) {
  std::lock_guard lock(SourcesLock);
  for (TSource& source : Sources())
    if (source.Kind == aKind) {
      // A repeated kind replaces its callback in place and keeps its position.
      source.Windows = std::move(aSource);
      return;
    }
  Sources().push_back({aKind, std::move(aSource)});
}

std::vector<TPersistentWindow> PersistentWindows() {
  std::vector<TSource> sources;
  {
    // The callbacks run on a copy, after the lock is released: one that registered a source would
    // otherwise deadlock on the non-recursive mutex.
    std::lock_guard lock(SourcesLock);
    sources = Sources();
  }
  std::vector<TPersistentWindow> windows;
  for (const TSource& source : sources)
    if (source.Windows)
      for (TPersistentWindow& window : source.Windows()) windows.push_back(std::move(window));
  return windows;
}

}  // namespace km
