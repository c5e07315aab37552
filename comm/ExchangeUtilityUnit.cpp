#include "comm/ExchangeUtilityUnit.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <mutex>
#include <thread>

#include "base/LanguageManagerUnit.h"
#include "base/RetainedPointer.h"
#include "base/StringUtils.h"

namespace km {

KM_RESOURCESTRING(SLinkBusy, "Линия связи \"%s\" занята!");
KM_RESOURCESTRING(SLinkLockUnusable, "Не удалось заблокировать линию связи \"%s\": %s");

// The English twins of this module's texts.
void RegisterExchangeUtilityTexts() {
  AddEnglishResourceStrings({
      {&SLinkBusy, "Link \"%s\" is busy!"},
      {&SLinkLockUnusable, "Cannot lock link \"%s\": %s"},
  });
}

namespace {

std::mutex GSettingsLock;
TExchangePauseHook GPauseHook;
// Read twice at every exchange by every polling thread, set by tests alone: read without a lock
// that all polling threads would share; the defaults until one is set.
TRetainedPointer<TExchangeTimeouts> GTimeouts;

// The lock's name of a link: made on the stack for the short keys every exchange brings.
class TExchangeMutexName {
 public:
  explicit TExchangeMutexName(const std::string& aKey) {
    if (kPrefix.size() + aKey.size() <= sizeof FShort) {
      std::copy(kPrefix.begin(), kPrefix.end(), FShort);
      std::copy(aKey.begin(), aKey.end(), FShort + kPrefix.size());
      FName = std::string_view(FShort, kPrefix.size() + aKey.size());
    } else {
      FLong = std::string(kPrefix) + aKey;
      FName = FLong;
    }
  }
  std::string_view Name() const { return FName; }

 private:
  static constexpr std::string_view kPrefix = "XMV_";
  char FShort[96];
  std::string FLong;
  std::string_view FName;
};

}  // namespace

TExchangeMutexHandle AcquireExchangeMutex(const std::string& aKey) {
  return AcquireExchangeMutex(aKey, ExchangeTimeouts().LinkLockMs);
}

TExchangeMutexHandle AcquireExchangeMutex(const std::string& aKey, uint32_t aTimeoutMs) {
  try {
    return AcquireNamedMutex(TExchangeMutexName(aKey).Name(), std::chrono::milliseconds(aTimeoutMs));
  } catch (const ENamedMutexError& e) {
    if (e.Kind() == ENamedMutexError::TKind::bkBusy) throw EExchangeMutexError(LoadResStringFormat(SLinkBusy, {aKey}));
    throw EExchangeMutexError(LoadResStringFormat(SLinkLockUnusable, {aKey, e.what()}));
  }
}

TExchangeMutexHandle AcquireExchangeMutex(const std::string& aKey, const std::function<bool()>& aGiveUp) {
  for (;;) {
    if (aGiveUp()) return nullptr;
    try {
      return AcquireNamedMutex(TExchangeMutexName(aKey).Name(), std::chrono::milliseconds(50));
    } catch (const ENamedMutexError& e) {
      if (e.Kind() != ENamedMutexError::TKind::bkBusy)
        throw EExchangeMutexError(LoadResStringFormat(SLinkLockUnusable, {aKey, e.what()}));
    }
  }
}

void ReleaseExchangeMutex(TExchangeMutexHandle aHandle) { ReleaseNamedMutex(aHandle); }

void ExchangePause(uint32_t aMs) {
  TExchangePauseHook hook;
  {
    std::lock_guard<std::mutex> guard(GSettingsLock);
    hook = GPauseHook;
  }
  if (hook)
    hook(aMs);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(aMs));
}

void SetExchangePauseHook(TExchangePauseHook aHook) {
  std::lock_guard<std::mutex> guard(GSettingsLock);
  GPauseHook = std::move(aHook);
}

TExchangeTimeouts ExchangeTimeouts() {
  const TExchangeTimeouts* timeouts = GTimeouts.Get();
  return timeouts ? *timeouts : TExchangeTimeouts{};
}

void SetExchangeTimeouts(const TExchangeTimeouts& aTimeouts) {
  // Every value published is kept: a scope of a test that sets the values already in force
  // (its restore, most often) adds nothing.
  if (ExchangeTimeouts() == aTimeouts) return;
  GTimeouts.Publish(std::make_shared<const TExchangeTimeouts>(aTimeouts));
}

}  // namespace km
