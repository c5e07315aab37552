#pragma once
// The one way the system talks to SQLite: a connection opened with the settings every
// database of the system shares, prepared statements with bound values, fully fetched result
// tables, transactions that hold the connection, and online backups.
//
// Each connection carries a monitor. The convenience calls of the connection (ExecSQL, Query,
// QueryValue) take it themselves; whoever drives a TSQLiteStatement by hand holds it.
#include "platform/Monitor.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace km {

class ESQLiteError : public std::runtime_error {
 public:
  ESQLiteError(const std::string& aMessage, int aErrorCode) : std::runtime_error(aMessage), FErrorCode(aErrorCode) {}
  // The extended result code of SQLite (SQLITE_BUSY, SQLITE_CONSTRAINT_UNIQUE ...).
  int ErrorCode() const { return FErrorCode; }
  // The primary result code (the low byte of the extended one).
  int PrimaryErrorCode() const { return FErrorCode & 0xFF; }

 private:
  int FErrorCode;
};

using TSQLiteBlob = std::vector<uint8_t>;

// One value going into or coming out of a statement.
class TSQLiteValue {
 public:
  enum class TKind { Null, Integer, Float, Text, Blob };

  TSQLiteValue() = default;
  TSQLiteValue(std::nullptr_t) {}
  TSQLiteValue(int aValue) : FValue(int64_t(aValue)) {}
  TSQLiteValue(unsigned aValue) : FValue(int64_t(aValue)) {}
  TSQLiteValue(long aValue) : FValue(int64_t(aValue)) {}
  TSQLiteValue(long long aValue) : FValue(int64_t(aValue)) {}
  TSQLiteValue(double aValue) : FValue(aValue) {}
  TSQLiteValue(const char* aValue) : FValue(std::string(aValue)) {}
  TSQLiteValue(std::string aValue) : FValue(std::move(aValue)) {}
  TSQLiteValue(std::string_view aValue) : FValue(std::string(aValue)) {}
  TSQLiteValue(TSQLiteBlob aValue) : FValue(std::move(aValue)) {}

  TKind Kind() const { return static_cast<TKind>(FValue.index()); }
  bool IsNull() const { return Kind() == TKind::Null; }
  // Conversions in the manner of SQLite's own: NULL reads as 0 or empty text; text is parsed
  // as a number where a number is asked for (0 when it is none).
  int64_t AsInt64() const;
  double AsFloat() const;
  std::string AsString() const;
  const TSQLiteBlob& AsBlob() const;

  friend bool operator==(const TSQLiteValue&, const TSQLiteValue&) = default;

 private:
  std::variant<std::monostate, int64_t, double, std::string, TSQLiteBlob> FValue;
};

using TSQLiteValues = std::vector<TSQLiteValue>;

struct TSQLiteColumn {
  std::string Name;
  // The declared type of a column read straight from a table ("INT64", "GUID" ...), else empty.
  std::string DeclaredType;
};

// A result read whole: no statement or lock stays open behind it.
class TSQLiteTable {
 public:
  std::vector<TSQLiteColumn> Columns;
  std::vector<TSQLiteValues> Rows;

  size_t RowCount() const { return Rows.size(); }
  size_t ColumnCount() const { return Columns.size(); }
  // Index of a column by name, compared without regard to ASCII case; -1 when missing.
  int FieldIndex(std::string_view aName) const;
  const TSQLiteValue& Value(size_t aRow, size_t aColumn) const;
  // Raises std::out_of_range naming the column when the result has none of that name.
  const TSQLiteValue& Value(size_t aRow, std::string_view aColumnName) const;
};

class TSQLiteConnection;

// A prepared statement. Parameters are numbered from 1 ("?" or "?NNN") or named (":name").
class TSQLiteStatement {
 public:
  TSQLiteStatement(TSQLiteConnection& aConnection, std::string_view aSQL);
  ~TSQLiteStatement();
  TSQLiteStatement(TSQLiteStatement&& aOther) noexcept;
  TSQLiteStatement& operator=(TSQLiteStatement&&) = delete;
  TSQLiteStatement(const TSQLiteStatement&) = delete;
  TSQLiteStatement& operator=(const TSQLiteStatement&) = delete;

  int ParameterCount() const;
  void Bind(int aIndex, const TSQLiteValue& aValue);
  void Bind(std::string_view aName, const TSQLiteValue& aValue);
  // Binds every parameter from the first; the count must match the statement's.
  void BindAll(const TSQLiteValues& aValues);

  // Advances; true while a row is ready. An error resets the statement and raises.
  bool Step();
  // Runs to the end, discarding rows, and resets (bindings stay).
  void Execute();
  void Reset();
  void ClearBindings();

