#pragma once
// How raw readings become parameter values: little-endian decoding of the bytes a device reads
// for a parameter, and the polynomials applied to the raw value when the value is read.
#include <cstdint>
#include <optional>
#include <vector>

namespace km {

// Size 4: IEEE 754 single (widened), size 8: IEEE 754 double; nothing for any other size.
std::optional<double> DecodeRawDouble(const std::vector<uint8_t>& aBytes);
// Size 1, 2 or 4: two's complement sign-extended to 64 bits, or zero-extended when aUnsigned;
// size 8: the 64-bit integer itself. The result is shifted right logically by aRightShift
// modulo 64 and ANDed with aMask. Nothing for any other size.
std::optional<int64_t> DecodeRawInteger(const std::vector<uint8_t>& aBytes, bool aUnsigned, uint8_t aRightShift,
                                        uint64_t aMask);

// aBase raised to the integer power aExponent (>= 0) in double precision.
double IntPower(double aBase, int aExponent);
// c[0] + c[1]*r + c[2]*r^2 + ... in double precision.
double ApplyDoublePolynomial(const std::vector<double>& aCoefficients, double aRaw);
// c[0] + c[1]*p1 + c[2]*p2 + ..., p_i = r^i computed in double precision and rounded to the
// nearest integer (halves to even, clamped to the 64-bit range); products and sums wrap around
// in two's complement.
int64_t ApplyIntegerPolynomial(const std::vector<int64_t>& aCoefficients, int64_t aRaw);

}  // namespace km
