#include "base/SQLiteConnectionUnit.h"

#include "base/NumberFormat.h"
#include "base/SQLiteKeptLogUnit.h"
#include "base/StringUtils.h"
#include "platform/FolderSharing.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

namespace km {

namespace {

// Statements kept prepared per connection; a device writes a handful of distinct texts.
constexpr size_t StatementCacheLimit = 32;

// SQLite says "unable to open database file" whatever kept the file from opening; a process out
// of file descriptors is said so, with the limit it ran into.
std::string DescriptorShortage(sqlite3* aHandle) {
  const int error = aHandle ? sqlite3_system_errno(aHandle) : 0;
  if (error != EMFILE && error != ENFILE) return {};
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  return Format(" (%s; open files allowed to the process: %llu)", std::strerror(error),
                static_cast<unsigned long long>(limit.rlim_cur));
}

// The device and inode of the file aHandle opened, asked at its name; false (unknown) when the
// library says the name no longer holds the file it opened (replaced between its open and the
// question).
bool OpenedFileIdentityOf(sqlite3* aHandle, const std::string& aFile, uint64_t& aDevice, uint64_t& aInode) {
  struct stat st {};
  if (stat(aFile.c_str(), &st) != 0) return false;
  int moved = 1;
  if (sqlite3_file_control(aHandle, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved != 0) return false;
  aDevice = static_cast<uint64_t>(st.st_dev);
  aInode = static_cast<uint64_t>(st.st_ino);
  return true;
}

// The mode of the regular file aFile names (never a link) becomes aNewMode(its stat) when that
// differs. The file is reached through a descriptor that only names it (O_PATH): closing a
// descriptor opened for reading or writing would drop every record lock the process holds on the
// file, SQLite's included, and another program would then take itself for the last user of the
// database and delete its live log. The kernel keeps the locks when a descriptor that only names
// the file is closed, and the change goes to the very file that was looked at.
template <class TNewMode>
void ChangeDatabaseFileMode(const std::string& aFile, TNewMode aNewMode) {
  const int fd = open(aFile.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const mode_t mode = aNewMode(st);
    // chmod of the descriptor's entry in /proc: fchmod refuses a descriptor that only names.
    if (mode != (st.st_mode & 07777)) chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), mode);
  }
  close(fd);
}

// Held while a file is made or narrowed, so that a database made below is closed again before any
// other connection of the process can open it and lock it.
std::mutex& DatabaseFileModeLock() {
  static std::mutex lock;
  return lock;
}

// The mode a database file of a folder keeps. Databases hold readings and the journal: in a
// private folder the system's own group may read them, nobody else (a wider mode, as an older
// version left it, is narrowed). In a group's folder (FolderSharing.h) every member's programs
// write them: the group gets what the owner has, so a file the owner made read-only stays so, and
// others get nothing; a file of another member is left as it is.
mode_t KeptDatabaseFileMode(const struct stat& aStat, bool aGroupFolder) {
  const mode_t mode = aStat.st_mode & 07777;
  if (!aGroupFolder) return (mode & ~mode_t(0640)) != 0 ? mode & 0640 : mode;
  if (aStat.st_uid != geteuid()) return mode;
  const mode_t kept = mode & 0660;
  return kept | ((kept & 0600) >> 3);
}

// SQLite creates a database 0644 less the umask and gives its -wal and -shm files the mode of
// the database, so a missing database file is made before SQLite opens it, 0640 (a group's
// folder: 0660) less the umask, and kept at its folder's mode (KeptDatabaseFileMode) like files
// left by an older version or an administrator. Another connection of the process may have the
// database open meanwhile: nothing here opens an existing file for reading or writing (see
// ChangeDatabaseFileMode), and only a file made here, which no connection can have open yet, is
// opened and closed.
void RestrictDatabaseFileMode(const std::string& aDatabase) {
  if (aDatabase == ":memory:") return;
  std::lock_guard lock(DatabaseFileModeLock());
  const bool groupFolder = IsGroupSharedFolder(FolderOf(aDatabase));
  // O_EXCL: an existing file, or a link in its place, is left to the steps below and to SQLite.
  // O_NONBLOCK: whatever stands at the name must not hang the open.
  const int made =
      open(aDatabase.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, groupFolder ? 0660 : 0640);
  if (made >= 0) close(made);
  auto kept = [groupFolder](const struct stat& aStat) { return KeptDatabaseFileMode(aStat, groupFolder); };
  mode_t database = 0;
  bool regular = false;
  ChangeDatabaseFileMode(aDatabase, [&](const struct stat& aStat) {
    regular = true;
    database = kept(aStat);
    return database;
  });
  // A database opened while it could not be written leaves -wal and -shm files of its mode
  // then, without write permission: SQLite would open them read-only and the database would
  // stay unwritable after its own file allows writing. Ours are given the database's mode
  // again, writable for us (and in a group's folder for the group).
  const bool writable = regular && access(aDatabase.c_str(), W_OK) == 0;
  const mode_t writableLog = groupFolder ? 0660 : (database & 0640) | S_IRUSR | S_IWUSR;
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    ChangeDatabaseFileMode(aDatabase + suffix, [&](const struct stat& aStat) {
      const mode_t mode = kept(aStat);
      if (writable && aStat.st_uid == geteuid() && (mode & S_IWUSR) == 0) return writableLog;
      return mode;
    });
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TSQLiteValue

int64_t TSQLiteValue::AsInt64() const {
  switch (Kind()) {
    case TKind::Null: return 0;
    case TKind::Integer: return std::get<int64_t>(FValue);
    case TKind::Float: {
      double v = std::get<double>(FValue);
      if (!(v == v)) return 0;
      if (v >= 9.2233720368547758e18) return INT64_MAX;
      if (v <= -9.2233720368547758e18) return INT64_MIN;
      return static_cast<int64_t>(v);
    }
    case TKind::Text: {
      int64_t i = 0;
      if (TryStrToInt64(std::get<std::string>(FValue), i)) return i;
      double d = 0;
      if (TryStrToFloat(std::get<std::string>(FValue), d)) return TSQLiteValue(d).AsInt64();
      return 0;
    }
    case TKind::Blob: return 0;
  }
  return 0;
}

double TSQLiteValue::AsFloat() const {
  switch (Kind()) {
    case TKind::Integer: return static_cast<double>(std::get<int64_t>(FValue));
    case TKind::Float: return std::get<double>(FValue);
    case TKind::Text: {
      double d = 0;
      return TryStrToFloat(std::get<std::string>(FValue), d) ? d : 0.0;
    }
    default: return 0;
  }
}

std::string TSQLiteValue::AsString() const {
  switch (Kind()) {
    case TKind::Null: return {};
    case TKind::Integer: return std::to_string(std::get<int64_t>(FValue));
    case TKind::Float: return FloatToStr(std::get<double>(FValue));
    case TKind::Text: return std::get<std::string>(FValue);
    case TKind::Blob: {
      const auto& b = std::get<TSQLiteBlob>(FValue);
      return std::string(b.begin(), b.end());
    }
  }
  return {};
}

const TSQLiteBlob& TSQLiteValue::AsBlob() const {
  static const TSQLiteBlob empty;
  return Kind() == TKind::Blob ? std::get<TSQLiteBlob>(FValue) : empty;
}

// ---------------------------------------------------------------------------------------------
// TSQLiteTable

int TSQLiteTable::FieldIndex(std::string_view aName) const {
  for (size_t i = 0; i < Columns.size(); ++i)
    if (SameText(Columns[i].Name, aName)) return static_cast<int>(i);
  return -1;
}

const TSQLiteValue& TSQLiteTable::Value(size_t aRow, size_t aColumn) const { return Rows.at(aRow).at(aColumn); }

const TSQLiteValue& TSQLiteTable::Value(size_t aRow, std::string_view aColumnName) const {
  int index = FieldIndex(aColumnName);
  if (index < 0) throw std::out_of_range("no column " + std::string(aColumnName) + " in the result");
  return Value(aRow, static_cast<size_t>(index));
}

// ---------------------------------------------------------------------------------------------
// TSQLiteStatement

TSQLiteStatement::TSQLiteStatement(TSQLiteConnection& aConnection, std::string_view aSQL) : FConnection(aConnection) {
  FConnection.CheckConnected();
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(FConnection.Handle(), aSQL.data(), static_cast<int>(aSQL.size()), &FHandle, &tail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(FHandle);
    FHandle = nullptr;
    FConnection.RaiseError(rc);
  }
  if (!FHandle) throw ESQLiteError("empty statement", SQLITE_MISUSE);
  // A second statement after the first would be silently skipped: refuse it instead.
  for (const char* p = tail; p && p < aSQL.data() + aSQL.size(); ++p) {
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ';') {
      sqlite3_finalize(FHandle);
      FHandle = nullptr;
      throw ESQLiteError("more than one statement in a prepared text", SQLITE_MISUSE);
    }
  }
}

TSQLiteStatement::~TSQLiteStatement() { sqlite3_finalize(FHandle); }

TSQLiteStatement::TSQLiteStatement(TSQLiteStatement&& aOther) noexcept
    : FConnection(aOther.FConnection), FHandle(aOther.FHandle) {
  aOther.FHandle = nullptr;
}

int TSQLiteStatement::ParameterCount() const { return sqlite3_bind_parameter_count(FHandle); }

void TSQLiteStatement::Bind(int aIndex, const TSQLiteValue& aValue) {
  int rc = SQLITE_OK;
  switch (aValue.Kind()) {
    case TSQLiteValue::TKind::Null: rc = sqlite3_bind_null(FHandle, aIndex); break;
    case TSQLiteValue::TKind::Integer: rc = sqlite3_bind_int64(FHandle, aIndex, aValue.AsInt64()); break;
    case TSQLiteValue::TKind::Float: rc = sqlite3_bind_double(FHandle, aIndex, aValue.AsFloat()); break;
    case TSQLiteValue::TKind::Text: {
      std::string text = aValue.AsString();
      rc = sqlite3_bind_text64(FHandle, aIndex, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    case TSQLiteValue::TKind::Blob: {
      const auto& blob = aValue.AsBlob();
      rc = sqlite3_bind_blob64(FHandle, aIndex, blob.data(), blob.size(), SQLITE_TRANSIENT);
      break;
    }
  }
  if (rc != SQLITE_OK) FConnection.RaiseError(rc, Format("parameter %d", aIndex));
}

void TSQLiteStatement::Bind(std::string_view aName, const TSQLiteValue& aValue) {
  std::string name(aName);
  int index = sqlite3_bind_parameter_index(FHandle, name.c_str());
  if (index == 0) throw ESQLiteError("no parameter " + name + " in the statement", SQLITE_RANGE);
  Bind(index, aValue);
}

void TSQLiteStatement::BindAll(const TSQLiteValues& aValues) {
  if (static_cast<int>(aValues.size()) != ParameterCount())
    throw ESQLiteError(Format("the statement takes %d values, %zu given", ParameterCount(), aValues.size()),
                       SQLITE_RANGE);
  for (size_t i = 0; i < aValues.size(); ++i) Bind(static_cast<int>(i + 1), aValues[i]);
}

bool TSQLiteStatement::Step() {
  int rc = sqlite3_step(FHandle);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The connection's message describes this failure until the reset below replaces it.
  std::string message = sqlite3_errmsg(FConnection.Handle());
  int code = sqlite3_extended_errcode(FConnection.Handle());
  sqlite3_reset(FHandle);
  throw ESQLiteError(message, code);
}

void TSQLiteStatement::Execute() {
  while (Step()) {
  }
  Reset();
}

void TSQLiteStatement::Reset() { sqlite3_reset(FHandle); }

void TSQLiteStatement::ClearBindings() { sqlite3_clear_bindings(FHandle); }

int TSQLiteStatement::ColumnCount() const { return sqlite3_column_count(FHandle); }

std::string TSQLiteStatement::ColumnName(int aColumn) const {
  const char* name = sqlite3_column_name(FHandle, aColumn);
  return name ? name : "";
}

std::string TSQLiteStatement::ColumnDeclaredType(int aColumn) const {
  const char* type = sqlite3_column_decltype(FHandle, aColumn);
  return type ? type : "";
}

TSQLiteValue TSQLiteStatement::Column(int aColumn) const {
  switch (sqlite3_column_type(FHandle, aColumn)) {
    case SQLITE_INTEGER: return TSQLiteValue(static_cast<long long>(sqlite3_column_int64(FHandle, aColumn)));
    case SQLITE_FLOAT: return TSQLiteValue(sqlite3_column_double(FHandle, aColumn));
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FHandle, aColumn));
      return TSQLiteValue(std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(FHandle, aColumn))));
    }
    case SQLITE_BLOB: {
      const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(FHandle, aColumn));
      size_t size = static_cast<size_t>(sqlite3_column_bytes(FHandle, aColumn));
      return TSQLiteValue(data ? TSQLiteBlob(data, data + size) : TSQLiteBlob());
    }
    default: return TSQLiteValue();
  }
}

