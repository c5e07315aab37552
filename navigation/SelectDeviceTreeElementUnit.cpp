/*
 * Decides which tree objects a picker may return and whether its OK is enabled. The decisions rest
 * on the object's class, tested with dynamic_cast, and on the caller's optional callbacks in
 * TElementAcceptance. The single choice consults AcceptElement and the multiple choice
 * AcceptElements, while the test behind a node's colour consults both. Answers are computed afresh
 * from the arguments, so nothing has to be called in a set order.
 */
#include "navigation/SelectDeviceTreeElementUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/CalculatedParameterUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/ParameterUnit.h"

namespace km {

namespace {

KM_RESOURCESTRING(STickBlackElementReason, "Отметьте хотя бы один элемент, показанный чёрным");

}  // namespace

bool IsOfAcceptableClass(const TVisualObject* aObject, TAcceptableClass aClass) {
  switch (aClass) {
    // A null object fails each of these casts, so it is of no kind.
    case TAcceptableClass::Device: return dynamic_cast<const TDevice*>(aObject) != nullptr;
    case TAcceptableClass::Channel: return dynamic_cast<const TChannel*>(aObject) != nullptr;
    case TAcceptableClass::Parameter: return dynamic_cast<const TParameter*>(aObject) != nullptr;
    case TAcceptableClass::CalculatedParameter: return dynamic_cast<const TCalculatedParameter*>(aObject) != nullptr;
  }
  return false;
}

bool IsElementAcceptable(TVisualObject* aObject, const TElementAcceptance& aAcceptance) {
  // A wrong kind does not stop the callbacks: they are asked about such objects too, and the last
  // one set overwrites the earlier answer.
  bool acceptable = IsOfAcceptableClass(aObject, aAcceptance.AcceptableClass);
  if (aAcceptance.AcceptElement) acceptable = aAcceptance.AcceptElement(aObject);
  if (aAcceptance.AcceptElements) acceptable = aAcceptance.AcceptElements({aObject});
  return acceptable;
}

bool CheckStands(TVisualObject* aChanged, bool aNowChecked, const std::vector<TVisualObject*>& aChecked,
                 const TElementAcceptance& aAcceptance) {
  if (!aNowChecked) return true;
  if (!IsOfAcceptableClass(aChanged, aAcceptance.AcceptableClass)) return false;
  // The callback gets the checked list unfiltered here, whereas MultipleChoiceOK passes on only
  // the objects of the wanted kind.
  return !aAcceptance.AcceptElements || aAcceptance.AcceptElements(aChecked);
}

std::vector<TVisualObject*> AcceptableObjects(const std::vector<TVisualObject*>& aChecked, TAcceptableClass aClass) {
  std::vector<TVisualObject*> objects;
  for (TVisualObject* object : aChecked)
    if (IsOfAcceptableClass(object, aClass)) objects.push_back(object);
  return objects;
}

bool SingleChoiceOK(TVisualObject* aSelected, const TElementAcceptance& aAcceptance) {
  if (!aSelected || !IsOfAcceptableClass(aSelected, aAcceptance.AcceptableClass)) return false;
  // The kind is tested first, so the callback sees neither null nor an object of another kind
  // here.
  return !aAcceptance.AcceptElement || aAcceptance.AcceptElement(aSelected);
}

bool MultipleChoiceOK(const std::vector<TVisualObject*>& aChecked, const TElementAcceptance& aAcceptance) {
  const std::vector<TVisualObject*> objects = AcceptableObjects(aChecked, aAcceptance.AcceptableClass);
  // An empty selection is refused before the callback is asked, so AcceptElements gets no empty
  // list from here.
  if (objects.empty()) return false;
  return !aAcceptance.AcceptElements || aAcceptance.AcceptElements(objects);
}

TControlState SingleChoiceState(TVisualObject* aSelected, const TElementAcceptance& aAcceptance) {
  return ControlState(SingleChoiceOK(aSelected, aAcceptance), SelectBlackElementReason());
}

TControlState MultipleChoiceState(const std::vector<TVisualObject*>& aChecked, const TElementAcceptance& aAcceptance) {
  return ControlState(MultipleChoiceOK(aChecked, aAcceptance), STickBlackElementReason);
}

void RegisterSelectDeviceTreeElementTexts() {
  AddEnglishResourceStrings({{&STickBlackElementReason, "Tick at least one element shown in black"}});
}

}  // namespace km
