#pragma once
// The size every picture the programs draw (a chart, a monitoring panel) is bounded to: each side
// 3..8192 pixels and at most 32 megapixels, so that a window file or a web request cannot ask for
// a picture that exhausts memory or holds the main thread for long, and every picture makes a PDF
// page (the PDF library takes no page side below 3 points, nor above 14400).
#include <cstdint>

namespace km {

constexpr int32_t kPictureMinSide = 3;
constexpr int32_t kPictureMaxSide = 8192;
constexpr int64_t kPictureMaxArea = 32LL * 1024 * 1024;

struct TPictureSize {
  int32_t Width = 0;
  int32_t Height = 0;
  bool operator==(const TPictureSize&) const = default;
};

// The size a picture is drawn at for a wanted size: a side below 3 is 3; a side beyond the bound
// or an area beyond it shrinks both sides alike, keeping the picture's proportions.
TPictureSize BoundPictureSize(int64_t aWidth, int64_t aHeight);

}  // namespace km
