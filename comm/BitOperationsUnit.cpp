/*
 * Reads and writes single bits and runs of up to 32 bits in a byte buffer, the runs going bit by
 * bit through GetBit and SetBit. The run forms check the whole range before the first access, so a
 * rejected SetBits throws with the buffer unchanged.
 */
#include "comm/BitOperationsUnit.h"

#include <stdexcept>
#include <string>

namespace km {

namespace {

void CheckBit(size_t aSize, uint32_t aBit) {
  if (aBit / 8 >= aSize)
    throw std::out_of_range("bit " + std::to_string(aBit) + " lies outside a buffer of " + std::to_string(aSize) +
                            " bytes");
}

void CheckSpan(size_t aSize, uint16_t aFirst, uint16_t aLast) {
  // A difference of 31 is a full 32-bit run, such as 0..31; a larger one would shift a uint32_t by
  // its own width or more.
  if (aLast - aFirst > 31)
    throw std::invalid_argument("bit span " + std::to_string(aFirst) + ".." + std::to_string(aLast) +
                                " is wider than 32 bits");
  // The last bit is enough to check, since both callers have already returned when aLast < aFirst.
  CheckBit(aSize, aLast);
}

}  // namespace

bool GetBit(std::span<const uint8_t> aData, uint16_t aBit) {
  CheckBit(aData.size(), aBit);
  return (aData[aBit / 8] >> (aBit % 8)) & 1u;
}

void SetBit(std::span<uint8_t> aData, uint16_t aBit, bool aValue) {
  CheckBit(aData.size(), aBit);
  const uint8_t mask = static_cast<uint8_t>(1u << (aBit % 8));
  aData[aBit / 8] = static_cast<uint8_t>(aData[aBit / 8] & ~mask);
  if (aValue) aData[aBit / 8] = static_cast<uint8_t>(aData[aBit / 8] | mask);
}

uint32_t GetBits(std::span<const uint8_t> aData, uint16_t aFirst, uint16_t aLast) {
  if (aLast < aFirst) return 0;
  CheckSpan(aData.size(), aFirst, aLast);
  uint32_t result = 0;
  // The counter is wider than aLast so that the loop ends at 65535, where a uint16_t would wrap to
  // 0.
  for (uint32_t n = aFirst; n <= aLast; ++n)
    if (GetBit(aData, static_cast<uint16_t>(n))) result |= 1u << (n - aFirst);
  return result;
}

void SetBits(std::span<uint8_t> aData, uint16_t aFirst, uint16_t aLast, uint32_t aValue) {
  if (aLast < aFirst) return;
  CheckSpan(aData.size(), aFirst, aLast);
  for (uint32_t n = aFirst; n <= aLast; ++n) SetBit(aData, static_cast<uint16_t>(n), (aValue >> (n - aFirst)) & 1u);
}

}  // namespace km