TSQLiteTable TSQLiteStatement::FetchAll() {
  TSQLiteTable table;
  int count = ColumnCount();
  table.Columns.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) table.Columns.push_back({ColumnName(i), ColumnDeclaredType(i)});
  while (Step()) {
    TSQLiteValues row;
    row.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) row.push_back(Column(i));
    table.Rows.push_back(std::move(row));
  }
  Reset();
  return table;
}

// ---------------------------------------------------------------------------------------------
// TSQLiteConnection

TSQLiteConnection::~TSQLiteConnection() {
  // Nobody else can use a connection that is being destroyed, so its monitor is not taken:
  // owners may destroy it under locks of their own.
  FLastStatement = nullptr;
  FStatementCache.clear();
  if (FHandle) sqlite3_close_v2(FHandle);
}

void TSQLiteConnection::SetDatabase(std::string aDatabase) {
  TMonitorLock lock(FMonitor);
  if (Connected()) throw ESQLiteError("the database of an open connection cannot change", SQLITE_MISUSE);
  FDatabase = std::move(aDatabase);
}

void TSQLiteConnection::SetBusyTimeoutMs(int aMs) {
  TMonitorLock lock(FMonitor);
  FBusyTimeoutMs = aMs;
  if (FHandle) sqlite3_busy_timeout(FHandle, aMs);
}

