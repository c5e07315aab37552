/*
 * Derives the state of the autoreport dialog from its input alone, apart from one look at the disk
 * for the folder.
 */
#include "statistics/AutoreportSettingsModelUnit.h"

#include <filesystem>

namespace km {

TAutoreportSettingsState AutoreportSettingsState(const TAutoreportSettingsInput& aInput) {
  TAutoreportSettingsState state;
  std::error_code ec;
  // With an error code, a path that cannot be examined counts as missing instead of throwing.
  const bool folderExists = !aInput.SaveFolder.empty() && std::filesystem::is_directory(aInput.SaveFolder, ec);
  state.ControlsEnabled = aInput.Active;
  state.RecipientsListEnabled = aInput.SendViaEmail;
  state.SaveFolderEnabled = aInput.SaveToFolder;
  state.FolderColor = aInput.SaveToFolder && !folderExists ? 0xFFFF0000 : 0xFF000000;
  const bool destination =
      (aInput.SendViaEmail && aInput.RecipientsListChecked) || (aInput.SaveToFolder && folderExists);
  // One usable destination is enough, even when the other is chosen but incomplete.
  state.OKEnabled = !aInput.Active || (aInput.FormatsValid && destination);
  return state;
}

}  // namespace km
