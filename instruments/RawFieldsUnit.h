#pragma once
// The raw fields the maker's instruments send, read the same way by every instrument module:
// little-endian numbers at a byte pointer and a bit of a status word.
// The caller has checked that the bytes are there.
#include <bit>
#include <cstdint>

namespace km {

inline uint16_t LittleU16(const uint8_t* aBytes) { return static_cast<uint16_t>(aBytes[0] | aBytes[1] << 8); }
inline int16_t LittleI16(const uint8_t* aBytes) { return static_cast<int16_t>(LittleU16(aBytes)); }
inline uint32_t LittleU32(const uint8_t* aBytes) {
  return uint32_t{aBytes[0]} | uint32_t{aBytes[1]} << 8 | uint32_t{aBytes[2]} << 16 | uint32_t{aBytes[3]} << 24;
}
inline float LittleF32(const uint8_t* aBytes) { return std::bit_cast<float>(LittleU32(aBytes)); }

// Bit aBit (0 = least significant) of a status or configuration word.
inline bool WordBit(uint64_t aWord, int aBit) { return (aWord >> aBit & 1u) != 0; }

}  // namespace km
