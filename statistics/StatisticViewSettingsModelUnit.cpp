/*
 * Holds the bindings between formula variables and parameter GUIDs while a calculated view is
 * edited. Variables and available parameters are supplied separately, and a GUID joins them only
 * when rows are listed or a formula is checked. A variable whose parameter is not available
 * therefore stays in the list, marked as not found, while its name is withheld from the formula
 * check.
 */
#include "statistics/StatisticViewSettingsModelUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "model/FormulaCheckUnit.h"
#include "model/ParameterUnit.h"

#include <algorithm>

namespace km {

KM_RESOURCESTRING(SStatisticViewParameterNotFound, "<параметр не найден!>");

std::vector<TAvailableParameter> AvailableParameters(const std::vector<const TParameter*>& aParameters) {
  std::vector<TAvailableParameter> available;
  // Null entries are skipped, so the result can be shorter than the input and the indexes need not
  // match.
  for (const TParameter* parameter : aParameters)
    if (parameter) available.push_back({parameter->GUID(), parameter->ShortPath() + parameter->ShortName()});
  return available;
}

void TStatisticViewSettingsModel::AddVariables(const TFormulaVariables& aVariables) {
  FVariables.insert(FVariables.end(), aVariables.begin(), aVariables.end());
}

std::optional<std::string> TStatisticViewSettingsModel::AddVariable(const TGUID& aParameter) {
  if (std::ranges::any_of(FVariables, [&](const TFormulaVariable& v) { return v.GUID == aParameter; }))
    return std::nullopt;
  auto used = [&](const std::string& aName) {
    return std::ranges::any_of(FVariables, [&](const TFormulaVariable& v) { return v.Name == aName; });
  };
  // With X0 and X2 left after X1 was deleted, the search starts at 2, finds X2 taken and gives X3;
  // the gap at X1 is not filled.
  size_t number = FVariables.size();
  while (used("X" + std::to_string(number))) ++number;
  std::string name = "X" + std::to_string(number);
  FVariables.push_back({name, aParameter});
  return name;
}

void TStatisticViewSettingsModel::DeleteVariable(const std::string& aName) {
  std::erase_if(FVariables, [&](const TFormulaVariable& v) { return v.Name == aName; });
}

// The pointer leads into FAvailableParameters, so it must not be kept past the next
// SetAvailableParameters.
const TAvailableParameter* TStatisticViewSettingsModel::FindAvailable(const TGUID& aGUID) const {
  auto it = std::ranges::find(FAvailableParameters, aGUID, &TAvailableParameter::GUID);
  return it == FAvailableParameters.end() ? nullptr : &*it;
}

std::vector<TStatisticViewVariableRow> TStatisticViewSettingsModel::VariableRows() const {
  std::vector<TStatisticViewVariableRow> rows;
  for (const TFormulaVariable& variable : FVariables) {
    const TAvailableParameter* parameter = FindAvailable(variable.GUID);
    rows.push_back({variable.Name, parameter ? parameter->Path : LoadResString(SStatisticViewParameterNotFound)});
  }
  // Being stable, the sort keeps names that differ only in letter case in the order they were
  // added.
  std::ranges::stable_sort(rows, [](const TStatisticViewVariableRow& a, const TStatisticViewVariableRow& b) {
    return LowerCaseASCII(a.Name) < LowerCaseASCII(b.Name);
  });
  return rows;
}

bool TStatisticViewSettingsModel::FormulaValid(const std::string& aFormula) const {
  std::vector<std::string> bound;
  for (const TFormulaVariable& variable : FVariables)
    if (FindAvailable(variable.GUID)) bound.push_back(variable.Name);
  return km::FormulaValid(aFormula, bound, TFormulaCheckKind::View);
}

void RegisterStatisticViewSettingsModelTexts() {
  AddEnglishResourceStrings({{&SStatisticViewParameterNotFound, "<parameter not found!>"}});
}

}  // namespace km
