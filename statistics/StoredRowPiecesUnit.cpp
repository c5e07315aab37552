/*
 * Reads the STATISTIC tables of several device databases over a period and merges their rows by
 * time, piece by piece. StoredRowDevices groups the wanted columns by device, and the constructor
 * opens one TDeviceReader for each. NextRange then picks a time range that suits all the devices,
 * and Read runs every device's prepared statement over that same range, so rows of equal time meet
 * in the same piece. The highest rowid noted at opening limits each query on the rows.
 */
#include "statistics/StoredRowPiecesUnit.h"

#include "base/StringUtils.h"
#include "model/DeviceUnit.h"
#include "model/ParameterUnit.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <unordered_map>

namespace km {

namespace {

// A reader waits for the file's locks only in the rare moments the log itself is rebuilt.
constexpr int kReaderBusyTimeoutMs = 5000;
// Places in the merged row. The query returns the two the other way round: its column 0 is the
// time and column 1 the source.
constexpr size_t kDataSourceField = 0;
constexpr size_t kDataDateTimeField = 1;

// SQLite takes a bracketed name as a quoted identifier, so spaces and reserved words in column
// names do no harm.
std::string Bracketed(const std::string& aName) { return "[" + aName + "]"; }

// Null stays null whatever the kind, so a missing measurement does not turn into a number.
TSQLiteValue StoredValue(TStoredValueKind aKind, TSQLiteValue aValue) {
  if (aValue.IsNull() || aKind == TStoredValueKind::AsStored) return aValue;
  if (aKind == TStoredValueKind::Integer) return TSQLiteValue(static_cast<long long>(aValue.AsInt64()));
  return TSQLiteValue(aValue.AsFloat());
}

}  // namespace

std::vector<TStoredRowDevice> StoredRowDevices(
    const std::vector<TParameter*>& aParameters,
    const std::function<std::vector<TStoredRowColumn>(const TParameter& aParameter)>& aColumns) {
  // Runs parallel to result: a device's index here is the index of its entry there.
  std::vector<const TDevice*> devices;
  std::vector<TStoredRowDevice> result;
  for (const TParameter* parameter : aParameters) {
    const TDevice* device = parameter ? parameter->OwnerDevice() : nullptr;
    // Null parameters and those without an owning device contribute nothing.
    if (!device) continue;
    auto it = std::find(devices.begin(), devices.end(), device);
    if (it == devices.end()) {
      // The file the device's own connection reads and writes.
      const auto connection = device->FDConnection();
      if (!connection) throw ESQLiteError("the device has no database connection", SQLITE_MISUSE);
      devices.push_back(device);
      result.push_back({connection->Database(), {}});
      // push_back may have moved the array and invalidated the iterator, so it is taken anew.
      it = devices.end() - 1;
    }
    std::vector<TStoredRowColumn>& columns = result[static_cast<size_t>(it - devices.begin())].Columns;
    for (TStoredRowColumn& column : aColumns(*parameter)) columns.push_back(std::move(column));
  }
  return result;
}

// One device: its connection, the last rowid stored when the reader was made, and the two
// statements every piece runs.
struct TStoredRowPieces::TDeviceReader {
  // Declared before the statements: if the constructor throws, members are destroyed in reverse
  // order and the statements still go before their connection.
  TSQLiteConnection Connection;
  std::vector<TStoredRowColumn> Columns;
  int64_t MaxRowId = 0;
  std::unique_ptr<TSQLiteStatement> Bound;
  std::unique_ptr<TSQLiteStatement> Rows;