void TSQLiteConnection::Open(const std::string& aDatabase) {
  SetDatabase(aDatabase);
  Open();
}

void TSQLiteConnection::Open() {
  TMonitorLock lock(FMonitor);
  if (Connected()) return;
  if (FDatabase.empty()) throw ESQLiteError("no database file given", SQLITE_MISUSE);
  RestrictDatabaseFileMode(FDatabase);
  FOpenedFile = {};
  sqlite3* handle = nullptr;
  // No URI interpretation: the name is always a plain path.
  int rc = sqlite3_open_v2(FDatabase.c_str(), &handle,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, KeptLogFilesName());
  if (rc != SQLITE_OK) {
    std::string message = (handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc)) + DescriptorShortage(handle);
    int code = handle ? sqlite3_extended_errcode(handle) : rc;
    sqlite3_close_v2(handle);
    throw ESQLiteError(message + ": " + FDatabase, code);
  }
  FHandle = handle;
  FOpenedFile.Known = OpenedFileIdentityOf(FHandle, FDatabase, FOpenedFile.Device, FOpenedFile.Inode);
  sqlite3_extended_result_codes(FHandle, 1);
  try {
    ApplySettings();
  } catch (const ESQLiteError& e) {
    Close();
    throw ESQLiteError(std::string(e.what()) + ": " + FDatabase, e.ErrorCode());
  }
}

