#pragma once
// The rules of the parameter settings dialog and the add-parameter wizard without widgets: the
// captions, the value types each family offers, the frame family of a class, and the wizard's
// steps with the visibility and enabling of its buttons.
#include "base/ControlStateUnit.h"
#include "model/ParameterUnit.h"
#include "platform/ResourceString.h"

#include <string>
#include <vector>

namespace km {

// The parameter families the wizard makes; the special frame of each.
enum class TParameterFamily { None, Calculated, Kavex, Modbus, OPC };

// The family of a class, tested maker's, Modbus, calculated, OPC with the last match winning.
TParameterFamily ParameterFamilyOf(const TParameterClass& aParameterClass);
TParameterFamily ParameterFamilyOf(const TParameter& aParameter);

struct TParameterValueType {
  std::string Text;  // "Число с плавающей точкой" or "Целое число", translated
  const TParameterClass* Class = nullptr;
};
// The floating point entry first; the calculated family offers no integer entry.
std::vector<TParameterValueType> ParameterValueTypes(TParameterFamily aFamily);
// The add or copy routine's caption of a family.
std::string AddParameterWizardCaption(TParameterFamily aFamily, bool aCopy);

// The eight routines of the parameter settings dialog name their dialog (and its one tab) by kind.
enum class TParameterSettingsKind { Common, Thresholds, Calculation, Read, OPC };
std::string ParameterSettingsCaption(TParameterSettingsKind aKind);

// The wizard's three steps: value type, common settings, special settings. A copy hides the
// value type step and opens on the special one.
class TAddParameterWizardSteps {
 public:
  enum TStep : int { ValueType = 0, Common = 1, Special = 2 };
  static constexpr int StepCount = 3;
  struct TButtons {
    bool BackVisible = false;
    bool NextVisible = false;
    bool NextEnabled = false;
    bool DoneVisible = false;
    bool DoneEnabled = false;
    // What enables a disabled Next or Done: the step's own reason.
    TControlState Next() const { return {NextEnabled, NextEnabled ? std::string() : Reason}; }
    TControlState Done() const { return {DoneEnabled, DoneEnabled ? std::string() : Reason}; }
    std::string Reason;
  };

  explicit TAddParameterWizardSteps(bool aCopy);

  int Active() const { return FActive; }
  bool StepVisible(int aStep) const { return aStep >= 0 && aStep < StepCount && (aStep != ValueType || !FCopy); }
  // The buttons for the active step; aStepValid is the validity of its frame (the value type
  // step is always valid). A frame is validated only while its step is shown.
  TButtons Buttons(bool aStepValid) const { return Buttons(TControlState{aStepValid, {}}); }
  // The same with the frame's settings state, whose reason a disabled Next or Done shows.
  TButtons Buttons(const TControlState& aStep) const;
  // Moves only when the button would be visible (and, forward, enabled); returns whether it moved.
  bool Backward();
  bool Forward(bool aStepValid);

 private:
  bool FCopy;
  int FActive;
};

KM_RESOURCESTRING_EXTERN(SFloatingPointValueType);
KM_RESOURCESTRING_EXTERN(SIntegerValueType);
KM_RESOURCESTRING_EXTERN(SInvalidParameterType);

}  // namespace km
