#pragma once
// Bit fields of instrument words and buffers. Bit n of a buffer is bit (n mod 8) of byte
// (n div 8), bit 0 being the least significant bit of the first byte.
#include <concepts>
#include <cstdint>
#include <span>

namespace km {

// A bit past the end of aData raises std::out_of_range; a span of more than 32 bits raises
// std::invalid_argument (a result or value holds 32 bits at most).
bool GetBit(std::span<const uint8_t> aData, uint16_t aBit);
// Clears the bit and sets it when aValue is true; the other bits of that byte stay.
void SetBit(std::span<uint8_t> aData, uint16_t aBit, bool aValue);
// Bits aFirst..aLast of the buffer as bits 0.. of the result; 0 when aLast < aFirst.
uint32_t GetBits(std::span<const uint8_t> aData, uint16_t aFirst, uint16_t aLast);
// Bits 0.. of aValue into bits aFirst..aLast of the buffer; nothing when aLast < aFirst.
void SetBits(std::span<uint8_t> aData, uint16_t aFirst, uint16_t aLast, uint32_t aValue);

// The 8-bit forms widen their arguments. Templates, so that plain integer literals still pick
// the 16-bit forms instead of being ambiguous.
template <std::same_as<uint8_t> TBitNumber>
uint32_t GetBits(std::span<const uint8_t> aData, TBitNumber aFirst, TBitNumber aLast) {
  return GetBits(aData, static_cast<uint16_t>(aFirst), static_cast<uint16_t>(aLast));
}
template <std::same_as<uint8_t> TBitNumber>
void SetBits(std::span<uint8_t> aData, TBitNumber aFirst, TBitNumber aLast, uint8_t aValue) {
  SetBits(aData, static_cast<uint16_t>(aFirst), static_cast<uint16_t>(aLast), static_cast<uint32_t>(aValue));
}

}  // namespace km
