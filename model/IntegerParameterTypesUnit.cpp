/*
 * Supplies the name, symbol and units of the standard integer parameter types and applies them to
 * a parameter: InitializeIntegerParameterType asks IntegerParameterTypeTexts first and does
 * nothing when that returns false.
 */
#include "model/IntegerParameterTypesUnit.h"

#include "model/DoubleParameterTypesUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"

#include <stdexcept>

namespace km {

bool IntegerParameterTypeTexts(TIntegerParameterType aType, TIntegerParameterTypeTexts& aTexts) {
  switch (aType) {
    case TIntegerParameterType::iptPressureMMHg:
      aTexts = {LoadResString(SParameterPressure), "P", LoadResString(SUnitsMMHg)};
      return true;
    case TIntegerParameterType::iptBatteryPercent: aTexts = {LoadResString(SParameterBattery), "B", "%"}; return true;
    case TIntegerParameterType::ipSignalDBM:
      aTexts = {LoadResString(SParameterSignal), "S", LoadResString(SUnitsDBM)};
      return true;
  }
  return false;
}

void InitializeIntegerParameterType(TParameter& aParameter, TIntegerParameterType aType) {
  TIntegerParameterTypeTexts texts;
  if (!IntegerParameterTypeTexts(aType, texts)) return;
  // The interface is looked up before anything is written: the other way round, a refused
  // parameter would already have its new name and symbol when the exception leaves.
  auto value = dynamic_cast<IIntegerParameter*>(&aParameter);
  if (!value) throw std::invalid_argument("an integer parameter type applied to a parameter without an integer value");
  aParameter.InitializeParameter(texts.Name, texts.Symbol, "");
  value->SetUnits(texts.Units);
}

}  // namespace km
