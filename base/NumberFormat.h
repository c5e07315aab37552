#pragma once
// Invariant number forms: what the system writes into files, wires and databases.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace km {

// A reading that has no value; whatever is calculated from it has none either.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// General form with up to 15 significant digits and "." as decimal separator: 12.5, 0.1,
// 1E20, 1.5E-6 (fixed notation while the value has at most 15 integer digits and is at
// least 0.00001 in magnitude). NaN and infinities as "NAN", "INF", "-INF".
std::string FloatToStr(double aValue);
// Fixed notation with aDecimals (0 to 18) digits after ".", rounded to the nearest on the decimal
// value (the shortest text that reads back as aValue), a tie away from zero: 20.25 with one
// decimal gives "20.3", -5.25 gives "-5.3", 0.125 with two gives "0.13". A result of zero has
// no sign.
std::string FloatToStrFixed(double aValue, int aDecimals);
// The number FloatToStrFixed's text reads back as, made without the text (a reading as it is
// stored). NaN and infinities come back as they are.
double FloatRoundedFixed(double aValue, int aDecimals);

// Accepts "," or "." as decimal separator, an optional sign and exponent; surrounding blanks
// are ignored. Nothing else is a number.
bool TryStrToFloat(std::string_view aText, double& aValue);
std::optional<double> TryStrToFloat(std::string_view aText);

// Decimal, or hexadecimal with "$" or "0x"; an optional sign; range checked.
bool TryStrToInt(std::string_view aText, int32_t& aValue);
bool TryStrToInt64(std::string_view aText, int64_t& aValue);
// Decimal only.
bool TryStrToUInt64(std::string_view aText, uint64_t& aValue);

// Rounding to the nearest integer with halves to the even neighbour (the platform's Round).
// Values outside the 64-bit range and NaN are clamped (NaN gives 0).
int64_t RoundHalfEven(double aValue);
// Rounding of readings to a whole number, the rule FloatToStrFixed keeps for decimals: a half
// away from zero (20.5 gives 21, -20.5 gives -21). Clamped as RoundHalfEven.
int64_t RoundHalfAwayFromZero(double aValue);

}  // namespace km
