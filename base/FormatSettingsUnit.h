#pragma once
// The user's number format for texts shown to people (values, threshold limits). Files, wires
// and databases use the invariant forms of NumberFormat.h instead.
#include <string>

namespace km {

// The decimal separator of the user's locale (LC_ALL, LC_NUMERIC, LANG), "." when none is set.
char DecimalSeparator();
// Overrides the separator for the whole process (tests, a language switch).
void SetDecimalSeparator(char aSeparator);

// "%.*f" with aDecimals digits and the user's decimal separator; NAN, INF, -INF for
// non-finite values. Negative digit counts count as 0.
std::string FormatFloatLocale(double aValue, int aDecimals);

}  // namespace km
