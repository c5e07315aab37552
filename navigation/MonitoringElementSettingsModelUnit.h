#pragma once
// The rules of the monitoring element and background dialogs without their widgets: which
// controls answer for what the frames hold, when the settings may be accepted, and, for each
// control that does not answer, what enables it. Captions are the controls' own, as shown.
#include "base/ControlStateUnit.h"

#include <string>
#include <vector>

namespace km {

// The font frame's colour button answers while the custom colour is ticked.
TControlState FontColorButtonState(bool aCustomColor, const std::string& aCustomColorCaption);
// The caption frame: the text edit answers in text mode, the parameter button and the four show
// boxes in parameter mode; each names the choice that enables it.
TControlState CaptionTextState(bool aParameterMode, const std::string& aTextModeCaption);
TControlState CaptionParameterState(bool aParameterMode, const std::string& aParameterModeCaption);
// The caption frame's settings: text mode, or parameter mode with a parameter chosen.
TControlState CaptionSettingsState(bool aParameterMode, bool aParameterChosen);
// A bar's or an arrow's settings: a parameter chosen.
TControlState GaugeSettingsState(bool aParameterChosen);

// The background dialog: the path button and the display mode answer while the picture is shown
// (aVisibleCaption: the box's caption); OK while it is not, or its file exists.
TControlState BackgroundImageControlsState(bool aVisible, const std::string& aVisibleCaption);
TControlState BackgroundOKState(bool aVisible, bool aFileExists);

void RegisterMonitoringElementSettingsModelTexts();

}  // namespace km
