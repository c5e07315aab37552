#include "dialogs/AutobackupSettingsModelUnit.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace km {

TAutobackupSettingsState AutobackupSettingsState(bool aActive, const std::string& aFolder) {
  TAutobackupSettingsState state;
  std::error_code ec;
  state.ControlsEnabled = aActive;
  state.FolderExists = !aFolder.empty() && std::filesystem::is_directory(aFolder, ec);
  state.FolderColor = state.FolderExists ? 0xFF000000 : 0xFFFF0000;
  state.OKEnabled = state.FolderExists || !aActive;
  return state;
}

int AutobackupCountShown(int aCount) { return std::max(aCount, 1); }

}  // namespace km
