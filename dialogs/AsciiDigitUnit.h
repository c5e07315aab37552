#pragma once
// A digit as the settings texts take one (search results, technological numbers): 0-9 only,
// whatever the locale says.
namespace km {

inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace km
