/*
 * Combines one process-wide stop flag with an optional flag per thread, which is only borrowed
 * through a pointer; StopRequested is true once either is set.
 */
#include "platform/StopRequest.h"

namespace km {

namespace {
std::atomic<bool> GProcessStop{false};
std::atomic<std::chrono::steady_clock::rep> GProcessStopTime{0};
thread_local const std::atomic<bool>* GThreadStop = nullptr;
}  // namespace

bool StopRequested() {
  return GProcessStop.load(std::memory_order_relaxed) ||
         (GThreadStop != nullptr && GThreadStop->load(std::memory_order_relaxed));
}

void RequestProcessStop() {
  std::chrono::steady_clock::rep none = 0;
  // The exchange succeeds only while the time is zero, so a repeated request keeps the first time.
  // Storing it before the flag lets whoever sees the flag find the time.
  GProcessStopTime.compare_exchange_strong(none, std::chrono::steady_clock::now().time_since_epoch().count());
  GProcessStop.store(true);
}
bool ProcessStopRequested() { return GProcessStop.load(); }
std::chrono::steady_clock::time_point ProcessStopRequestTime() {
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(GProcessStopTime.load()));
}
void ResetProcessStop() {
  GProcessStop.store(false);
  GProcessStopTime.store(0);
}

void SetThreadStopFlag(const std::atomic<bool>* aFlag) { GThreadStop = aFlag; }

}  // namespace km
