#pragma once
// A wait that another thread can cut short: a thread that serves a socket waits for it to become
// ready and, in the same poll(), for a wake from whoever queues work for it or asks it to stop.
// One eventfd per object; the wait itself is one poll() of the socket and that descriptor.
#include <cstdint>

namespace km {

class TWakeablePoll {
 public:
  enum class TWaitResult {
    Ready,     // the descriptor is ready (or in error, or hung up: a read or write tells which)
    Woken,     // Wake was called; the wake is taken by this report
    TimedOut,  // neither within the time-out
    Failed,    // poll() itself failed; errno tells why
  };

  // Raises when the system gives no eventfd.
  TWakeablePoll();
  ~TWakeablePoll();
  TWakeablePoll(const TWakeablePoll&) = delete;
  TWakeablePoll& operator=(const TWakeablePoll&) = delete;

  // Any thread. A wake given while nobody waits stays until a Wait reports it; several wakes
  // before that are reported as one.
  void Wake();

  // Waits until aFd is ready for aEvents (poll flags), a wake comes or aTimeoutMs pass; a
  // negative aTimeoutMs waits for one of the first two only. A wake is reported before a ready
  // descriptor, so a stop is seen even while data keeps coming. aFd < 0 waits for a wake alone.
  TWaitResult Wait(int aFd, short aEvents, int aTimeoutMs);

 private:
  int FWakeFd = -1;
};

}  // namespace km
