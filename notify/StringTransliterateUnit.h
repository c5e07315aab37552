#pragma once
// The Russian alphabet written in Latin letters, for texts that must leave in the GSM 7-bit
// alphabet: capitals and small letters alike; the hard and soft signs disappear.
#include <string>
#include <unordered_map>

namespace km {

// 66 entries (character → UTF-8 text, possibly empty), built once on first use.
const std::unordered_map<char32_t, std::string>& TransliterationMap();

}  // namespace km
