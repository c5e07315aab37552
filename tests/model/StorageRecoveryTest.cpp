// Storage that recovers: device databases and the journal database that fail to open or to be
// written are reopened later, the outage is journalled once, and nothing else is made to look
// broken by it. Real SQLite files throughout; the sqlite3 program breaks and repairs them.
#include "model/ChannelUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicePollUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/JournalUnit.h"
#include "model/MeasuredDoubleParameterUnit.h"
#include "model/ParameterUnit.h"
#include "platform/Clock.h"
#include "platform/MainThreadDispatcher.h"

#include "DeviceFileTestSupport.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"
#include "TestValues.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace km {
namespace {

namespace fs = std::filesystem;
using test::Sqlite3;

using test::Noon;
using test::Second;

const TGUID kStoredDeviceIdentifier = StringToGUID("{5D0C7E11-0000-4000-8000-00000000BEEF}");

// A device of a registered class whose database is the real one.
class TStoredDevice : public test::TTestDevice {
 public:
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TStoredDevice>(); }
  TDeviceType DeviceType() const override {
    TDeviceType type;
    type.Identifier = kStoredDeviceIdentifier;
    return type;
  }
};

int CountContaining(const std::vector<test::TJournalScope::TEntry>& aEntries, const std::string& aPart) {
  return static_cast<int>(std::count_if(aEntries.begin(), aEntries.end(),
                                        [&](const auto& e) { return e.Text.find(aPart) != std::string::npos; }));
}

const std::string kWriteFailed = "Во время записи в базу данных результатов измерений прибора";
const std::string kWriteResumed = "возобновлена";
const std::string kNoLongerInError = "больше не находится в состоянии ошибки";
const std::string kInitializationFailed = "Критическая ошибка при инициализации базы данных прибора";

class StorageRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool registered = (RegisterDeviceClass<TStoredDevice>("TStoredDevice"), true);
    (void)registered;
    SetMainThreadDispatcher(FDispatcher);
    SetClock(FClock);
  }
  void TearDown() override {
    FDevice.reset();
    SetClock(nullptr);
    SetMainThreadDispatcher(nullptr);
  }

  TDevice& MakeDevice(int aChannels) {
    FDevice = test::MakeTestDevice(aChannels);
    FDevice->SetWriteStatistic(true);
    FDevice->SetPollPeriod(Second);
    return *FDevice;
  }

  // What the polling thread does with a due device: a failing step sets the device in error and
  // is journalled.
  void Turn(TDevice& aDevice) {
    std::lock_guard monitor(aDevice.Monitor());
    try {
      PollDevice(aDevice);
    } catch (const std::exception& e) {
      aDevice.Panic(e.what());
      Journal->JournalDevicePollException(aDevice, e.what());
    }
    try {
      if (TimeToWriteToDatabase(aDevice)) WriteToDatabaseRealTime(aDevice);
    } catch (const std::exception& e) {
      aDevice.Panic(e.what());
      Journal->JournalDeviceDatabaseException(aDevice, e.what());
    }
  }

  // aTurns polling turns a second apart.
  void Turns(TDevice& aDevice, int aTurns) {
    for (int i = 0; i < aTurns; ++i) {
      FClock->Advance(Second);
      Turn(aDevice);
    }
  }
  // The device loaded from its file as the start loads it, after aTurns turns.
  std::unique_ptr<TDevice> LoadAndTurn(const TDevice& aStored, int aTurns) {
    std::unique_ptr<TDevice> device = LoadDevice(ConfigFile(aStored));
    if (device) Turns(*device, aTurns);
    return device;
  }

  std::string File() { return DatabaseFile(*FDevice); }
  std::string Rows() { return Sqlite3(File(), "SELECT count(*) FROM STATISTIC"); }

  test::TDevicesFolderScope FFolder;
  test::TJournalScope FJournal;
  std::shared_ptr<THeadlessDispatcher> FDispatcher = std::make_shared<THeadlessDispatcher>();
  std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>(Noon);
  std::unique_ptr<test::TTestDevice> FDevice;
};

