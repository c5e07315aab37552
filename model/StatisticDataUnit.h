#pragma once
// What goes into and comes out of a device's STATISTIC table: one column's value of a row,
// a statement with its bound values, and a result whose measure columns know their parameter.
// Values are always bound, never spliced into statement texts, so no text from an instrument,
// a card or another instance can change a statement.
#include "base/LanguageManagerUnit.h"
#include "base/SQLiteConnectionUnit.h"

#include <string>
#include <utility>
#include <vector>

namespace km {

class TParameter;

// A column of a row and the value that goes into it.
struct TFieldData {
  std::string FieldName;
  TSQLiteValue Value;
  friend bool operator==(const TFieldData&, const TFieldData&) = default;
};
using TFieldDataArray = std::vector<TFieldData>;

// A statement text with "?" for each of its values, in order.
struct TSQLStatement {
  std::string SQL;
  TSQLiteValues Values;
};

// The stored form of a double: the value as FloatToStrFixed with aDecimal digits writes it (rounded
// on its decimal digits, a tie away from zero), NULL for NaN and infinities.
TSQLiteValue DoubleFieldValue(double aValue, int aDecimal);
// The measure column of a parameter with a value in its stored form: a double parameter rounds
// to its decimals, an integer parameter takes the integer (a double rounded with a half away
// from zero, as the double form rounds).
TFieldData MeasureFieldData(const TParameter& aParameter, double aValue);
TFieldData MeasureFieldData(const TParameter& aParameter, int64_t aValue);

// A fully read STATISTIC query.
class TStatisticTable : public TSQLiteTable {
 public:
  // The parameter of each column: set for measure columns, nullptr for the others.
  std::vector<const TParameter*> ColumnParameters;

  const TParameter* ColumnParameter(size_t aColumn) const;
  // The column holding the parameter's value; -1 when the result has none.
  int MeasureColumn(const TParameter* aParameter) const;
};

// What a download row asks of a calculated parameter (the calculated parameter classes answer
// it): whether its formula reads other devices, and its value for one stored record.
class IInternalCalculation {
 public:
  virtual ~IInternalCalculation() = default;
  virtual bool HasExternalVariables() const = 0;
  // The formula on one record: aRecord holds the record's own pairs followed by those already
  // computed for earlier calculated parameters. Raises when it cannot be evaluated.
  virtual double CalculateRecordValue(const TFieldDataArray& aRecord) const = 0;
};

// The comment stored for a calculated value that could not be evaluated.
KM_RESOURCESTRING_EXTERN(SCalculationError);

}  // namespace km