  int ColumnCount() const;
  std::string ColumnName(int aColumn) const;
  std::string ColumnDeclaredType(int aColumn) const;
  TSQLiteValue Column(int aColumn) const;
  // Steps through every remaining row into a table, then resets.
  TSQLiteTable FetchAll();

  sqlite3_stmt* Handle() const { return FHandle; }

 private:
  TSQLiteConnection& FConnection;
  sqlite3_stmt* FHandle = nullptr;
};

class TSQLiteConnection {
 public:
  static constexpr int DefaultBusyTimeoutMs = 60000;
  static constexpr int PageSize = 32768;
  // Bounds of the write-ahead log: pages between automatic checkpoints, bytes the log is cut
  // back to. Each database checkpoints after as many pages as its file's name picks between
  // WalAutocheckpointPages - WalAutocheckpointSpreadPages and WalAutocheckpointPages: a thousand
  // devices polled in the same second would otherwise all checkpoint within the same few seconds.
  static constexpr int WalAutocheckpointPages = 128;
  static constexpr int WalAutocheckpointSpreadPages = 32;
  // The interval of the database file aDatabase (its name counts, not its folder).
  static int WalAutocheckpointPagesFor(const std::string& aDatabase);
  static constexpr int64_t JournalSizeLimit = 4 * 1024 * 1024;
  // Pages a device's live connection keeps between its rows. Below three the library allocates
  // each page on its own instead of a block of twenty at the first read, and frees what passes
  // the bound. One page: a thousand polled devices take about 154 kB of the service's memory each
  // (two pages: 203 kB), at no measurable cost per row (a row's pages are read again from the log
  // or the file the system caches).
  static constexpr int LivePageCachePages = 1;
  // The library's own bound (about 2 MB), for reading many rows.
  static constexpr int DefaultPageCacheSize = -2000;

  TSQLiteConnection() = default;
  explicit TSQLiteConnection(std::string aDatabase) : FDatabase(std::move(aDatabase)) {}
  ~TSQLiteConnection();
  TSQLiteConnection(const TSQLiteConnection&) = delete;
  TSQLiteConnection& operator=(const TSQLiteConnection&) = delete;

  const std::string& Database() const { return FDatabase; }
  // Raises while the connection is open.
  void SetDatabase(std::string aDatabase);
  int BusyTimeoutMs() const { return FBusyTimeoutMs; }
  // How long a statement waits for another connection's lock before it fails; takes effect at
  // once on an open connection.
  void SetBusyTimeoutMs(int aMs);

  // Opens Database (a missing file is created) and applies the shared settings: page size
  // 32768, write-ahead log, synchronous NORMAL, locking mode NORMAL, temporary store in memory,
  // the bounds of the log, the busy timeout. Raises ESQLiteError naming the file when it cannot be opened.
  void Open();
  void Open(const std::string& aDatabase);
  void Close();
  // Close after the rows of the log are copied into the database file, so that the file alone
  // holds every row: one copied elsewhere (by an administrator, a backup tool) misses none. The
  // last connection of a file copies them on its own close; this one does it also while another
  // program keeps the database open, and never waits for that program (what its reading holds
  // back stays in the log for its own close). The log and shared-memory files stay beside the
  // database, the log holding no frames once the last connection is closed.
  void CloseCheckpointed();
  bool Connected() const { return FHandle != nullptr; }
  // Whether the name of the database still holds the file the last Open found there (a file
  // that failed at the open included), told by device and inode.
  bool OpenedFileAtItsName() const;
  // Whether the name holds another file than the one the last Open found there: another
  // program set that one aside and made a new one, or an administrator put another in its
  // place. Writes of this connection would go where no program reads; it is to be opened anew.
  // False while the name holds no file.
  bool FileReplaced() const;

  // Taken after the monitor of the object that owns the connection, never before it (a device's
  // connection after the device's monitor, see TDevice::Monitor).
  TMonitor& Monitor() const { return FMonitor; }
  sqlite3* Handle() const { return FHandle; }

  // One or more statements without parameters or results, under the monitor.
  void ExecSQL(std::string_view aSQL);
  // PRAGMA cache_size = aSize (pages; negative: kibibytes), then frees every page not in use,
  // so that the memory held from now on follows the new bound.
  void SetPageCacheSize(int aSize);
  // One statement with bound values under the monitor; the prepared form is kept for the next
  // call with the same text. Returns the number of rows changed.
  int ExecSQL(std::string_view aSQL, const TSQLiteValues& aValues);
  // One query with bound values, read whole, under the monitor.
  TSQLiteTable Query(std::string_view aSQL, const TSQLiteValues& aValues = {});
  // The first column of the first row, NULL when there is no row.
  TSQLiteValue QueryValue(std::string_view aSQL, const TSQLiteValues& aValues = {});