TEST_F(StorageRecoveryTest, AWriteOutageIsJournalledOnceAndLeavesTheValuesReadCorrect) {
  TDevice& device = MakeDevice(8);
  device.InitializeDatabase();
  Turn(device);
  EXPECT_EQ(Rows(), "1");

  // Another program leaves a table the rows do not fit: every insert fails, reopening too.
  Sqlite3(File(), "DROP TABLE STATISTIC; CREATE TABLE STATISTIC (x);");
  for (int i = 0; i < 10; ++i) {
    FClock->Advance(Second);
    Turn(device);
    EXPECT_FALSE(device.Error()) << i;
    for (TParameter* parameter : device.Parameters()) EXPECT_FALSE(parameter->IsError()) << i;
  }
  auto entries = FJournal.Entries();
  EXPECT_EQ(CountContaining(entries, kWriteFailed), 1);
  EXPECT_EQ(CountContaining(entries, kNoLongerInError), 0);
  EXPECT_EQ(CountContaining(entries, "Ошибка"), 0);

  // Repaired: a later row makes the table again and is stored; the end is journalled once.
  Sqlite3(File(), "DROP TABLE STATISTIC;");
  for (int i = 0; i < 70; ++i) {
    FClock->Advance(Second);
    Turn(device);
  }
  entries = FJournal.Entries();
  EXPECT_EQ(CountContaining(entries, kWriteFailed), 1);
  EXPECT_EQ(CountContaining(entries, kWriteResumed), 1);
  EXPECT_NE(Rows(), "0");
}

// A device whose rows are not stored never looks healthy: from the poll after the outage began
// every poll warns, naming the database file and the reason, whether a row failed or the file
// could not be opened at load. The warning is journalled once as the device's warning and its end
// once, after the first row stored again; the values read stay as they are.
TEST_F(StorageRecoveryTest, ADeviceWarnsOnEveryPollWhileItsDatabaseCannotBeWritten) {
  const struct {
    const char* What;
    std::function<void(const std::string&aFile)> BreakIt, Repair;
    bool AtLoad;
    const char* Reason;
  } cases[] = {
      {"rows that do not fit its table",
       [](const std::string& f) { Sqlite3(f, "DROP TABLE STATISTIC; CREATE TABLE STATISTIC (x);"); },
       [](const std::string& f) { Sqlite3(f, "DROP TABLE STATISTIC;"); }, false, "has no column named"},
      {"a folder at its path at load", [](const std::string& f) { fs::create_directories(f + "/inside"); },
       [](const std::string& f) { fs::remove_all(f); }, true, "unable to open database file)"},
  };
  const std::string kWarned = "Предупреждение прибора";
  const std::string kWarningEnded = "больше не находится в состоянии предупреждения";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TDevice& made = MakeDevice(2);
    std::unique_ptr<TDevice> loaded;
    if (c.AtLoad) {
      TStoredDevice stored;
      stored.Assign(made);
      stored.SetWriteStatistic(true);
      SaveDevice(stored);
      c.BreakIt(DatabaseFile(stored));
      loaded = LoadDevice(ConfigFile(stored));
      ASSERT_NE(loaded, nullptr);
    } else {
      made.InitializeDatabase();
      Turn(made);
      EXPECT_EQ(made.WarningString(), "");
      c.BreakIt(File());
      Turn(made);  // the row that fails
    }
    TDevice& device = c.AtLoad ? *loaded : made;
    const std::string file = DatabaseFile(device);
    const size_t before = FJournal.Entries().size();
    Turns(device, 3);
    const std::string warning = device.WarningString();
    EXPECT_NE(warning.find("База данных прибора \"" + file + "\" не записывается ("), std::string::npos) << warning;
    EXPECT_NE(warning.find(c.Reason), std::string::npos) << warning;
    EXPECT_NE(warning.find("): измерения не сохраняются!"), std::string::npos) << warning;
    EXPECT_FALSE(device.Error());
    for (TParameter* parameter : device.Parameters()) EXPECT_FALSE(parameter->IsError());

    c.Repair(file);
    // Within a minute the pause is over: a row is stored, and the poll after it no longer warns.
    Turns(device, 70);
    EXPECT_EQ(device.WarningString(), "");
    EXPECT_EQ(Sqlite3(file, "SELECT count(*) > 0 FROM STATISTIC"), "1");
    auto entries = FJournal.Entries();
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(CountContaining(entries, kWarned), 1);
    EXPECT_EQ(CountContaining(entries, "не записывается"), 1);
    EXPECT_EQ(CountContaining(entries, kWarningEnded), 1);
    EXPECT_EQ(CountContaining(entries, kWriteResumed), 1);
    const auto warned = std::find_if(entries.begin(), entries.end(),
                                     [&](const auto& e) { return e.Text.find(kWarned) != std::string::npos; });
    ASSERT_NE(warned, entries.end());
    EXPECT_EQ(warned->Severity, static_cast<int>(TJournalEntry::TSeverity::Warning));
    loaded.reset();
    FDevice.reset();
  }
}