  explicit TDeviceReader(const TStoredRowDevice& aDevice) : Connection(aDevice.DatabaseFile) {
    // Never made here: a reader of a file that is not there has nothing to read.
    if (!std::filesystem::exists(aDevice.DatabaseFile))
      throw ESQLiteError("unable to open database file: " + aDevice.DatabaseFile, SQLITE_CANTOPEN);
    Connection.SetBusyTimeoutMs(kReaderBusyTimeoutMs);
    Connection.Open();
    // Makes SQLite refuse writes through this connection, although it is opened on the file the
    // device writes.
    Connection.ExecSQL("PRAGMA query_only = 1");
    TMonitorLock lock(Connection.Monitor());
    std::set<std::string> present;
    // Names are compared in lower case on both sides, because SQLite ignores ASCII letter case in
    // column names.
    for (const TSQLiteValues& row : Connection.Query("SELECT lower(name) FROM pragma_table_info('STATISTIC')").Rows)
      present.insert(row[0].AsString());
    // Keeps the requested order, so Columns[c] is found at result column c + 2. A column the table
    // lacks is dropped here, as naming it in the SELECT would make the statement fail.
    for (const TStoredRowColumn& column : aDevice.Columns)
      if (present.count(LowerCaseASCII(column.Name))) Columns.push_back(column);
    // SQLite normally gives a new row a rowid above the largest in use, so this limit keeps out
    // rows stored later.
    MaxRowId = Connection.Query("SELECT max(rowid) FROM [STATISTIC]").Value(0, 0).AsInt64();
    // The time of the row after the piece's last, along the time index.
    Bound = std::make_unique<TSQLiteStatement>(
        Connection,
        "SELECT [DataDateTime] FROM [STATISTIC] WHERE [DataDateTime] BETWEEN ? AND ? AND [rowid] <= ? "
        "ORDER BY [DataDateTime] LIMIT 1 OFFSET ?");
    // Time and source must stay in front: Read takes them by position and starts the parameter
    // columns at 2.
    std::string columns = "[DataDateTime], [DataSource]";
    for (const TStoredRowColumn& column : Columns) columns += ", " + Bracketed(column.Name);
    Rows = std::make_unique<TSQLiteStatement>(Connection, "SELECT " + columns +
                                                              " FROM [STATISTIC] WHERE [DataDateTime] BETWEEN ? AND ? "
                                                              "AND [rowid] <= ? ORDER BY [DataDateTime]");
  }

  ~TDeviceReader() {
    // The statements are finalized first, since SQLite does not fully close a connection that
    // still has prepared statements.
    Bound.reset();
    Rows.reset();
    Connection.Close();
  }

