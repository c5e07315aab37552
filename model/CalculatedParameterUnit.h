#pragma once
// Parameters whose value a formula computes from other parameters, of their own device or of
// any other, and the provider through which formulas read the values of a downloaded record.
//
// A formula names its variables "X0", "X1" ...; each is bound to a parameter by GUID. The
// polling thread of the parameter's device evaluates it while dialogs, the OPC server and the
// start of polling read or replace the formula and its bindings from other threads, so every
// value of that state is swapped whole under a small lock.
#include "model/CalculatedParameterInterfaceUnit.h"
#include "model/FormulaUnit.h"
#include "model/ParameterUnit.h"
#include "base/RetainedPointer.h"
#include "base/SharedValue.h"
#include "model/StatisticDataUnit.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace km {

// One variable of a formula: its name and the GUID of the parameter it reads.
struct TFormulaVariable {
  std::string Name;
  TGUID GUID;
  friend bool operator==(const TFormulaVariable&, const TFormulaVariable&) = default;
};
using TFormulaVariables = std::vector<TFormulaVariable>;

class TCalculatedParameter : public TParameter, public ICalculatedParameter, public IInternalCalculation {
 public:
  // No variables, no formula, nothing compiled: until Prepare compiles a formula every
  // calculation reports the calculation error.
  explicit TCalculatedParameter(TChannel* aOwner);

  bool Fixed() const override { return false; }
  bool Deletable() const override { return true; }

  TFormulaVariables Variables() const { return FVariables.Get(); }
  void SetVariables(TFormulaVariables aVariables) { FVariables.Set(std::move(aVariables)); }
  // The formula as the operator wrote it, with variable names.
  std::string Formula() const { return FFormula.Get(); }
  // Moves on at every SetFormula: what was compiled from the formula read after an edition is
  // current while the edition stays.
  uint64_t FormulaEdition() const { return FFormulaEdition.load(std::memory_order_acquire); }
  void SetFormula(std::string aFormula) {
    FFormula.Set(std::move(aFormula));
    FFormulaEdition.fetch_add(1, std::memory_order_acq_rel);
  }
  // The formula with each variable whose parameter exists replaced by that parameter's braced
  // GUID; "X1" is replaced as a whole name, never inside "X10".
  std::string ResolvedFormula() const;

  using TParameter::InitializeParameter;
  // Variables "X0", "X1" ... bound to the given parameters in order, then the formula, then Prepare.
  void InitializeParameter(const std::vector<const TParameter*>& aVariables, const std::string& aFormula);

  // Binds the variables whose parameter exists now (own device first, then every device);
  // subclasses then compile the formula.
  void Prepare() override;
  void CalculateValue() override = 0;

  // Some variable's parameter is missing or belongs to another device. Only formulas without
  // external variables can be evaluated on the device's own stored rows.
  bool HasExternalVariables() const override;

  void SaveParameter(TMemIniFile& aMemIniFile, const std::string& aSection) const override;
  // Appends the stored variables, reads the formula and prepares.
  void LoadParameter(const TMemIniFile& aMemIniFile, const std::string& aSection) override;
  // Copies variables and formula without preparing. A variable bound to a parameter of the
  // source's own device is bound to the parameter at the same place in this parameter's channel
  // (when it was in the source's channel) or device, so a copy into a device of the same
  // structure computes the same formula over that device's parameters.
  void Assign(const TParameter& aSource) override;

 protected:
  // The parameter a variable reads, found again by GUID at every read (own device first, then
  // every device) so that a parameter or device deleted since Prepare is never touched; the
  // reference keeps the parameter's device alive while it is read. Null when the name was not
  // bound by Prepare or its parameter is gone.
  std::shared_ptr<TParameter> PreparedVariable(const std::string& aName) const;
  // The compiled formula; null when not compiled. Read at every poll without a lock; it stays
  // valid while the parameter lives.
  const TCompiledFormula* BindingExpression() const { return FBindingExpression.Get(); }
  // Polling compiles the formula again at every start: the same source keeps the formula
  // already bound.
  void SetBindingExpression(std::shared_ptr<const TCompiledFormula> aExpression) {
    if (!TCompiledFormula::SameSource(FBindingExpression.Get(), aExpression.get()))
      FBindingExpression.Publish(std::move(aExpression));
  }

 private:
  // A bound variable: its parameter and the device that held it when bound, which is looked in
  // first at each read.
  struct TPreparedVariable {
    TGUID Parameter;
    TGUID Device;
  };
  using TPreparedVariables = std::map<std::string, TPreparedVariable>;

  TRetainedPointer<TCompiledFormula> FBindingExpression;
  TSharedValue<TFormulaVariables> FVariables;
  TSharedValue<std::shared_ptr<const TPreparedVariables>> FPreparedVariables;
  TSharedValue<std::string> FFormula;
  std::atomic<uint64_t> FFormulaEdition{0};
};

// The parameter of that GUID in aDevice, else in any device of the global list; the reference
// keeps its device alive. Null when none has it.
std::shared_ptr<TParameter> FindFormulaParameter(const TDevice* aDevice, const TGUID& aGUID);

// Reads the variables of a formula evaluated on one downloaded record: the record's values and
// those already calculated for it.
class TCalculatedParameterSquire : public IFormulaVariableProvider {
 public:
  // Binds each variable to the value of the column named by its GUID and "__measure", looked
  // for first among aMeasuredData and then among aCalculatedData.
  void Prepare(const TFormulaVariables& aVariables, const TFieldDataArray& aMeasuredData,
               const TFieldDataArray& aCalculatedData = {});
  // The value of a variable; NULL when the name is not bound.
  TSQLiteValue V(const std::string& aName) const;
  // The value as a number. Raises EFormulaError when it is NULL or no number, so that the
  // record gets the calculation error instead of a made-up value.
  double GetVariableValue(const std::string& aName) override;

 private:
  std::map<std::string, TSQLiteValue> FPreparedVariables;
};

// The localized texts of failed variables (SCalculationError is that of a failed formula).
KM_RESOURCESTRING_EXTERN(SFormulaVariableNotFound);
KM_RESOURCESTRING_EXTERN(SFormulaVariableInactive);
KM_RESOURCESTRING_EXTERN(SFormulaVariableNotPolling);
KM_RESOURCESTRING_EXTERN(SFormulaVariableError);

}  // namespace km