TEST_F(StorageRecoveryTest, ReopeningPausesDoubleFromOneSecondToOneMinute) {
  TDevice& device = MakeDevice(1);
  device.InitializeDatabase();
  Sqlite3(File(), "DROP TABLE STATISTIC; CREATE TABLE STATISTIC (x);");
  Turn(device);  // the failure that starts the outage
  const int64_t expected[] = {2000, 4000, 8000, 16000, 32000, 60000, 60000};
  int64_t pause = DatabaseFirstRetryDelayMs;
  for (int64_t next : expected) {
    // Not before the pause is over.
    FClock->Advance(pause - Second);
    Turn(device);
    EXPECT_EQ(device.DatabaseOutage().RetryDelay, pause) << next;
    FClock->Advance(Second);
    Turn(device);  // the reopen, which fails again
    EXPECT_EQ(device.DatabaseOutage().RetryDelay, next);
    pause = next;
  }
  // Repaired just before the pause ends: the rows wait for it, then the next one is stored.
  Sqlite3(File(), "DROP TABLE STATISTIC;");
  FClock->Advance(pause - Second);
  Turn(device);
  EXPECT_EQ(Sqlite3(File(), "SELECT count(*) FROM sqlite_master WHERE name = 'STATISTIC'"), "0");
  FClock->Advance(Second);
  Turn(device);
  EXPECT_EQ(Rows(), "1");
  EXPECT_FALSE(device.DatabaseOutage().Active);
}

// A database that cannot be opened when the device file is loaded is opened by a later row.
TEST_F(StorageRecoveryTest, ADatabaseThatCannotOpenAtLoadIsReopenedByALaterRow) {
  struct {
    const char* what;
    bool needsPermissions;
    std::function<void(const std::string& aFile)> breakIt;
    std::function<void(const std::string& aFile)> repair;
  } cases[] = {
      {"folder at the file's path", false, [](const std::string& f) { fs::create_directories(f + "/inside"); },
       [](const std::string& f) { fs::remove_all(f); }},
      {"read-only folder", true,
       [](const std::string& f) {
         fs::permissions(fs::path(f).parent_path(), fs::perms::owner_write, fs::perm_options::remove);
       },
       [](const std::string& f) {
         fs::permissions(fs::path(f).parent_path(), fs::perms::owner_write, fs::perm_options::add);
       }},
      {"read-only file", true,
       [](const std::string& f) {
         Sqlite3(f, "PRAGMA journal_mode = DELETE; CREATE TABLE x (a);");
         fs::permissions(f, fs::perms::owner_write, fs::perm_options::remove);
       },
       [](const std::string& f) { fs::permissions(f, fs::perms::owner_write, fs::perm_options::add); }},
  };
  for (const auto& c : cases) {
    if (c.needsPermissions && geteuid() == 0) continue;  // permissions do not bind root
    SCOPED_TRACE(c.what);
    auto source = test::MakeTestDevice(1);
    source->SetWriteStatistic(true);
    source->SetPollPeriod(Second);
    TStoredDevice stored;
    stored.Assign(*source);
    stored.SetWriteStatistic(true);
    SaveDevice(stored);
    const std::string file = DatabaseFile(stored);
    c.breakIt(file);

    const size_t before = FJournal.Entries().size();
    std::unique_ptr<TDevice> device = LoadAndTurn(stored, 3);
    ASSERT_NE(device, nullptr);
    c.repair(file);
    Turns(*device, 5);
    EXPECT_EQ(Sqlite3(file, "SELECT count(*) > 0 FROM STATISTIC"), "1");
    auto entries = FJournal.Entries();
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(CountContaining(entries, kInitializationFailed) + CountContaining(entries, kWriteFailed), 1);
    EXPECT_EQ(CountContaining(entries, kWriteResumed), 1);
    device.reset();
    fs::remove(file);
  }
}

