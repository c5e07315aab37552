/*
 * Maps parameter classes to the families the wizard knows, and families back to value types and
 * captions, and drives the wizard's three steps. A family comes from the support flags of a class
 * or parameter; ParameterValueTypes and AddParameterWizardCaption then take that family.
 * TAddParameterWizardSteps holds just the active step and whether this is a copy; Buttons derives
 * the button states from these and the frame's validity, and Backward and Forward consult Buttons
 * before they move, so what is shown and what is allowed cannot differ. Texts are loaded on each
 * call, and their English forms are handed over in RegisterParameterWizardModelTexts.
 */
#include "dialogs/ParameterWizardModelUnit.h"

#include "base/LanguageManagerUnit.h"
#include "dialogs/ParameterSettingsFrameInterfaceUnit.h"
#include "model/CalculatedDoubleParameterUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "model/KavexIntegerParameterUnit.h"
#include "model/ModbusDoubleParameterUnit.h"
#include "model/ModbusIntegerParameterUnit.h"
#include "model/OPCDoubleParameterUnit.h"
#include "model/OPCIntegerParameterUnit.h"

#include <algorithm>

namespace km {

// The first three strings are declared in the header for other units, so they have to stay outside
// the unnamed namespace.
KM_RESOURCESTRING(SFloatingPointValueType, "Число с плавающей точкой");
KM_RESOURCESTRING(SIntegerValueType, "Целое число");
KM_RESOURCESTRING(SInvalidParameterType, "Неизвестный тип параметра!");
KM_RESOURCESTRING(SAddCalculatedParameterCaption, "Добавление нового вычисляемого параметра");
KM_RESOURCESTRING(SCopyCalculatedParameterCaption, "Копирование вычисляемого параметра");
// The maker's and Modbus routines share their Russian captions but not their English ones.
KM_RESOURCESTRING(SAddKavexParameterCaption, "Добавление нового измеряемого параметра");
KM_RESOURCESTRING(SCopyKavexParameterCaption, "Копирование измеряемого параметра");
KM_RESOURCESTRING(SAddModbusParameterCaption, "Добавление нового измеряемого параметра");
KM_RESOURCESTRING(SCopyModbusParameterCaption, "Копирование измеряемого параметра");
KM_RESOURCESTRING(SAddOPCParameterCaption, "Добавление нового OPC-параметра");
KM_RESOURCESTRING(SCopyOPCParameterCaption, "Копирование OPC-параметра");
KM_RESOURCESTRING(SAddParameterCaption, "Добавление нового параметра");
KM_RESOURCESTRING(SCommonSettingsCaption, "Общие настройки");
KM_RESOURCESTRING(SThresholdsSettingsCaption, "Настройки пороговых значений");
KM_RESOURCESTRING(SCalculationSettingsCaption, "Настройки вычисления");
KM_RESOURCESTRING(SReadSettingsCaption, "Настройки вычитывания");
KM_RESOURCESTRING(SOPCSettingsCaption, "Настройки OPC");

namespace {

// The tests are separate ifs on purpose of order: a later match overwrites an earlier one. With
// both Modbus and Calculated set, family becomes Modbus and then Calculated, and Calculated is
// returned. An else-if chain in the same order would return Modbus instead. With none of the four
// flags set the result is None.
TParameterFamily FamilyOf(const TParameterClassSupport& aSupport) {
  TParameterFamily family = TParameterFamily::None;
  if (aSupport.Kavex) family = TParameterFamily::Kavex;
  if (aSupport.Modbus) family = TParameterFamily::Modbus;
  if (aSupport.Calculated) family = TParameterFamily::Calculated;
  if (aSupport.OPC) family = TParameterFamily::OPC;
  return family;
}

const TParameterClass* ClassOf(const TGUID& aIdentifier) { return FindParameterClass(aIdentifier); }

}  // namespace

TParameterFamily ParameterFamilyOf(const TParameterClass& aParameterClass) {
  return FamilyOf(ParameterClassSupport(aParameterClass));
}

TParameterFamily ParameterFamilyOf(const TParameter& aParameter) { return FamilyOf(ParameterSupport(aParameter)); }

// Each entry pairs a translated text with the class looked up by its identifier, so the choice in
// the list gives the class to create directly. None yields an empty list, so a caller must not
// assume that a first entry exists.
std::vector<TParameterValueType> ParameterValueTypes(TParameterFamily aFamily) {
  const std::string floating = LoadResString(SFloatingPointValueType);
  const std::string integer = LoadResString(SIntegerValueType);
  switch (aFamily) {
    case TParameterFamily::Calculated: return {{floating, ClassOf(TCalculatedDoubleParameter::ClassIdentifier())}};
    case TParameterFamily::Kavex:
      return {{floating, ClassOf(TKavexDoubleParameter::ClassIdentifier())},
              {integer, ClassOf(TKavexIntegerParameter::ClassIdentifier())}};
    case TParameterFamily::Modbus:
      return {{floating, ClassOf(TModbusDoubleParameter::ClassIdentifier())},
              {integer, ClassOf(TModbusIntegerParameter::ClassIdentifier())}};
    case TParameterFamily::OPC:
      return {{floating, ClassOf(TOPCDoubleParameter::ClassIdentifier())},
              {integer, ClassOf(TOPCIntegerParameter::ClassIdentifier())}};
    case TParameterFamily::None: break;
  }
  return {};
}

// None has a single neutral caption, and aCopy makes no difference to it.
std::string AddParameterWizardCaption(TParameterFamily aFamily, bool aCopy) {
  switch (aFamily) {
    case TParameterFamily::Calculated:
      return LoadResString(aCopy ? SCopyCalculatedParameterCaption : SAddCalculatedParameterCaption);
    case TParameterFamily::Kavex: return LoadResString(aCopy ? SCopyKavexParameterCaption : SAddKavexParameterCaption);
    case TParameterFamily::Modbus:
      return LoadResString(aCopy ? SCopyModbusParameterCaption : SAddModbusParameterCaption);
    case TParameterFamily::OPC: return LoadResString(aCopy ? SCopyOPCParameterCaption : SAddOPCParameterCaption);
    case TParameterFamily::None: break;
  }
  return LoadResString(SAddParameterCaption);
}

// OPC leaves the switch and takes the final return, which also gives a value outside the
// enumeration a caption.
std::string ParameterSettingsCaption(TParameterSettingsKind aKind) {
  switch (aKind) {
    case TParameterSettingsKind::Common: return LoadResString(SCommonSettingsCaption);
    case TParameterSettingsKind::Thresholds: return LoadResString(SThresholdsSettingsCaption);
    case TParameterSettingsKind::Calculation: return LoadResString(SCalculationSettingsCaption);
    case TParameterSettingsKind::Read: return LoadResString(SReadSettingsCaption);
    case TParameterSettingsKind::OPC: break;
  }
  return LoadResString(SOPCSettingsCaption);
}

// A copy starts on Special, the last step, so Done is visible at once and Back leads to Common.
// FActive changes only by one step in Backward and Forward, whose checks keep it within 0 and
// StepCount − 1.
TAddParameterWizardSteps::TAddParameterWizardSteps(bool aCopy) : FCopy(aCopy), FActive(aCopy ? Special : ValueType) {}

// For a new parameter on ValueType, Back is hidden and Next is enabled whatever aStep says. On
// Common with a disabled aStep, Back and Next are visible but Next is disabled and carries the
// reason. On Special, Next gives way to Done. In a copy, Common has no Back, because
// StepVisible(0) is false there.
TAddParameterWizardSteps::TButtons TAddParameterWizardSteps::Buttons(const TControlState& aStep) const {
  // The value type step has no frame to validate, so the state passed for it is ignored.
  const bool valid = FActive == ValueType || aStep.Enabled;
  TButtons buttons;
  // Copied even when the step is valid; Next() and Done() leave it out for an enabled button.
  buttons.Reason = aStep.Reason;
  buttons.BackVisible = FActive > 0 && StepVisible(FActive - 1);
  buttons.NextVisible = FActive < StepCount - 1;
  // Being enabled includes being visible, so Forward can test NextEnabled alone.
  buttons.NextEnabled = buttons.NextVisible && valid;
  buttons.DoneVisible = FActive == StepCount - 1;
  buttons.DoneEnabled = buttons.DoneVisible && valid;
  return buttons;
}

bool TAddParameterWizardSteps::Backward() {
  // BackVisible does not depend on validity, so true is as good as any value here, and the user
  // may go back from a step whose values are still wrong.
  if (!Buttons(true).BackVisible) return false;
  --FActive;
  return true;
}

// Forward(false) moves from ValueType to Common, but then stays on Common until the frame is
// valid. On Special it returns false even for a valid frame, because Next is not visible there and
// the wizard ends through Done.
bool TAddParameterWizardSteps::Forward(bool aStepValid) {
  if (!Buttons(aStepValid).NextEnabled) return false;
  ++FActive;
  return true;
}

// Pairs the address of each string above with its English text; a new string needs its own pair
// here.
void RegisterParameterWizardModelTexts() {
  AddEnglishResourceStrings({{&SFloatingPointValueType, "Floating point number"},
                             {&SIntegerValueType, "Integer number"},
                             {&SInvalidParameterType, "Invalid parameter type!"},
                             {&SAddCalculatedParameterCaption, "New calculated parameter wizard"},
                             {&SCopyCalculatedParameterCaption, "Calculated parameter copy wizard"},
                             {&SAddKavexParameterCaption, "New kavex parameter wizard"},
                             {&SCopyKavexParameterCaption, "Kavex parameter copy wizard"},
                             {&SAddModbusParameterCaption, "New modbus parameter wizard"},
                             {&SCopyModbusParameterCaption, "Modbus parameter copy wizard"},
                             {&SAddOPCParameterCaption, "New OPC parameter wizard"},
                             {&SCopyOPCParameterCaption, "OPC parameter copy wizard"},
                             {&SAddParameterCaption, "New parameter wizard"},
                             {&SCommonSettingsCaption, "Common settings"},
                             {&SThresholdsSettingsCaption, "Thresholds settings"},
                             {&SCalculationSettingsCaption, "Calculation settings"},
                             {&SReadSettingsCaption, "Read settings"},
                             {&SOPCSettingsCaption, "OPC settings"}});
}

}  // namespace km
