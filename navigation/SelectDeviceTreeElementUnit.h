#pragma once
// The rules of the devices-tree element picker, without any widget: which objects the caller can
// take (their colour), which checks stand, and when OK is enabled. The dialog only applies them.
#include "base/ControlStateUnit.h"
#include <functional>
#include <vector>

namespace km {

class TVisualObject;

// The kind of object wanted.
enum class TAcceptableClass { Device, Channel, Parameter, CalculatedParameter };

// The caller's test of one object (single choice) or of a whole selection (multiple choice).
using TAcceptElementFunction = std::function<bool(TVisualObject* aObject)>;
using TAcceptElementsFunction = std::function<bool(const std::vector<TVisualObject*>& aObjects)>;

struct TElementAcceptance {
  TAcceptableClass AcceptableClass = TAcceptableClass::Parameter;
  // Either may be empty.
  TAcceptElementFunction AcceptElement;
  TAcceptElementsFunction AcceptElements;
};

// A device, channel or parameter of the wanted kind (a calculated parameter is a parameter).
bool IsOfAcceptableClass(const TVisualObject* aObject, TAcceptableClass aClass);
// Whether a node shows black (the caller can take it) or greyed: the kind, replaced by the
// caller's single test when set, then by the selection test of that object alone when set.
bool IsElementAcceptable(TVisualObject* aObject, const TElementAcceptance& aAcceptance);
// Whether a check just made stands: the object is of the wanted kind and the selection test, when
// set, accepts every checked object (aChecked, in tree order, holds it). An uncheck always stands.
bool CheckStands(TVisualObject* aChanged, bool aNowChecked, const std::vector<TVisualObject*>& aChecked,
                 const TElementAcceptance& aAcceptance);
// The checked objects of the wanted kind, in tree order.
std::vector<TVisualObject*> AcceptableObjects(const std::vector<TVisualObject*>& aChecked, TAcceptableClass aClass);
// OK of a single choice: the selected object is of the wanted kind and passes the caller's test.
bool SingleChoiceOK(TVisualObject* aSelected, const TElementAcceptance& aAcceptance);
// OK of a multiple choice: at least one checked object of the wanted kind, and the selection test
// accepts those.
bool MultipleChoiceOK(const std::vector<TVisualObject*>& aChecked, const TElementAcceptance& aAcceptance);
// The same with what enables a disabled OK: an element the tree shows in black.
TControlState SingleChoiceState(TVisualObject* aSelected, const TElementAcceptance& aAcceptance);
TControlState MultipleChoiceState(const std::vector<TVisualObject*>& aChecked, const TElementAcceptance& aAcceptance);

void RegisterSelectDeviceTreeElementTexts();

}  // namespace km
