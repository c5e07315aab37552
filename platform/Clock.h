#pragma once
// The one source of "now": tests install a fake clock instead of sleeping.
#include <atomic>
#include <cstdint>
#include <memory>

namespace km {

class IClock {
 public:
  virtual ~IClock() = default;
  // Milliseconds since the Unix epoch, UTC.
  virtual int64_t NowUnixMs() const = 0;
  // Milliseconds of a clock that only runs forward, whatever is done to the wall clock: for
  // spans (cooldowns, time-outs) that a clock set back must not stretch.
  virtual int64_t MonotonicMs() const;
};

class TSystemClock : public IClock {
 public:
  int64_t NowUnixMs() const override;
};

// A clock that stands still until moved. Set moves the wall clock alone, as setting the system
// time does; Advance moves both.
class TFakeClock : public IClock {
 public:
  explicit TFakeClock(int64_t aNowUnixMs = 0) : FNow(aNowUnixMs) {}
  int64_t NowUnixMs() const override;
  int64_t MonotonicMs() const override;
  void Set(int64_t aNowUnixMs);
  void Advance(int64_t aMs);

 private:
  std::atomic<int64_t> FNow;
  std::atomic<int64_t> FMonotonic{0};
};

const IClock& Clock();
// Installs a clock for the whole process; nullptr restores the system clock.
void SetClock(std::shared_ptr<IClock> aClock);

// Shorthand for Clock().NowUnixMs().
int64_t NowUnixMs();
// Shorthand for Clock().MonotonicMs().
int64_t MonotonicMs();

}  // namespace km