  // The time of the row aRows places after aFrom's first; none when fewer rows follow.
  std::optional<int64_t> After(int64_t aFrom, int64_t aEnd, size_t aRows) {
    TMonitorLock lock(Connection.Monitor());
    // OFFSET skips aRows rows, so with 4096 the statement returns the time of the 4097th row from
    // aFrom on.
    Bound->BindAll({static_cast<long long>(aFrom), static_cast<long long>(aEnd), static_cast<long long>(MaxRowId),
                    static_cast<long long>(aRows)});
    std::optional<int64_t> time;
    try {
      if (Bound->Step()) time = Bound->Column(0).AsInt64();
    } catch (...) {
      // Without the reset a failed step would leave the statement unready for its next binding.
      Bound->Reset();
      throw;
    }
    // The read transaction ends with the statement.
    Bound->Reset();
    return time;
  }
};

// A piece size of 0 is raised to 1, because OFFSET 0 would return the first row of the piece
// itself as the one after it.
TStoredRowPieces::TStoredRowPieces(std::vector<TStoredRowDevice> aDevices, size_t aWidth, int64_t aStart, int64_t aEnd,
                                   size_t aPieceRows)
    : FWidth(aWidth), FStart(aStart), FEnd(aEnd), FPieceRows(std::max<size_t>(aPieceRows, 1)), FNext(aStart) {
  for (const TStoredRowDevice& device : aDevices) {
    FDevices.push_back(std::make_unique<TDeviceReader>(device));
    // The reader keeps only columns its table has, so a shorter list means something asked for is
    // missing.
    if (FDevices.back()->Columns.size() < device.Columns.size()) FReadsAll = false;
  }
}

// Defined here because unique_ptr needs the complete TDeviceReader to delete it.
TStoredRowPieces::~TStoredRowPieces() = default;

std::optional<TStoredRowPieces::TRange> TStoredRowPieces::NextRange() {
  // The last test covers a period whose start lies after its end.
  if (FDevices.empty() || FDone || FNext > FEnd) return std::nullopt;
  // Each device with more rows than fit proposes the millisecond before its first surplus row, and
  // the earliest proposal wins. With pieces of 2 rows, a device with rows at 10, 20 and 30
  // proposes 29, one with rows at 10, 15 and 18 proposes 17, and the piece ends at 17.
  int64_t to = FEnd;
  for (const auto& device : FDevices)
    if (std::optional<int64_t> after = device->After(FNext, FEnd, FPieceRows)) to = std::min(to, *after - 1);
  const TRange range{FNext, to};
  // Compared, not counted on: the end may be the largest time there is.
  if (to == FEnd)
    FDone = true;
  else
    FNext = to + 1;
  return range;
}

void TStoredRowPieces::Read(const TRange& aRange, std::vector<TSQLiteValues>& aRows) {
  aRows.clear();
  std::unordered_map<int64_t, size_t> rowOfTime;
  for (size_t d = 0; d < FDevices.size(); ++d) {
    TDeviceReader& device = *FDevices[d];
    TMonitorLock lock(device.Connection.Monitor());
    TSQLiteStatement& statement = *device.Rows;
    statement.BindAll({static_cast<long long>(aRange.From), static_cast<long long>(aRange.To),
                       static_cast<long long>(device.MaxRowId)});
    try {
      while (statement.Step()) {
        const int64_t time = statement.Column(0).AsInt64();
        TSQLiteValue dataSource = statement.Column(1);
        size_t at;
        // The first device's rows are appended one by one; a later device's join the row of
        // their time.
        if (auto found = d == 0 ? rowOfTime.end() : rowOfTime.find(time); found != rowOfTime.end()) {
          at = found->second;
          // A null source takes the other device's, equal sources stay, and sources 0 and 1
          // together become -1.
          TSQLiteValue& own = aRows[at][kDataSourceField];
          if (own.IsNull())
            own = std::move(dataSource);
          else if (!(own == dataSource))
            own = -1;
        } else {
          at = aRows.size();
          aRows.emplace_back(FWidth);
          aRows.back()[kDataSourceField] =
              dataSource.IsNull() ? TSQLiteValue() : TSQLiteValue(static_cast<long long>(dataSource.AsInt64()));
          aRows.back()[kDataDateTimeField] = static_cast<long long>(time);
          // emplace leaves an existing entry alone, so if the first device has several rows in one
          // millisecond, a later device joins the first of them.
          rowOfTime.emplace(time, at);
        }
        for (size_t c = 0; c < device.Columns.size(); ++c) {
          const TStoredRowColumn& column = device.Columns[c];
          // To must lie between 0 and FWidth - 1, as it is used directly as an index into the row.
          aRows[at][static_cast<size_t>(column.To)] =
              StoredValue(column.Kind, statement.Column(static_cast<int>(c + 2)));
        }
      }
    } catch (...) {
      statement.Reset();
      throw;
    }
    // The piece's read transaction ends here, so the log is never held back between pieces.
    statement.Reset();
  }
  // Rows of later devices that found no partner were appended at the end, so the merged list needs
  // sorting; the rows of a single device already come ordered from the query.
  if (FDevices.size() > 1)
    std::stable_sort(aRows.begin(), aRows.end(), [](const TSQLiteValues& a, const TSQLiteValues& b) {
      return a[kDataDateTimeField].AsInt64() < b[kDataDateTimeField].AsInt64();
    });
}

// Devices are counted separately, so two rows that Read would merge into one count as two here.
// The whole period is counted, however many pieces have been given.
int64_t TStoredRowPieces::RowsAtMost() {
  int64_t rows = 0;
  for (const auto& device : FDevices) {
    TMonitorLock lock(device->Connection.Monitor());
    rows += device->Connection
                .Query("SELECT count(*) FROM [STATISTIC] WHERE [DataDateTime] BETWEEN ? AND ? AND [rowid] <= ?",
                       {static_cast<long long>(FStart), static_cast<long long>(FEnd),
                        static_cast<long long>(device->MaxRowId)})
                .Value(0, 0)
                .AsInt64();
  }
  return rows;
}

// When this returns false, aRows still holds the previous piece.
bool TStoredRowPieces::Next(std::vector<TSQLiteValues>& aRows) {
  const std::optional<TRange> range = NextRange();
  if (!range) return false;
  Read(*range, aRows);
  return true;
}

}  // namespace km
