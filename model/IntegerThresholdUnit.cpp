#include "model/IntegerThresholdUnit.h"

#include "model/IniFilesClassHelperUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"

#include <stdexcept>

namespace km {

bool TIntegerThreshold::IsViolates(int64_t aValue) const {
  return Direction() == TDirection::Up ? aValue >= Value() : aValue <= Value();
}

bool TIntegerThreshold::IsViolatedBy(const TParameter& aParameter) const {
  auto value = dynamic_cast<const IIntegerParameter*>(&aParameter);
  if (!value) throw std::logic_error("an integer threshold belongs to a parameter without an integer value");
  return IsViolates(value->GetValue());
}

std::string TIntegerThreshold::ValueText() const { return std::to_string(Value()); }

void TIntegerThreshold::SaveThreshold(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  TNumericThreshold::SaveThreshold(aMemIniFile, aSection);
  aMemIniFile.WriteInt64(aSection, "Value", Value());
}

void TIntegerThreshold::LoadThreshold(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  TNumericThreshold::LoadThreshold(aMemIniFile, aSection);
  SetValue(aMemIniFile.ReadInt64(aSection, "Value", Value()));
}

void TIntegerThreshold::Assign(const TThreshold& aSource) {
  TNumericThreshold::Assign(aSource);
  if (auto source = dynamic_cast<const TIntegerThreshold*>(&aSource)) SetValue(source->Value());
}

std::unique_ptr<TThreshold> TIntegerThreshold::NewInstance(TParameter* aOwner) const {
  return std::make_unique<TIntegerThreshold>(aOwner);
}

}  // namespace km
