/*
 * Fits both sides with one common scale factor, then trims whole pixels if rounding still leaves
 * the area over its bound.
 */
#include "base/PictureSizeUnit.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace km {

TPictureSize BoundPictureSize(int64_t aWidth, int64_t aHeight) {
  // Zero or negative sides become 3 here, so nothing below divides by zero.
  const double width = static_cast<double>(std::clamp<int64_t>(aWidth, kPictureMinSide, INT32_MAX));
  const double height = static_cast<double>(std::clamp<int64_t>(aHeight, kPictureMinSide, INT32_MAX));
  const double scale = std::min({1.0, kPictureMaxSide / width, kPictureMaxSide / height,
                                 std::sqrt(static_cast<double>(kPictureMaxArea) / (width * height))});
  // The 1e-9 keeps a product just under a whole number from losing a pixel; 16384 x 8192 scales by
  // 0.5 to 8192 x 4096.
  auto side = [scale](double aSide) {
    return std::clamp<int64_t>(static_cast<int64_t>(std::floor(aSide * scale + 1e-9)), kPictureMinSide,
                               kPictureMaxSide);
  };
  int64_t w = side(width);
  int64_t h = side(height);
  while (w * h > kPictureMaxArea) (w >= h ? w : h) -= 1;
  return {static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

}  // namespace km
