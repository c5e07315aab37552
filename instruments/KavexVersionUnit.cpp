#include "instruments/KavexVersionUnit.h"
#include "base/StringUtils.h"

namespace km {

namespace {

// Where the first token starts (at its "r"); npos when there is none. A following blank is
// allowed by the token but never required, so it does not decide a match.
size_t FindToken(std::string_view aText) {
  for (size_t i = 0; i + 3 < aText.size(); ++i)
    if (aText[i] == 'r' && IsAsciiDigit(aText[i + 1]) && aText[i + 2] == '.' && IsAsciiDigit(aText[i + 3])) return i;
  return std::string_view::npos;
}

}  // namespace

int32_t MajorVersionFromIDString(std::string_view aIDString) {
  const size_t token = FindToken(aIDString);
  if (token == std::string_view::npos) return -1;
  return aIDString[token + 1] - '0';
}

int32_t MinorVersionFromIDString(std::string_view aIDString) {
  const size_t token = FindToken(aIDString);
  if (token == std::string_view::npos) return -1;
  int32_t minor = 0;
  for (size_t i = token + 3; i < aIDString.size() && i < token + 6 && IsAsciiDigit(aIDString[i]); ++i)
    minor = minor * 10 + (aIDString[i] - '0');
  return minor;
}

}  // namespace km
