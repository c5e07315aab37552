#pragma once
// What the automatic-backup settings dialog shows without widgets: which controls are enabled,
// the folder's colour and whether OK may be chosen, for the active switch and the folder given.
#include "base/ControlStateUnit.h"
#include <cstdint>
#include <string>

namespace km {

struct TAutobackupSettingsState {
  // The schedules, the folder and the count.
  // Disabled with what enables them.
  TControlState Controls;
  bool FolderExists = false;
  // ARGB of the folder button's text: red for a folder that does not exist.
  uint32_t FolderColor = 0xFF000000;
  TControlState OK;
};

// aActiveCaption: the caption of the box that switches the autobackup on.
TAutobackupSettingsState AutobackupSettingsState(bool aActive, const std::string& aFolder,
                                                 const std::string& aActiveCaption);
void RegisterAutobackupSettingsModelTexts();
// The count the spin box shows: it never goes below 1.
int AutobackupCountShown(int aCount);

}  // namespace km
