#pragma once
// Whether a control a user acts on (a button, a field, a menu item) answers now, and while it
// does not, what makes it answer, in the interface language. The control's hint shows that after
// its own, so that no command is greyed out without the operator learning why and what to do.
#include "platform/ResourceString.h"

#include <initializer_list>
#include <span>
#include <string>

namespace km {

struct TControlState {
  bool Enabled = true;
  // What enables the control; empty while it is enabled.
  std::string Reason;
  bool operator==(const TControlState&) const = default;
};

// Enabled when aEnabled; otherwise disabled for aReason.
TControlState ControlState(bool aEnabled, const TResourceString& aReason);
TControlState ControlState(bool aEnabled, std::string aReason);
// Enabled when every state is; otherwise the first disabled one, so its reason names the first
// thing the operator has to do.
TControlState AllOf(std::span<const TControlState> aStates);
TControlState AllOf(std::initializer_list<TControlState> aStates);

// The reasons every dialog shares, naming the control to act on by its caption (mnemonic marks
// dropped): tick or untick a box, choose a choice, fill in a field, select a row.
std::string TickReason(const std::string& aCaption);
std::string UntickReason(const std::string& aCaption);
// The same for a button that stays pressed, named by its hint.
std::string PressReason(const std::string& aHint);
std::string ReleaseReason(const std::string& aHint);
std::string ChooseReason(const std::string& aCaption);
std::string FillInReason(const std::string& aCaption);
std::string SelectRowReason();
// A picker shows in black what may be picked, the rest greyed.
std::string SelectBlackElementReason();

void RegisterControlStateTexts();

}  // namespace km
