/*
 * Rounds millisecond counts in integer arithmetic, and clamps where scaling back would overflow.
 */
#include "base/WholeSecondsUnit.h"

#include <limits>

namespace km {

int64_t RoundMsToSeconds(int64_t aMilliseconds) {
  int64_t seconds = aMilliseconds / 1000;
  int64_t rest = aMilliseconds % 1000;
  // Division cuts toward zero, so negative values are moved to the floor: -1500 gives -1 and -500,
  // then -2 and 500, which stays at the even -2.
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  return rest > 500 || (rest == 500 && seconds % 2 != 0) ? seconds + 1 : seconds;
}

int64_t RoundMsToWholeSecondMs(int64_t aMilliseconds) {
  const int64_t seconds = RoundMsToSeconds(aMilliseconds);
  constexpr int64_t most = std::numeric_limits<int64_t>::max() / 1000;
  constexpr int64_t least = std::numeric_limits<int64_t>::min() / 1000;
  if (seconds > most) return std::numeric_limits<int64_t>::max();
  if (seconds < least) return std::numeric_limits<int64_t>::min();
  return seconds * 1000;
}

}  // namespace km
