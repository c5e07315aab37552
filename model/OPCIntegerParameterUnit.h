#pragma once
// OPC parameter with an integer value (requested as VT_I8).
#include "model/OPCNumericParameterUnit.h"

namespace km {

class TOPCIntegerParameter
    : public TRegisteredParameter<TOPCIntegerParameter, TIntegerParameterOf<TOPCNumericParameter>> {
 public:
  using TRegisteredParameter::TRegisteredParameter;
  static TGUID ClassIdentifier();
  // The signed and unsigned integer types up to 64 bits, without VT_UI8.
  static std::vector<uint16_t> ClassSupportedVarTypes();

  TOPCItemDefinition OPCItemDefinition() const override { return MakeItemDefinition(VT_I8); }
  std::vector<uint16_t> SupportedVarTypes() const override { return ClassSupportedVarTypes(); }
};

}  // namespace km
