/*
 * Pairs a yes/no condition with the reason to show when it is false, and returns both as one
 * TControlState. The conditions arrive as plain booleans and captions as strings, so no widget is
 * touched. Reasons are built from the caller's caption or taken from the two strings declared
 * here.
 */
#include "navigation/MonitoringElementSettingsModelUnit.h"

#include "base/LanguageManagerUnit.h"

namespace km {

namespace {

KM_RESOURCESTRING(SChooseParameterReason, "Выберите параметр");
KM_RESOURCESTRING(SChooseExistingPictureReason, "Выберите существующий файл изображения");

}  // namespace

TControlState FontColorButtonState(bool aCustomColor, const std::string& aCustomColorCaption) {
  return ControlState(aCustomColor, TickReason(aCustomColorCaption));
}

TControlState CaptionTextState(bool aParameterMode, const std::string& aTextModeCaption) {
  return ControlState(!aParameterMode, ChooseReason(aTextModeCaption));
}

TControlState CaptionParameterState(bool aParameterMode, const std::string& aParameterModeCaption) {
  return ControlState(aParameterMode, ChooseReason(aParameterModeCaption));
}

// Text mode passes whatever aParameterChosen says, as only parameter mode needs one: (false,
// false) is accepted, (true, false) refused with the reason.
TControlState CaptionSettingsState(bool aParameterMode, bool aParameterChosen) {
  return ControlState(!aParameterMode || aParameterChosen, SChooseParameterReason);
}

TControlState GaugeSettingsState(bool aParameterChosen) {
  return ControlState(aParameterChosen, SChooseParameterReason);
}

TControlState BackgroundImageControlsState(bool aVisible, const std::string& aVisibleCaption) {
  return ControlState(aVisible, TickReason(aVisibleCaption));
}

// A hidden picture does not block OK, even with a missing file; only (true, false) is refused.
TControlState BackgroundOKState(bool aVisible, bool aFileExists) {
  return ControlState(!aVisible || aFileExists, SChooseExistingPictureReason);
}

void RegisterMonitoringElementSettingsModelTexts() {
  AddEnglishResourceStrings({{&SChooseParameterReason, "Choose a parameter"},
                             {&SChooseExistingPictureReason, "Choose an existing picture file"}});
}

}  // namespace km
