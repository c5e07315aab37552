#include "model/StatisticReaderUnit.h"

#include "base/SQLiteConnectionUnit.h"
#include "base/StringUtils.h"
#include "model/DeviceUnit.h"
#include "model/ParameterUnit.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <set>

namespace km {

namespace {

// A reader waits for the file's locks only in the rare moments the log itself is rebuilt.
constexpr int kReaderBusyTimeoutMs = 5000;

}  // namespace

std::vector<TStatisticColumnForm> StatisticColumnForms(const TDevice& aDevice) {
  std::vector<TStatisticColumnForm> forms;
  for (const TParameter* parameter : aDevice.Parameters()) {
    TStatisticColumnForm form = StatisticColumnForm(*parameter);
    if (form.Kind != TStatisticColumnForm::TKind::None) forms.push_back(std::move(form));
  }
  return forms;
}

TStatisticReader::TStatisticReader(const std::string& aDatabaseFile, std::vector<TStatisticColumnForm> aColumns,
                                   int64_t aStartDataDateTime, int64_t aEndDataDateTime)
    : FEnd(aEndDataDateTime), FLastTime(aStartDataDateTime), FLastRowId(INT64_MIN) {
  // Never made here: a reader of a file that is not there has nothing to read.
  if (!std::filesystem::exists(aDatabaseFile))
    throw ESQLiteError("unable to open database file: " + aDatabaseFile, SQLITE_CANTOPEN);
  FConnection = std::make_unique<TSQLiteConnection>(aDatabaseFile);
  FConnection->SetBusyTimeoutMs(kReaderBusyTimeoutMs);
  FConnection->Open();
  FConnection->ExecSQL("PRAGMA query_only = 1");
  TMonitorLock lock(FConnection->Monitor());

  std::set<std::string> present;
  for (const TSQLiteValues& row : FConnection->Query("SELECT lower(name) FROM pragma_table_info('STATISTIC')").Rows)
    present.insert(row[0].AsString());
  for (TStatisticColumnForm& column : aColumns)
    if (present.count(LowerCaseASCII(column.FieldName))) FColumns.push_back(std::move(column));

  // The count and the last rowid in one statement, so in one snapshot: rowids only grow, so the
  // rows of the count are exactly those of the period up to that rowid.
  const TSQLiteTable head = FConnection->Query(
      "SELECT count(*), (SELECT max(rowid) FROM [STATISTIC]) FROM [STATISTIC] WHERE [DataDateTime] BETWEEN ? AND ?",
      {static_cast<long long>(aStartDataDateTime), static_cast<long long>(aEndDataDateTime)});
  FRowCount = FRowsLeft = head.Value(0, 0).AsInt64();
  FMaxRowId = head.Value(0, 1).AsInt64();

  std::string columns = "[DataDateTime], [rowid]";
  for (const TStatisticColumnForm& column : FColumns) columns += ", " + BracketedSQLName(column.FieldName);
  // Each page goes on from the last row read, along the time index.
  FPage = std::make_unique<TSQLiteStatement>(
      *FConnection, "SELECT " + columns +
                        " FROM [STATISTIC] WHERE ([DataDateTime], [rowid]) > (?, ?) AND [DataDateTime] <= ? AND "
                        "[rowid] <= ? ORDER BY [DataDateTime], [rowid] LIMIT ?");
}

TStatisticReader::~TStatisticReader() {
  FPage.reset();
  if (FConnection) FConnection->Close();
}

size_t TStatisticReader::ReadRows(std::string& aOut, size_t aMaxRows, std::string_view aPrefix,
                                  std::string_view aSuffix) {
  if (FRowsLeft <= 0 || aMaxRows == 0) return 0;
  const size_t wanted = static_cast<size_t>(std::min<int64_t>(FRowsLeft, static_cast<int64_t>(aMaxRows)));
  TMonitorLock lock(FConnection->Monitor());
  FPage->BindAll({static_cast<long long>(FLastTime), static_cast<long long>(FLastRowId), static_cast<long long>(FEnd),
                  static_cast<long long>(FMaxRowId), static_cast<long long>(wanted)});
  TSQLiteValues values(FColumns.size());
  size_t read = 0;
  try {
    while (read < wanted && FPage->Step()) {
      FLastTime = FPage->Column(0).AsInt64();
      FLastRowId = FPage->Column(1).AsInt64();
      for (size_t i = 0; i < FColumns.size(); ++i) values[i] = FPage->Column(static_cast<int>(i + 2));
      aOut.append(aPrefix);
      AppendStatisticRowJSON(aOut, FLastTime, FColumns, values.data());
      aOut.append(aSuffix);
      ++read;
    }
  } catch (...) {
    FPage->Reset();
    throw;
  }
  // The page's read transaction ends here, so the log is never held back between pages.
  FPage->Reset();
  FRowsLeft -= static_cast<int64_t>(read);
  // Fewer rows than counted: nothing more will come.
  if (read < wanted) FRowsLeft = 0;
  return read;
}

}  // namespace km
