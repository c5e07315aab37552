/*
 * Byte tests over a string view that stop at the first mismatch; emptiness is checked separately
 * because std::all_of returns true for an empty range.
 */
#include "comm/AnsiStringRecordHelperUnit.h"

#include <algorithm>

namespace km {

bool IsFilledWith(std::string_view aText, uint8_t aByte) {
  return !aText.empty() &&
         std::all_of(aText.begin(), aText.end(), [&](char c) { return static_cast<uint8_t>(c) == aByte; });
}

bool IsDigits(std::string_view aText) {
  return !aText.empty() && std::all_of(aText.begin(), aText.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace km
