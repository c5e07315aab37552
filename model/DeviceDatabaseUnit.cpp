// The device's measurement database: one SQLite file per device, table STATISTIC with one row
// per measurement time, columns that grow with channels and parameters and are never dropped.
#include "model/DeviceDatabaseUnit.h"

#include "model/ChannelUnit.h"
#include "model/JournalUnit.h"
#include "base/NumberFormat.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"
#include "base/SQLiteConnectionUnit.h"
#include "model/ScheduleUnit.h"
#include "base/StringUtils.h"
#include "base/WholeSecondsUnit.h"
#include "platform/Clock.h"
#include "platform/ConfigurationFolder.h"

#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace km {

namespace {

constexpr const char* StatisticTable = "STATISTIC";
constexpr const char* InsertDateTimeField = "InsertDateTime";
constexpr const char* DataDateTimeField = "DataDateTime";
constexpr const char* DataSourceField = "DataSource";

int64_t WholeSecondsNowMs() {
  int64_t ms = NowUnixMs();
  int64_t seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
  return seconds * 1000;
}

// A local date-time to whole seconds of UTC.
int64_t LocalDateTimeToSeconds(TDateTime aLocal) { return RoundMsToSeconds(LocalDateTimeToUnixMs(aLocal)); }

TSQLiteValue TextOrNull(const std::string& aText) { return aText.empty() ? TSQLiteValue() : TSQLiteValue(aText); }

bool HasMeasureField(const TParameter& aParameter) {
  return aParameter.AsDoubleParameter() != nullptr || aParameter.AsIntegerParameter() != nullptr;
}

// "INSERT OR IGNORE INTO [STATISTIC] ([a], [b]) VALUES (?, ?)" over the row's pairs.
TSQLStatement InsertStatement(const TFieldDataArray& aRow) {
  std::vector<std::string> columns, marks;
  TSQLStatement statement;
  for (const auto& field : aRow) {
    columns.push_back(BracketedSQLName(field.FieldName));
    marks.push_back("?");
    statement.Values.push_back(field.Value);
  }
  statement.SQL = Format("INSERT OR IGNORE INTO [%s] (%s) VALUES (%s)", StatisticTable,
                         JoinStrings(columns, ", ").c_str(), JoinStrings(marks, ", ").c_str());
  return statement;
}

// The first three columns of every row.
TFieldDataArray RowHead(int64_t aDataDateTime, TDevice::TDataSource aDataSource) {
  return {{InsertDateTimeField, static_cast<long long>(WholeSecondsNowMs())},
          {DataDateTimeField, static_cast<long long>(aDataDateTime)},
          {DataSourceField, static_cast<int>(aDataSource)}};
}

bool StatisticColumnExists(TSQLiteConnection& aConnection, const std::string& aName) {
  return !aConnection
              .QueryValue("SELECT 1 FROM pragma_table_info(?) WHERE name = ? COLLATE NOCASE", {StatisticTable, aName})
              .IsNull();
}

// "ALTER TABLE [STATISTIC] ADD COLUMN ..." for each schema whose column the table lacks yet, so
// that adding an object twice (a structure synchronised again) is harmless.
void AddStatisticColumns(TDevice* aDevice, const std::vector<std::pair<std::string, std::string>>& aColumns) {
  if (!aDevice) return;
  auto connection = aDevice->FDConnection();
  if (!connection) return;
  TMonitorLock lock(connection->Monitor());
  if (!connection->Connected()) return;
  for (const auto& [name, schema] : aColumns) {
    if (schema.empty() || StatisticColumnExists(*connection, name)) continue;
    ExecuteSQL(*aDevice, Format("ALTER TABLE [%s] ADD COLUMN %s", StatisticTable, schema.c_str()));
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Columns of parameters and channels

std::string TParameter::MeasureFieldSQLSchema() const {
  if (dynamic_cast<const IDoubleParameter*>(this))
    return Format("%s REAL", BracketedSQLName(MeasureFieldName()).c_str());
  if (dynamic_cast<const IIntegerParameter*>(this))
    return Format("%s INT64", BracketedSQLName(MeasureFieldName()).c_str());
  return {};
}

std::string TParameter::CommentFieldSQLSchema() const {
  return Format("%s TEXT", BracketedSQLName(CommentFieldName()).c_str());
}

TFieldData TParameter::CommentFieldData(const std::string& aValue) const { return {CommentFieldName(), aValue}; }

void TParameter::AddColumns() {
  AddStatisticColumns(OwnerDevice(),
                      {{MeasureFieldName(), MeasureFieldSQLSchema()}, {CommentFieldName(), CommentFieldSQLSchema()}});
}

std::string TChannel::CommentFieldSQLSchema() const {
  return Format("%s TEXT", BracketedSQLName(CommentFieldName()).c_str());
}

TFieldData TChannel::CommentFieldData(const std::string& aValue) const { return {CommentFieldName(), aValue}; }

void TChannel::AddColumn() { AddStatisticColumns(Owner(), {{CommentFieldName(), CommentFieldSQLSchema()}}); }

void TChannel::DropColumns() {
  for (const auto& parameter : Parameters()) parameter->DropColumns();
}

void DropColumns(TDevice& aDevice) {
  for (const auto& channel : aDevice.Channels()) channel->DropColumns();
}

// ---------------------------------------------------------------------------------------------
// File, table and statements

std::string DevicesDatabaseDirectory() { return ConfigurationSubdirectory("databases"); }

std::string DatabaseFile(const TDevice& aDevice) {
  return IncludeTrailingPathDelimiter(DevicesDatabaseDirectory()) + aDevice.GUID().ToString() + ".sqlite3";
}

void DatabaseOutageBegan(TDevice& aDevice, const std::string& aReason) {
  auto connection = aDevice.FDConnection();
  if (!connection) return;
  TMonitorLock lock(connection->Monitor());
  TDevice::TDatabaseOutage& outage = aDevice.DatabaseOutage();
  outage.Active = true;
  outage.RetryDelay = DatabaseFirstRetryDelayMs;
  outage.RetryAt = NowUnixMs() + outage.RetryDelay;
  outage.File = connection->Database().empty() ? DatabaseFile(aDevice) : connection->Database();
  // A failure to open ends with the file's name, which the warning names already.
  const std::string named = ": " + outage.File;
  outage.Reason = aReason.ends_with(named) ? aReason.substr(0, aReason.size() - named.size()) : aReason;
}

std::optional<TDevice::TDatabaseOutage> DatabaseOutageNow(const TDevice& aDevice) {
  auto connection = aDevice.FDConnection();
  if (!connection) return std::nullopt;
  TMonitorLock lock(connection->Monitor());
  const TDevice::TDatabaseOutage& outage = aDevice.DatabaseOutage();
  if (!outage.Active) return std::nullopt;
  return outage;
}

int StatisticColumnCount(const TDevice& aDevice) {
  int count = 4;  // InsertDateTime, DataDateTime, DataSource, the device's comment
  for (const auto& channel : aDevice.Channels()) {
    ++count;
    for (const auto& parameter : channel->Parameters()) count += HasMeasureField(*parameter) ? 2 : 1;
  }
  return count;
}

int MaximalStatisticColumnCount() {
  // The limit the library was built with, asked once of a database that costs nothing.
  static const int limit = [] {
    sqlite3* db = nullptr;
    int result = 2000;  // the library's default
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
      result = sqlite3_limit(db, SQLITE_LIMIT_COLUMN, -1);
    sqlite3_close_v2(db);
    return result;
  }();
  return limit;
}

namespace {

// Renames the damaged database with its log files aside and journals both names once; the
// connection is closed. When the other program set the file aside first, it journals that, and
// the database it made in its place is opened next.
void SetDatabaseAside(TDevice& aDevice, TSQLiteConnection& aConnection, const std::string& aReason) {
  const std::string file = aConnection.Database();
  const std::string aside = SetDatabaseFileAside(aConnection, NowUnixMs());
  if (!aside.empty() && Journal) Journal->JournalDeviceDatabaseSetAside(aDevice, aReason, file, aside);
}

void OpenStatisticTable(TDevice& aDevice, TSQLiteConnection& aConnection) {
  std::string file = DatabaseFile(aDevice);
  if (aConnection.Connected() && aConnection.Database() != file) aConnection.Close();
  if (!aConnection.Connected()) {
    aConnection.SetDatabase(file);
    aConnection.Open();
    aConnection.SetPageCacheSize(TSQLiteConnection::LivePageCachePages);
  }
  if (aConnection.SchemaObjectExists("table", StatisticTable)) return;
  // Table and index together: a table left without its index would never get it later.
  TSQLiteTransaction transaction(aConnection);
  // The other program may have made them since the question, when both found the file new.
  if (aConnection.SchemaObjectExists("table", StatisticTable)) return;
  CreateStatisticTable(aDevice);
  CreateStatisticIndex(aDevice);
  transaction.Commit();
}

// The live row into the open database; a database SQLite finds damaged is set aside and the row
// goes into a new one made in its place, so the readings of the run are kept.
void InsertLiveRow(TDevice& aDevice, TSQLiteConnection& aConnection, const std::string& aSQL,
                   const TSQLiteValues& aValues) {
  if (aConnection.FileReplaced()) {
    // The other program set the database aside and made a new one: the rows go into that, where
    // every reader looks, not after it into the file set aside.
    aConnection.Close();
    aDevice.InitializeDatabase();
  }
  try {
    aConnection.ExecSQL(aSQL, aValues);
  } catch (const ESQLiteError& e) {
    if (!DamagedDatabase(e)) throw;
    SetDatabaseAside(aDevice, aConnection, e.what());
    aDevice.InitializeDatabase();
    aConnection.ExecSQL(aSQL, aValues);
  }
}

}  // namespace

void TDevice::InitializeDatabase() {
  auto connection = FDConnection();
  if (!connection) {
    connection = std::make_shared<TSQLiteConnection>();
    SetFDConnection(connection);
  }
  TMonitorLock lock(connection->Monitor());
  try {
    OpenStatisticTable(*this, *connection);
  } catch (const ESQLiteError& e) {
    if (!DamagedDatabase(e)) throw;
    SetDatabaseAside(*this, *connection, e.what());
    OpenStatisticTable(*this, *connection);
  }
}

void CreateStatisticTable(TDevice& aDevice) {
  std::vector<std::string> columns{Format("[%s] INT64", InsertDateTimeField), Format("[%s] INT64", DataDateTimeField),
                                   Format("[%s] INTEGER", DataSourceField),
                                   Format("%s TEXT", BracketedSQLName(aDevice.CommentFieldName()).c_str())};
  for (const auto& channel : aDevice.Channels()) {
    columns.push_back(channel->CommentFieldSQLSchema());
    for (const auto& parameter : channel->Parameters()) {
      if (std::string measure = parameter->MeasureFieldSQLSchema(); !measure.empty()) columns.push_back(measure);
      columns.push_back(parameter->CommentFieldSQLSchema());
    }
  }
  ExecuteSQL(aDevice, Format("CREATE TABLE [%s] (%s)", StatisticTable, JoinStrings(columns, ", ").c_str()));
}

void CreateStatisticIndex(TDevice& aDevice) {
  ExecuteSQL(aDevice, Format("CREATE UNIQUE INDEX IF NOT EXISTS [%s] ON [%s] ([%s] ASC)", "idDataDateTime",
                             StatisticTable, DataDateTimeField));
}

void ExecuteSQL(TDevice& aDevice, const std::string& aSQL, const TSQLiteValues& aValues) {
  auto connection = aDevice.FDConnection();
  if (!connection) return;
  TMonitorLock lock(connection->Monitor());
  if (!connection->Connected()) return;
  connection->ExecSQL(aSQL, aValues);
}

std::unique_ptr<TSQLiteBackup> CreateFDSQLiteBackup(const TDevice& aDevice) {
  auto connection = aDevice.FDConnection();
  if (!connection) throw ESQLiteError("the device has no database connection", SQLITE_MISUSE);
  return std::make_unique<TSQLiteBackup>(*connection);
}

// ---------------------------------------------------------------------------------------------
// Row timing

bool TimeToWriteToDatabase(TDevice& aDevice) {
  using TWriteStatisticPattern = TDevice::TWriteStatisticPattern;
  if (!aDevice.WriteStatistic()) return false;
  const int64_t dataSeconds = RoundMsToSeconds(aDevice.CurrentDataTimestamp());
  const int64_t periodSeconds = RoundMsToSeconds(aDevice.PollPeriod());
  switch (aDevice.WriteStatisticPattern()) {
    case TWriteStatisticPattern::wspAll: return true;
    case TWriteStatisticPattern::wspEveryX: {
      const int64_t dueSeconds = LocalDateTimeToSeconds(aDevice.NextDatabaseWrite());
      if (dueSeconds >= dataSeconds + periodSeconds) return false;
      // Data earlier than the due time are stamped with the due time: rows stay on a fixed grid.
      const int64_t rowMs = std::max(dueSeconds, dataSeconds) * 1000;
      aDevice.SetDatabaseTimestamp(rowMs);
      aDevice.SetNextDatabaseWrite(
          UnixMsToLocalDateTime(RoundMsToSeconds(rowMs + aDevice.WriteStatisticPeriod()) * 1000));
      return true;
    }
    case TWriteStatisticPattern::wspBySchedule: {
      bool due = false;
      const TDateTime now = Now();
      auto& schedules = aDevice.WriteStatisticSchedule();
      // From the last to the first, so that the first matching schedule sets the row time.
      for (auto it = schedules.rbegin(); it != schedules.rend(); ++it) {
        TSchedule* schedule = it->get();
        if (!schedule || !schedule->Active) continue;
        if (!std::isnan(schedule->Upcoming)) {
          const int64_t upcomingSeconds = LocalDateTimeToSeconds(schedule->Upcoming);
          if (upcomingSeconds < dataSeconds + periodSeconds) {
            aDevice.SetDatabaseTimestamp(upcomingSeconds * 1000);
            due = true;
          }
        }
        schedule->Upcoming = schedule->Next(now);
        if (schedule->Upcoming < aDevice.NextDatabaseWrite()) aDevice.SetNextDatabaseWrite(schedule->Upcoming);
      }
      return due;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Rows

namespace {

// The live row in column order: the values alone, and the GUIDs whose names its columns carry.
// aColumns, when given, gets the GUIDs (a parameter with a measure column once per column).
TSQLiteValues RealTimeRowValues(const TDevice& aDevice, std::vector<TGUID>* aColumns) {
  // Looked up once a row has an inactive object: most rows have none.
  std::string inactiveText;
  auto inactive = [&inactiveText]() -> const std::string& {
    if (inactiveText.empty()) inactiveText = LoadResString(SInactive);
    return inactiveText;
  };
  TSQLiteValues values;
  // The columns of the last row tell the size without asking every parameter again.
  values.reserve(aColumns && aColumns->capacity() > 0 ? aColumns->capacity() + 3
                                                      : static_cast<size_t>(StatisticColumnCount(aDevice)));
  values.emplace_back(static_cast<long long>(WholeSecondsNowMs()));
  values.emplace_back(static_cast<long long>(aDevice.DatabaseTimestamp()));
  values.emplace_back(static_cast<int>(TDevice::TDataSource::dsRealTime));
  values.push_back(TextOrNull(aDevice.ErrorAndWarningAndInfoString()));
  if (aColumns) aColumns->push_back(aDevice.GUID());
  for (const auto& channel : aDevice.Channels()) {
    values.push_back(channel->IsActive() ? TextOrNull(channel->ErrorAndWarningAndInfoString())
                                         : TSQLiteValue(inactive()));
    if (aColumns) aColumns->push_back(channel->GUID());
    for (const auto& parameter : channel->Parameters()) {
      const bool active = parameter->IsActive();
      const IDoubleParameter* d = parameter->AsDoubleParameter();
      const IIntegerParameter* i = d ? nullptr : parameter->AsIntegerParameter();
      if (d || i) {
        if (!active || parameter->IsError())
          values.emplace_back();
        else if (d)
          values.push_back(DoubleFieldValue(d->GetValue(), d->GetDecimal()));
        else
          values.emplace_back(static_cast<long long>(i->GetValue()));
        if (aColumns) aColumns->push_back(parameter->GUID());
      }
      values.push_back(active ? TextOrNull(parameter->ErrorAndWarningAndInfoString()) : TSQLiteValue(inactive()));
      if (aColumns) aColumns->push_back(parameter->GUID());
    }
  }
  return values;
}

// The statement text of the structure that aColumns stand for.
std::string RealTimeInsertText(const TDevice& aDevice) {
  std::vector<std::string> names{InsertDateTimeField, DataDateTimeField, DataSourceField, aDevice.CommentFieldName()};
  for (const auto& channel : aDevice.Channels()) {
    names.push_back(channel->CommentFieldName());
    for (const auto& parameter : channel->Parameters()) {
      if (HasMeasureField(*parameter)) names.push_back(parameter->MeasureFieldName());
      names.push_back(parameter->CommentFieldName());
    }
  }
  TFieldDataArray row;
  for (std::string& name : names) row.push_back({std::move(name), TSQLiteValue()});
  return InsertStatement(row).SQL;
}

// The values of the live row; aSQL is set to its statement text, made anew only when the
// structure changed since the last row (the GUIDs read now against those the text was made from).
TSQLiteValues CachedRealTimeInsert(TDevice& aDevice, const std::string*& aSQL) {
  TDevice::TLiveRowStatement& cache = aDevice.LiveRowStatement();
  std::vector<TGUID> columns;
  columns.reserve(cache.Columns.size());
  TSQLiteValues values = RealTimeRowValues(aDevice, &columns);
  if (cache.SQL.empty() || columns != cache.Columns) {
    cache.SQL = RealTimeInsertText(aDevice);
    cache.Columns = std::move(columns);
  }
  aSQL = &cache.SQL;
  return values;
}

}  // namespace

TSQLStatement RealTimeInsertSQL(const TDevice& aDevice) {
  TSQLStatement statement;
  statement.Values = RealTimeRowValues(aDevice, nullptr);
  statement.SQL = RealTimeInsertText(aDevice);
  return statement;
}

void WriteToDatabaseRealTime(TDevice& aDevice) {
  auto connection = aDevice.FDConnection();
  if (!connection) return;
  TMonitorLock lock(connection->Monitor());
  const std::string* sql = nullptr;
  const TSQLiteValues values = CachedRealTimeInsert(aDevice, sql);
  TDevice::TDatabaseOutage& outage = aDevice.DatabaseOutage();
  if (!outage.Active) {
    // A connection never opened stores nothing, as every statement of the device.
    if (!connection->Connected()) return;
    try {
      InsertLiveRow(aDevice, *connection, *sql, values);
    } catch (const ESQLiteError& e) {
      // Journalled once for the whole outage; the values read are not in error for it.
      DatabaseOutageBegan(aDevice, e.what());
      if (Journal) Journal->JournalDeviceDatabaseException(aDevice, e.what());
    }
    return;
  }
  // The rows of an outage are dropped until the pause is over.
  const int64_t now = NowUnixMs();
  if (now < outage.RetryAt) return;
  try {
    // Opened anew rather than retried: a file opened read-only, replaced or repaired meanwhile
    // is taken as it is now.
    connection->Close();
    aDevice.InitializeDatabase();
    InsertLiveRow(aDevice, *connection, *sql, values);
  } catch (const std::exception&) {
    outage.RetryDelay = std::min(outage.RetryDelay * 2, DatabaseLongestRetryDelayMs);
    outage.RetryAt = now + outage.RetryDelay;
    return;
  }
  outage = {};
  if (Journal) Journal->JournalDeviceDatabaseRestored(aDevice);
}

TFieldDataArray CalculateInternalCalculatedParametersValues(const TDevice& aDevice,
                                                            const TFieldDataArray& aMeasuredData) {
  TFieldDataArray result;
  TFieldDataArray record = aMeasuredData;
  for (TParameter* parameter : aDevice.CalculatedParameters()) {
    auto calculation = dynamic_cast<const IInternalCalculation*>(parameter);
    if (!calculation || calculation->HasExternalVariables()) continue;
    TFieldData pair;
    try {
      pair = MeasureFieldData(*parameter, calculation->CalculateRecordValue(record));
    } catch (const std::exception&) {
      // A formula that fails on this record leaves its mark in the record instead of stopping
      // the download.
      pair = parameter->CommentFieldData(LoadResString(SCalculationError));
    }
    result.push_back(pair);
    record.push_back(std::move(pair));
  }
  return result;
}

TSQLStatement DownloadInsertSQL(int64_t aDataDateTime, const TFieldDataArray& aMeasuredData,
                                const TFieldDataArray& aCalculatedData, TDevice::TDataSource aDataSource) {
  TFieldDataArray row = RowHead(aDataDateTime, aDataSource);
  row.insert(row.end(), aMeasuredData.begin(), aMeasuredData.end());
  row.insert(row.end(), aCalculatedData.begin(), aCalculatedData.end());
  return InsertStatement(row);
}

void WriteToDatabaseDownload(TDevice& aDevice, int64_t aDataDateTime, const TFieldDataArray& aMeasuredData,
                             TDevice::TDataSource aDataSource) {
  TSQLStatement statement = DownloadInsertSQL(
      aDataDateTime, aMeasuredData, CalculateInternalCalculatedParametersValues(aDevice, aMeasuredData), aDataSource);
  ExecuteSQL(aDevice, statement.SQL, statement.Values);
}

bool AtLeastOneInternalCalculatedParameter(const TDevice& aDevice) {
  for (TParameter* parameter : aDevice.CalculatedParameters())
    if (auto calculation = dynamic_cast<const IInternalCalculation*>(parameter);
        calculation && !calculation->HasExternalVariables())
      return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Queries

std::string QueryStatisticSQL(const TDevice& aDevice, const std::vector<TParameter*>& aParameters,
                              int64_t aStartDataDateTime, int64_t aEndDataDateTime, bool aInsertDateTime,
                              bool aDatasource, bool aMeasures, bool aComments) {
  std::vector<std::string> lines{"SELECT"};
  if (aInsertDateTime) lines.push_back(Format("[%s],", InsertDateTimeField));
  lines.push_back(Format("[%s],", DataDateTimeField));
  if (aDatasource) lines.push_back(Format("[%s],", DataSourceField));
  if (aComments) lines.push_back(BracketedSQLName(aDevice.CommentFieldName()) + ",");
  for (TParameter* parameter : aParameters) {
    if (!parameter || !aDevice.IsChild(parameter)) continue;
    if (aMeasures && HasMeasureField(*parameter))
      lines.push_back(BracketedSQLName(parameter->MeasureFieldName()) + ",");
    if (aComments) lines.push_back(BracketedSQLName(parameter->CommentFieldName()) + ",");
  }
  for (const char* line : {"[rowid]", "FROM"}) lines.push_back(line);
  lines.push_back(Format("[%s]", StatisticTable));
  lines.push_back("WHERE");
  lines.push_back(Format("([%s]>=%lld)", DataDateTimeField, static_cast<long long>(aStartDataDateTime)));
  lines.push_back("AND");
  lines.push_back(Format("([%s]<=%lld)", DataDateTimeField, static_cast<long long>(aEndDataDateTime)));
  lines.push_back("ORDER BY");
  lines.push_back(Format("[%s],", DataDateTimeField));
  lines.push_back("[rowid]");
  return JoinStrings(lines, "\n");
}

TStatisticTable QueryStatistic(const TDevice& aDevice, const std::vector<TParameter*>& aParameters,
                               int64_t aStartDataDateTime, int64_t aEndDataDateTime, bool aInsertDateTime,
                               bool aDatasource, bool aMeasures, bool aComments) {
  auto connection = aDevice.FDConnection();
  if (!connection) throw ESQLiteError("the device has no database connection", SQLITE_MISUSE);
  TStatisticTable result;
  {
    // Read whole under the connection's monitor: a bulk write in progress is either wholly seen
    // or not at all. Many rows are read with the library's cache, given up again afterwards.
    TMonitorLock lock(connection->Monitor());
    const bool live = connection->Connected();
    auto cache = [&](int aSize) {
      if (live && connection->Connected()) connection->SetPageCacheSize(aSize);
    };
    cache(TSQLiteConnection::DefaultPageCacheSize);
    try {
      static_cast<TSQLiteTable&>(result) =
          connection->Query(QueryStatisticSQL(aDevice, aParameters, aStartDataDateTime, aEndDataDateTime,
                                              aInsertDateTime, aDatasource, aMeasures, aComments));
    } catch (...) {
      cache(TSQLiteConnection::LivePageCachePages);
      throw;
    }
    cache(TSQLiteConnection::LivePageCachePages);
  }
  result.ColumnParameters.assign(result.ColumnCount(), nullptr);
  if (aMeasures)
    for (TParameter* parameter : aParameters) {
      if (!parameter || !aDevice.IsChild(parameter)) continue;
      int column = result.FieldIndex(parameter->MeasureFieldName());
      if (column >= 0) result.ColumnParameters[static_cast<size_t>(column)] = parameter;
    }
  return result;
}

}  // namespace km
