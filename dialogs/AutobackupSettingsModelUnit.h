#pragma once
// What the automatic-backup settings dialog shows without widgets: which controls are enabled,
// the folder's colour and whether OK may be chosen, for the active switch and the folder given.
#include <cstdint>
#include <string>

namespace km {

struct TAutobackupSettingsState {
  // The schedules, the folder and the count.
  bool ControlsEnabled = false;
  bool FolderExists = false;
  // ARGB of the folder button's text: red for a folder that does not exist.
  uint32_t FolderColor = 0xFF000000;
  bool OKEnabled = false;
};

TAutobackupSettingsState AutobackupSettingsState(bool aActive, const std::string& aFolder);
// The count the spin box shows: it never goes below 1.
int AutobackupCountShown(int aCount);

}  // namespace km
