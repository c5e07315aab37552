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
};

class TSystemClock : public IClock {
 public:
  int64_t NowUnixMs() const override;
};

// A clock that stands still until moved.
class TFakeClock : public IClock {
 public:
  explicit TFakeClock(int64_t aNowUnixMs = 0) : FNow(aNowUnixMs) {}
  int64_t NowUnixMs() const override;
  void Set(int64_t aNowUnixMs);
  void Advance(int64_t aMs);

 private:
  std::atomic<int64_t> FNow;
};

const IClock& Clock();
// Installs a clock for the whole process; nullptr restores the system clock.
void SetClock(std::shared_ptr<IClock> aClock);

// Shorthand for Clock().NowUnixMs().
int64_t NowUnixMs();

}  // namespace km
