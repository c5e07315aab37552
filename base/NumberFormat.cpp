#include "base/NumberFormat.h"

#include "base/StringUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace km {

std::string FloatToStr(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  if (v == 0) return "0";
  // 15 significant digits in scientific form tell the decimal exponent after rounding.
  // to_chars, unlike printf, never takes the decimal separator from the process locale.
  char sci[40];
  auto [sciEnd, sciErr] = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific, 14);
  (void)sciErr;
  std::string s(sci, sciEnd);
  size_t epos = s.find('e');
  int exponent = std::atoi(s.c_str() + epos + 1);
  std::string mantissa = s.substr(0, epos);
  bool negative = mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  if (exponent < 15 && exponent >= -5) {
    if (exponent >= 0) {
      if (static_cast<int>(digits.size()) <= exponent + 1) {
        out += digits + std::string(static_cast<size_t>(exponent + 1) - digits.size(), '0');
      } else {
        out += digits.substr(0, static_cast<size_t>(exponent + 1)) + "." +
               digits.substr(static_cast<size_t>(exponent + 1));
      }
    } else {
      out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    }
    return out;
  }
  // Appended piece by piece: g++ 12 at -O3 takes "literal" + temporary for an overlapping copy.
  out += digits[0];
  if (digits.size() > 1) out.append(".").append(digits, 1);
  out.append("E").append(std::to_string(exponent));
  return out;
}

namespace {

// The decimal digits of |aValue| rounded to aDecimals after the point (FloatToStrFixed's rule):
// Digits[0..Count) with the point after PointPos of them (PointPos may exceed Count: zeros follow;
// or be negative: zeros lead). No digits at all for a value that rounds to nothing.
struct TFixedDigits {
  char Digits[24];
  int Count = 0;
  int PointPos = 0;
  bool AllZero() const {
    return std::all_of(Digits, Digits + Count, [](char c) { return c == '0'; });
  }
};

TFixedDigits RoundedFixedDigits(double aValue, int aDecimals) {
  // The shortest text that reads back as the value is the number the operator sees and typed
  // (20.25, not the binary 20.2499...): it is rounded on its decimal digits, a tie away from
  // zero, so that 20.25 shows as 20.3 wherever the binary neighbour happens to lie.
  char sci[40];
  auto [sciEnd, sciErr] = std::to_chars(sci, sci + sizeof sci, std::fabs(aValue), std::chars_format::scientific);
  (void)sciErr;  // 40 characters hold every double
  *sciEnd = '\0';
  TFixedDigits result;
  const char* p = sci;
  // 17 significant digits at most, and one more for a carry.
  for (; p != sciEnd && *p != 'e'; ++p)
    if (*p != '.') result.Digits[result.Count++] = *p;
  result.PointPos = std::atoi(p + 1) + 1;  // digits before the point

  const int keep = result.PointPos + aDecimals;
  if (keep < 0) {
    result.Count = 0;
    result.PointPos = -aDecimals;
  } else if (keep < result.Count) {
    const bool up = result.Digits[keep] >= '5';
    result.Count = keep;
    if (up) {
      int i = result.Count;
      while (i > 0 && result.Digits[i - 1] == '9') result.Digits[--i] = '0';
      if (i > 0) {
        ++result.Digits[i - 1];
      } else {
        std::memmove(result.Digits + 1, result.Digits, static_cast<size_t>(result.Count));
        result.Digits[0] = '1';
        ++result.Count;
        ++result.PointPos;
      }
    }
  }
  return result;
}

}  // namespace

std::string FloatToStrFixed(double aValue, int aDecimals) {
  if (std::isnan(aValue)) return "NAN";
  if (std::isinf(aValue)) return aValue > 0 ? "INF" : "-INF";
  aDecimals = std::clamp(aDecimals, 0, 18);
  const TFixedDigits rounded = RoundedFixedDigits(aValue, aDecimals);
  std::string digits(rounded.Digits, static_cast<size_t>(rounded.Count));
  int pointPos = rounded.PointPos;
  if (const int keep = pointPos + aDecimals; keep > rounded.Count)
    digits.append(static_cast<size_t>(keep - rounded.Count), '0');

  std::string out;
  // A value that rounds to zero shows as the plain zero, never as "-0.00".
  if (std::signbit(aValue) && !rounded.AllZero()) out += '-';
  if (pointPos <= 0) {
    out += '0';
    if (aDecimals > 0) {
      out += '.';
      out.append(static_cast<size_t>(-pointPos), '0');
      out += digits;
    }
  } else {
    out.append(digits, 0, static_cast<size_t>(pointPos));
    if (aDecimals > 0) {
      out += '.';
      out.append(digits, static_cast<size_t>(pointPos));
    }
  }
  return out;
}

