#pragma once
// Millisecond counts as the system's texts show them, instants and spans alike: in whole seconds,
// halves to the even second; and the longest span the system takes.
#include <cstdint>

namespace km {

// Milliseconds as whole seconds: divided by 1000 and rounded to the nearest, halves to the even
// second, in integers so that it holds for every value. The one rounding of every time text, of an
// instant (12:31:38.500 reads 12:31:38, 12:31:39.500 reads 12:31:40) and of a span alike.
int64_t RoundMsToSeconds(int64_t aMilliseconds);
// The same second in milliseconds (a value within half a second of either 64-bit end stays there).
int64_t RoundMsToWholeSecondMs(int64_t aMilliseconds);

// The longest time span the system takes anywhere (a summary's slice, a sliding frame, a data
// frame; from the time-span dialog, a window file or a web request): 2147483647 weeks, the
// dialog's largest number of its largest unit. A Unix time plus or minus it still fits in 64 bits.
constexpr int64_t MaxTimeSpanMs = int64_t{2147483647} * 604800 * 1000;

}  // namespace km
