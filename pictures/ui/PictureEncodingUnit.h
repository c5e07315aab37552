#pragma once
// The one way the programs' pictures are encoded: a drawn image as PNG or JPG bytes. A stop of
// the program cuts an encoding short (the largest picture takes seconds to compress), so that a
// stop never waits for a picture nobody will get.
#include <QImage>

#include <string>

namespace km {

// ".png" or ".jpg" (aQuality 0..100, -1 the codec's own). Raises EAbort when the program stops
// meanwhile, and a failure of the codec.
std::string EncodePicture(const QImage& aImage, const std::string& aExtension, int aQuality = -1);

}  // namespace km
