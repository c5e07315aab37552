#pragma once
// Superscript, subscript and modifier forms of digits and Latin letters, mapped to the plain
// character: what an SMS in the GSM 7-bit alphabet can still show of "CO₂" or "m³".
#include <unordered_map>

namespace km {

// 81 entries, built once on first use and never changed.
const std::unordered_map<char32_t, char32_t>& NormalizationMap();

}  // namespace km
