/*
 * Truncates the current local time to midnight and converts both ends of that day to instants
 * separately.
 */
#include "comm/PeriodImportShellUnit.h"

#include "base/DateUtils.h"
#include "platform/Clock.h"

#include <cmath>

namespace km {

void TodayLocalPeriod(int64_t& aStart, int64_t& aEnd) {
  const TDateTime today = std::floor(UnixMsToLocalDateTime(NowUnixMs()));
  aStart = LocalDateTimeToUnixMs(today);
  aEnd = LocalDateTimeToUnixMs(today + 86399.0 / 86400.0);
}

}  // namespace km
