#include "model/CalculatedDoubleParameterUnit.h"

#include "model/CalculationUnit.h"
#include "base/FormatSettingsUnit.h"
#include "base/IniFilesClassHelperUnit.h"
#include "base/InlineList.h"
#include "base/NumberFormat.h"

#include <cmath>
#include <limits>

namespace km {

namespace {}  // namespace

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

double TCalculatedDoubleParameter::ReadVariable(const std::string& aName, bool& aFailed) {
  auto fail = [this, &aFailed](const TResourceString& aText) {
    SetError(LoadResString(aText));
    aFailed = true;
    return kNaN;
  };
  std::shared_ptr<TParameter> parameter = PreparedVariable(aName);
  if (!parameter) return fail(SFormulaVariableNotFound);
  if (!parameter->IsActive()) return fail(SFormulaVariableInactive);
  if (!parameter->IsExchangeUp()) return fail(SFormulaVariableNotPolling);
  if (parameter->IsError()) return fail(SFormulaVariableError);
  SetErrorFlag(false);
  if (auto value = dynamic_cast<const IDoubleParameter*>(parameter.get())) return value->GetValue();
  if (auto value = dynamic_cast<const IIntegerParameter*>(parameter.get()))
    return static_cast<double>(value->GetValue());
  return kNaN;
}

double TCalculatedDoubleParameter::GetVariableValue(const std::string& aName) {
  bool failed = false;
  return ReadVariable(aName, failed);
}

namespace {
// The values of a formula's variables: a live calculation runs at every poll, a downloaded
// record's at every record, and a formula reads a few variables.
using TFormulaValues = TInlineList<double, 16>;
}  // namespace

void TCalculatedDoubleParameter::CalculateValue() {
  if (const TCompiledFormula* expression = BindingExpression()) {
    double value;
    try {
      // Each variable read once, then the formula over the values. When a variable failed, the
      // formula runs again reading through the provider, so the error the parameter keeps is
      // that of the last failing read, as when every read asks the provider.
      const std::vector<std::string>& names = expression->VariableNames();
      TFormulaValues values(names.size());
      bool failed = false;
      for (size_t i = 0; i < names.size(); ++i) values[i] = ReadVariable(names[i], failed);
      value = failed ? expression->Evaluate(static_cast<IFormulaVariableProvider&>(*this))
                     : expression->Evaluate(values.Items());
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

const TCompiledFormula* TCalculatedDoubleParameter::RecordFormula() const {
  // Every downloaded record asks: only the edition is compared. The edition is read before the
  // text, so an edit in between is compiled again at the next record.
  const uint64_t edition = FormulaEdition();
  const TRecordFormula* cached = FRecordFormula.Get();
  if (cached && cached->Edition.load(std::memory_order_acquire) == edition) return cached->Compiled.get();
  std::shared_ptr<const TCompiledFormula> compiled = CompileCalculatedFormula(Formula(), "Squire");
  // Loading the same settings again sets the same text: the formula kept is marked current.
  if (cached && TCompiledFormula::SameSource(cached->Compiled.get(), compiled.get())) {
    cached->Edition.store(edition, std::memory_order_release);
    return cached->Compiled.get();
  }
  auto fresh = std::make_shared<TRecordFormula>();
  fresh->Edition.store(edition);
  fresh->Compiled = std::move(compiled);
  return FRecordFormula.Publish(std::move(fresh))->Compiled.get();
}

double TCalculatedDoubleParameter::CalculateRecordValue(const TFieldDataArray& aRecord) const {
  const TCompiledFormula* formula = RecordFormula();
  if (!formula) throw EFormulaError(LoadResString(SCalculationError));
  TCalculatedParameterSquire squire;
  squire.Prepare(Variables(), aRecord);
  // Every read of the record's provider gives the same value or raises, so each variable is
  // read once.
  const std::vector<std::string>& names = formula->VariableNames();
  TFormulaValues values(names.size());
  for (size_t i = 0; i < names.size(); ++i) values[i] = squire.GetVariableValue(names[i]);
  double value = formula->Evaluate(values.Items());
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

std::vector<int> TCalculatedDoubleParameterSquire::VariableFields(const TCompiledFormula& aFormula) const {
  std::vector<int> fields;
  for (const std::string& name : aFormula.VariableNames()) {
    auto it = FPreparedVariables.find(name);
    fields.push_back(it == FPreparedVariables.end() ? -1 : it->second);
  }
  return fields;
}

}  // namespace km
