#include "model/CalculatedParameterUnit.h"

#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "base/IniFilesClassHelperUnit.h"
#include "base/NumberFormat.h"
#include "base/StringUtils.h"

#include <cctype>

namespace km {

KM_RESOURCESTRING(SFormulaVariableNotFound, "Переменная формулы не найдена!");
KM_RESOURCESTRING(SFormulaVariableInactive, "Переменная формулы неактивна!");
KM_RESOURCESTRING(SFormulaVariableNotPolling, "Переменная формулы не опрашивается!");
KM_RESOURCESTRING(SFormulaVariableError, "Ошибка переменной формулы!");

std::shared_ptr<TParameter> FindFormulaParameter(const TDevice* aDevice, const TGUID& aGUID) {
  // The own device first: it may not be in the global list yet (a device being built or
  // copied), and whoever works on it keeps it alive.
  if (aDevice)
    if (TParameter* parameter = aDevice->FindParameter(aGUID))
      return std::shared_ptr<TParameter>(std::shared_ptr<TParameter>(), parameter);
  return FindParameter(aGUID);
}

TCalculatedParameter::TCalculatedParameter(TChannel* aOwner)
    : TParameter(aOwner), FPreparedVariables(std::make_shared<const TPreparedVariables>()) {}

namespace {

// Replaces aName wherever it stands as a whole variable name: not followed by a further digit
// (X1 in X10) and not preceded by a letter, digit or underscore (X1 in AX1).
std::string ReplaceVariableName(const std::string& aText, const std::string& aName, const std::string& aReplacement) {
  if (aName.empty()) return aText;
  std::string result;
  size_t pos = 0;
  while (true) {
    size_t found = aText.find(aName, pos);
    if (found == std::string::npos) break;
    size_t end = found + aName.size();
    bool before = found > 0 && (std::isalnum(static_cast<unsigned char>(aText[found - 1])) || aText[found - 1] == '_');
    bool after = end < aText.size() && IsAsciiDigit(aText[end]);
    result.append(aText, pos, found - pos);
    if (before || after) {
      result.append(aName);
    } else {
      result.append(aReplacement);
    }
    pos = end;
  }
  result.append(aText, pos, std::string::npos);
  return result;
}

}  // namespace

std::string TCalculatedParameter::ResolvedFormula() const {
  std::string result = Formula();
  for (const TFormulaVariable& variable : Variables())
    if (std::shared_ptr<TParameter> parameter = FindFormulaParameter(OwnerDevice(), variable.GUID))
      result = ReplaceVariableName(result, variable.Name, parameter->GUID().ToString());
  return result;
}

void TCalculatedParameter::InitializeParameter(const std::vector<const TParameter*>& aVariables,
                                               const std::string& aFormula) {
  TFormulaVariables variables;
  for (size_t i = 0; i < aVariables.size(); ++i)
    variables.push_back({Format("X%zu", i), aVariables[i] ? aVariables[i]->GUID() : TGUID::Empty()});
  SetVariables(std::move(variables));
  SetFormula(aFormula);
  Prepare();
}

void TCalculatedParameter::Prepare() {
  auto prepared = std::make_shared<TPreparedVariables>();
  for (const TFormulaVariable& variable : Variables())
    if (std::shared_ptr<TParameter> parameter = FindFormulaParameter(OwnerDevice(), variable.GUID)) {
      TDevice* device = parameter->OwnerDevice();
      prepared->emplace(variable.Name, TPreparedVariable{variable.GUID, device ? device->GUID() : TGUID::Empty()});
    }
  FPreparedVariables.Set(std::move(prepared));
}

std::shared_ptr<TParameter> TCalculatedParameter::PreparedVariable(const std::string& aName) const {
  std::shared_ptr<const TPreparedVariables> prepared = FPreparedVariables.Get();
  auto it = prepared->find(aName);
  if (it == prepared->end()) return nullptr;
  const TPreparedVariable& variable = it->second;
  // Its own device's list is short: looking there first keeps a formula over the last of many
  // devices from walking every parameter of the others at each read.
  if (TDeviceRef device = FindDevice(variable.Device))
    if (TParameter* parameter = device->FindParameter(variable.Parameter))
      return std::shared_ptr<TParameter>(device, parameter);
  return FindFormulaParameter(OwnerDevice(), variable.Parameter);
}

bool TCalculatedParameter::HasExternalVariables() const {
  const TDevice* device = OwnerDevice();
  for (const TFormulaVariable& variable : Variables())
    if (!device || !device->FindParameter(variable.GUID)) return true;
  return false;
}

void TCalculatedParameter::SaveParameter(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  TParameter::SaveParameter(aMemIniFile, aSection);
  TFormulaVariables variables = Variables();
  for (size_t i = 0; i < variables.size(); ++i) {
    aMemIniFile.WriteString(aSection, "VariableName" + std::to_string(i), variables[i].Name);
    aMemIniFile.WriteGUID(aSection, "VariableGUID" + std::to_string(i), variables[i].GUID);
  }
  aMemIniFile.WriteString(aSection, "Formula", Formula());
}

void TCalculatedParameter::LoadParameter(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  TParameter::LoadParameter(aMemIniFile, aSection);
  TFormulaVariables variables = Variables();
  for (size_t i = 0;; ++i) {
    std::string nameKey = "VariableName" + std::to_string(i);
    if (!aMemIniFile.ValueExists(aSection, nameKey)) break;
    variables.push_back({aMemIniFile.ReadString(aSection, nameKey, ""),
                         aMemIniFile.ReadGUID(aSection, "VariableGUID" + std::to_string(i), TGUID::Empty())});
  }
  SetVariables(std::move(variables));
  SetFormula(aMemIniFile.ReadString(aSection, "Formula", Formula()));
  Prepare();
}

namespace {

// The GUID a copy's variable reads: the parameter at the same place in the copy's channel or
// device when the source read one of its own device, else the same parameter. When the copy's
// channel or device has no parameter at that place the variable keeps the source's GUID, which
// the formula then reads as an external variable rather than a wrong one.
TGUID MapVariableGUID(const TParameter& aSource, const TParameter& aCopy, const TGUID& aGUID) {
  const TDevice* sourceDevice = aSource.OwnerDevice();
  TParameter* variable = sourceDevice ? sourceDevice->FindParameter(aGUID) : nullptr;
  if (!variable) return aGUID;
  if (variable->Owner() == aSource.Owner()) {
    int index = variable->IndexInChannel();
    const TChannel* channel = aCopy.Owner();
    if (channel && index >= 0 && static_cast<size_t>(index) < channel->Parameters().size())
      return channel->Parameters()[static_cast<size_t>(index)]->GUID();
    return aGUID;
  }
  int index = variable->IndexInDevice();
  const TDevice* device = aCopy.OwnerDevice();
  if (!device || index < 0) return aGUID;
  std::vector<TParameter*> parameters = device->Parameters();
  return static_cast<size_t>(index) < parameters.size() ? parameters[static_cast<size_t>(index)]->GUID() : aGUID;
}

}  // namespace

void TCalculatedParameter::Assign(const TParameter& aSource) {
  if (&aSource == this) return;
  TParameter::Assign(aSource);
  auto source = dynamic_cast<const TCalculatedParameter*>(&aSource);
  if (!source) return;
  TFormulaVariables variables;
  for (const TFormulaVariable& variable : source->Variables())
    variables.push_back({variable.Name, MapVariableGUID(*source, *this, variable.GUID)});
  SetVariables(std::move(variables));
  SetFormula(source->Formula());
}

// ---- Values of a downloaded record ----

void TCalculatedParameterSquire::Prepare(const TFormulaVariables& aVariables, const TFieldDataArray& aMeasuredData,
                                         const TFieldDataArray& aCalculatedData) {
  FPreparedVariables.clear();
  for (const TFormulaVariable& variable : aVariables) {
    std::string column = variable.GUID.ToString() + "__measure";
    for (const TFieldDataArray* list : {&aMeasuredData, &aCalculatedData})
      for (const TFieldData& pair : *list)
        if (pair.FieldName == column) FPreparedVariables.emplace(variable.Name, pair.Value);
  }
}

TSQLiteValue TCalculatedParameterSquire::V(const std::string& aName) const {
  auto it = FPreparedVariables.find(aName);
  return it == FPreparedVariables.end() ? TSQLiteValue() : it->second;
}

double TCalculatedParameterSquire::GetVariableValue(const std::string& aName) {
  TSQLiteValue value = V(aName);
  double number;
  switch (value.Kind()) {
    case TSQLiteValue::TKind::Integer:
    case TSQLiteValue::TKind::Float: return value.AsFloat();
    case TSQLiteValue::TKind::Text:
      if (TryStrToFloat(value.AsString(), number)) return number;
      break;
    default: break;
  }
  throw EFormulaError(Format("%s: %s", aName.c_str(), value.IsNull() ? "NULL" : value.AsString().c_str()));
}

// The English twins of this module's texts.
void RegisterCalculatedParameterTexts() {
  AddEnglishResourceStrings({
      {&SFormulaVariableNotFound, "Variable not found!"},
      {&SFormulaVariableInactive, "Variable inactive!"},
      {&SFormulaVariableNotPolling, "Variable is not polling!"},
      {&SFormulaVariableError, "Variable error!"},
  });
}

}  // namespace km
