#pragma once
// The standard integer parameter types (no description, no decimals).
#include <string>

namespace km {

class TParameter;

enum class TIntegerParameterType : int { iptPressureMMHg, iptBatteryPercent, ipSignalDBM };

struct TIntegerParameterTypeTexts {
  std::string Name;
  std::string Symbol;
  std::string Units;
};
// False for an ordinal outside the table.
bool IntegerParameterTypeTexts(TIntegerParameterType aType, TIntegerParameterTypeTexts& aTexts);

// Name and symbol with an empty description, then units through IIntegerParameter. An ordinal
// outside the table leaves the parameter unchanged; a parameter that does not answer
// IIntegerParameter raises std::invalid_argument and is left unchanged.
void InitializeIntegerParameterType(TParameter& aParameter, TIntegerParameterType aType);

}  // namespace km