// The files of the databases folder whose names begin with aPrefix, with or without their log
// files.
std::vector<std::string> FilesBeginningWith(const std::string& aPrefix, bool aLogs = true) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(fs::path(aPrefix).parent_path())) {
    const std::string name = entry.path().string();
    const bool log = name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal");
    if (name.rfind(aPrefix, 0) == 0 && (aLogs || !log)) files.push_back(name);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The damaged databases kept beside aFile.
std::vector<std::string> AsideDatabases(const std::string& aFile) {
  return FilesBeginningWith(aFile + ".damaged-", false);
}

// A database that SQLite finds damaged is no outage to wait out: it is renamed aside whole, the
// rename is journalled once with both names, and the readings of the run go into a new one.
TEST_F(StorageRecoveryTest, ADamagedDatabaseIsKeptAsideAndANewOneStoresTheReadings) {
  const std::string kSetAside = "повреждена";
  struct {
    const char* what;
    std::function<void(const std::string& aFile)> damage;
  } cases[] = {
      {"truncated to half its size",
       [](const std::string& f) {
         Sqlite3(f,
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                 "INSERT INTO STATISTIC (DataDateTime, DataSource) SELECT i, 0 FROM n; "
                 "PRAGMA wal_checkpoint(TRUNCATE);");
         fs::resize_file(f, fs::file_size(f) / 2);
       }},
      {"junk file", [](const std::string& f) { std::ofstream(f, std::ios::binary) << std::string(65536, 'x'); }},
      {"cut within its first page", [](const std::string& f) { fs::resize_file(f, 1000); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto source = test::MakeTestDevice(2);
    TStoredDevice stored;
    stored.Assign(*source);
    stored.SetWriteStatistic(true);
    stored.SetPollPeriod(Second);
    SaveDevice(stored);
    const std::string file = DatabaseFile(stored);
    stored.InitializeDatabase();
    stored.FDConnection()->Close();
    c.damage(file);
    const std::string damaged = test::ReadWholeFile(file);

    const size_t before = FJournal.Entries().size();
    std::unique_ptr<TDevice> device = LoadAndTurn(stored, 3);
    ASSERT_NE(device, nullptr);
    // The readings of the run are stored at once, in a new database.
    EXPECT_EQ(Sqlite3(file, "SELECT count(*) FROM STATISTIC"), "3");
    // The damaged file is kept byte for byte beside it, nothing deleted.
    const std::vector<std::string> aside = AsideDatabases(file);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(test::ReadWholeFile(aside[0]) == damaged);
    auto entries = FJournal.Entries();
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(before));
    ASSERT_EQ(CountContaining(entries, kSetAside), 1);
    for (const auto& entry : entries)
      if (entry.Text.find(kSetAside) != std::string::npos) {
        EXPECT_NE(entry.Text.find('"' + file + '"'), std::string::npos) << entry.Text;
        EXPECT_NE(entry.Text.find('"' + aside[0] + '"'), std::string::npos) << entry.Text;
      }
    EXPECT_EQ(CountContaining(entries, kWriteFailed) + CountContaining(entries, kInitializationFailed), 0);
    device.reset();
    for (const std::string& f : FilesBeginningWith(file)) fs::remove(f);
  }
}

// Damage found by a live row (another program breaks the open database's schema while the
// device polls) is handled the same way; a second damaged database later, within the same
// second, gets a name of its own.
TEST_F(StorageRecoveryTest, DamageFoundByALiveRowSetsTheDatabaseAsideUnderANameOfItsOwn) {
  TDevice& device = MakeDevice(1);
  device.InitializeDatabase();
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    Turn(device);
    Sqlite3(File(),
            "PRAGMA writable_schema = ON; UPDATE sqlite_master SET rootpage = 9999 WHERE name = 'STATISTIC'; "
            "PRAGMA schema_version = 1000;");
    Turn(device);
    EXPECT_FALSE(device.Error());
    EXPECT_EQ(Rows(), "1");
    EXPECT_EQ(AsideDatabases(File()).size(), static_cast<size_t>(round));
  }
  EXPECT_EQ(CountContaining(FJournal.Entries(), "повреждена"), 2);
  EXPECT_EQ(CountContaining(FJournal.Entries(), kWriteFailed), 0);
}

// The other program found the database damaged first, set it aside and made a new one in its
// place: the next live row goes into the new database, where every reader looks, not after the
// earlier rows into the file set aside; and nothing is set aside or journalled a second time.
TEST_F(StorageRecoveryTest, RowsGoIntoTheDatabaseTheOtherProgramMadeInPlaceOfTheOneSetAside) {
  TDevice& device = MakeDevice(1);
  device.InitializeDatabase();
  Turn(device);
  TSQLiteConnection other(File());
  other.Open();
  const std::string aside = SetDatabaseFileAside(other, NowUnixMs());
  ASSERT_FALSE(aside.empty());
  Sqlite3(File(), "PRAGMA journal_mode = WAL; CREATE TABLE Made (A);");

  Turns(device, 2);
  EXPECT_FALSE(device.Error());
  EXPECT_EQ(Rows(), "2");
  EXPECT_EQ(Sqlite3(aside, "SELECT count(*) FROM STATISTIC"), "1");
  EXPECT_EQ(AsideDatabases(File()), std::vector<std::string>{aside});
  EXPECT_EQ(CountContaining(FJournal.Entries(), "повреждена"), 0);
  EXPECT_EQ(CountContaining(FJournal.Entries(), kWriteFailed), 0);
}

// Another user's database, read-only when the service opened it and made writable later: the
// -wal and -shm files made at the read-only open do not keep it read-only.
TEST_F(StorageRecoveryTest, ADatabaseOpenedReadOnlyIsWrittenOnceItsFileAllowsIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as the service's user and as another user";
  constexpr uid_t kNobody = 65534;
  constexpr uid_t kOtherUser = 1;
  TDevice& device = MakeDevice(1);
  device.InitializeDatabase();
  Turn(device);
  device.FDConnection()->Close();
  const std::string file = File();
  for (const char* suffix : {"-wal", "-shm"}) fs::remove(file + suffix);
  ASSERT_EQ(chown(file.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  // The service's user may pass through the folders and make files in the databases folder.
  for (fs::path folder = fs::path(file).parent_path(); folder != folder.root_path(); folder = folder.parent_path()) {
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    if (st.st_uid == 0) chmod(folder.c_str(), st.st_mode | 0711);
  }
  chmod(fs::path(file).parent_path().c_str(), 0777);

  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    // The journal's thread stays in the parent: nothing here may wait for it.
    (void)Journal.release();
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    try {
      device.InitializeDatabase();
    } catch (const std::exception& e) {
      DatabaseOutageBegan(device, e.what());
    }
    Turn(device);  // fails: the file cannot be written
    const bool readOnly = device.DatabaseOutage().Active;
    char go = 0;
    if (write(toParent[1], "o", 1) != 1 || read(toChild[0], &go, 1) != 1) _exit(3);
    Turns(device, 70);
    device.FDConnection()->Close();
    _exit(readOnly && !device.DatabaseOutage().Active ? 0 : 4);
  }
  char opened = 0;
  ASSERT_EQ(read(toParent[0], &opened, 1), 1);
  // What the read-only open left: a -shm file its own user may not write.
  struct stat shm {};
  ASSERT_EQ(stat((file + "-shm").c_str(), &shm), 0);
  EXPECT_EQ(shm.st_mode & S_IWUSR, 0u) << std::oct << shm.st_mode;
  // Its owner makes the database writable for everyone.
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  ASSERT_EQ(write(toChild[1], "w", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The rows written after the file was made writable are there.
  EXPECT_GT(std::stoi(Rows()), 1);
}

TEST_F(StorageRecoveryTest, ADeviceWithMoreColumnsThanSQLiteAllowsIsRefusedAtLoad) {
  const int most = MaximalStatisticColumnCount();
  // 4 + one channel comment + 2 per double parameter.
  struct {
    int parameters;
    bool loaded;
  } cases[] = {{(most - 5) / 2, true}, {(most - 5) / 2 + 1, false}};
  for (const auto& c : cases) {
    auto device = MakeDeviceRef(std::make_unique<test::TFileDevice>());
    device->SetName("Щит");
    device->SetTechNumber("77");
    TChannel* channel = device->AddChannel(std::make_unique<TChannel>(device.get()));
    for (int i = 0; i < c.parameters; ++i) channel->AddParameter(std::make_unique<TMeasuredDoubleParameter>(channel));
    SaveDevice(*device);
    const TGUID guid = device->GUID();
    device.reset();

    Devices().Clear();
    LoadDevices();
    EXPECT_EQ(FindDevice(guid) != nullptr, c.loaded) << c.parameters;
    auto entries = FJournal.Entries();
    EXPECT_EQ(CountContaining(entries, "Прибор \"Щит\" {77} не загружен"), c.loaded ? 0 : 1) << c.parameters;
    fs::remove(DevicesConfigDirectory() + "/" + guid.ToString() + ".ini");
  }
}

// ---- The journal's own database ----

class JournalRecoveryTest : public ::testing::Test {
 protected:
  void TearDown() override { Journal.reset(); }
  test::TConfigurationScope FConfiguration;
};

TEST_F(JournalRecoveryTest, AJournalThatCannotOpenAtStartKeepsTryingAndStoresWhatWaited) {
  const std::string file = TJournal::DatabaseFile();
  fs::create_directories(file + "/inside");  // a folder where the file should be
  Journal = std::make_unique<TJournal>();
  Journal->SetRetryDelays(std::chrono::milliseconds(5), std::chrono::milliseconds(20));
  EXPECT_THROW(Journal->InitializeJournal(), ESQLiteError);
  Journal->JournalServiceStarted();
  EXPECT_FALSE(Journal->WaitUntilWritten(std::chrono::milliseconds(50)));

  fs::remove_all(file);
  Journal->JournalServiceStopped();
  ASSERT_TRUE(Journal->WaitUntilWritten(std::chrono::seconds(60)));
  EXPECT_EQ(Sqlite3(file, "SELECT Text FROM Events ORDER BY rowid"), "Служба запущена\nСлужба остановлена");
}

TEST_F(JournalRecoveryTest, TheSinkHasEveryEntryAtOnceWhileTheDatabaseIsLocked) {
  Journal = std::make_unique<TJournal>();
  std::mutex lock;
  std::vector<std::string> sunk;
  Journal->SetJournalSink([&](const TJournalEntry& aEntry) {
    std::lock_guard guard(lock);
    sunk.push_back(aEntry.Text);
  });
  Journal->InitializeJournal();
  // Another connection holds the write lock: the writer waits for its busy time-out.
  TSQLiteConnection holder(TJournal::DatabaseFile());
  holder.Open();
  holder.ExecSQL("BEGIN EXCLUSIVE");
  Journal->JournalWebServerException("порт занят");
  {
    std::lock_guard guard(lock);
    ASSERT_EQ(sunk.size(), 1u);
    EXPECT_NE(sunk[0].find("порт занят"), std::string::npos);
  }
  EXPECT_EQ(Journal->PendingCount(), 1u);
  holder.ExecSQL("ROLLBACK");
  EXPECT_TRUE(Journal->WaitUntilWritten(std::chrono::seconds(60)));
}

// The system log's lines, as a sink copying to it under the desktop program's identity writes
// them while the journal cannot be written: warnings and errors, never infos, and the journal's
// own failure once per outage; nothing while it can be written. Whatever waited is stored once
// the journal is writable again.
TEST_F(JournalRecoveryTest, WhileTheJournalCannotBeWrittenItsWarningsAndErrorsGoToTheSystemLog) {
  struct TLine {
    std::string Ident;
    TSystemLogLevel Level;
    std::string Text;
  };
  std::mutex lock;
  std::vector<TLine> lines;
  SetSystemLogWriter([&](const TSystemLogIdentity& aIdentity, TSystemLogLevel aLevel, const std::string& aText) {
    std::lock_guard guard(lock);
    lines.push_back({aIdentity.Ident, aLevel, aText});
  });
  struct TRestore {
    ~TRestore() { SetSystemLogWriter(nullptr); }
  } restore;
  const auto shown = [](const TLine& aLine) {
    return aLine.Ident + (aLine.Level == TSystemLogLevel::Error ? " E " : " W ") + aLine.Text;
  };
  // The lines so far as "<ident> <E or W> <text>", taken away.
  const auto logged = [&] {
    std::lock_guard guard(lock);
    std::vector<std::string> texts;
    for (const TLine& line : lines) texts.push_back(shown(line));
    lines.clear();
    return texts;
  };
  const std::string kWriteFailed = "KavexMerovia E Не удалось записать события в журнал";
  const auto isWriteFailed = [&](const std::string& aText) { return aText.rfind(kWriteFailed, 0) == 0; };
  // The writer tells its failure once it has tried.
  const auto waitForTheWriteFailedNotice = [&] {
    return test::WaitUntil(
        [&] {
          std::lock_guard guard(lock);
          return std::any_of(lines.begin(), lines.end(),
                             [&](const TLine& aLine) { return isWriteFailed(shown(aLine)); });
        },
        "the journal's failure in the system log");
  };
  const auto someEntries = [](const std::string& aWhen) {
    Journal->AddEntry("сведения " + aWhen, TJournalEntry::TSeverity::Info, nullptr);
    Journal->AddEntry("предупреждение " + aWhen, TJournalEntry::TSeverity::Warning, nullptr);
    Journal->AddEntry("ошибка " + aWhen, TJournalEntry::TSeverity::Error, nullptr);
  };
  const std::string file = TJournal::DatabaseFile();
  fs::create_directories(file + "/inside");  // a folder where the file should be
  Journal = std::make_unique<TJournal>();
  Journal->SetRetryDelays(std::chrono::milliseconds(5), std::chrono::milliseconds(20));
  Journal->SetJournalSink(
      [](const TJournalEntry& aEntry) { CopyToSystemLogWhileJournalFails(aEntry, DesktopSystemLogIdentity); });
  EXPECT_THROW(Journal->InitializeJournal(), ESQLiteError);
  EXPECT_TRUE(Journal->WriteFails());
  someEntries("при старте");
  someEntries("при старте, снова");
  ASSERT_TRUE(waitForTheWriteFailedNotice()) << testing::PrintToString(logged());
  std::vector<std::string> texts = logged();
  const auto notices = std::remove_if(texts.begin(), texts.end(), isWriteFailed);
  EXPECT_EQ(texts.end() - notices, 1) << testing::PrintToString(texts);
  texts.erase(notices, texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "KavexMerovia W предупреждение при старте", "KavexMerovia E ошибка при старте",
                       "KavexMerovia W предупреждение при старте, снова", "KavexMerovia E ошибка при старте, снова"}));

  fs::remove_all(file);
  ASSERT_TRUE(Journal->WaitUntilWritten(std::chrono::seconds(60)));
  EXPECT_FALSE(Journal->WriteFails());
  someEntries("в работе");
  ASSERT_TRUE(Journal->WaitUntilWritten(std::chrono::seconds(60)));
  EXPECT_EQ(logged(), std::vector<std::string>{});
  EXPECT_EQ(Sqlite3(file, "SELECT count(*) FROM Events WHERE Text LIKE '%при старте%'"), "6");

  // Another program takes the table away: the next write fails, and from then on the journal's
  // warnings and errors go to the system log until the table is back.
  Sqlite3(file, "DROP TABLE Events");
  Journal->AddEntry("сведения, которые не записываются", TJournalEntry::TSeverity::Info, nullptr);
  ASSERT_TRUE(waitForTheWriteFailedNotice());
  EXPECT_TRUE(Journal->WriteFails());
  someEntries("без таблицы");
  texts = logged();
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), isWriteFailed), 1) << testing::PrintToString(texts);
  EXPECT_EQ(texts.size(), 3u) << testing::PrintToString(texts);
  EXPECT_EQ(texts.back(), "KavexMerovia E ошибка без таблицы");
  Sqlite3(file, "CREATE TABLE Events ([DateTime] INT64, [Severity] INTEGER, [Source] GUID, [User] GUID, [Text] TEXT)");
  ASSERT_TRUE(Journal->WaitUntilWritten(std::chrono::seconds(60)));
  EXPECT_FALSE(Journal->WriteFails());
  EXPECT_EQ(Sqlite3(file, "SELECT count(*) FROM Events WHERE Text LIKE '%без таблицы'"), "3");
  Journal->AddEntry("ошибка после", TJournalEntry::TSeverity::Error, nullptr);
  ASSERT_TRUE(Journal->WaitUntilWritten(std::chrono::seconds(60)));
  EXPECT_EQ(logged(), std::vector<std::string>{});
}

}  // namespace
}  // namespace km
