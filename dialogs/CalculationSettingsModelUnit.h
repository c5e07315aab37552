#pragma once
// The calculation settings of calculated parameters without widgets: the variables X0, X1 … each
// bound to a parameter by GUID, the refusals that keep a parameter from depending on itself or
// on a parameter of its own device computed after it, the formula check, the copy into another
// channel, the help text, and the write-back under the device's monitor (the polling thread
// evaluates the variables after every poll).
#include "base/ControlStateUnit.h"
#include "model/CalculatedParameterUnit.h"
#include "platform/ResourceString.h"

#include <string>
#include <vector>

namespace km {

class TChannel;
class TParameter;

class TCalculationSettingsModel {
 public:
  // One row of the variables grid.
  struct TRow {
    std::string Name;
    std::string Parameter;  // short path and short name, or "<параметр не найден!>"
  };

  // The parameter's variables and formula; the parameter is the one the refusals protect.
  void GetSettings(const TCalculatedParameter& aParameter);
  // A group: empty variables and formula.
  void GetSettings(const std::vector<const TCalculatedParameter*>& aParameters);
  // A copy of aSource into aDestinationChannel: variables of the source's own device move to the
  // destination device's parameters at the same index when all of them fit there.
  void SmartGetSettings(const TCalculatedParameter& aSource, const TChannel& aDestinationChannel);
  // Replaces the parameter's variables and formula, under its device's monitor.
  void SetSettings(TCalculatedParameter& aParameter) const;

  // Appends a variable for each chosen parameter not yet bound. Raises std::runtime_error with
  // the self or order refusal, before anything is added.
  void AddVariables(const std::vector<const TParameter*>& aChosen);
  // Binds the row's name to the chosen parameter; raises the order, self or duplicate refusal.
  void EditVariable(size_t aRow, const TParameter& aChosen);
  void RemoveVariable(size_t aRow);
  // "Удалить переменную %s?" of the row.
  std::string RemoveQuestion(size_t aRow) const;

  const TFormulaVariables& Variables() const { return FVariables; }
  std::vector<TRow> Rows() const;
  std::string Formula() const { return FFormula; }
  // The formula edit shows upper case only.
  void SetFormula(const std::string& aFormula);
  // The formula compiles with the functions, and every name it reads is a variable whose
  // parameter exists.
  bool ValidateSettings() const { return SettingsState().Enabled; }
  // The formula check with what makes the formula acceptable.
  TControlState SettingsState() const;

 private:
  // Sorts by name, case-insensitively.
  void ShowVariables();
  void CheckSelf(const TParameter& aChosen) const;
  void CheckOrder(const TParameter& aChosen) const;

  std::vector<const TCalculatedParameter*> FCalculatedParameters;
  TFormulaVariables FVariables;
  std::string FFormula;
};

// The help window's caption and its lines joined with line ends.
std::string CalculationHelpCaption();
std::string CalculationHelpText();

KM_RESOURCESTRING_EXTERN(SCalculationSelfVariable);
KM_RESOURCESTRING_EXTERN(SCalculationHigherVariable);
KM_RESOURCESTRING_EXTERN(SCalculationDuplicateVariable);
KM_RESOURCESTRING_EXTERN(SCalculationParameterNotFound);

}  // namespace km
