#include "model/StatisticDataUnit.h"

#include "base/NumberFormat.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace km {

KM_RESOURCESTRING(SCalculationError, "Ошибка вычисления!");

TSQLiteValue DoubleFieldValue(double aValue, int aDecimal) {
  // An infinite or undefined reading has no number to store (spliced into a statement text it
  // would even break the statement).
  if (!std::isfinite(aValue)) return {};
  // The value exactly as its shown text reads back, so the database holds what the operator saw.
  return FloatRoundedFixed(aValue, aDecimal);
}

TFieldData MeasureFieldData(const TParameter& aParameter, double aValue) {
  if (dynamic_cast<const IIntegerParameter*>(&aParameter)) {
    if (!std::isfinite(aValue)) return {aParameter.MeasureFieldName(), {}};
    // The rule of the double form at no decimals, so an integer reading and a double one at 0
    // decimals are stored alike.
    return {aParameter.MeasureFieldName(), static_cast<long long>(RoundHalfAwayFromZero(aValue))};
  }
  auto numeric = dynamic_cast<const IDoubleParameter*>(&aParameter);
  return {aParameter.MeasureFieldName(), DoubleFieldValue(aValue, numeric ? numeric->GetDecimal() : 18)};
}

TFieldData MeasureFieldData(const TParameter& aParameter, int64_t aValue) {
  if (auto numeric = dynamic_cast<const IDoubleParameter*>(&aParameter))
    return {aParameter.MeasureFieldName(), DoubleFieldValue(static_cast<double>(aValue), numeric->GetDecimal())};
  return {aParameter.MeasureFieldName(), static_cast<long long>(aValue)};
}

const TParameter* TStatisticTable::ColumnParameter(size_t aColumn) const {
  return aColumn < ColumnParameters.size() ? ColumnParameters[aColumn] : nullptr;
}

int TStatisticTable::MeasureColumn(const TParameter* aParameter) const {
  for (size_t i = 0; i < ColumnParameters.size(); ++i)
    if (aParameter && ColumnParameters[i] == aParameter) return static_cast<int>(i);
  return -1;
}

// The English twins of this module's texts.
void RegisterStatisticDataTexts() {
  AddEnglishResourceStrings({
      {&SCalculationError, "Calculation error!"},
  });
}

}  // namespace km
