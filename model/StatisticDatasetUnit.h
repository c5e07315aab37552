#pragma once
// Stored rows read whole with a current row: what formulas over stored values (recalculation,
// grid and summary views) read their variables from, one row at a time.
#include "base/LanguageManagerUnit.h"
#include "base/SQLiteConnectionUnit.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace km {

// A formula variable bound to a column whose values are not floating-point numbers.
class EStatisticDatasetTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TStatisticDataset {
 public:
  TStatisticDataset() = default;
  explicit TStatisticDataset(TSQLiteTable aTable) : FTable(std::move(aTable)) {}

  const TSQLiteTable& Table() const { return FTable; }
  // The rows for a window that keeps its own table in the dataset its views read (the grid).
  TSQLiteTable& Table() { return FTable; }
  size_t RecordCount() const { return FTable.RowCount(); }
  // The current row, from 0; the dataset is positioned on the first row when made.
  size_t RecNo() const { return FRecNo; }
  // Raises std::out_of_range beyond the last row.
  void SetRecNo(size_t aRecNo);

  // Index of the column of that name, ignoring ASCII case; -1 when there is none.
  int FieldIndex(std::string_view aName) const { return FTable.FieldIndex(aName); }
  // The column is declared REAL, FLOAT or DOUBLE, or has no declared type (a computed column).
  bool IsFloatField(int aField) const;
  // Index of the floating-point column of that name, -1 when there is none; raises
  // EStatisticDatasetTypeError when the column exists with another type.
  int FloatFieldIndex(std::string_view aName) const;
  // The column's value on the current row; NaN when it is null or the row does not exist.
  double FloatValue(int aField) const;
  // Replaces the column's value on the current row.
  void SetValue(int aField, TSQLiteValue aValue);

 private:
  TSQLiteTable FTable;
  size_t FRecNo = 0;
};

KM_RESOURCESTRING_EXTERN(SNotFloatField);

}  // namespace km
