#pragma once
// Values the model tests share: the doubles a formula or a stored value may hold beside the finite
// ones (km::kNaN is the product's own), and the instant the stored rows of the storage tests start at.
#include "base/NumberFormat.h"

#include <cstdint>
#include <limits>

namespace km::test {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline constexpr int64_t Noon = 1717243200000;  // 2024-06-01 12:00:00 UTC, Unix ms
inline constexpr int64_t Second = 1000;

}  // namespace km::test
