#include "platform/StopRequest.h"

namespace km {

namespace {
std::atomic<bool> GProcessStop{false};
thread_local const std::atomic<bool>* GThreadStop = nullptr;
}  // namespace

bool StopRequested() {
  return GProcessStop.load(std::memory_order_relaxed) ||
         (GThreadStop != nullptr && GThreadStop->load(std::memory_order_relaxed));
}

void RequestProcessStop() { GProcessStop.store(true); }
bool ProcessStopRequested() { return GProcessStop.load(); }
void ResetProcessStop() { GProcessStop.store(false); }

void SetThreadStopFlag(const std::atomic<bool>* aFlag) { GThreadStop = aFlag; }

}  // namespace km
