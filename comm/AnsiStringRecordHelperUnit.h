#pragma once
// Tests on single-byte strings from instruments and storage cards.
#include <cstdint>
#include <string_view>

namespace km {

// True when aText is not empty and every byte equals aByte (an all-0xFF reply: nobody answered).
bool IsFilledWith(std::string_view aText, uint8_t aByte);
// True when aText is not empty and every byte is a decimal digit "0".."9".
bool IsDigits(std::string_view aText);

}  // namespace km
