#pragma once

#include <memory>

class QApplication;

namespace km {

// The service has no display, yet the pictures of its windows (for the web server and for
// autoreports) are drawn by the same Qt routines as the desktop's so that both give the same
// bytes. This holds the application object those routines need, on Qt's offscreen platform
// whatever the environment says. Made once, on the main thread, before the start sequence.
class TOffscreenPictures {
 public:
  TOffscreenPictures(int& argc, char** argv);
  ~TOffscreenPictures();
  TOffscreenPictures(const TOffscreenPictures&) = delete;
  TOffscreenPictures& operator=(const TOffscreenPictures&) = delete;

 private:
  std::unique_ptr<QApplication> FApplication;
};

}  // namespace km
