#pragma once
// The firmware version in an instrument's identity text: the first token "r" + one digit + "."
// + one to three digits (as in "DOLM-3 M 4 r3.15 12345678").
#include <cstdint>
#include <string_view>

namespace km {

// The digit between "r" and "."; -1 when the text holds no token.
int32_t MajorVersionFromIDString(std::string_view aIDString);
// The number after "." (up to three digits); -1 when the text holds no token.
int32_t MinorVersionFromIDString(std::string_view aIDString);

}  // namespace km
