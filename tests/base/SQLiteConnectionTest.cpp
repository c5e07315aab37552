#include "base/SQLiteConnectionUnit.h"

#include "tests/support/RecordLocks.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/TempFolder.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

namespace km {
namespace {

using test::Sqlite3;
using test::Sqlite3Raw;
using test::TTempFolder;

TEST(SQLiteConnection, NewFileCarriesTheSharedSettings) {
  TTempFolder folder;
  std::string file = folder.File("settings.sqlite3");
  TSQLiteConnection connection(file);
  connection.Open();
  connection.ExecSQL("CREATE TABLE [T] ([A] INT64)");

  // What another program sees in the file.
  EXPECT_EQ(Sqlite3(file, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(Sqlite3(file, "PRAGMA page_size"), "32768");

  // What the connection itself runs with.
  struct {
    const char* pragma;
    TSQLiteValue expected;
  } cases[] = {
      {"PRAGMA journal_mode", "wal"},    {"PRAGMA page_size", 32768}, {"PRAGMA synchronous", 1},
      {"PRAGMA locking_mode", "normal"}, {"PRAGMA temp_store", 2},    {"PRAGMA busy_timeout", 60000},
  };
  for (const auto& c : cases) EXPECT_EQ(connection.QueryValue(c.pragma), c.expected) << c.pragma;
}

// Each database checkpoints after its own number of pages, picked by its file's name within the
// log's bound: devices polled in the same second must not all checkpoint in the same seconds, and
// a copy of a file under another folder (a backup, a benchmark's) keeps its interval.
TEST(SQLiteConnection, CheckpointIntervalsAreSpreadByTheFilesNameWithinTheBound) {
  constexpr int kLongest = TSQLiteConnection::WalAutocheckpointPages;
  constexpr int kShortest = kLongest - TSQLiteConnection::WalAutocheckpointSpreadPages;
  std::set<int> intervals;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "{" + std::to_string(0x5A3C0000 + i * 7919) + "-0000}.sqlite3";
    const int pages = TSQLiteConnection::WalAutocheckpointPagesFor("/var/lib/a/" + name);
    ASSERT_GE(pages, kShortest) << name;
    ASSERT_LE(pages, kLongest) << name;
    EXPECT_EQ(TSQLiteConnection::WalAutocheckpointPagesFor("/tmp/copy/" + name), pages) << name;
    EXPECT_EQ(TSQLiteConnection::WalAutocheckpointPagesFor(name), pages) << name;
    intervals.insert(pages);
  }
  EXPECT_GE(intervals.size(), 30u) << "a thousand names take most of the " << kLongest - kShortest + 1 << " intervals";

  TTempFolder folder;
  const std::string file = folder.File("{C8F6E691-26FF-4196-8856-13AF88AC0A2A}.sqlite3");
  TSQLiteConnection connection(file);
  connection.Open();
  EXPECT_EQ(connection.QueryValue("PRAGMA wal_autocheckpoint"),
            TSQLiteValue(TSQLiteConnection::WalAutocheckpointPagesFor(file)));
}

// Databases and their -wal and -shm files are readable by the system's group at most, whatever
// the umask, and files an older version left wider are narrowed at the next open.
TEST(SQLiteConnection, DatabaseFilesAreNoWiderThan0640) {
  TTempFolder folder;
  const mode_t oldMask = umask(0);
  auto modeOf = [](const std::string& aFile) {
    struct stat st {};
    return stat(aFile.c_str(), &st) == 0 ? (st.st_mode & 07777) : mode_t(07777);
  };
  const std::string created = folder.File("created.sqlite3");
  const std::string widened = folder.File("widened.sqlite3");
  Sqlite3(widened, "PRAGMA journal_mode=WAL; CREATE TABLE T (A);");
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::ofstream(widened + suffix, std::ios::app).flush();
    chmod((widened + suffix).c_str(), 0666);
  }
  for (const std::string& file : {created, widened}) {
    SCOPED_TRACE(file);
    TSQLiteConnection connection(file);
    connection.Open();
    connection.ExecSQL("CREATE TABLE IF NOT EXISTS [T] ([A] INT64)");
    connection.ExecSQL("INSERT INTO [T] VALUES (1)");
    for (const char* suffix : {"", "-wal", "-shm"}) {
      ASSERT_TRUE(std::filesystem::exists(file + suffix)) << suffix;
      EXPECT_EQ(modeOf(file + suffix) & ~mode_t(0640), 0u) << suffix << " " << std::oct << modeOf(file + suffix);
    }
  }
  umask(oldMask);
}

TEST(SQLiteConnection, ReopeningAnExistingFileKeepsItsContents) {
  TTempFolder folder;
  std::string file = folder.File("reopen.sqlite3");
  Sqlite3(file, "CREATE TABLE T (A); INSERT INTO T VALUES (7);");
  TSQLiteConnection connection(file);
  connection.Open();
  EXPECT_EQ(connection.QueryValue("SELECT A FROM T"), TSQLiteValue(7));
  // The shell made it with its own page size and a rollback journal; the log is switched on,
  // pages already written keep their size.
  EXPECT_EQ(connection.QueryValue("PRAGMA journal_mode"), TSQLiteValue("wal"));
  EXPECT_TRUE(connection.SchemaObjectExists("table", "T"));
  EXPECT_FALSE(connection.SchemaObjectExists("index", "T"));
  EXPECT_FALSE(connection.SchemaObjectExists("table", "t\" OR \"1\"=\"1"));
}

TEST(SQLiteConnection, BoundValuesRoundTripUnchanged) {
  TTempFolder folder;
  std::string file = folder.File("values.sqlite3");
  TSQLiteConnection connection(file);
  connection.Open();
  connection.ExecSQL("CREATE TABLE [V] ([N] INTEGER PRIMARY KEY, [X])");

  const TSQLiteValue cases[] = {
      TSQLiteValue(),
      TSQLiteValue(0),
      TSQLiteValue(static_cast<long long>(INT64_MIN)),
      TSQLiteValue(static_cast<long long>(INT64_MAX)),
      TSQLiteValue(-0.125),
      TSQLiteValue(1e300),
      TSQLiteValue(""),
      TSQLiteValue("O'Brien \"quoted\"\r\nsecond line"),
      TSQLiteValue("'); DROP TABLE V; --"),
      TSQLiteValue("Неактивен"),
      TSQLiteValue(std::string("zero\0inside", 11)),
      TSQLiteValue(TSQLiteBlob{0, 1, 2, 255}),
  };
  int n = 0;
  for (const auto& value : cases) EXPECT_EQ(connection.ExecSQL("INSERT INTO [V] VALUES (?, ?)", {++n, value}), 1);

  TSQLiteTable table = connection.Query("SELECT [X] FROM [V] WHERE [N] >= ? ORDER BY [N]", {1});
  ASSERT_EQ(table.RowCount(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(table.Value(i, "x"), cases[i]) << "row " << i;
  EXPECT_EQ(Sqlite3(file, "SELECT count(*) FROM V; SELECT X FROM V WHERE N = 8;"),
            "12\nO'Brien \"quoted\"\r\nsecond line");
}

TEST(SQLiteConnection, ResultColumnsCarryTheirDeclaredTypes) {
  TTempFolder folder;
  TSQLiteConnection connection(folder.File("types.sqlite3"));
  connection.Open();
  connection.ExecSQL("CREATE TABLE [E] ([DateTime] INT64, [Source] GUID, [Text] TEXT)");
  TSQLiteTable table = connection.Query("SELECT [DateTime], [Source], [Text], 1 + 1 AS [Sum] FROM [E]");
  ASSERT_EQ(table.ColumnCount(), 4u);
  const char* expected[][2] = {{"DateTime", "INT64"}, {"Source", "GUID"}, {"Text", "TEXT"}, {"Sum", ""}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(table.Columns[i].Name, expected[i][0]);
    EXPECT_EQ(table.Columns[i].DeclaredType, expected[i][1]);
  }
  EXPECT_EQ(table.RowCount(), 0u);
  EXPECT_EQ(table.FieldIndex("SOURCE"), 1);
  EXPECT_EQ(table.FieldIndex("Missing"), -1);
  EXPECT_THROW(table.Value(0, "Missing"), std::out_of_range);
}

TEST(SQLiteConnection, FailuresRaiseWithTheirCause) {
  TTempFolder folder;
  TSQLiteConnection connection(folder.File("errors.sqlite3"));

  struct {
    const char* name;
    std::function<void()> action;
    const char* messagePart;
  } cases[] = {
      {"statement on a closed connection", [&] { connection.ExecSQL("SELECT 1"); }, "not open"},
      {"query on a closed connection", [&] { connection.Query("SELECT 1"); }, "not open"},
      {"open in a missing folder",
       [&] {
         TSQLiteConnection other(folder.File("missing/sub/x.sqlite3"));
         other.Open();
       },
       "missing/sub/x.sqlite3"},
      {"syntax error",
       [&] {
         connection.Open();
         connection.ExecSQL("SELEKT 1");
       },
       "syntax error"},
      {"unknown column",
       [&] {
         connection.ExecSQL("CREATE TABLE IF NOT EXISTS [T] ([A])");
         connection.ExecSQL("INSERT INTO [T] ([B]) VALUES (?)", {1});
       },
       "has no column named B"},
      {"too few values", [&] { connection.ExecSQL("INSERT INTO [T] ([A]) VALUES (?)", {}); },
       "takes 1 values, 0 given"},
      {"two statements in one prepared text", [&] { connection.Query("SELECT 1; DELETE FROM [T]"); },
       "more than one statement"},
      {"changing the file of an open connection", [&] { connection.SetDatabase(folder.File("other")); },
       "cannot change"},
  };
  for (const auto& c : cases) {
    try {
      c.action();
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const ESQLiteError& e) {
      EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << c.name << ": " << e.what();
    }
  }
  // The refused second statement never ran.
  connection.ExecSQL("INSERT INTO [T] ([A]) VALUES (1)");
  EXPECT_THROW(connection.Query("SELECT 1; DELETE FROM [T]"), ESQLiteError);
  EXPECT_EQ(connection.QueryValue("SELECT count(*) FROM [T]"), TSQLiteValue(1));
}

TEST(SQLiteConnection, PreparedFormSurvivesSchemaChange) {
  TTempFolder folder;
  TSQLiteConnection connection(folder.File("cache.sqlite3"));
  connection.Open();
  connection.ExecSQL("CREATE TABLE [S] ([A])");
  const char* insert = "INSERT INTO [S] ([A]) VALUES (?)";
  connection.ExecSQL(insert, {1});
  connection.ExecSQL("ALTER TABLE [S] ADD COLUMN [B] TEXT");
  connection.ExecSQL(insert, {2});
  EXPECT_THROW(connection.ExecSQL("INSERT INTO [S] ([C]) VALUES (?)", {3}), ESQLiteError);
  connection.ExecSQL(insert, {TSQLiteValue()});
  TSQLiteTable table = connection.Query("SELECT [A], [B] FROM [S] ORDER BY rowid");
  ASSERT_EQ(table.RowCount(), 3u);
  EXPECT_EQ(table.Value(1, 0), TSQLiteValue(2));
  EXPECT_TRUE(table.Value(2, 0).IsNull());
  EXPECT_TRUE(table.Value(1, 1).IsNull());
  // Closing drops the prepared forms; the reopened connection prepares them again.
  connection.Close();
  connection.Open();
  connection.ExecSQL(insert, {4});
  EXPECT_EQ(connection.QueryValue("SELECT max([A]) FROM [S]"), TSQLiteValue(4));
}

// Statements beyond the cache's bound empty it; the one used last must then be prepared anew,
// never taken from an entry that went (a fault only the sanitizers or a wrong row would show).
TEST(SQLiteConnection, StatementsPastTheCacheBoundStoreEachItsOwnRow) {
  TTempFolder folder;
  TSQLiteConnection connection(folder.File("bound.sqlite3"));
  connection.Open();
  connection.ExecSQL("CREATE TABLE [R] ([K] INTEGER, [V] INTEGER)");
  const int kinds = 40;  // more than the cache keeps
  auto insert = [](int aKind) { return "INSERT INTO [R] ([K], [V]) VALUES (" + std::to_string(aKind) + ", ?)"; };
  for (int round = 0; round < 3; ++round)
    for (int kind = 0; kind < kinds; ++kind) {
      connection.ExecSQL(insert(kind), {round});
      connection.ExecSQL(insert(kind), {round + 10});  // the same text twice running
    }
  EXPECT_EQ(connection.QueryValue("SELECT count(*) FROM [R]"), TSQLiteValue(kinds * 6));
  EXPECT_EQ(connection.QueryValue("SELECT count(DISTINCT [K] * 100 + [V]) FROM [R]"), TSQLiteValue(kinds * 6));
}

TEST(SQLiteTransaction, CommitKeepsRollbackAndUnwindingDiscard) {
  TTempFolder folder;
  TSQLiteConnection connection(folder.File("tx.sqlite3"));
  connection.Open();
  connection.ExecSQL("CREATE TABLE [T] ([A])");
  {
    TSQLiteTransaction transaction(connection);
    connection.ExecSQL("INSERT INTO [T] VALUES (?)", {1});
    transaction.Commit();
    EXPECT_FALSE(transaction.Active());
  }
  {
    TSQLiteTransaction transaction(connection);
    connection.ExecSQL("INSERT INTO [T] VALUES (?)", {2});
    transaction.Rollback();
  }
  try {
    TSQLiteTransaction transaction(connection);
    connection.ExecSQL("INSERT INTO [T] VALUES (?)", {3});
    connection.ExecSQL("INSERT INTO [Missing] VALUES (?)", {4});
    transaction.Commit();
  } catch (const ESQLiteError&) {
  }
  EXPECT_FALSE(connection.InTransaction());
  EXPECT_EQ(connection.Query("SELECT [A] FROM [T]").Rows, std::vector<TSQLiteValues>{{TSQLiteValue(1)}});
}

TEST(SQLiteTransaction, HoldsTheConnectionSoOtherWritersAreNotSwallowed) {
  TTempFolder folder;
  TSQLiteConnection connection(folder.File("hold.sqlite3"));
  connection.Open();
  connection.ExecSQL("CREATE TABLE [T] ([A])");

  std::thread writer;
  {
    TSQLiteTransaction transaction(connection);
    connection.ExecSQL("INSERT INTO [T] VALUES (?)", {"bulk"});
    std::atomic<bool> monitorFree{true};
    std::thread([&] {
      monitorFree = connection.Monitor().try_lock();
      if (monitorFree) connection.Monitor().unlock();
    }).join();
    EXPECT_FALSE(monitorFree) << "another thread could enter the connection inside the transaction";
    // A live write from another thread waits for the transaction instead of joining it.
    writer = std::thread([&] { connection.ExecSQL("INSERT INTO [T] VALUES (?)", {"live"}); });
    transaction.Rollback();
  }
  writer.join();
  EXPECT_EQ(connection.Query("SELECT [A] FROM [T]").Rows, std::vector<TSQLiteValues>{{TSQLiteValue("live")}});
}

TEST(SQLiteConnection, OtherProcessReadsWhileAWriteIsOpen) {
  TTempFolder folder;
  std::string file = folder.File("shared.sqlite3");
  TSQLiteConnection connection(file);
  connection.Open();
  connection.ExecSQL("CREATE TABLE [T] ([A])");
  connection.ExecSQL("INSERT INTO [T] VALUES (?)", {1});
  {
    TSQLiteTransaction transaction(connection);
    connection.ExecSQL("INSERT INTO [T] VALUES (?)", {2});
    // The reader is neither blocked nor shown the open write.
    EXPECT_EQ(Sqlite3(file, "SELECT count(*) FROM T"), "1");
    // A writer of the other process waits for the lock and gives up after its own timeout.
    auto result = Sqlite3Raw(file, "INSERT INTO T VALUES (3)", {"-cmd", ".timeout 50"});
    EXPECT_NE(result.ExitCode, 0);
    EXPECT_NE(result.Output.find("locked"), std::string::npos) << result.Output;
    transaction.Commit();
  }
  EXPECT_EQ(Sqlite3(file, "SELECT count(*) FROM T"), "2");
}

TEST(SQLiteConnection, BusyTimeoutWaitsForAnotherConnectionsLock) {
  TTempFolder folder;
  std::string file = folder.File("busy.sqlite3");
  TSQLiteConnection first(file);
  first.Open();
  first.ExecSQL("CREATE TABLE [T] ([A])");
  TSQLiteConnection second(file);
  second.SetBusyTimeoutMs(20);
  second.Open();

  std::thread waiting;
  {
    TSQLiteTransaction transaction(first);
    first.ExecSQL("INSERT INTO [T] VALUES (?)", {1});
    try {
      second.ExecSQL("INSERT INTO [T] VALUES (?)", {2});
      ADD_FAILURE() << "a write went through another connection's lock";
    } catch (const ESQLiteError& e) {
      EXPECT_EQ(e.PrimaryErrorCode(), SQLITE_BUSY) << e.what();
    }
    // With the shared timeout the same write waits until the lock is released.
    second.SetBusyTimeoutMs(TSQLiteConnection::DefaultBusyTimeoutMs);
    waiting = std::thread([&] { second.ExecSQL("INSERT INTO [T] VALUES (?)", {3}); });
    transaction.Commit();
  }
  waiting.join();
  EXPECT_EQ(first.Query("SELECT [A] FROM [T] ORDER BY rowid").Rows,
            (std::vector<TSQLiteValues>{{TSQLiteValue(1)}, {TSQLiteValue(3)}}));
}

// A process that opens one database through more connections (a device's polling connection
// and a window's or a web file's reader) keeps the record locks SQLite took for the first, also
// while its files' modes are narrowed again: another program that opens and closes the database
// then sees it in use, leaves its log and its shared memory in place, and sees the rows the first
// connection writes afterwards. (Without the locks it takes itself for the last user and deletes
// the live log, and the rows written after go into a deleted file.)
TEST(SQLiteConnection, AnotherConnectionOfTheProcessKeepsTheFirstsLocksForOtherPrograms) {
  const struct {
    const char* what;
    bool keptOpen;
    bool widened;
  } cases[] = {
      {"a second connection kept open", true, false},
      {"a second connection opened and closed", false, false},
      {"a second connection narrowing files an administrator widened", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TTempFolder folder;
    const std::string file = folder.File("{7E3A0C52-1B44-4F0E-9D21-5C6B8A0F3E71}.sqlite3");
    TSQLiteConnection first(file);
    first.Open();
    first.ExecSQL("CREATE TABLE [T] ([A] INT64)");
    first.ExecSQL("INSERT INTO [T] VALUES (?)", {1});
    const ino_t log = test::InodeOf(file + "-wal");
    ASSERT_NE(log, 0u);
    ASSERT_TRUE(test::HoldsRecordLocks(getpid(), file));
    ASSERT_TRUE(test::HoldsRecordLocks(getpid(), file + "-shm"));
    if (c.widened) {
      for (const char* suffix : {"", "-wal", "-shm"}) ASSERT_EQ(chmod((file + suffix).c_str(), 0666), 0) << suffix;
    }

    auto second = std::make_unique<TSQLiteConnection>(file);
    second->Open();
    EXPECT_EQ(second->QueryValue("SELECT count(*) FROM [T]"), TSQLiteValue(1));
    if (!c.keptOpen) second.reset();
    EXPECT_TRUE(test::HoldsRecordLocks(getpid(), file));
    EXPECT_TRUE(test::HoldsRecordLocks(getpid(), file + "-shm"));
    for (const char* suffix : {"", "-wal", "-shm"}) {
      struct stat st {};
      ASSERT_EQ(stat((file + suffix).c_str(), &st), 0) << suffix;
      EXPECT_EQ(st.st_mode & 07777 & ~mode_t(0640), 0u) << suffix << " " << std::oct << st.st_mode;
    }

    // Another program opens and closes the database.
    EXPECT_EQ(Sqlite3(file, "SELECT count(*) FROM T"), "1");
    EXPECT_EQ(test::InodeOf(file + "-wal"), log);
    EXPECT_TRUE(std::filesystem::exists(file + "-shm"));
    first.ExecSQL("INSERT INTO [T] VALUES (?)", {2});
    EXPECT_EQ(Sqlite3(file, "SELECT count(*) FROM T"), "2");
    second.reset();
    first.Close();
    EXPECT_EQ(Sqlite3(file, "SELECT group_concat(A) FROM T; PRAGMA integrity_check;"), "1,2\nok");
  }
}

// Damage in the table of a database (its root page points past the file) that every connection
// to it finds at its next statement.
void DamageTable(const std::string& aFile, const std::string& aTable) {
  Sqlite3(aFile, "PRAGMA writable_schema = ON; UPDATE sqlite_master SET rootpage = 9999 WHERE name = '" + aTable +
                     "'; PRAGMA schema_version = 1000;");
}

// Two programs hold a database that turns out damaged. The first to find it sets it aside with its
// logs, whole; the second sets aside only the file it opened and found damaged: neither the
// database the first made in its place nor that database's log is touched, and the second goes on
// in it. Also when the name holds nothing yet (the first has not made the new one).
TEST(SQLiteConnection, OnlyTheFileAConnectionFoundDamagedIsSetAside) {
  for (const bool firstMadeANewOne : {true, false}) {
    SCOPED_TRACE(firstMadeANewOne ? "the first made a new database" : "no database at the name yet");
    TTempFolder folder;
    const std::string file = folder.File("journal.sqlite3");
    TSQLiteConnection first(file), second(file);
    first.Open();
    first.ExecSQL("CREATE TABLE [T] ([A] INT64)");
    first.ExecSQL("INSERT INTO [T] VALUES (?)", {1});
    second.Open();
    EXPECT_EQ(second.QueryValue("SELECT count(*) FROM [T]"), TSQLiteValue(1));
    DamageTable(file, "T");
    for (TSQLiteConnection* connection : {&first, &second}) {
      try {
        connection->ExecSQL("INSERT INTO [T] VALUES (?)", {2});
        ADD_FAILURE() << "a damaged table was written";
      } catch (const ESQLiteError& e) {
        EXPECT_TRUE(DamagedDatabase(e)) << e.what();
      }
    }

    const std::string aside = SetDatabaseFileAside(first, 1767225600000);
    EXPECT_EQ(aside, file + ".damaged-20260101-000000");
    EXPECT_FALSE(first.Connected());
    EXPECT_TRUE(std::filesystem::exists(aside));
    EXPECT_TRUE(std::filesystem::exists(aside + "-wal")) << "the log stays with its database";
    EXPECT_FALSE(std::filesystem::exists(file));
    ino_t made = 0, madeLog = 0;
    if (firstMadeANewOne) {
      first.Open();
      first.ExecSQL("CREATE TABLE [T] ([A] INT64)");
      first.ExecSQL("INSERT INTO [T] VALUES (?)", {3});
      made = test::InodeOf(file);
      madeLog = test::InodeOf(file + "-wal");
      ASSERT_NE(madeLog, 0u);
    }

    EXPECT_EQ(SetDatabaseFileAside(second, 1767225600000), "");
    EXPECT_FALSE(second.Connected());
    EXPECT_EQ(test::InodeOf(file), made);
    EXPECT_EQ(test::InodeOf(file + "-wal"), madeLog);
    EXPECT_FALSE(std::filesystem::exists(file + ".damaged-20260101-000000-2"));
    if (!firstMadeANewOne) {
      second.Open();
      second.ExecSQL("CREATE TABLE [T] ([A] INT64)");
      second.ExecSQL("INSERT INTO [T] VALUES (?)", {3});
    } else {
      second.Open();
      second.ExecSQL("INSERT INTO [T] VALUES (?)", {4});
      EXPECT_EQ(Sqlite3(file, "SELECT group_concat(A) FROM T"), "3,4");
    }
    first.Close();
    second.Close();
    EXPECT_EQ(Sqlite3(file, "PRAGMA integrity_check"), "ok");
    EXPECT_NE(Sqlite3Raw(aside, "PRAGMA integrity_check").Output, "ok\n") << "the damaged file is kept as it was";
  }
}

TEST(SQLiteBackup, CopiesCommittedStateIntoAReplacedFile) {
  TTempFolder folder;
  std::string file = folder.File("live.sqlite3");
  std::string copy = folder.File("copy.sqlite3");
  TSQLiteConnection connection(file);
  connection.Open();
  connection.ExecSQL("CREATE TABLE [T] ([A]); CREATE UNIQUE INDEX [idA] ON [T] ([A] ASC)");
  for (int i = 0; i < 500; ++i) connection.ExecSQL("INSERT INTO [T] VALUES (?)", {i});
  Sqlite3(copy, "CREATE TABLE Stale (X); INSERT INTO Stale VALUES (1);");

  TSQLiteBackup backup(connection);
  backup.Backup(copy);
  EXPECT_GT(backup.PageCount(), 0);
  EXPECT_EQ(Sqlite3(copy,
                    "PRAGMA integrity_check; SELECT count(*) FROM T; SELECT count(*) FROM sqlite_master "
                    "WHERE name = 'Stale'; PRAGMA page_size;"),
            "ok\n500\n0\n32768");

  TSQLiteConnection closed(folder.File("closed.sqlite3"));
  TSQLiteBackup failing(closed);
  EXPECT_THROW(failing.Backup(folder.File("never.sqlite3")), ESQLiteError);
  EXPECT_FALSE(std::filesystem::exists(folder.File("never.sqlite3")));
}

// A checkpointed close leaves every row in the database file, so that a copy of the file alone
// reads them all; alone on the file it leaves the log without frames, and what it keeps beside
// the file serves the next open, whose rows the next such close folds in too. Another connection keeping
// the file open through both closes changes none of it.
TEST(SQLiteConnection, CheckpointedCloseLeavesEveryRowInTheFileAlone) {
  for (bool keptOpen : {false, true}) {
    SCOPED_TRACE(keptOpen ? "kept open by another connection" : "alone");
    TTempFolder folder;
    const std::string file = folder.File("rows.sqlite3");
    std::unique_ptr<TSQLiteConnection> other;
    int rows = 0;
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE("close " + std::to_string(round + 1));
      TSQLiteConnection connection(file);
      connection.Open();
      connection.ExecSQL("CREATE TABLE IF NOT EXISTS T (A, B)");
      EXPECT_EQ(connection.QueryValue("SELECT count(*) FROM T"), TSQLiteValue(rows));
      if (keptOpen && !other) {
        other = std::make_unique<TSQLiteConnection>(file);
        other->Open();
      }
      // One commit per row, as polls store them, over many pages of the log.
      for (int r = 0; r < 40; ++r, ++rows) connection.ExecSQL("INSERT INTO T VALUES (?, zeroblob(4000))", {rows});
      connection.CloseCheckpointed();
      const std::string copy = folder.File("copy" + std::to_string(round) + ".sqlite3");
      std::filesystem::copy_file(file, copy);
      EXPECT_EQ(Sqlite3(copy, "SELECT count(*) || ' ' || max(A) FROM T"),
                std::to_string(rows) + " " + std::to_string(rows - 1));
      EXPECT_EQ(Sqlite3(copy, "PRAGMA integrity_check"), "ok");
      if (!keptOpen) {
        // Its blocks stay for the next open to write into: a stop frees none of them.
        EXPECT_TRUE(test::LogHoldsNoFrames(file));
        EXPECT_GT(std::filesystem::file_size(file + "-wal"), 32u);
      }
    }
    if (other) {
      EXPECT_EQ(other->QueryValue("SELECT count(*) FROM T"), TSQLiteValue(rows));
    }
  }
}

// What a stopped folder keeps of a polled device's log: a log is cut back to its limit whenever it
// starts over and checkpointed after at most WalAutocheckpointPages pages, so however many rows
// went through it, the log a checkpointed close keeps is about 4 MiB (the frames of the commit
// that passed the interval at most above it), whether the rows are as small as a poll's or fill
// pages of their own. An administrator sizes the disk by it.
TEST(SQLiteConnection, TheLogACloseKeepsStaysNearItsLimitHoweverManyRowsWentThrough) {
  constexpr uintmax_t kFrame = TSQLiteConnection::PageSize + 24;
  const struct {
    const char* what;
    int rows;
    int bytes;
  } cases[] = {{"rows of a poll", 1500, 100}, {"rows of a page each", 400, 40000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TTempFolder folder;
    const std::string file = folder.File("{3D0B6C1E-7A52-4F0C-9E48-2B61D7A5C903}.sqlite3");
    TSQLiteConnection connection(file);
    connection.Open();
    connection.ExecSQL("CREATE TABLE T (A INT64, B BLOB)");
    connection.ExecSQL("CREATE UNIQUE INDEX I ON T (A ASC)");
    // One commit a row, as polls store them.
    for (int r = 0; r < c.rows; ++r) connection.ExecSQL("INSERT INTO T VALUES (?, zeroblob(?))", {r, c.bytes});
    connection.CloseCheckpointed();
    const uintmax_t kept = std::filesystem::file_size(file + "-wal");
    EXPECT_LE(kept, static_cast<uintmax_t>(TSQLiteConnection::JournalSizeLimit) + 4 * kFrame);
    // The rows went round the log many times: its size is the bound's, not the rows'.
    EXPECT_GE(kept,
              (TSQLiteConnection::WalAutocheckpointPages - TSQLiteConnection::WalAutocheckpointSpreadPages) * kFrame);
    EXPECT_EQ(std::filesystem::file_size(file + "-shm"), 32768u);
    EXPECT_EQ(Sqlite3(file, "SELECT count(*) FROM T"), std::to_string(c.rows));
  }
}

// The next program on a file whose log a checkpointed close kept writes its frames over the old
// ones: what it committed is found in an image of the files taken before it closes, as after a
// crash, by another program that reads the log, and the old frames are not taken for new ones.
TEST(SQLiteConnection, RowsWrittenOverAKeptLogAreFoundInACrashImage) {
  TTempFolder folder;
  const std::string file = folder.File("rows.sqlite3");
  {
    TSQLiteConnection first(file);
    first.Open();
    first.ExecSQL("CREATE TABLE T (A, B)");
    for (int r = 0; r < 60; ++r) first.ExecSQL("INSERT INTO T VALUES (?, zeroblob(4000))", {r});
    first.CloseCheckpointed();
  }
  const uintmax_t kept = std::filesystem::file_size(file + "-wal");
  TSQLiteConnection next(file);
  next.Open();
  next.ExecSQL("DELETE FROM T WHERE A < 50");
  for (int r = 60; r < 63; ++r) next.ExecSQL("INSERT INTO T VALUES (?, zeroblob(10))", {r});
  EXPECT_EQ(std::filesystem::file_size(file + "-wal"), kept) << "the new frames go into the kept blocks";
  // Copied by another process: a descriptor of this one closed on the database file would drop
  // the connection's locks.
  const std::string image = folder.File("image.sqlite3");
  for (const char* suffix : {"", "-wal"})
    ASSERT_EQ(RunProcess({"cp", file + suffix, image + suffix}, true).ExitCode, 0) << suffix;
  EXPECT_EQ(Sqlite3(image, "SELECT count(*) || ' ' || min(A) || ' ' || max(A) FROM T"), "13 50 62");
  EXPECT_EQ(Sqlite3(image, "PRAGMA integrity_check"), "ok");
  next.Close();
  EXPECT_EQ(Sqlite3(file, "SELECT count(*) FROM T"), "13");
}

TEST(SQLiteString, QuotedLiteralDoublesApostrophes) {
  struct {
    const char* text;
    const char* literal;
  } cases[] = {{"", "''"}, {"plain", "'plain'"}, {"O'Brien", "'O''Brien'"}, {"''", "''''''"}};
  TSQLiteConnection connection(":memory:");
  connection.Open();
  for (const auto& c : cases) {
    EXPECT_EQ(QuotedSQLString(c.text), c.literal);
    EXPECT_EQ(connection.QueryValue(std::string("SELECT ") + QuotedSQLString(c.text)), TSQLiteValue(c.text));
  }
}

}  // namespace
}  // namespace km
