/*
 * Reads the stored rows of several parameters into one table per owning device and sorts those
 * tables in memory. The TStatisticQuery constructor runs the device queries, and later calls work
 * on the rows it got. OrderBy hands the column and code to each device's SetIndexFieldNames, which
 * compares cells through CompareValues. Tables are not merged, so each keeps its own order, and
 * LocateParameter finds one by the parameter's device.
 */
#include "model/StatisticQueryUnit.h"

#include "model/ParameterUnit.h"
#include "base/StringUtils.h"
#include "model/DeviceDatabaseUnit.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace km {

namespace {

// SQLite's own order of values: NULL, numbers, texts, blobs.
int ClassRank(const TSQLiteValue& aValue) {
  switch (aValue.Kind()) {
    case TSQLiteValue::TKind::Null: return 0;
    case TSQLiteValue::TKind::Integer:
    case TSQLiteValue::TKind::Float: return 1;
    case TSQLiteValue::TKind::Text: return 2;
    default: return 3;
  }
}

int CompareValues(const TSQLiteValue& a, const TSQLiteValue& b, bool aIgnoreCase) {
  int rankA = ClassRank(a), rankB = ClassRank(b);
  if (rankA != rankB) return rankA < rankB ? -1 : 1;
  switch (rankA) {
    case 1:
      // Two integers are compared as int64 because a double cannot tell 9007199254740992 from
      // 9007199254740993; a mixed pair is compared as doubles.
      if (a.Kind() == TSQLiteValue::TKind::Integer && b.Kind() == TSQLiteValue::TKind::Integer)
        return a.AsInt64() < b.AsInt64() ? -1 : a.AsInt64() > b.AsInt64() ? 1 : 0;
      return a.AsFloat() < b.AsFloat() ? -1 : a.AsFloat() > b.AsFloat() ? 1 : 0;
    case 2: {
      std::string textA = aIgnoreCase ? UpperCaseASCII(a.AsString()) : a.AsString();
      std::string textB = aIgnoreCase ? UpperCaseASCII(b.AsString()) : b.AsString();
      return textA.compare(textB) < 0 ? -1 : textA == textB ? 0 : 1;
    }
    case 3: return a.AsBlob() < b.AsBlob() ? -1 : a.AsBlob() == b.AsBlob() ? 0 : 1;
    default: return 0;
  }
}

}  // namespace

void TStatisticDeviceQuery::SetIndexFieldNames(const std::string& aColumnName, const std::string& aOrder) {
  int column = FTable.FieldIndex(aColumnName);
  if (column < 0) throw std::invalid_argument("no column " + aColumnName + " to order by");
  std::string code = UpperCaseASCII(aOrder);
  bool descending = false, ignoreCase = false;
  // The direction letter is cut off first, so "dn" becomes "DN", sets descending and leaves "N".
  // "N" alone means ascending without regard to case, while "AX" leaves "X" and raises before a
  // row has moved.
  if (!code.empty() && (code[0] == 'A' || code[0] == 'D')) {
    descending = code[0] == 'D';
    code.erase(0, 1);
  }
  if (code == "N") {
    ignoreCase = true;
  } else if (!code.empty()) {
    throw std::invalid_argument("unknown order code " + aOrder);
  }

  // Row indices are sorted while the rows stay in place for the comparator to read. Values 5, 2, 5
  // in descending order give 0, 2, 1: the comparison is flipped, not the result reversed, so equal
  // rows keep their order.
  std::vector<size_t> order(FTable.RowCount());
  std::iota(order.begin(), order.end(), 0);
  const auto& rows = FTable.Rows;
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    int result = CompareValues(rows[x][static_cast<size_t>(column)], rows[y][static_cast<size_t>(column)], ignoreCase);
    return descending ? result > 0 : result < 0;
  });
  std::vector<TSQLiteValues> sorted;
  sorted.reserve(order.size());
  // Each index occurs once in the order, so no row is moved from twice.
  for (size_t index : order) sorted.push_back(std::move(FTable.Rows[index]));
  FTable.Rows = std::move(sorted);
  FIndexFieldNames = aColumnName + ":" + aOrder;
}

TStatisticQuery::TStatisticQuery(const std::vector<TParameter*>& aParameters, int64_t aStartDataDateTime,
                                 int64_t aEndDataDateTime, bool aInsertDateTime, bool aDatasource, bool aMeasures,
                                 bool aComments)
    : FParameters(aParameters),
      FStartDataDateTime(aStartDataDateTime),
      FEndDataDateTime(aEndDataDateTime),
      FInsertDateTime(aInsertDateTime),
      FDatasource(aDatasource),
      FMeasures(aMeasures),
      FComments(aComments) {
  std::vector<const TDevice*> devices;
  // The linear search keeps the devices in order of first appearance, which a sorted set of
  // pointers would lose.
  for (const TParameter* parameter : aParameters) {
    const TDevice* device = parameter ? parameter->OwnerDevice() : nullptr;
    if (device && std::find(devices.begin(), devices.end(), device) == devices.end()) devices.push_back(device);
  }
  for (const TDevice* device : devices)
    FQueries.push_back(std::make_unique<TStatisticDeviceQuery>(
        device, QueryStatistic(*device, aParameters, aStartDataDateTime, aEndDataDateTime, aInsertDateTime, aDatasource,
                               aMeasures, aComments)));
}

void TStatisticQuery::OrderBy(const std::string& aColumnName, const std::string& aOrder) {
  for (auto& query : FQueries) query->SetIndexFieldNames(aColumnName, aOrder);
}

// The match is by device alone, so a parameter outside the constructor's list is found too if its
// device was queried. The pointer stays owned by this object.
TStatisticDeviceQuery* TStatisticQuery::LocateParameter(const TParameter* aParameter) {
  const TDevice* device = aParameter ? aParameter->OwnerDevice() : nullptr;
  for (auto& query : FQueries)
    if (device && query->Device() == device) return query.get();
  return nullptr;
}

std::vector<TStatisticDeviceQuery*> TStatisticQuery::GetQueries() {
  std::vector<TStatisticDeviceQuery*> result;
  for (auto& query : FQueries) result.push_back(query.get());
  return result;
}

}  // namespace km
