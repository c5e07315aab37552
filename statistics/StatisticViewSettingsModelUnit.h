#pragma once
// What the calculated-view editor edits, without widgets: the variables X0, X1, … bound to the
// parameters the window shows, the rows its table lists and whether the formula calculates.
#include "base/GUID.h"
#include "model/CalculatedParameterUnit.h"
#include "platform/ResourceString.h"

#include <optional>
#include <string>
#include <vector>

namespace km {

class TParameter;

KM_RESOURCESTRING_EXTERN(SStatisticViewParameterNotFound);

// A parameter a variable may stand for, and how the editor names it (short path and short name).
struct TAvailableParameter {
  TGUID GUID;
  std::string Path;
};
std::vector<TAvailableParameter> AvailableParameters(const std::vector<const TParameter*>& aParameters);

// One row of the variables table: the name and the bound parameter's path (or the not-found mark).
struct TStatisticViewVariableRow {
  std::string Name;
  std::string Path;
};

class TStatisticViewSettingsModel {
 public:
  void SetAvailableParameters(std::vector<TAvailableParameter> aParameters) {
    FAvailableParameters = std::move(aParameters);
  }
  const std::vector<TAvailableParameter>& AvailableParameters() const { return FAvailableParameters; }

  const TFormulaVariables& Variables() const { return FVariables; }
  // Appends a view's variables (a fresh editor is empty).
  void AddVariables(const TFormulaVariables& aVariables);
  // Binds a new variable to the parameter; nothing when one is bound to it already. The name is
  // "X" with the smallest number, not below the count of variables, that no variable uses.
  // Returns the name given, or nothing.
  std::optional<std::string> AddVariable(const TGUID& aParameter);
  void DeleteVariable(const std::string& aName);
  // The table's rows: sorted by name as text, ignoring letter case (X10 before X2).
  std::vector<TStatisticViewVariableRow> VariableRows() const;
  // The formula compiles as a view's and reads only variables bound to available parameters.
  bool FormulaValid(const std::string& aFormula) const;

 private:
  const TAvailableParameter* FindAvailable(const TGUID& aGUID) const;
  TFormulaVariables FVariables;
  std::vector<TAvailableParameter> FAvailableParameters;
};

}  // namespace km
