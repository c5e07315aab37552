#pragma once
// Per-object monitors and events, as the threads of the system use them.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace km {

// A re-entrant lock an object carries (the device monitor, a connection monitor ...). Timed, so
// that a thread can wait for it while still watching whether its work has been cancelled.
//
// A monitor given an edition moves it at every lock: whoever edits the object in place holds its
// monitor, so a reader that kept something derived from the object can tell, without taking the
// monitor, that nobody has held it since. Holders that only read lock it quietly.
class TMonitor {
 public:
  TMonitor() = default;
  explicit TMonitor(std::atomic<uint64_t>& aEdition) : FEdition(&aEdition) {}
  TMonitor(const TMonitor&) = delete;
  TMonitor& operator=(const TMonitor&) = delete;

  void lock() {
    FMutex.lock();
    Moved();
  }
  bool try_lock() { return FMutex.try_lock() && Moved(); }
  template <class TRep, class TPeriod>
  bool try_lock_for(const std::chrono::duration<TRep, TPeriod>& aWait) {
    return FMutex.try_lock_for(aWait) && Moved();
  }
  template <class TClock, class TDuration>
  bool try_lock_until(const std::chrono::time_point<TClock, TDuration>& aDeadline) {
    return FMutex.try_lock_until(aDeadline) && Moved();
  }
  void unlock() { FMutex.unlock(); }

  // The same lock for a holder that changes nothing readers keep: the edition stays.
  template <class TRep, class TPeriod>
  bool TryLockQuietlyFor(const std::chrono::duration<TRep, TPeriod>& aWait) {
    return FMutex.try_lock_for(aWait);
  }

 private:
  bool Moved() {
    if (FEdition) FEdition->fetch_add(1, std::memory_order_release);
    return true;
  }

  std::recursive_timed_mutex FMutex;
  std::atomic<uint64_t>* const FEdition = nullptr;
};
using TMonitorLock = std::unique_lock<TMonitor>;

enum class TWaitResult { wrSignaled, wrTimeout };

// An event that threads wait on: manual reset keeps it signalled until ResetEvent,
// auto reset releases one waiter and clears itself.
class TEvent {
 public:
  explicit TEvent(bool aManualReset = false, bool aInitialState = false)
      : FManualReset(aManualReset), FSignaled(aInitialState) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  TWaitResult WaitFor(std::chrono::milliseconds aTimeout);
  TWaitResult WaitFor(uint32_t aTimeoutMs) { return WaitFor(std::chrono::milliseconds(aTimeoutMs)); }
  // Waits without a time limit.
  void Wait();
  bool IsSet() const;

 private:
  const bool FManualReset;
  bool FSignaled;
  mutable std::mutex FLock;
  std::condition_variable FCondition;
};

}  // namespace km
