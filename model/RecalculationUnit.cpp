/*
 * Evaluates calculated parameters again over stored rows and writes the results back to the
 * database. The formulas and column names are collected under the device's monitor, then the rows
 * are loaded once and worked through after it is released. Each parameter gets its own pass and
 * transaction over that same row set. Results go both to the table and to the loaded rows, which
 * is how they reach the formulas that follow, so the order of the parameters matters.
 */
#include "model/RecalculationUnit.h"

#include "model/CalculatedDoubleParameterUnit.h"
#include "base/NumberFormat.h"
#include "base/StringUtils.h"
#include "model/DeviceDatabaseUnit.h"

#include <sqlite3.h>

#include <cmath>
#include <limits>

namespace km {

// Column names cannot be bound as SQL parameters, so they go into the text while the values are
// bound. The values must keep the order of the placeholders, with the row id last: columns A and B
// for row 7 give "SET [A] = ?, [B] = ?" and three values ending in 7.
TSQLStatement UpdateRowSQL(const TFieldDataArray& aPairs, int64_t aRowId) {
  TSQLStatement statement;
  std::string assignments;
  for (const TFieldData& pair : aPairs) {
    if (!assignments.empty()) assignments += ", ";
    assignments += "[" + pair.FieldName + "] = ?";
    statement.Values.push_back(pair.Value);
  }
  statement.SQL = "UPDATE [STATISTIC] SET " + assignments + " WHERE (rowid = ?)";
  statement.Values.emplace_back(static_cast<long long>(aRowId));
  return statement;
}

namespace {

// What one calculated parameter's recalculation needs, taken while the device holds still.
struct TRecalculation {
  TFormulaVariables Variables;
  std::string Formula;
  int32_t Decimal;
  std::string MeasureField;
  std::string CommentField;
};

void Recalculate(TDevice& aDevice, const TRecalculation& aRecalculation, TStatisticDataset& aRows, int aRowIdField,
                 const TRecalculationProgress& aProgressCallback) {
  // Without a compiled formula the pass still runs: the value stays NaN, and each row gets the
  // calculation error.
  std::shared_ptr<const TCompiledFormula> formula = CompileCalculatedFormula(aRecalculation.Formula, "Squire");
  TCalculatedDoubleParameterSquire squire;
  squire.Prepare(&aDevice, aRecalculation.Variables, aRows);
  std::vector<int> fields;
  if (formula) fields = squire.VariableFields(*formula);
  std::vector<double> values;
  // A later formula may read this parameter: it must see the values written now.
  int ownField = aRows.FieldIndex(aRecalculation.MeasureField);
  const std::string error = LoadResString(SCalculationError);

  // Declared before the transaction, so it is destroyed after it and the connection outlives a
  // rollback.
  std::shared_ptr<TSQLiteConnection> connection = aDevice.FDConnection();
  if (!connection) throw ESQLiteError("the device has no database connection", SQLITE_MISUSE);
  TSQLiteTransaction transaction(*connection);
  const size_t count = aRows.RecordCount();
  for (size_t row = 0; row < count; ++row) {
    aRows.SetRecNo(row);
    // Starts as NaN for each row, so a failed evaluation cannot leave the previous row's result
    // behind.
    double value = std::numeric_limits<double>::quiet_NaN();
    if (formula) {
      // Covers only the evaluation. An exception from the UPDATE or the progress callback leaves
      // the function before Commit and ends the whole recalculation.
      try {
        squire.ReadValues(fields, values);
        value = formula->Evaluate(values);
      } catch (const std::exception&) {
        // The row gets the calculation error below.
      }
    }
    // NaN and infinities have no stored form: they are failures like a formula that raises.
    TSQLiteValue stored = DoubleFieldValue(value, aRecalculation.Decimal);
    // Both columns are always written: a success clears the comment of an earlier failure, and a
    // failure replaces the old measurement with NULL.
    TFieldDataArray pairs{{aRecalculation.MeasureField, stored},
                          {aRecalculation.CommentField, stored.IsNull() ? TSQLiteValue(error) : TSQLiteValue()}};
    TSQLStatement statement = UpdateRowSQL(pairs, aRows.Table().Value(row, static_cast<size_t>(aRowIdField)).AsInt64());
    ExecuteSQL(aDevice, statement.SQL, statement.Values);
    if (ownField >= 0) aRows.SetValue(ownField, stored);
    // Row 1 of 8 is 12.5 and reports 12, row 3 is 37.5 and reports 38; the last row reports 100.
    // The count starts again for each parameter.
    if (aProgressCallback)
      aProgressCallback(
          static_cast<int>(RoundHalfEven(static_cast<double>(row + 1) / static_cast<double>(count) * 100)));
  }
  transaction.Commit();
}

}  // namespace

void RecalculateCalculatedParameters(TDevice& aDevice, int64_t aStartDataDateTime, int64_t aEndDataDateTime,
                                     const TRecalculationProgress& aProgressCallback) {
  std::vector<TParameter*> parameters;
  std::vector<TRecalculation> recalculations;
  {
    // The structure and the formulas as they are now; the rows are worked on without the device,
    // so its polls go on meanwhile.
    TMonitorLock lock(aDevice.Monitor());
    std::vector<TParameter*> calculated = aDevice.CalculatedParameters();
    // Leaves before any row is queried when there is nothing to calculate.
    if (calculated.empty()) return;
    parameters = aDevice.Parameters();
    for (TParameter* parameter : calculated) {
      auto* calculation = dynamic_cast<TCalculatedDoubleParameter*>(parameter);
      // A formula with variables from outside this device is skipped, since the rows loaded below
      // come from this device alone; its stored values stay as they are.
      if (!calculation || calculation->HasExternalVariables()) continue;
      recalculations.push_back({calculation->Variables(), calculation->Formula(), calculation->Decimal(),
                                calculation->MeasureFieldName(), calculation->CommentFieldName()});
    }
  }
  // Queried after the monitor is released, and shared by all passes: a fresh query is not needed
  // to see earlier results.
  TStatisticDataset rows(
      QueryStatistic(aDevice, parameters, aStartDataDateTime, aEndDataDateTime, false, false, true, false));
  int rowIdField = rows.FieldIndex("rowid");
  for (const TRecalculation& recalculation : recalculations)
    Recalculate(aDevice, recalculation, rows, rowIdField, aProgressCallback);
}

}  // namespace km
