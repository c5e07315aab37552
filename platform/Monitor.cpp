/*
 * Sets, clears and awaits an event's flag under one lock, so a SetEvent that comes before the wait
 * is kept, not lost.
 */
#include "platform/Monitor.h"

namespace km {

void TEvent::SetEvent() {
  {
    std::lock_guard lock(FLock);
    FSignaled = true;
  }
  if (FManualReset)
    FCondition.notify_all();
  else
    FCondition.notify_one();
}

void TEvent::ResetEvent() {
  std::lock_guard lock(FLock);
  FSignaled = false;
}

TWaitResult TEvent::WaitFor(std::chrono::milliseconds aTimeout) {
  std::unique_lock lock(FLock);
  if (!FCondition.wait_for(lock, aTimeout, [this] { return FSignaled; })) return TWaitResult::wrTimeout;
  // Cleared before the lock is let go: two SetEvent calls ahead of any wait release one waiter,
  // not two.
  if (!FManualReset) FSignaled = false;
  return TWaitResult::wrSignaled;
}

void TEvent::Wait() {
  std::unique_lock lock(FLock);
  FCondition.wait(lock, [this] { return FSignaled; });
  if (!FManualReset) FSignaled = false;
}

bool TEvent::IsSet() const {
  std::lock_guard lock(FLock);
  // Another thread may change the flag as soon as this returns.
  return FSignaled;
}

}  // namespace km