TSQLiteConnection::TNameHolds TSQLiteConnection::NameHolds() const {
  TMonitorLock lock(FMonitor);
  struct stat st {};
  if (stat(FDatabase.c_str(), &st) != 0) return TNameHolds::NoFile;
  return FOpenedFile.Known && st.st_dev == FOpenedFile.Device && st.st_ino == FOpenedFile.Inode
             ? TNameHolds::OpenedFile
             : TNameHolds::AnotherFile;
}

bool TSQLiteConnection::OpenedFileAtItsName() const { return NameHolds() == TNameHolds::OpenedFile; }

bool TSQLiteConnection::FileReplaced() const {
  TMonitorLock lock(FMonitor);
  return FOpenedFile.Known && NameHolds() == TNameHolds::AnotherFile;
}

void TSQLiteConnection::ApplySettings() {
  sqlite3_busy_timeout(FHandle, FBusyTimeoutMs);
  // The page size only takes on a file without pages, hence before the switch to the log.
  ExecSQL(Format("PRAGMA page_size = %d", PageSize));
  // PRAGMA journal_mode answers with a row, so it goes through Query.
  Query("PRAGMA journal_mode = WAL");
  ExecSQL("PRAGMA synchronous = NORMAL; PRAGMA locking_mode = NORMAL; PRAGMA temp_store = MEMORY;");
  // The log is bounded: with 32 KiB pages the library's default of 1000 pages between
  // checkpoints lets it grow to 32 MiB per database, and a log once grown keeps its size. A
  // passive checkpoint every WalAutocheckpointPages (it never waits for readers) and a size
  // limit the log is cut back to after each reset keep it near 4 MiB: at most the interval's
  // 128 frames and the frames of the one commit that passed it (a reader in the middle of a
  // long read can hold a checkpoint back longer). Longer intervals (256 to 1024 pages) measured
  // no cheaper per live row: with a small page cache each row's pages are looked up in the log,
  // and a longer log costs that lookup more.
  //
  // Devices polled together write their rows together: with one interval for all they would
  // checkpoint together too, every polling thread stalled for seconds at once, and polls missed.
  // Intervals spread by the file's name drift the checkpoints apart within a few cycles; none is
  // longer than the one above, so the log keeps its bound.
  ExecSQL(Format("PRAGMA wal_autocheckpoint = %d; PRAGMA journal_size_limit = %lld;",
                 WalAutocheckpointPagesFor(FDatabase), static_cast<long long>(JournalSizeLimit)));
}

