#pragma once
// What the autoreport settings dialog shows without widgets: which controls are enabled, the
// folder's colour and whether OK may be chosen.
#include <cstdint>
#include <string>

namespace km {

struct TAutoreportSettingsInput {
  bool Active = false;
  // The formats frame has a format checked (true when the kind has no frame).
  bool FormatsValid = true;
  bool SendViaEmail = false;
  bool RecipientsListChecked = false;
  bool SaveToFolder = false;
  std::string SaveFolder;
};

struct TAutoreportSettingsState {
  // The schedules, the formats frame and the recipients tab: their contents are kept either way.
  bool ControlsEnabled = false;
  bool RecipientsListEnabled = false;
  bool SaveFolderEnabled = false;
  // ARGB of the folder button's text: red for a chosen folder that does not exist.
  uint32_t FolderColor = 0xFF000000;
  // An inactive autoreport may be saved with anything; an active one needs a format and a
  // destination that can take the files.
  bool OKEnabled = false;
};

TAutoreportSettingsState AutoreportSettingsState(const TAutoreportSettingsInput& aInput);

}  // namespace km