  // Whether the schema holds an object of that type ("table", "index") and name.
  bool SchemaObjectExists(const std::string& aType, const std::string& aName);
  int64_t LastInsertRowId() const;
  bool InTransaction() const;

  // Raises ESQLiteError with the connection's last message (prefixed by aContext when given).
  [[noreturn]] void RaiseError(int aResultCode, std::string_view aContext = {}) const;
  // Raises when the connection is closed.
  void CheckConnected() const;

 private:
  void ApplySettings();
  TSQLiteStatement& CachedStatement(std::string_view aSQL);

  // The file at the name when Open last ran, kept after Close: a file that fails at the open
  // is still told from one another program made in its place since.
  struct TFileIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    bool Known = false;
  };
  enum class TNameHolds { OpenedFile, AnotherFile, NoFile };
  TNameHolds NameHolds() const;

  std::string FDatabase;
  TFileIdentity FOpenedFile;
  int FBusyTimeoutMs = DefaultBusyTimeoutMs;
  sqlite3* FHandle = nullptr;
  mutable TMonitor FMonitor;
  // Prepared forms of the texts run through ExecSQL(aSQL, aValues), dropped on Close.
  std::map<std::string, TSQLiteStatement, std::less<>> FStatementCache;
  // The entry used last: a device's live row asks for the same long statement at every poll,
  // and one comparison finds it where the map's walk would compare it with several others.
  std::pair<const std::string, TSQLiteStatement>* FLastStatement = nullptr;
};

// A transaction that holds the connection's monitor from begin to end, so that no other
// thread's statement lands inside it or is lost by its rollback. Rolled back when destroyed
// still open.
class TSQLiteTransaction {
 public:
  enum class TKind { Deferred, Immediate };

  // Immediate takes the database's write lock at once (waiting up to the busy timeout), so a
  // writing transaction never fails half-way for a lock another process holds.
  explicit TSQLiteTransaction(TSQLiteConnection& aConnection, TKind aKind = TKind::Immediate);
  ~TSQLiteTransaction();
  TSQLiteTransaction(const TSQLiteTransaction&) = delete;
  TSQLiteTransaction& operator=(const TSQLiteTransaction&) = delete;

  void Commit();
  void Rollback();
  bool Active() const { return FActive; }

 private:
  TSQLiteConnection& FConnection;
  TMonitorLock FLock;
  bool FActive = false;
};

// An online copy of a live database into a file, consistent as of one moment, taken while the
// source's monitor is held.
class TSQLiteBackup {
 public:
  explicit TSQLiteBackup(TSQLiteConnection& aSource) : FSource(aSource) {}

  // Copies the whole database into aDestinationFile, which is replaced. Raises ESQLiteError
  // when the source is closed, stays locked beyond its busy timeout, or the file cannot be written.
  void Backup(const std::string& aDestinationFile);
  int PageCount() const { return FPageCount; }

 private:
  TSQLiteConnection& FSource;
  int FPageCount = 0;
};

// The text as an SQL string literal: enclosed in apostrophes, every apostrophe inside doubled.
std::string QuotedSQLString(std::string_view aText);

// A column or table name in square brackets. The names are made from GUIDs; anything that could close
// the brackets is refused (std::invalid_argument) rather than spliced into a statement.
std::string BracketedSQLName(const std::string& aName);

// The file is no SQLite database or its pages contradict each other: reopening it cannot help.
bool DamagedDatabase(const ESQLiteError& aError);
// Renames the damaged database aConnection opened, with its log files, to a name beside it that
// nothing uses yet: its name + ".damaged-" + the UTC time of aNowUnixMs, a number added when that
// is taken; returns that name. Nothing is deleted, so whoever wants to rescue what it held still
// can. Its logs go first: a log left behind would be read into a new database made in its place.
// The connection is closed, after the renames: while it holds the file, no other program's last
// close can fold the logs in and delete, by their names, the logs of a database made meanwhile.
//
// Both programs may find the same file damaged. They set files aside one at a time, under an
// flock of "setaside.lock" beside the database (never a lock on the database's own files, whose
// record locks are SQLite's), and only the file the connection opened: when its name holds
// another file by then (the other program set it aside and made a new one) or none, nothing is
// renamed and the result is empty; the caller opens what the name holds. Raises ESQLiteError
// (SQLITE_CANTOPEN) when a file cannot be renamed, SQLITE_BUSY when the lock stays taken beyond
// the connection's busy timeout.
std::string SetDatabaseFileAside(TSQLiteConnection& aConnection, int64_t aNowUnixMs);

}  // namespace km