int TSQLiteConnection::WalAutocheckpointPagesFor(const std::string& aDatabase) {
  const size_t slash = aDatabase.find_last_of('/');
  const std::string_view name =
      slash == std::string::npos ? std::string_view(aDatabase) : std::string_view(aDatabase).substr(slash + 1);
  // FNV-1a: the same name gives the same interval in every run and on every machine.
  uint32_t hash = 2166136261u;
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  return WalAutocheckpointPages - static_cast<int>(hash % (WalAutocheckpointSpreadPages + 1));
}

void TSQLiteConnection::SetPageCacheSize(int aSize) {
  TMonitorLock lock(FMonitor);
  ExecSQL(Format("PRAGMA cache_size = %d", aSize));
  sqlite3_db_release_memory(FHandle);
}

void TSQLiteConnection::Close() {
  TMonitorLock lock(FMonitor);
  FLastStatement = nullptr;
  FStatementCache.clear();
  if (FHandle) {
    // Anything left open by a caller (a statement not yet destroyed) keeps the handle alive
    // until it goes; the connection itself is closed for us at once.
    sqlite3_close_v2(FHandle);
    FHandle = nullptr;
  }
}

void TSQLiteConnection::CloseCheckpointed() {
  TMonitorLock lock(FMonitor);
  if (FHandle) {
    // Passive: copies what no reader of the other program still needs, without waiting for it. A
    // failure leaves the rows in the log, where the next open finds them: the close goes on.
    sqlite3_wal_checkpoint_v2(FHandle, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    // The last connection of a file would remove its log and shared-memory files, and SQLite
    // unlinks and unmaps the latter under the one lock all its files share: a stop closing a
    // thousand databases side by side then waits for the file system's removals one after
    // another. Kept, the log is marked as holding no frames instead, after the same copy and
    // syncs, so the database file still holds every row; the next open finds no frame to read,
    // the log's blocks to write into and the same shared memory to reuse.
    KeepLogSizeAtClose(FHandle);
    int keep = 1;
    sqlite3_file_control(FHandle, nullptr, SQLITE_FCNTL_PERSIST_WAL, &keep);
  }
  Close();
}

void TSQLiteConnection::CheckConnected() const {
  if (!Connected()) throw ESQLiteError("the database connection is not open", SQLITE_MISUSE);
}

void TSQLiteConnection::RaiseError(int aResultCode, std::string_view aContext) const {
  std::string message = (FHandle ? sqlite3_errmsg(FHandle) : sqlite3_errstr(aResultCode)) + DescriptorShortage(FHandle);
  int code = FHandle ? sqlite3_extended_errcode(FHandle) : aResultCode;
  if (!aContext.empty()) message = std::string(aContext) + ": " + message;
  throw ESQLiteError(message, code);
}

void TSQLiteConnection::ExecSQL(std::string_view aSQL) {
  TMonitorLock lock(FMonitor);
  CheckConnected();
  std::string sql(aSQL);
  char* error = nullptr;
  int rc = sqlite3_exec(FHandle, sql.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    throw ESQLiteError(message, sqlite3_extended_errcode(FHandle));
  }
}

TSQLiteStatement& TSQLiteConnection::CachedStatement(std::string_view aSQL) {
  if (FLastStatement != nullptr && FLastStatement->first == aSQL) return FLastStatement->second;
  auto it = FStatementCache.find(aSQL);
  if (it == FStatementCache.end()) {
    if (FStatementCache.size() >= StatementCacheLimit) {
      FLastStatement = nullptr;
      FStatementCache.clear();
    }
    TSQLiteStatement statement(*this, aSQL);
    it = FStatementCache.emplace(std::string(aSQL), std::move(statement)).first;
  }
  FLastStatement = &*it;
  return it->second;
}

int TSQLiteConnection::ExecSQL(std::string_view aSQL, const TSQLiteValues& aValues) {
  TMonitorLock lock(FMonitor);
  CheckConnected();
  TSQLiteStatement& statement = CachedStatement(aSQL);
  // BindAll binds every parameter anew: nothing of the last execution stays bound.
  statement.BindAll(aValues);
  statement.Execute();
  return sqlite3_changes(FHandle);
}

TSQLiteTable TSQLiteConnection::Query(std::string_view aSQL, const TSQLiteValues& aValues) {
  TMonitorLock lock(FMonitor);
  CheckConnected();
  TSQLiteStatement statement(*this, aSQL);
  statement.BindAll(aValues);
  return statement.FetchAll();
}

TSQLiteValue TSQLiteConnection::QueryValue(std::string_view aSQL, const TSQLiteValues& aValues) {
  TMonitorLock lock(FMonitor);
  CheckConnected();
  TSQLiteStatement statement(*this, aSQL);
  statement.BindAll(aValues);
  TSQLiteValue result;
  if (statement.Step() && statement.ColumnCount() > 0) result = statement.Column(0);
  statement.Reset();
  return result;
}

bool TSQLiteConnection::SchemaObjectExists(const std::string& aType, const std::string& aName) {
  return !QueryValue("SELECT name FROM sqlite_master WHERE (type = ?) AND (name = ?)", {aType, aName}).IsNull();
}

int64_t TSQLiteConnection::LastInsertRowId() const {
  TMonitorLock lock(FMonitor);
  CheckConnected();
  return sqlite3_last_insert_rowid(FHandle);
}

bool TSQLiteConnection::InTransaction() const {
  TMonitorLock lock(FMonitor);
  return FHandle && sqlite3_get_autocommit(FHandle) == 0;
}

// ---------------------------------------------------------------------------------------------
// TSQLiteTransaction

TSQLiteTransaction::TSQLiteTransaction(TSQLiteConnection& aConnection, TKind aKind)
    : FConnection(aConnection), FLock(aConnection.Monitor()) {
  FConnection.ExecSQL(aKind == TKind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
  FActive = true;
}

TSQLiteTransaction::~TSQLiteTransaction() {
  if (!FActive) return;
  try {
    Rollback();
  } catch (const std::exception& e) {
    // A destructor cannot raise; SQLite rolls back by itself whatever this could not.
    std::fprintf(stderr, "rollback failed: %s\n", e.what());
  }
}

void TSQLiteTransaction::Commit() {
  if (!FActive) throw ESQLiteError("no transaction to commit", SQLITE_MISUSE);
  FConnection.ExecSQL("COMMIT");
  FActive = false;
  FLock.unlock();
}

void TSQLiteTransaction::Rollback() {
  if (!FActive) return;
  FActive = false;
  struct TUnlock {
    TMonitorLock& Lock;
    ~TUnlock() { Lock.unlock(); }
  } unlock{FLock};
  // After a failed statement SQLite may already have ended the transaction by itself.
  if (FConnection.InTransaction()) FConnection.ExecSQL("ROLLBACK");
}

// ---------------------------------------------------------------------------------------------
// TSQLiteBackup

void TSQLiteBackup::Backup(const std::string& aDestinationFile) {
  TMonitorLock lock(FSource.Monitor());
  FSource.CheckConnected();
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((aDestinationFile + suffix).c_str());

  sqlite3* destination = nullptr;
  int rc = sqlite3_open_v2(aDestinationFile.c_str(), &destination, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  struct TCloser {
    sqlite3*& Handle;
    ~TCloser() { sqlite3_close_v2(Handle); }
  } closer{destination};
  if (rc != SQLITE_OK) {
    throw ESQLiteError(
        std::string(destination ? sqlite3_errmsg(destination) : sqlite3_errstr(rc)) + ": " + aDestinationFile, rc);
  }
  sqlite3_backup* backup = sqlite3_backup_init(destination, "main", FSource.Handle(), "main");
  if (!backup)
    throw ESQLiteError(std::string(sqlite3_errmsg(destination)) + ": " + aDestinationFile,
                       sqlite3_extended_errcode(destination));
  // Another process may hold the source's write lock for a moment; wait for it as a statement would.
  const int pauseMs = 50;
  int waitedMs = 0;
  for (;;) {
    rc = sqlite3_backup_step(backup, -1);
    if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && waitedMs < FSource.BusyTimeoutMs()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      waitedMs += pauseMs;
      continue;
    }
    break;
  }
  FPageCount = sqlite3_backup_pagecount(backup);
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) {
    std::string message = rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? sqlite3_errstr(rc) : sqlite3_errmsg(destination);
    throw ESQLiteError(message + ": " + aDestinationFile, rc);
  }
}

std::string BracketedSQLName(const std::string& aName) {
  if (aName.empty() || aName.find_first_of("[]\0", 0, 3) != std::string::npos)
    throw std::invalid_argument("invalid column name \"" + aName + "\"");
  return "[" + aName + "]";
}

std::string QuotedSQLString(std::string_view aText) {
  std::string result;
  result.reserve(aText.size() + 2);
  result += '\'';
  for (char c : aText) {
    if (c == '\'') result += '\'';
    result += c;
  }
  result += '\'';
  return result;
}

bool DamagedDatabase(const ESQLiteError& aError) {
  return aError.PrimaryErrorCode() == SQLITE_CORRUPT || aError.PrimaryErrorCode() == SQLITE_NOTADB;
}

namespace {

// The flock both programs take to set a damaged database of a folder aside, on "setaside.lock" in
// that folder, waited for up to aLimitMs; released when the object goes (its descriptor closes).
class TSetAsideLock {
 public:
  TSetAsideLock(const std::string& aDatabase, int aLimitMs) {
    const std::string folder = FolderOf(aDatabase);
    const std::string file = folder + "/setaside.lock";
    FDescriptor = open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0640);
    // Every member's programs take it in a group's folder.
    if (FDescriptor < 0 || !ShareFileLikeItsFolder(FDescriptor, folder)) {
      const int error = errno;
      if (FDescriptor >= 0) close(FDescriptor);
      throw ESQLiteError(Format("%s: %s", std::strerror(error), file.c_str()), SQLITE_CANTOPEN);
    }
    // The other program holds it only while it renames a few files.
    constexpr int pauseMs = 10;
    for (int waitedMs = 0; flock(FDescriptor, LOCK_EX | LOCK_NB) != 0; waitedMs += pauseMs) {
      const int error = errno;
      if ((error != EWOULDBLOCK && error != EINTR) || waitedMs >= aLimitMs) {
        close(FDescriptor);
        throw ESQLiteError(Format("%s: %s", std::strerror(error), file.c_str()),
                           error == EWOULDBLOCK ? SQLITE_BUSY : SQLITE_CANTOPEN);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
  }
  ~TSetAsideLock() { close(FDescriptor); }
  TSetAsideLock(const TSetAsideLock&) = delete;
  TSetAsideLock& operator=(const TSetAsideLock&) = delete;

 private:
  int FDescriptor = -1;
};

}  // namespace

std::string SetDatabaseFileAside(TSQLiteConnection& aConnection, int64_t aNowUnixMs) {
  TMonitorLock lock(aConnection.Monitor());
  struct TCloser {
    TSQLiteConnection& Connection;
    ~TCloser() { Connection.Close(); }
  } closer{aConnection};
  const std::string file = aConnection.Database();
  const TSetAsideLock setAside(file, aConnection.BusyTimeoutMs());
  if (!aConnection.OpenedFileAtItsName()) return {};
  const time_t seconds = static_cast<time_t>(aNowUnixMs / 1000);
  tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  const std::string base = file + ".damaged-" + stamp;
  auto taken = [](const std::string& aName) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
      if (access((aName + suffix).c_str(), F_OK) == 0) return true;
    return false;
  };
  std::string aside = base;
  for (int n = 2; taken(aside); ++n) aside = base + "-" + std::to_string(n);
  for (const char* suffix : {"-wal", "-journal", "-shm", ""}) {
    if (rename((file + suffix).c_str(), (aside + suffix).c_str()) == 0 || errno == ENOENT) continue;
    const int error = errno;
    throw ESQLiteError(Format("%s: %s cannot be renamed to %s", std::strerror(error), (file + suffix).c_str(),
                              (aside + suffix).c_str()),
                       SQLITE_CANTOPEN);
  }
  return aside;
}

}  // namespace km
