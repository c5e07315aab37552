#pragma once
// OPC parameter with a floating-point value (requested as VT_R8).
#include "model/OPCNumericParameterUnit.h"

namespace km {

class TOPCDoubleParameter : public TRegisteredParameter<TOPCDoubleParameter, TDoubleParameterOf<TOPCNumericParameter>> {
 public:
  using TRegisteredParameter::TRegisteredParameter;
  static TGUID ClassIdentifier();
  // VT_R4, VT_R8.
  static std::vector<uint16_t> ClassSupportedVarTypes();

  TOPCItemDefinition OPCItemDefinition() const override { return MakeItemDefinition(VT_R8); }
  std::vector<uint16_t> SupportedVarTypes() const override { return ClassSupportedVarTypes(); }
};

}  // namespace km
