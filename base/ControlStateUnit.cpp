/*
 * Pairs a control's enabled flag with a text that tells the user what to do first. ControlState
 * builds a single state, its text ready-made or loaded from a resource string, and AllOf reduces
 * several states to the one to show. The reason functions put a cleaned caption into a shared
 * sentence. The Russian sentences are declared here, and their English counterparts are added by a
 * separate registration call.
 */
#include "base/ControlStateUnit.h"

#include "base/LanguageManagerUnit.h"

#include <algorithm>
#include <utility>

namespace km {

namespace {

KM_RESOURCESTRING(STickReason, "Отметьте \"%s\"");
KM_RESOURCESTRING(SUntickReason, "Снимите отметку \"%s\"");
KM_RESOURCESTRING(SPressReason, "Нажмите кнопку \"%s\"");
KM_RESOURCESTRING(SReleaseReason, "Отожмите кнопку \"%s\"");
KM_RESOURCESTRING(SChooseReason, "Выберите \"%s\"");
KM_RESOURCESTRING(SFillInReason, "Заполните поле \"%s\"");
KM_RESOURCESTRING(SSelectRowReason, "Выделите строку в списке");
KM_RESOURCESTRING(SSelectBlackElementReason, "Выделите элемент, показанный чёрным");

// A caption as the reader sees it: without the mnemonic marks and a trailing colon.
std::string Plain(std::string aCaption) {
  // Colons and spaces at the end go in any mix, so "&Port : " becomes "Port"; a caption made only
  // of such marks comes out empty.
  aCaption.erase(std::remove(aCaption.begin(), aCaption.end(), '&'), aCaption.end());
  while (!aCaption.empty() && (aCaption.back() == ':' || aCaption.back() == ' ')) aCaption.pop_back();
  return aCaption;
}

}  // namespace

TControlState ControlState(bool aEnabled, const TResourceString& aReason) {
  // The text is loaded only when disabled and stored in the state, so a state built earlier keeps
  // its wording.
  return aEnabled ? TControlState{} : TControlState{false, LoadResString(aReason)};
}

TControlState ControlState(bool aEnabled, std::string aReason) {
  // A reason given for an enabled control is dropped, which keeps Reason empty there and lets all
  // enabled states built here compare equal.
  return aEnabled ? TControlState{} : TControlState{false, std::move(aReason)};
}

TControlState AllOf(std::span<const TControlState> aStates) {
  // List order is priority: of {enabled, disabled "A", disabled "B"} the result carries "A". An
  // empty list counts as enabled.
  for (const TControlState& state : aStates)
    if (!state.Enabled) return state;
  return {};
}

TControlState AllOf(std::initializer_list<TControlState> aStates) {
  return AllOf(std::span<const TControlState>(aStates.begin(), aStates.size()));
}

std::string TickReason(const std::string& aCaption) { return LoadResStringFormat(STickReason, {Plain(aCaption)}); }
std::string UntickReason(const std::string& aCaption) { return LoadResStringFormat(SUntickReason, {Plain(aCaption)}); }
std::string PressReason(const std::string& aHint) { return LoadResStringFormat(SPressReason, {Plain(aHint)}); }
std::string ReleaseReason(const std::string& aHint) { return LoadResStringFormat(SReleaseReason, {Plain(aHint)}); }
std::string ChooseReason(const std::string& aCaption) { return LoadResStringFormat(SChooseReason, {Plain(aCaption)}); }
std::string FillInReason(const std::string& aCaption) { return LoadResStringFormat(SFillInReason, {Plain(aCaption)}); }
std::string SelectRowReason() { return LoadResString(SSelectRowReason); }
std::string SelectBlackElementReason() { return LoadResString(SSelectBlackElementReason); }

void RegisterControlStateTexts() {
  // Each English text keeps the %s of its Russian one, because the same arguments fill either.
  AddEnglishResourceStrings({{&STickReason, "Tick \"%s\""},
                             {&SUntickReason, "Untick \"%s\""},
                             {&SPressReason, "Press the \"%s\" button"},
                             {&SReleaseReason, "Release the \"%s\" button"},
                             {&SChooseReason, "Choose \"%s\""},
                             {&SFillInReason, "Fill in \"%s\""},
                             {&SSelectRowReason, "Select a row of the list"},
                             {&SSelectBlackElementReason, "Select an element shown in black"}});
}

}  // namespace km
