/*
 * Works out the whole state of the backup settings from the switch and the folder on each call,
 * keeping nothing between calls.
 */
#include "dialogs/AutobackupSettingsModelUnit.h"

#include "base/LanguageManagerUnit.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace km {

namespace {

KM_RESOURCESTRING(SChooseExistingFolderReason, "Выберите существующую папку для резервных копий");

}  // namespace

TAutobackupSettingsState AutobackupSettingsState(bool aActive, const std::string& aFolder,
                                                 const std::string& aActiveCaption) {
  TAutobackupSettingsState state;
  std::error_code ec;
  state.Controls = ControlState(aActive, TickReason(aActiveCaption));
  // The error_code overload reports an unreachable path as no folder instead of throwing.
  state.FolderExists = !aFolder.empty() && std::filesystem::is_directory(aFolder, ec);
  state.FolderColor = state.FolderExists ? 0xFF000000 : 0xFFFF0000;
  // With the switch off a missing folder does not block OK, though it is still coloured red.
  state.OK = ControlState(state.FolderExists || !aActive, SChooseExistingFolderReason);
  return state;
}

void RegisterAutobackupSettingsModelTexts() {
  AddEnglishResourceStrings({{&SChooseExistingFolderReason, "Choose an existing folder for the backups"}});
}

int AutobackupCountShown(int aCount) { return std::max(aCount, 1); }

}  // namespace km
