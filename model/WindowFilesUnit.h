#pragma once
// The start's reading of one window kind's folder: every file directly in it named by a braced
// GUID and ".ini" becomes a window, in name order. One window file never ends the start: a file
// that cannot be read (larger than the settings files' bound, not readable) is journalled once
// with its name and the reason, left where it is, and the other windows load; an entry that is no
// regular file (a FIFO, a device, a folder) is passed over with a journal line; a file that names
// no window identifier still opens as a window under a new one, and the journal says so. Of two
// files naming one window identifier (a copy made by hand) the first in name order opens; the
// other is journalled and passed over, so that one identifier always means one window.
#include "base/GUID.h"

#include <functional>
#include <string>

namespace km {

// Raises when an earlier file of the folder opened a window under aGUID.
using TWindowGUIDCheck = std::function<void(const TGUID& aGUID)>;

// aLoad makes one window from the file, passes its GUID to aCheck before it keeps the window, and
// gives the GUID; when the file cannot be read or aCheck raises, it raises, having undone the
// window it made.
void LoadWindowFiles(const std::string& aFolder,
                     const std::function<TGUID(const std::string& aFile, const TWindowGUIDCheck& aCheck)>& aLoad);

// A kind's loader over its list of windows: aCreate() makes a window in the list, (window.*aLoad)
// reads the file into it, and aFree(window) takes it out of the list again when that raised or
// the identifier was taken.
template <class TCreate, class TWindow, class TFree>
void LoadWindowFiles(const std::string& aFolder, TCreate aCreate, void (TWindow::*aLoad)(const std::string&),
                     TFree aFree) {
  LoadWindowFiles(aFolder, [&](const std::string& aFile, const TWindowGUIDCheck& aCheck) {
    auto window = aCreate();
    try {
      ((*window).*aLoad)(aFile);
      aCheck(window->GetGUID());
    } catch (...) {
      aFree(window.get());
      throw;
    }
    return window->GetGUID();
  });
}

}  // namespace km
