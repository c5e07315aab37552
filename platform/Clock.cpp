/*
 * Answers wall time and forward-only time through one process-wide clock that can be swapped under
 * a lock. The two free time functions copy the shared pointer under gClockLock and ask the clock
 * after letting the lock go, so a swap meanwhile cannot free the clock they are using.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace km {

int64_t TSystemClock::NowUnixMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t IClock::MonotonicMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t TFakeClock::NowUnixMs() const { return FNow.load(); }
int64_t TFakeClock::MonotonicMs() const { return FMonotonic.load(); }
// FMonotonic stays put: on a new fake clock, Set(5000) then Advance(200) gives 5200 for wall time
// and 200 for monotonic time.
void TFakeClock::Set(int64_t aNowUnixMs) { FNow.store(aNowUnixMs); }
void TFakeClock::Advance(int64_t aMs) {
  FNow.fetch_add(aMs);
  FMonotonic.fetch_add(aMs);
}

namespace {
std::mutex gClockLock;
std::shared_ptr<IClock>& InstalledClock() {
  static std::shared_ptr<IClock> clock = std::make_shared<TSystemClock>();
  return clock;
}
}  // namespace

const IClock& Clock() {
  std::lock_guard lock(gClockLock);
  return *InstalledClock();
}

void SetClock(std::shared_ptr<IClock> aClock) {
  std::lock_guard lock(gClockLock);
  InstalledClock() = aClock ? std::move(aClock) : std::make_shared<TSystemClock>();
}

int64_t NowUnixMs() {
  std::shared_ptr<IClock> clock;
  {
    std::lock_guard lock(gClockLock);
    clock = InstalledClock();
  }
  return clock->NowUnixMs();
}

int64_t MonotonicMs() {
  std::shared_ptr<IClock> clock;
  {
    std::lock_guard lock(gClockLock);
    clock = InstalledClock();
  }
  return clock->MonotonicMs();
}

}  // namespace km
