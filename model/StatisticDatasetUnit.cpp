#include "model/StatisticDatasetUnit.h"

#include "base/NumberFormat.h"
#include "base/StringUtils.h"

#include <cmath>
#include <limits>

namespace km {

KM_RESOURCESTRING(SNotFloatField, "Столбец %s не содержит чисел с плавающей точкой!");

void TStatisticDataset::SetRecNo(size_t aRecNo) {
  if (aRecNo >= FTable.RowCount()) throw std::out_of_range("no row " + std::to_string(aRecNo) + " in the dataset");
  FRecNo = aRecNo;
}

bool TStatisticDataset::IsFloatField(int aField) const {
  if (aField < 0 || static_cast<size_t>(aField) >= FTable.ColumnCount()) return false;
  std::string type = UpperCaseASCII(FTable.Columns[static_cast<size_t>(aField)].DeclaredType);
  // The affinity rules of SQLite: an integer type wins over the others, a type without any of
  // these words is not a number type of ours.
  if (type.empty()) return true;
  if (type.find("INT") != std::string::npos) return false;
  return type.find("REAL") != std::string::npos || type.find("FLOA") != std::string::npos ||
         type.find("DOUB") != std::string::npos;
}

int TStatisticDataset::FloatFieldIndex(std::string_view aName) const {
  int index = FieldIndex(aName);
  if (index >= 0 && !IsFloatField(index))
    throw EStatisticDatasetTypeError(LoadResStringFormat(SNotFloatField, {std::string(aName)}));
  return index;
}

double TStatisticDataset::FloatValue(int aField) const {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  if (aField < 0 || FRecNo >= FTable.RowCount()) return kNaN;
  const TSQLiteValue& value = FTable.Value(FRecNo, static_cast<size_t>(aField));
  switch (value.Kind()) {
    case TSQLiteValue::TKind::Integer:
    case TSQLiteValue::TKind::Float: return value.AsFloat();
    case TSQLiteValue::TKind::Text: {
      // A text that SQLite could not turn into a number is no value, not zero.
      double number;
      return TryStrToFloat(value.AsString(), number) ? number : kNaN;
    }
    default: return kNaN;
  }
}

void TStatisticDataset::SetValue(int aField, TSQLiteValue aValue) {
  FTable.Rows.at(FRecNo).at(static_cast<size_t>(aField)) = std::move(aValue);
}

// The English twins of this module's texts.
void RegisterStatisticDatasetTexts() {
  AddEnglishResourceStrings({
      {&SNotFloatField, "Column %s does not hold floating point values!"},
  });
}

}  // namespace km
