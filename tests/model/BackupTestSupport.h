#pragma once
// A main thread pumped by the test, and a running program made of real SQLite databases and a
// journal that only records.
#include "model/BackupThreadUnit.h"
#include "base/SQLiteConnectionUnit.h"
#include "model/UserUnit.h"
#include "platform/MainThreadDispatcher.h"

#include "tests/support/ConfigurationScope.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace km::test {

// The test's thread is the main thread; queued calls run when the test pumps.
class TMainThreadScope {
 public:
  TMainThreadScope() : FDispatcher(std::make_shared<THeadlessDispatcher>()) {
    FDispatcher->SetErrorHandler([this](const std::exception& e) { FErrors.push_back(e.what()); });
    SetMainThreadDispatcher(FDispatcher);
  }
  ~TMainThreadScope() { SetMainThreadDispatcher(nullptr); }

  THeadlessDispatcher& Dispatcher() { return *FDispatcher; }
  // Runs queued calls until aDone holds; fails when a minute passes first (a hung thread).
  ::testing::AssertionResult PumpUntil(const std::function<bool()>& aDone) {
    return WaitUntil(aDone, "the awaited state while the main thread pumped", std::chrono::minutes(1),
                     [this] { FDispatcher->ProcessFor(std::chrono::milliseconds(20)); });
  }
  // Failures of queued calls, as the program's handler would report them.
  const std::vector<std::string>& Errors() const { return FErrors; }

 private:
  std::shared_ptr<THeadlessDispatcher> FDispatcher;
  std::vector<std::string> FErrors;
};

// Device databases and a journal database in the configuration folder, opened as the program
// opens them, and a journal that records what it is told.
class TFakeBackupHost : public IBackupHost {
 public:
  explicit TFakeBackupHost(const TConfigurationScope& aConfig) : FConfig(aConfig) {
    std::filesystem::create_directories(FConfig.File("databases"));
    FJournal = {"", FConfig.File("databases/journal.sqlite3"), OpenDatabase(FConfig.File("databases/journal.sqlite3"))};
    FJournal.Connection->ExecSQL("CREATE TABLE Events (Timestamp INT64, Message TEXT)");
  }

  // A device database with a STATISTIC table of aRows rows.
  TBackupDatabase& AddDevice(const std::string& aName, const TGUID& aGUID, int aRows = 10) {
    std::string file = FConfig.File("databases/" + aGUID.ToString() + ".sqlite3");
    auto connection = OpenDatabase(file);
    connection->ExecSQL("CREATE TABLE STATISTIC (TIMESTAMP INT64 PRIMARY KEY, VALUE DOUBLE)");
    for (int i = 0; i < aRows; ++i) connection->ExecSQL("INSERT INTO STATISTIC VALUES (?, ?)", {i, i * 0.5});
    std::lock_guard lock(FLock);
    FDevices.push_back({aName, file, connection});
    return FDevices.back();
  }

  std::vector<TBackupDatabase> DeviceDatabases() override {
    std::lock_guard lock(FLock);
    return FDevices;
  }
  TBackupDatabase JournalDatabase() override {
    if (OnJournalDatabase) OnJournalDatabase();
    return FJournal;
  }
  TBackupDatabase& Journal() { return FJournal; }

  // The user as the journal would name it: "none", or GUID and name.
  static std::string UserText(const TUser* aUser) {
    return aUser ? aUser->GUID().ToString() + " " + aUser->Name() : "none";
  }
  void JournalBackupStart(const TUser* aUser) override { Record("start " + UserText(aUser)); }
  void JournalBackupSuccess(const std::string& aBackupFile) override { Record("success " + aBackupFile); }
  void JournalBackupAbort(const TUser* aUser) override { Record("abort " + UserText(aUser)); }
  void JournalBackupException(const std::string& aMessage) override { Record("exception " + aMessage); }
  void JournalSchedulerException(const std::string& aMessage) override { Record("scheduler " + aMessage); }

  std::vector<std::string> Entries() const {
    std::lock_guard lock(FLock);
    return FEntries;
  }

  // Called on the backup thread just before the journal is copied.
  std::function<void()> OnJournalDatabase;

 private:
  static std::shared_ptr<TSQLiteConnection> OpenDatabase(const std::string& aFile) {
    auto connection = std::make_shared<TSQLiteConnection>(aFile);
    connection->Open();
    return connection;
  }
  void Record(std::string aEntry) {
    std::lock_guard lock(FLock);
    FEntries.push_back(std::move(aEntry));
  }

  const TConfigurationScope& FConfig;
  mutable std::mutex FLock;
  std::vector<TBackupDatabase> FDevices;
  TBackupDatabase FJournal;
  std::vector<std::string> FEntries;
};

// Installs a host for the test's lifetime.
class THostScope {
 public:
  explicit THostScope(std::shared_ptr<IBackupHost> aHost) { SetBackupHost(std::move(aHost)); }
  ~THostScope() { SetBackupHost(nullptr); }
};

// The entry names of an archive in stored order, as the unzip tools list them.
inline std::vector<std::string> ArchiveEntries(const std::string& aArchive) {
  auto result = RunProcess({"zipinfo", "-1", aArchive}, false);
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  std::vector<std::string> names;
  std::string line;
  for (char c : result.Output) {
    if (c == '\n') {
      names.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return names;
}

// Writes one entry of an archive into aFile with the unzip tool and returns aFile.
inline std::string ExtractEntry(const std::string& aArchive, const std::string& aEntry, const std::string& aFile) {
  // unzip reads a backslash in a name pattern as an escape: double it to match the entry's own.
  std::string pattern;
  for (char c : aEntry) pattern += c == '\\' ? std::string("\\\\") : std::string(1, c);
  auto result = RunProcess({"sh", "-c", "unzip -p \"$1\" \"$2\" > \"$3\"", "sh", aArchive, pattern, aFile});
  EXPECT_EQ(result.ExitCode, 0) << aEntry << "\n" << result.Output;
  return aFile;
}

}  // namespace km::test