double FloatRoundedFixed(double aValue, int aDecimals) {
  if (!std::isfinite(aValue)) return aValue;
  aDecimals = std::clamp(aDecimals, 0, 18);
  const TFixedDigits rounded = RoundedFixedDigits(aValue, aDecimals);
  if (rounded.AllZero()) return 0.0;
  // The same decimal number as the fixed text, written as its digits and a power of ten: it
  // reads back as the same double, with no text to build.
  char text[48];
  char* end = text;
  if (std::signbit(aValue)) *end++ = '-';
  end = std::copy(rounded.Digits, rounded.Digits + rounded.Count, end);
  *end++ = 'e';
  end = std::to_chars(end, text + sizeof text, rounded.PointPos - rounded.Count).ptr;
  double result = aValue;
  std::from_chars(text, end, result);
  return result;
}

bool TryStrToFloat(std::string_view aText, double& aValue) {
  std::string s = Trim(aText);
  if (s.empty()) return false;
  for (char& c : s)
    if (c == ',') c = '.';
  const char* first = s.data();
  const char* last = s.data() + s.size();
  if (*first == '+') ++first;
  if (first == last) return false;
  // from_chars takes "inf" and "nan" spellings; they stay accepted since the writer emits them.
  double v = 0;
  auto [ptr, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || ptr != last) return false;
  aValue = v;
  return true;
}

std::optional<double> TryStrToFloat(std::string_view aText) {
  double v;
  if (TryStrToFloat(aText, v)) return v;
  return std::nullopt;
}

bool TryStrToInt64(std::string_view aText, int64_t& aValue) {
  std::string s = Trim(aText);
  if (s.empty()) return false;
  bool negative = false;
  size_t i = 0;
  if (s[0] == '-' || s[0] == '+') {
    negative = s[0] == '-';
    i = 1;
  }
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(s.data() + i, s.data() + s.size(), magnitude, base);
  if (ec != std::errc() || ptr != s.data() + s.size()) return false;
  if (negative) {
    if (magnitude > uint64_t(std::numeric_limits<int64_t>::max()) + 1) return false;
    aValue = static_cast<int64_t>(0 - magnitude);
  } else {
    if (magnitude > uint64_t(std::numeric_limits<int64_t>::max())) return false;
    aValue = static_cast<int64_t>(magnitude);
  }
  return true;
}

bool TryStrToInt(std::string_view aText, int32_t& aValue) {
  int64_t v;
  if (!TryStrToInt64(aText, v) || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return false;
  aValue = static_cast<int32_t>(v);
  return true;
}

bool TryStrToUInt64(std::string_view aText, uint64_t& aValue) {
  std::string s = Trim(aText);
  if (s.empty()) return false;
  const char* first = s.data();
  if (*first == '+') ++first;
  uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), v, 10);
  if (ec != std::errc() || ptr != s.data() + s.size() || first == s.data() + s.size()) return false;
  aValue = v;
  return true;
}

namespace {

// aRound's result as a 64-bit integer, clamped; NaN gives 0.
template <class TRound>
int64_t ClampedRound(double aValue, TRound aRound) {
  if (std::isnan(aValue)) return 0;
  if (aValue >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (aValue <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(aRound(aValue));
}

}  // namespace

int64_t RoundHalfEven(double aValue) {
  // The default rounding mode: to nearest, ties to even.
  return ClampedRound(aValue, [](double v) { return std::nearbyint(v); });
}

int64_t RoundHalfAwayFromZero(double aValue) {
  return ClampedRound(aValue, [](double v) { return std::round(v); });
}

}  // namespace km
