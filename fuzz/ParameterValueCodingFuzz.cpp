// Any bytes as an instrument's raw reading and a parameter's coding settings: decoding and the
// polynomials must stay free of undefined behaviour (shifts, sign extension, conversions of
// huge or NaN powers to integers, wrap-around sums).
#include "model/ParameterValueCodingUnit.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

template <class T>
bool Take(const uint8_t*& aData, size_t& aSize, T& aValue) {
  if (aSize < sizeof aValue) return false;
  std::memcpy(&aValue, aData, sizeof aValue);
  aData += sizeof aValue;
  aSize -= sizeof aValue;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t flags = 0, shift = 0;
  uint64_t mask = 0;
  if (!Take(data, size, flags) || !Take(data, size, shift) || !Take(data, size, mask)) return 0;
  static const size_t kSizes[] = {1, 2, 4, 8, 0, 3, 5, 16};
  const size_t valueSize = std::min(kSizes[flags & 7], size);
  std::vector<uint8_t> raw(data, data + valueSize);
  data += valueSize;
  size -= valueSize;

  std::vector<double> doubleCoefficients;
  std::vector<int64_t> integerCoefficients;
  for (int i = 0; i < 8; ++i) {
    double d;
    int64_t n;
    if (!Take(data, size, d)) break;
    std::memcpy(&n, &d, sizeof n);
    doubleCoefficients.push_back(d);
    integerCoefficients.push_back(n);
  }

  if (auto value = km::DecodeRawDouble(raw)) (void)km::ApplyDoublePolynomial(doubleCoefficients, *value);
  if (auto value = km::DecodeRawInteger(raw, (flags & 8) != 0, shift, mask)) {
    (void)km::ApplyDoublePolynomial(doubleCoefficients, static_cast<double>(*value));
    (void)km::ApplyIntegerPolynomial(integerCoefficients, *value);
  }
  return 0;
}
