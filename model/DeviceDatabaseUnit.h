#pragma once
// A device's measurement database: one SQLite file per device, table STATISTIC with one row per
// measurement time, columns that grow with channels and parameters and are never dropped. The
// connection itself is the device's (TDevice::FDConnection); these operate on it.
#include "model/DeviceUnit.h"
#include "model/StatisticDataUnit.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace km {

class TParameter;
class TSQLiteBackup;

// "databases" in the configuration folder, made on demand; the device's file there is named by
// its GUID.
std::string DevicesDatabaseDirectory();
std::string DatabaseFile(const TDevice& aDevice);
void CreateStatisticTable(TDevice& aDevice);
void CreateStatisticIndex(TDevice& aDevice);
// Runs one statement under the connection's monitor; nothing when the connection is not open.
void ExecuteSQL(TDevice& aDevice, const std::string& aSQL, const TSQLiteValues& aValues = {});
// The pause before reopening a database that failed, doubled after each failed reopen up to the
// longest.
constexpr int64_t DatabaseFirstRetryDelayMs = 1000;
constexpr int64_t DatabaseLongestRetryDelayMs = 60000;
// The database could not be opened or written (aReason) and the failure is journalled: live rows
// try to reopen it from now on, one pause later.
void DatabaseOutageBegan(TDevice& aDevice, const std::string& aReason);
// The outage under way, as a copy taken under the connection's monitor; none when the database
// stores rows.
std::optional<TDevice::TDatabaseOutage> DatabaseOutageNow(const TDevice& aDevice);
// The columns the device's STATISTIC table has when made from its structure now, and the most
// SQLite allows in a table.
int StatisticColumnCount(const TDevice& aDevice);
int MaximalStatisticColumnCount();
// After a poll: whether its row is due under the write pattern; sets DatabaseTimestamp.
bool TimeToWriteToDatabase(TDevice& aDevice);
TSQLStatement RealTimeInsertSQL(const TDevice& aDevice);
// A storage failure does not reach the caller: it is journalled once, the rows of the outage
// are dropped, and the database is reopened by a later row (DatabaseOutageBegan); its end is
// journalled once. Anything else raises.
void WriteToDatabaseRealTime(TDevice& aDevice);
TFieldDataArray CalculateInternalCalculatedParametersValues(const TDevice& aDevice,
                                                            const TFieldDataArray& aMeasuredData);
TSQLStatement DownloadInsertSQL(int64_t aDataDateTime, const TFieldDataArray& aMeasuredData,
                                const TFieldDataArray& aCalculatedData, TDevice::TDataSource aDataSource);
// One downloaded record; rows of one download go in one transaction of the caller
// (TSQLiteTransaction on FDConnection), which holds the connection until it ends.
void WriteToDatabaseDownload(TDevice& aDevice, int64_t aDataDateTime, const TFieldDataArray& aMeasuredData,
                             TDevice::TDataSource aDataSource);
std::string QueryStatisticSQL(const TDevice& aDevice, const std::vector<TParameter*>& aParameters,
                              int64_t aStartDataDateTime, int64_t aEndDataDateTime, bool aInsertDateTime,
                              bool aDatasource, bool aMeasures, bool aComments);
TStatisticTable QueryStatistic(const TDevice& aDevice, const std::vector<TParameter*>& aParameters,
                               int64_t aStartDataDateTime, int64_t aEndDataDateTime, bool aInsertDateTime,
                               bool aDatasource, bool aMeasures, bool aComments);
std::unique_ptr<TSQLiteBackup> CreateFDSQLiteBackup(const TDevice& aDevice);
bool AtLeastOneInternalCalculatedParameter(const TDevice& aDevice);
// Columns are never dropped: kept for symmetry with the windows that delete objects.
void DropColumns(TDevice& aDevice);

}  // namespace km
