/*
 * Keeps one process-wide loader behind a mutex, through which the model recreates terminals
 * without depending on the layer that implements them.
 */
#include "model/CommunicationTerminalInterfaceUnit.h"

#include <mutex>
#include <utility>

namespace km {
namespace {

std::mutex& LoaderLock() {
  static std::mutex lock;
  return lock;
}

TCommunicationTerminalLoader& Loader() {
  static TCommunicationTerminalLoader loader;
  return loader;
}

}  // namespace

void SetCommunicationTerminalLoader(TCommunicationTerminalLoader aLoader) {
  std::lock_guard lock(LoaderLock());
  Loader() = std::move(aLoader);
}

ICommunicationTerminalRef LoadCommunicationTerminal(const TMemIniFile& aIniFile, const std::string& aSection) {
  // Copied under the lock but called after its release, so a slow loader blocks nobody and one
  // that installs another cannot deadlock.
  TCommunicationTerminalLoader loader;
  {
    std::lock_guard lock(LoaderLock());
    loader = Loader();
  }
  if (!loader) return nullptr;
  return loader(aIniFile, aSection);
}

}  // namespace km
