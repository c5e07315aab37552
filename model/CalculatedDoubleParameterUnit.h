#pragma once
// The calculated parameter of the system: a floating-point value computed by a formula at every
// poll of its device, and the provider through which formulas read stored rows when a device
// recalculates them.
#include "model/CalculatedNumericParameterUnit.h"
#include "model/StatisticDatasetUnit.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace km {

class TCalculatedDoubleParameter : public TCalculatedNumericParameter,
                                   public IDoubleParameter,
                                   public IFormulaVariableProvider {
 public:
  explicit TCalculatedDoubleParameter(TChannel* aOwner);

  static TGUID ClassIdentifier();
  TGUID ParameterIdentifier() const override { return ClassIdentifier(); }
  std::unique_ptr<TParameter> NewInstance(TChannel* aOwner) const override;
  std::unique_ptr<TThreshold> CreateThreshold() override;

  double Value() const { return FValue.load(); }
  // Stores without any check.
  void SetValue(double aValue) override { FValue.store(aValue); }
  double GetValue() const override { return Value(); }
  const IDoubleParameter* AsDoubleParameter() const override { return this; }
  int32_t Decimal() const { return FDecimal.load(); }
  void SetDecimal(int32_t aDecimal) override { FDecimal.store(aDecimal); }
  int32_t GetDecimal() const override { return Decimal(); }
  TDoubleThreshold* TightestThreshold(TNumericThreshold::TDirection aDirection,
                                      TThreshold::TSignificance aSignificance) const override;

  // "%.*f" with Decimal digits: invariant, and with the user's decimal separator.
  std::string InvariantValueString() const override;
  std::string ValueString() const override;

  // The inherited binding, then the formula rewritten for this parameter ("Self") and compiled;
  // a formula that does not compile stays uncompiled without an error.
  void Prepare() override;
  // Evaluates the formula on the current values of the variables. A formula that is not
  // compiled leaves the value and sets the error; a failed or non-finite result sets the error
  // with the calculation-error text unless a variable already gave its own.
  void CalculateValue() override;
  // A variable read by the formula: the bound parameter's current value, or NaN with this
  // parameter's error set when the variable is unbound, inactive, not polled or in error.
  double GetVariableValue(const std::string& aName) override;
  // The formula on one downloaded record (its own values followed by those calculated for it so
  // far). Raises when the formula does not compile, a variable has no value in the record, or
  // the result is not finite: the record then stores the calculation error, never "NAN".
  double CalculateRecordValue(const TFieldDataArray& aRecord) const override;

  void SaveParameter(TMemIniFile& aMemIniFile, const std::string& aSection) const override;
  void LoadParameter(const TMemIniFile& aMemIniFile, const std::string& aSection) override;
  void Assign(const TParameter& aSource) override;

 private:
  // The formula compiled for records, with the formula's edition it was compiled at: a download
  // calls CalculateRecordValue for every record and must not compile each time.
  struct TRecordFormula {
    mutable std::atomic<uint64_t> Edition;
    std::shared_ptr<const TCompiledFormula> Compiled;
  };
  const TCompiledFormula* RecordFormula() const;
  // A variable's value as GetVariableValue gives it; aFailed set when it set this parameter's error.
  double ReadVariable(const std::string& aName, bool& aFailed);

  std::atomic<double> FValue{0.0};
  std::atomic<int32_t> FDecimal{0};
  mutable TRetainedPointer<TRecordFormula> FRecordFormula;
};

// Reads the variables of a formula from the current row of a device's stored rows.
class TCalculatedDoubleParameterSquire : public IFormulaVariableProvider {
 public:
  // Binds each variable whose parameter exists to the dataset's column named by the
  // parameter's measure column (absent when the dataset lacks it). Raises
  // EStatisticDatasetTypeError when that column exists but does not hold floating-point values.
  void Prepare(const TDevice* aDevice, const TFormulaVariables& aVariables, const TStatisticDataset& aDataset);
  // The bound column's value on the dataset's current row; NaN when the name is not bound, the
  // column is absent or the value is null.
  double GetVariableValue(const std::string& aName) override;
  // The columns of aFormula's variables in its VariableNames order, -1 for a name not bound:
  // bound once per formula, so a row's values are read once per variable and not looked up by
  // name at every read.
  std::vector<int> VariableFields(const TCompiledFormula& aFormula) const;
  // The current row's values of those columns, as GetVariableValue gives them. Here, not in the
  // source file: a recalculation calls it for every row.
  void ReadValues(const std::vector<int>& aFields, std::vector<double>& aValues) const {
    aValues.resize(aFields.size());
    // Taken once: the reads are calls that the compiler cannot see through.
    const TStatisticDataset* dataset = FDataset;
    const int* fields = aFields.data();
    double* values = aValues.data();
    const size_t count = aFields.size();
    for (size_t i = 0; i < count; ++i)
      values[i] = dataset && fields[i] >= 0 ? dataset->FloatValue(fields[i]) : std::numeric_limits<double>::quiet_NaN();
  }

 private:
  const TStatisticDataset* FDataset = nullptr;
  std::map<std::string, int> FPreparedVariables;
};

// The formula of a calculated parameter rewritten for the provider of that name and compiled;
// null when it does not compile.
std::shared_ptr<const TCompiledFormula> CompileCalculatedFormula(const std::string& aFormula,
                                                                 const std::string& aProvider);

}  // namespace km
