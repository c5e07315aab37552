#pragma once
// Per-object monitors and events, as the threads of the system use them.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace km {

// A re-entrant lock an object carries (the device monitor, a connection monitor ...). Timed, so
// that a thread can wait for it while still watching whether its work has been cancelled.
using TMonitor = std::recursive_timed_mutex;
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
