/*
 * Finds out what a parameter or a parameter class supports by casting an object to the interfaces
 * and families in question. For a class there is no object yet, so ParameterClassSupport creates a
 * temporary one and hands it to ParameterSupport. ParameterClassOf goes the other way, from a
 * parameter to its registered class.
 */
#include "dialogs/ParameterSettingsFrameInterfaceUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/CalculatedParameterUnit.h"
#include "model/KavexParameterUnit.h"
#include "model/ModbusParameterUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/OPCParameterUnit.h"

#include <stdexcept>

namespace km {

namespace {

KM_RESOURCESTRING(SCorrectRedValuesReason, "Исправьте значения, выделенные красным");

}  // namespace

// The reason is handed over in both cases; aValid alone tells the two states apart.
TControlState IParameterSettingsFrame::CorrectValuesState(bool aValid) {
  return ControlState(aValid, SCorrectRedValuesReason);
}

void RegisterParameterSettingsFrameInterfaceTexts() {
  AddEnglishResourceStrings({{&SCorrectRedValuesReason, "Correct the values shown in red"}});
}

// The flags are independent of each other, so a number kind and a protocol family can be set
// together.
TParameterClassSupport ParameterSupport(const TParameter& aParameter) {
  TParameterClassSupport support;
  support.Numeric = dynamic_cast<const INumericParameter*>(&aParameter) != nullptr;
  support.Double = dynamic_cast<const IDoubleParameter*>(&aParameter) != nullptr;
  support.Integer = dynamic_cast<const IIntegerParameter*>(&aParameter) != nullptr;
  support.Kavex = dynamic_cast<const TKavexParameter*>(&aParameter) != nullptr;
  support.Modbus = dynamic_cast<const TModbusParameter*>(&aParameter) != nullptr;
  support.OPC = dynamic_cast<const TOPCParameter*>(&aParameter) != nullptr;
  support.Calculated = dynamic_cast<const TCalculatedParameter*>(&aParameter) != nullptr;
  return support;
}

TParameterClassSupport ParameterClassSupport(const TParameterClass& aParameterClass) {
  // The scratch object is freed on return, so only the copied flags leave the function. If the
  // class creates nothing, the default facts are returned.
  const std::unique_ptr<TParameter> scratch = aParameterClass.Create(nullptr);
  return scratch ? ParameterSupport(*scratch) : TParameterClassSupport{};
}

const TParameterClass& ParameterClassOf(const TParameter& aParameter) {
  const TParameterClass* parameterClass = FindParameterClass(aParameter.ParameterIdentifier());
  // The result is a reference and cannot express a missing class, so an unregistered identifier
  // has to throw.
  if (parameterClass == nullptr) throw std::invalid_argument("the parameter's class is not registered");
  return *parameterClass;
}

}  // namespace km
