#include "model/CalculatedDoubleParameterUnit.h"

#include "model/CalculationUnit.h"
#include "base/FormatSettingsUnit.h"
#include "base/IniFilesClassHelperUnit.h"
#include "base/NumberFormat.h"

#include <cmath>
#include <limits>

namespace km {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

std::shared_ptr<const TCompiledFormula> CompileCalculatedFormula(const std::string& aFormula,
                                                                 const std::string& aProvider) {
  std::string source = RewriteVariableReads(TCommonCalculationFunctions::PrepareExpression(aFormula), aProvider);
  return TCompiledFormula::TryCompile(source, {aProvider, false});
}

TCalculatedDoubleParameter::TCalculatedDoubleParameter(TChannel* aOwner) : TCalculatedNumericParameter(aOwner) {}

TGUID TCalculatedDoubleParameter::ClassIdentifier() {
  static const TGUID identifier = StringToGUID("{5932A346-B174-4A34-8358-D327EF03C359}");
  return identifier;
}

std::unique_ptr<TParameter> TCalculatedDoubleParameter::NewInstance(TChannel* aOwner) const {
  return std::make_unique<TCalculatedDoubleParameter>(aOwner);
}

std::unique_ptr<TThreshold> TCalculatedDoubleParameter::CreateThreshold() {
  return std::make_unique<TDoubleThreshold>(this);
}

TDoubleThreshold* TCalculatedDoubleParameter::TightestThreshold(TNumericThreshold::TDirection aDirection,
                                                                TThreshold::TSignificance aSignificance) const {
  return TightestDoubleThreshold(*this, aDirection, aSignificance);
}

std::string TCalculatedDoubleParameter::InvariantValueString() const { return FloatToStrFixed(Value(), Decimal()); }

std::string TCalculatedDoubleParameter::ValueString() const { return FormatFloatLocale(Value(), Decimal()); }

void TCalculatedDoubleParameter::Prepare() {
  TCalculatedNumericParameter::Prepare();
  SetBindingExpression(CompileCalculatedFormula(Formula(), "Self"));
}

double TCalculatedDoubleParameter::GetVariableValue(const std::string& aName) {
  auto fail = [this](const TResourceString& aText) {
    SetError(LoadResString(aText));
    return kNaN;
  };
  std::shared_ptr<TParameter> parameter = PreparedVariable(aName);
  if (!parameter) return fail(SFormulaVariableNotFound);
  if (!parameter->IsActive()) return fail(SFormulaVariableInactive);
  if (!parameter->IsExchangeUp()) return fail(SFormulaVariableNotPolling);
  if (parameter->IsError()) return fail(SFormulaVariableError);
  SetErrorFlag(false);
  if (auto value = dynamic_cast<const IDoubleParameter*>(parameter.get())) return value->GetValue();
  if (auto value = dynamic_cast<const IIntegerParameter*>(parameter.get())) return static_cast<double>(value->GetValue());
  return kNaN;
}

void TCalculatedDoubleParameter::CalculateValue() {
  std::shared_ptr<const TCompiledFormula> expression = BindingExpression();
  if (expression) {
    double value;
    try {
      value = expression->Evaluate(static_cast<IFormulaVariableProvider&>(*this));
    } catch (const std::exception&) {
      // A formula that fails while it runs has no value; the error below says so.
      value = kNaN;
    }
    SetValue(value);
    SetErrorFlag(!std::isfinite(value));
  } else {
    SetErrorFlag(true);
  }
  if (Error() && ErrorString().empty()) SetErrorString(LoadResString(SCalculationError));
}

double TCalculatedDoubleParameter::CalculateRecordValue(const TFieldDataArray& aRecord) const {
  std::shared_ptr<const TCompiledFormula> formula = CompileCalculatedFormula(Formula(), "Squire");
  if (!formula) throw EFormulaError(LoadResString(SCalculationError));
  TCalculatedParameterSquire squire;
  squire.Prepare(Variables(), aRecord);
  double value = formula->Evaluate(squire);
  if (!std::isfinite(value)) throw EFormulaError(LoadResString(SCalculationError));
  return value;
}

void TCalculatedDoubleParameter::SaveParameter(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  TCalculatedNumericParameter::SaveParameter(aMemIniFile, aSection);
  aMemIniFile.WriteInteger(aSection, "Decimal", Decimal());
}

void TCalculatedDoubleParameter::LoadParameter(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  TCalculatedNumericParameter::LoadParameter(aMemIniFile, aSection);
  SetDecimal(aMemIniFile.ReadInteger(aSection, "Decimal", Decimal()));
}

void TCalculatedDoubleParameter::Assign(const TParameter& aSource) {
  if (&aSource == this) return;
  TCalculatedNumericParameter::Assign(aSource);
  if (auto source = dynamic_cast<const TCalculatedDoubleParameter*>(&aSource)) SetDecimal(source->Decimal());
}

// ---- Values of stored rows ----

void TCalculatedDoubleParameterSquire::Prepare(const TDevice* aDevice, const TFormulaVariables& aVariables,
                                               const TStatisticDataset& aDataset) {
  FPreparedVariables.clear();
  FDataset = &aDataset;
  for (const TFormulaVariable& variable : aVariables)
    if (std::shared_ptr<TParameter> parameter = FindFormulaParameter(aDevice, variable.GUID))
      FPreparedVariables.emplace(variable.Name, aDataset.FloatFieldIndex(parameter->MeasureFieldName()));
}

double TCalculatedDoubleParameterSquire::GetVariableValue(const std::string& aName) {
  auto it = FPreparedVariables.find(aName);
  if (it == FPreparedVariables.end() || !FDataset) return kNaN;
  return FDataset->FloatValue(it->second);
}

}  // namespace km
