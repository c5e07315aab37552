#pragma once
// The stored rows of a grid or summary window's parameters over a period, read in pieces of
// ascending time and merged by measurement time into the window's table layout: the first
// device's rows one by one, a later device's row into the row of the same millisecond or
// appended, the row's data source -1 where the devices' differ. Each device is read through a
// connection of the reader's own (polls store their rows beside it, and no lock of the device's
// connection is ever waited for), and only rows stored when the reader was made are read, so a
// second reading of a piece gives the same rows.
//
// A piece holds at most PieceRows rows of each device, and never splits the rows of one
// millisecond, so a whole period is read, shown or written in bounded memory.
#include "base/SQLiteConnectionUnit.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace km {

class TParameter;

// How a stored value goes into the window's table.
enum class TStoredValueKind {
  // As stored.
  AsStored,
  // As the parameter's kind holds it: a floating-point or a 64-bit integer number.
  Double,
  Integer
};

// A column of a device's STATISTIC table and the field of the window's table it goes into.
struct TStoredRowColumn {
  std::string Name;
  int To = -1;
  TStoredValueKind Kind = TStoredValueKind::AsStored;
};

// A device's database and the columns read from it.
struct TStoredRowDevice {
  std::string DatabaseFile;
  std::vector<TStoredRowColumn> Columns;
};

// The devices of aParameters in order of first appearance, each with aColumns' columns of its
// parameters (aColumns gives, for one parameter, the columns it wants). The caller is on the
// main thread.
std::vector<TStoredRowDevice> StoredRowDevices(
    const std::vector<TParameter*>& aParameters,
    const std::function<std::vector<TStoredRowColumn>(const TParameter& aParameter)>& aColumns);

class TStoredRowPieces {
 public:
  static constexpr size_t DefaultPieceRows = 4096;

  // One piece: the milliseconds [From, To].
  struct TRange {
    int64_t From = 0;
    int64_t To = 0;
    bool operator==(const TRange&) const = default;
  };

  // Opens every device's database (raises ESQLiteError when one cannot be read or is missing)
  // for the period [aStart, aEnd] (Unix ms). aWidth: the fields of a row of the window's table,
  // whose first two are "DataSource" and "DataDateTime".
  TStoredRowPieces(std::vector<TStoredRowDevice> aDevices, size_t aWidth, int64_t aStart, int64_t aEnd,
                   size_t aPieceRows = DefaultPieceRows);
  ~TStoredRowPieces();
  TStoredRowPieces(const TStoredRowPieces&) = delete;
  TStoredRowPieces& operator=(const TStoredRowPieces&) = delete;

  // The next piece after the last one given, none once the period is passed. Without devices
  // there is none.
  std::optional<TRange> NextRange();
  // The rows of a piece, merged and in ascending time, in place of aRows' (which keeps its
  // memory for the next piece).
  void Read(const TRange& aRange, std::vector<TSQLiteValues>& aRows);
  // NextRange and Read; false once the period is passed.
  bool Next(std::vector<TSQLiteValues>& aRows);
  // Every column asked for is in its device's table (one missing is never read).
  bool ReadsAll() const { return FReadsAll; }
  // The rows of the period in all the devices' tables, counted along the time index without
  // reading them: as many as the merged rows or more.
  int64_t RowsAtMost();

 private:
  struct TDeviceReader;
  std::vector<std::unique_ptr<TDeviceReader>> FDevices;
  size_t FWidth;
  int64_t FStart;
  int64_t FEnd;
  size_t FPieceRows;
  // The first millisecond of the next piece; none once the last piece was given.
  int64_t FNext;
  bool FDone = false;
  bool FReadsAll = true;
};

}  // namespace km
