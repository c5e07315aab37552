/*
 * Adds units of measure to a calculated parameter's names, saved settings and copies, each method
 * extending the inherited one.
 */
#include "model/CalculatedNumericParameterUnit.h"

#include "model/IniFilesClassHelperUnit.h"

namespace km {

namespace {
// The comma stands only between two non-empty parts: "Flow" and "m3/h" give "Flow, m3/h", while an
// empty part leaves the other alone.
std::string WithUnits(const std::string& aText, const std::string& aUnits) {
  if (aUnits.empty()) return aText;
  if (aText.empty()) return aUnits;
  return aText + ", " + aUnits;
}
}  // namespace

std::string TCalculatedNumericParameter::FullName() const { return WithUnits(TCalculatedParameter::FullName(), Units()); }

std::string TCalculatedNumericParameter::ShortName() const {
  return WithUnits(TCalculatedParameter::ShortName(), Units());
}

void TCalculatedNumericParameter::SaveParameter(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  TCalculatedParameter::SaveParameter(aMemIniFile, aSection);
  aMemIniFile.WriteString(aSection, "Units", Units());
}

void TCalculatedNumericParameter::LoadParameter(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  TCalculatedParameter::LoadParameter(aMemIniFile, aSection);
  // A section without "Units" keeps the units already set.
  SetUnits(aMemIniFile.ReadString(aSection, "Units", Units()));
}

void TCalculatedNumericParameter::Assign(const TParameter& aSource) {
  if (&aSource == this) return;
  TCalculatedParameter::Assign(aSource);
  // A source of another parameter kind skips this step, after the inherited part has been copied.
  if (auto source = dynamic_cast<const TCalculatedNumericParameter*>(&aSource)) SetUnits(source->Units());
}

}  // namespace km
