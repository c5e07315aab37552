#pragma once
// The start's reading of one window kind's folder: every file directly in it named by a braced
// GUID and ".ini" becomes a window, in name order, each file read once. One window file never
// ends the start: a file that cannot be read (larger than the settings files' bound, not
// readable) is journalled once with its name and the reason, left where it is, and the other
// windows load; an entry that is no regular file (a FIFO, a device, a folder) is passed over with
// a journal line; a file that names no window identifier still opens as a window under a new one,
// and the journal says so. Of several files naming one window identifier (copies made by hand or
// by another tool) the one named by that identifier opens, since a window saves into the file of its
// identifier: what is saved is then what opens next time. Without such a file the first in name
// order opens. The others are journalled and passed over, left as they are, so that one
// identifier always means one window.
#include "base/GUID.h"
#include "base/IniFilesClassHelperUnit.h"

#include <functional>
#include <string>

namespace km {

// Raises when an earlier file of the folder opened a window under aGUID.
using TWindowGUIDCheck = std::function<void(const TGUID& aGUID)>;

// aLoad makes one window from the file as read, passes its GUID to aCheck before it keeps the
// window, and gives the GUID; when its reading or aCheck raises, it raises, having undone the
// window it made.
void LoadWindowFiles(const std::string& aFolder,
                     const std::function<TGUID(const TMemIniFile& aFile, const TWindowGUIDCheck& aCheck)>& aLoad);

// A kind's loader over its list of windows: aCreate() makes a window in the list, (window.*aLoad)
// reads the file into it, and aFree(window) takes it out of the list again when that raised or
// the identifier was taken.
template <class TCreate, class TWindow, class TFree>
void LoadWindowFiles(const std::string& aFolder, TCreate aCreate, void (TWindow::*aLoad)(const TMemIniFile&),
                     TFree aFree) {
  LoadWindowFiles(aFolder, [&](const TMemIniFile& aFile, const TWindowGUIDCheck& aCheck) {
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
