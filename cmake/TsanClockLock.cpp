// Linked into every program of the KM_SANITIZE=thread build only.
// libstdc++ takes a timed mutex with a steady-clock time-out (try_lock_for, as the device monitors
// are taken) through pthread_mutex_clocklock, which g++ 12's ThreadSanitizer does not intercept:
// it would see such a monitor as never locked, report its unlock as an unlock of a free mutex and
// every access it guards as a race. The same lock taken through pthread_mutex_timedlock, which it
// does intercept, keeps its reports true.
#include <pthread.h>
#include <time.h>

extern "C" int pthread_mutex_clocklock(pthread_mutex_t* aMutex, clockid_t aClock,
                                       const struct timespec* aDeadline) noexcept {
  if (aClock == CLOCK_REALTIME) return pthread_mutex_timedlock(aMutex, aDeadline);
  timespec now{}, realNow{};
  clock_gettime(aClock, &now);
  clock_gettime(CLOCK_REALTIME, &realNow);
  long long left =
      (static_cast<long long>(aDeadline->tv_sec) - now.tv_sec) * 1000000000LL + (aDeadline->tv_nsec - now.tv_nsec);
  if (left < 0) left = 0;
  left += realNow.tv_nsec;
  timespec realDeadline{realNow.tv_sec + static_cast<time_t>(left / 1000000000LL),
                        static_cast<long>(left % 1000000000LL)};
  return pthread_mutex_timedlock(aMutex, &realDeadline);
}
