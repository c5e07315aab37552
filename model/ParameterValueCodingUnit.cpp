/*
 * Turns the bytes read for a parameter into a number and maps that number through a polynomial.
 * Both decoders first assemble the bytes into one unsigned 64-bit integer and then give its bits
 * their meaning. The polynomials take the decoded value, and without coefficients they return it
 * unchanged. No state is kept between calls.
 */
#include "model/ParameterValueCodingUnit.h"

#include "base/NumberFormat.h"

#include <cstring>

namespace km {

namespace {
uint64_t LittleEndian(const std::vector<uint8_t>& aBytes) {
  uint64_t result = 0;
  // Runs from the last byte to the first, so the last ends up highest: {0x34, 0x12} gives 0x1234.
  for (size_t i = aBytes.size(); i-- > 0;) result = (result << 8) | aBytes[i];
  return result;
}
}  // namespace

std::optional<double> DecodeRawDouble(const std::vector<uint8_t>& aBytes) {
  if (aBytes.size() == 4) {
    uint32_t bits = static_cast<uint32_t>(LittleEndian(aBytes));
    float value;
    // Copies the bit pattern; a cast would convert the integer's numeric value instead.
    std::memcpy(&value, &bits, sizeof value);
    return static_cast<double>(value);
  }
  if (aBytes.size() == 8) {
    uint64_t bits = LittleEndian(aBytes);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  return std::nullopt;
}

std::optional<int64_t> DecodeRawInteger(const std::vector<uint8_t>& aBytes, bool aUnsigned, uint8_t aRightShift,
                                        uint64_t aMask) {
  const size_t size = aBytes.size();
  if (size != 1 && size != 2 && size != 4 && size != 8) return std::nullopt;
  uint64_t raw = LittleEndian(aBytes);
  if (size < 8 && !aUnsigned) {
    const uint64_t signBit = uint64_t{1} << (size * 8 - 1);
    // Fills all bits above the value's own. For two bytes 0xFFFE the sign bit is 0x8000, and the
    // result is 0xFFFFFFFFFFFFFFFE, which is -2.
    if (raw & signBit) raw |= ~((signBit << 1) - 1);
  }
  // Shifting by 64 or more is undefined in C++, hence the modulo. The sign bits added above move
  // down too: -2 shifted by 4 and masked with 0xFF gives 255.
  raw >>= (aRightShift % 64);
  return static_cast<int64_t>(raw & aMask);
}

double IntPower(double aBase, int aExponent) {
  double result = 1.0;
  double factor = aBase;
  // Squares the factor once per exponent bit. For 5 (binary 101) the result takes the factors
  // aBase and aBase^4; exponent 0 gives 1.
  for (unsigned e = static_cast<unsigned>(aExponent); e; e >>= 1) {
    if (e & 1) result *= factor;
    factor *= factor;
  }
  return result;
}

double ApplyDoublePolynomial(const std::vector<double>& aCoefficients, double aRaw) {
  if (aCoefficients.empty()) return aRaw;
  double sum = aCoefficients[0];
  for (size_t i = 1; i < aCoefficients.size(); ++i) sum += aCoefficients[i] * IntPower(aRaw, static_cast<int>(i));
  return sum;
}

int64_t ApplyIntegerPolynomial(const std::vector<int64_t>& aCoefficients, int64_t aRaw) {
  if (aCoefficients.empty()) return aRaw;
  // Unsigned arithmetic gives the wrap-around without signed overflow; the power is clamped
  // instead of converted out of range.
  uint64_t sum = static_cast<uint64_t>(aCoefficients[0]);
  for (size_t i = 1; i < aCoefficients.size(); ++i) {
    // Even the first power passes through a double, so a raw value beyond 2^53 can lose its low
    // bits: 9007199254740993 counts as 9007199254740992.
    int64_t power = RoundHalfEven(IntPower(static_cast<double>(aRaw), static_cast<int>(i)));
    sum += static_cast<uint64_t>(aCoefficients[i]) * static_cast<uint64_t>(power);
  }
  return static_cast<int64_t>(sum);
}

}  // namespace km
