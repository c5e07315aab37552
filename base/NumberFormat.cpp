#include "base/NumberFormat.h"

#include "base/StringUtils.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
        out += digits.substr(0, static_cast<size_t>(exponent + 1)) + "." + digits.substr(static_cast<size_t>(exponent + 1));
      }
    } else {
      out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  out += "E" + std::to_string(exponent);
  return out;
}

std::string FloatToStrFixed(double aValue, int aDecimals) {
  if (std::isnan(aValue)) return "NAN";
  if (std::isinf(aValue)) return aValue > 0 ? "INF" : "-INF";
  if (aDecimals < 0) aDecimals = 0;
  if (aDecimals > 18) aDecimals = 18;
  char buf[400];
  auto [end, err] = std::to_chars(buf, buf + sizeof buf, aValue, std::chars_format::fixed, aDecimals);
  if (err != std::errc()) return FloatToStr(aValue);  // beyond 400 characters: the general form
  std::string s(buf, end);
  // "-0.00" reads as a negative zero: show it as the plain zero.
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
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

int64_t RoundHalfEven(double aValue) {
  if (std::isnan(aValue)) return 0;
  if (aValue >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (aValue <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  double r = std::nearbyint(aValue);  // default rounding mode: to nearest, ties to even
  return static_cast<int64_t>(r);
}

}  // namespace km
