#pragma once
// Recalculation of a device's calculated parameters over its stored rows, after the operator
// changed a formula or added a calculated parameter.
#include "model/StatisticDataUnit.h"

#include <cstdint>
#include <functional>

namespace km {

class TDevice;

// Called after each row with the percentage of the current parameter's rows done; it may raise
// (a cancellation, EAbort) to stop the recalculation.
using TRecalculationProgress = std::function<void(int aPercent)>;

// For each calculated parameter of aDevice whose formula reads only the device's own parameters,
// in device order: evaluates the formula on every stored row with a measurement time in
// [aStartDataDateTime, aEndDataDateTime] (Unix ms) and writes the value with an empty comment,
// or NULL with the calculation-error comment where the formula fails or its result is not
// finite. A later formula sees the values just written for an earlier one.
//
// Each parameter's rows are written in one transaction that holds the device's connection
// from start to end: rows the polling thread writes meanwhile wait and are written after it,
// never rolled back with it. An exception (a failing statement, a variable stored as integers,
// the progress callback raising) rolls back the current parameter's rows and is raised; the
// parameters done before stay written.
void RecalculateCalculatedParameters(TDevice& aDevice, int64_t aStartDataDateTime, int64_t aEndDataDateTime,
                                     const TRecalculationProgress& aProgressCallback = {});

// "UPDATE [STATISTIC] SET [column] = ?, ... WHERE (rowid = ?)" with the pairs' values and aRowId.
TSQLStatement UpdateRowSQL(const TFieldDataArray& aPairs, int64_t aRowId);

}  // namespace km
