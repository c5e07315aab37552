#include "pictures/ui/OffscreenPicturesUnit.h"

#include <QApplication>

namespace km {

TOffscreenPictures::TOffscreenPictures(int& argc, char** argv) {
  // A service started from a desktop session must not open a window on it, nor fail to start
  // where no display exists.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  FApplication = std::make_unique<QApplication>(argc, argv);
}

TOffscreenPictures::~TOffscreenPictures() = default;

}  // namespace km
