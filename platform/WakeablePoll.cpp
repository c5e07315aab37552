/*
 * Waits in one poll() for a descriptor and an eventfd. Wake adds to the eventfd's counter, and
 * Wait reads it back to zero when it reports the wake.
 */
#include "platform/WakeablePoll.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

namespace km {

TWakeablePoll::TWakeablePoll() {
  FWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (FWakeFd < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
}

TWakeablePoll::~TWakeablePoll() { ::close(FWakeFd); }

void TWakeablePoll::Wake() {
  const uint64_t one = 1;
  // A counter that cannot take more still wakes the waiter.
  [[maybe_unused]] const ssize_t n = ::write(FWakeFd, &one, sizeof one);
}

TWakeablePoll::TWaitResult TWakeablePoll::Wait(int aFd, short aEvents, int aTimeoutMs) {
  // A negative time-out puts this in the past, but both uses of the deadline are reached only with
  // a positive one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
  pollfd fds[2] = {{FWakeFd, POLLIN, 0}, {aFd, aEvents, 0}};
  for (;;) {
    int timeout = aTimeoutMs;
    if (aTimeoutMs > 0) {
      // Rounded up: poll() counts whole milliseconds and must not end the wait before its time.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      timeout = left > 0 ? static_cast<int>(left) : 0;
    }
    const int ready = ::poll(fds, aFd >= 0 ? 2 : 1, timeout);
    if (ready < 0) {
      // A signal interrupted the poll; the next round waits only for the rest, such as 300 ms when
      // 200 of 500 have passed.
      if (errno == EINTR) continue;
      return TWaitResult::Failed;
    }
    if (ready == 0) {
      if (timeout > 0 && std::chrono::steady_clock::now() < deadline) continue;
      return TWaitResult::TimedOut;
    }
    if (fds[0].revents != 0) {
      uint64_t count = 0;
      // Without this read the counter would stay above zero and every later Wait would return
      // Woken at once.
      [[maybe_unused]] const ssize_t n = ::read(FWakeFd, &count, sizeof count);
      return TWaitResult::Woken;
    }
    return TWaitResult::Ready;
  }
}

}  // namespace km
