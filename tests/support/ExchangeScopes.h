#pragma once
// Process-wide settings of the exchanges, changed for the life of a scope: a private lock folder
// for the links, the protocol pauses and the socket time-outs.
#include "comm/ExchangeUtilityUnit.h"
#include "platform/NamedMutex.h"
#include "tests/support/TempFolder.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace km::test {

// Link locks of a test go to a folder of its own, so parallel test processes never meet.
class TPrivateLockFolder {
 public:
  TPrivateLockFolder() { SetNamedMutexFolder(FFolder.Path()); }
  ~TPrivateLockFolder() { SetNamedMutexFolder(""); }
  const std::string& Path() const { return FFolder.Path(); }

 private:
  TTempFolder FFolder;
};

// Replaces the protocol pauses for the lifetime of the object.
class TPauseHook {
 public:
  explicit TPauseHook(TExchangePauseHook aHook) { SetExchangePauseHook(std::move(aHook)); }
  ~TPauseHook() { SetExchangePauseHook(nullptr); }
  TPauseHook(const TPauseHook&) = delete;
  TPauseHook& operator=(const TPauseHook&) = delete;
};

// Socket time-outs of the exchanges for the lifetime of the object; the defaults come back after.
class TTimeoutsScope {
 public:
  explicit TTimeoutsScope(const TExchangeTimeouts& aTimeouts) { SetExchangeTimeouts(aTimeouts); }
  ~TTimeoutsScope() { SetExchangeTimeouts(TExchangeTimeouts{}); }
  TTimeoutsScope(const TTimeoutsScope&) = delete;
  TTimeoutsScope& operator=(const TTimeoutsScope&) = delete;
};

// Records every protocol pause and sleeps aRealMsPerPause of real time instead, so a test sees
// the pauses the protocol asks for while its peer still gets time to answer.
class TPauseRecorder {
 public:
  explicit TPauseRecorder(uint32_t aRealMsPerPause = 0) {
    SetExchangePauseHook([this, aRealMsPerPause](uint32_t aMs) {
      {
        std::lock_guard<std::mutex> guard(FLock);
        FPauses.push_back(aMs);
      }
      if (aRealMsPerPause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(aRealMsPerPause));
    });
  }
  ~TPauseRecorder() { SetExchangePauseHook(nullptr); }
  std::vector<uint32_t> Pauses() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FPauses;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(FLock);
    FPauses.clear();
  }

 private:
  mutable std::mutex FLock;
  std::vector<uint32_t> FPauses;
};

}  // namespace km::test
