#pragma once
// A period of a device's stored rows read as row documents, page by page, through a connection
// of the reader's own: the lock every write of the device's connection takes is never held, so
// polls store their rows while a long period is read and sent (the write-ahead log lets readers
// run beside the writer), and no page keeps a read transaction open after it was read.
//
// The rows are those stored when the reader was made: rows stored later are left out, so the
// count told first is the number of rows that follow, however long the reading takes.
#include "model/DeviceJSONUnit.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace km {

class TDevice;
class TSQLiteConnection;
class TSQLiteStatement;

// The measure columns of every parameter of the device, in the device's order. The caller holds
// the device's monitor.
std::vector<TStatisticColumnForm> StatisticColumnForms(const TDevice& aDevice);

class TStatisticReader {
 public:
  // Opens aDatabaseFile, which must exist, and counts the rows of [aStartDataDateTime,
  // aEndDataDateTime]. Columns the table lacks are left out of the documents. Raises
  // ESQLiteError when the file cannot be read.
  TStatisticReader(const std::string& aDatabaseFile, std::vector<TStatisticColumnForm> aColumns,
                   int64_t aStartDataDateTime, int64_t aEndDataDateTime);
  ~TStatisticReader();
  TStatisticReader(const TStatisticReader&) = delete;
  TStatisticReader& operator=(const TStatisticReader&) = delete;

  int64_t RowCount() const { return FRowCount; }
  int64_t RowsLeft() const { return FRowsLeft; }
  // Appends the documents of up to aMaxRows further rows to aOut, each between aPrefix and
  // aSuffix, in the order of the stored rows (time, then storage order); answers how many, 0
  // once every row was read. Raises ESQLiteError when the file cannot be read.
  size_t ReadRows(std::string& aOut, size_t aMaxRows, std::string_view aPrefix, std::string_view aSuffix);

 private:
  std::unique_ptr<TSQLiteConnection> FConnection;
  std::unique_ptr<TSQLiteStatement> FPage;
  std::vector<TStatisticColumnForm> FColumns;
  int64_t FEnd;
  int64_t FRowCount = 0;
  int64_t FRowsLeft = 0;
  // The last row read (time, rowid), and the last rowid stored when the reader was made.
  int64_t FLastTime;
  int64_t FLastRowId;
  int64_t FMaxRowId = 0;
};

}  // namespace km
