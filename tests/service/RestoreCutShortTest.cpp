// A restore killed at its worst moments, then the real service started on the folder as the next
// start: the two steps the desktop program's restore runs (unpack the archive while the program
// still runs; then, holding the folder's service lock, move the files) are killed before the
// first, a middle and the last of their moves, for an archive of plain settings, one with the key
// of its stored secrets, and one with a device whose file and database move in different steps.
// After the next start (the service, or the desktop program after a middle move) the folder is
// exactly the archive's (the device polls into its restored rows, every stored secret decrypts),
// the start says and journals that it finished the restore,
// and nothing of the restore's work is left; killed while it unpacked, the folder is the old one.
// The same where the databases' folder is a file system of its own.
#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/ScheduleHandoverUnit.h"
#include "model/SecretsStoreUnit.h"
#include "notify/SMTPClientUnit.h"
#include "platform/ConfigurationFolder.h"
#include "platform/InstanceLock.h"
#include "platform/XMVServiceUtilityUnit.h"
#include "service/BackupRestoreUnit.h"
#include "service/RestorePlanUnit.h"
#include "tests/service/HostileLoadSupport.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/BackupArchives.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/FileContents.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/KillAtRename.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace km {
namespace {

namespace fs = std::filesystem;

constexpr const char* kArchivePassword = "пароль почты из архива";
constexpr const char* kCurrentPassword = "пароль почты нынешний";
constexpr const char* kFinished = "was cut short and has been finished at the start";

int StoredRows(const fs::path& aDatabase) {
  return std::atoi(test::Sqlite3Raw(aDatabase.string(), "SELECT count(*) FROM STATISTIC").Output.c_str());
}

void CopyFolder(const fs::path& aFrom, const fs::path& aTo) {
  fs::create_directories(aTo);
  const TProcessResult copied = RunProcess({"cp", "-a", aFrom.string() + "/.", aTo.string()}, true);
  ASSERT_EQ(copied.ExitCode, 0) << copied.Output;
}

// What a restore left of its work anywhere in aFolder.
// (Read while a program may be removing them.)
std::vector<std::string> RestoreWorkLeft(const fs::path& aFolder) {
  std::vector<std::string> left;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(aFolder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->path().filename().string().starts_with(".restore-"))
      left.push_back(it->path().lexically_relative(aFolder).string());
  return left;
}

// Every stored secret of the folder's settings files decrypts with the folder's key.
void ExpectEverySecretDecrypts(const fs::path& aFolder) {
  std::unique_ptr<TSecretsStore> store;
  for (auto it = fs::recursive_directory_iterator(aFolder); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().extension() != ".ini") continue;
    TMemIniFile ini(it->path().string());
    for (const std::string& section : ini.ReadSections())
      for (const std::string& key : ini.ReadSection(section)) {
        const std::string value = ini.ReadString(section, key, "");
        if (!TSecretsStore::IsProtected(value)) continue;
        if (!store) store = std::make_unique<TSecretsStore>((aFolder / SecretsKeyFileName).string());
        EXPECT_NO_THROW(store->Unprotect(value)) << it->path() << " [" << section << "] " << key;
      }
  }
}

// The calls of each kind a restore's moves and a start's recovery make, as strace names them.
const std::vector<std::string> kFailingCalls = {"fsync", "rename,renameat,renameat2", "unlink,unlinkat,rmdir",
                                                "mkdir,mkdirat"};

class RestoreCutShort : public ::testing::Test {
 protected:
  struct TArchive {
    const char* Name;
    std::vector<std::string> Files;  // of the source folder
    std::string Path;
  };

  // The source of the archives: a device polling the emulator with its rows stored by the real
  // service, a mail password under the folder's key, settings. The configuration a restore goes
  // over: the same, changed after the backup (another password under another key, other users, a
  // second device).
  void SetUp() override {
    FEmulator = test::StartEmulator(test::KavexUDPLink(), {"--set", "R:0000=00009A413412"});
    {
      test::TConfigurationScope source;
      auto device = test::MakeStoringKavexDevice(test::TerminalFor(test::KavexUDPLink(), *FEmulator));
      FDevice = device->GUID().ToString();
      SaveDevice(*device);
      SavePassword(kArchivePassword);
      source.Write("users.ini", "[Users]\r\nSource=1\r\n");
      source.Write("backup.info", TBackupThread::BackupInfoText(TBackupThread::CurrentBackupInfo()));
      test::TServiceRun service(source.DataHome());
      ASSERT_TRUE(test::WaitUntil([&] { return StoredRows(source.File(Database())) >= 2; }, "rows stored"));
      ASSERT_EQ(service.Signal(SIGTERM), 0);
      CopyFolder(source.ConfigurationFolder(), Source());
    }
    {
      test::TConfigurationScope current;
      CopyFolder(Source(), current.ConfigurationFolder());
      fs::remove(current.File(SecretsKeyFileName));
      SavePassword(kCurrentPassword);
      current.Write("users.ini", "[Users]\r\nCurrent=1\r\n");
      auto second = test::MakeStoringKavexDevice(test::TerminalFor(test::KavexUDPLink(), *FEmulator));
      second->SetTechNumber("10000002");
      SaveDevice(*second);
      fs::remove(current.File("backup.info"));
      CopyFolder(current.ConfigurationFolder(), Current());
    }
    std::vector<std::string> trees;
    for (const auto& entry : fs::directory_iterator(Source() / "devicestrees"))
      trees.push_back("devicestrees/" + entry.path().filename().string());
    ASSERT_FALSE(trees.empty()) << "the service made no window for the device";
    const std::vector<std::string> base{"users.ini", "databases/journal.sqlite3", "backup.info"};
    FArchives = {
        {"plain settings", base, {}},
        {"the key of the stored secrets", base, {}},
        {"a device file and its database", base, {}},
    };
    for (const char* file : {"smtpclient.ini", "secrets.key"}) FArchives[1].Files.push_back(file);
    FArchives[2].Files.push_back(DeviceFile());
    FArchives[2].Files.push_back(Database());
    FArchives[2].Files.insert(FArchives[2].Files.end(), trees.begin(), trees.end());
    for (size_t i = 0; i < FArchives.size(); ++i) {
      FArchives[i].Path = FWork.File("archive" + std::to_string(i) + ".xmvzip");
      test::MakeArchiveOfFiles(FArchives[i].Path, Source().string(), FArchives[i].Files);
    }
  }

  static void SavePassword(const std::string& aPassword) {
    TSMTPClient client;
    client.Server = "smtp.example.org";
    client.Password = aPassword;
    client.SaveSMTPClient();
  }

  static bool Holds(const TArchive& aArchive, const std::string& aFile) {
    return std::find(aArchive.Files.begin(), aArchive.Files.end(), aFile) != aArchive.Files.end();
  }
  fs::path Source() const { return FWork.File("source"); }
  fs::path Current() const { return FWork.File("current"); }
  std::string DeviceFile() const { return "devices/" + FDevice + ".ini"; }
  std::string Database() const { return "databases/" + FDevice + ".sqlite3"; }

  // The two steps of the desktop program's restore, in this process, into the folder of the
  // scope: the files the restore moved.
  static size_t Restore(const TArchive& aArchive) {
    TBackupRestore restore(aArchive.Path);
    restore.Extract();
    const TInstanceLock lock(IncludeTrailingPathDelimiter(ConfigurationDirectoryName()) + XMVServiceLockFileName);
    EXPECT_TRUE(lock.Locked());
    restore.Swap(1700000000);
    return restore.MoveCount();
  }
  // The same in a child killed at the aNth of aCalls.
  static void RestoreKilled(const TArchive& aArchive, const std::string& aCalls, int aNth) {
    const int signal = test::RunKilledAtCall([&] { Restore(aArchive); }, aCalls, aNth);
    ASSERT_NE(signal, -1) << "strace could not stop the restore";
    ASSERT_EQ(signal, SIGKILL) << "the restore was not killed at " << aCalls << " #" << aNth;
  }

  // The same with the aNth of aCalls of its moves (once the archive is unpacked) answering EIO:
  // what the restore said, empty when it succeeded. aTrace, when given, gets strace's log.
  static std::string RestoreFailingAt(const TArchive& aArchive, const std::string& aCalls, int aNth,
                                      const std::string& aTrace = {}) {
    const test::TTempFolder outcome;
    std::optional<TBackupRestore> restore;
    const test::TFaultRun run = test::RunWithFaultAtCall(
        [&] {
          restore.emplace(aArchive.Path);
          restore->Extract();
        },
        [&] {
          std::string said;
          try {
            const TInstanceLock lock(IncludeTrailingPathDelimiter(ConfigurationDirectoryName()) +
                                     XMVServiceLockFileName);
            restore->Swap(1700000000);
          } catch (const std::exception& e) {
            said = e.what();
          }
          restore.reset();
          std::ofstream(outcome.File("said"), std::ios::binary) << said;
        },
        aCalls, aNth, false, aTrace);
    EXPECT_TRUE(run.Traced) << "strace could not watch the restore";
    EXPECT_EQ(run.Signal, 0);
    EXPECT_EQ(run.ExitCode, 0);
    return test::ReadWholeFile(outcome.File("said"));
  }

  // The next start: the real service (or the desktop program) on the folder, until it has
  // polled what it restored; what the service said.
  std::string StartOn(const test::TConfigurationScope& aScope, bool aDesktop) {
    test::TProgramRun program(aDesktop, aScope.DataHome(), {"-english"});
    // Nothing of the folder is read before the start has seen to the restore: a reader of the
    // journal would make its file anew, or remove its logs, under the restore's plan.
    EXPECT_TRUE(test::WaitUntil([&] { return RestoreWorkLeft(aScope.ConfigurationFolder()).empty(); },
                                "the start to see to the restore"))
        << program.StandardError();
    const std::string journal = aScope.File("databases/journal.sqlite3");
    const char* started = aDesktop ? "Program started" : "Service started";
    EXPECT_TRUE(test::WaitUntil(
        [&] { return test::Sqlite3Raw(journal, "SELECT Text FROM Events").Output.find(started) != std::string::npos; },
        "the start's journal entry"))
        << program.StandardError();
    if (fs::exists(aScope.File(DeviceFile()))) {
      const int restored = StoredRows(Source() / Database());
      EXPECT_TRUE(test::WaitUntil([&] { return StoredRows(aScope.File(Database())) > restored; },
                                  "the restored device to store a row"))
          << program.StandardError();
    }
    const std::string said = program.StandardError();
    EXPECT_EQ(program.Signal(SIGTERM), 0) << said;
    return said;
  }

  // The folder is the archive's: its settings and key byte for byte, its databases with every
  // row they held, no other file but the databases' logs and the service's lock.
  // The desktop program, as at every start, has consumed the restore marker and keeps its window's
  // layout and a devices window of its own.
  void ExpectTheArchives(const fs::path& aFolder, const TArchive& aArchive, bool aDesktop) {
    // The service's own files beside the archive's.
    std::set<std::string> allowed{XMVServiceLockFileName, ScheduleHandoverFileName};
    if (aDesktop) {
      EXPECT_FALSE(fs::exists(aFolder / "backup.info")) << "the marker was not consumed";
      allowed.insert("mainform.ini");
      if (!Holds(aArchive, DeviceFile()))
        for (const auto& entry : fs::directory_iterator(aFolder / "devicestrees"))
          allowed.insert("devicestrees/" + entry.path().filename().string());
    }
    // Without a key of its own, the archive keeps the installation's.
    if (!Holds(aArchive, SecretsKeyFileName)) allowed.insert(SecretsKeyFileName);
    for (const std::string& file : aArchive.Files) {
      allowed.insert(file);
      if (aDesktop && file == "backup.info") continue;
      if (!file.ends_with(".sqlite3")) {
        EXPECT_EQ(test::ReadWholeFile(aFolder / file), test::ReadWholeFile(Source() / file)) << file;
        continue;
      }
      for (const char* log : {"-wal", "-shm"}) allowed.insert(file + log);
      const std::string table = file.ends_with("journal.sqlite3") ? "Events" : "STATISTIC";
      EXPECT_EQ(
          test::Sqlite3((aFolder / file).string(), "ATTACH '" + (Source() / file).string() +
                                                       "' AS archive; SELECT count(*) FROM (SELECT * FROM archive." +
                                                       table + " EXCEPT SELECT * FROM main." + table + ")"),
          "0")
          << file << ": rows of the archive are missing";
    }
    for (auto it = fs::recursive_directory_iterator(aFolder); it != fs::recursive_directory_iterator(); ++it) {
      if (!it->is_regular_file()) continue;
      EXPECT_TRUE(allowed.contains(it->path().lexically_relative(aFolder).string()))
          << it->path() << " is no file of the archive";
    }
    ExpectEverySecretDecrypts(aFolder);
  }

  // For each kind of call the work makes (kFailingCalls), aRun once with none failing (aNth 0;
  // strace's log of them in aTrace) to count them, then once with each in turn failing.
  void ForEachCallFailing(
      const std::function<void(const std::string& aCalls, int aNth, const std::string& aTrace)>& aRun) {
    for (const std::string& calls : kFailingCalls) {
      const std::string trace = FWork.File("trace");
      aRun(calls, 0, trace);
      int count = 0;
      for (const std::string& line : SplitString(test::ReadWholeFile(trace), '\n'))
        count += line.find('(') != std::string::npos;
      ASSERT_GT(count, 0) << calls;
      RecordProperty(calls, count);
      for (int nth = 1; nth <= count; ++nth) {
        SCOPED_TRACE(calls + " #" + std::to_string(nth) + " of " + std::to_string(count) + " failing");
        aRun(calls, nth, {});
      }
    }
  }

  // After a start (aSaid: what it said), the folder is the configuration the restore went over,
  // with nothing of the restore's left.
  void ExpectTheCurrentConfiguration(const test::TConfigurationScope& aScope, const std::string& aSaid) {
    EXPECT_EQ(aSaid.find("cut short"), std::string::npos) << aSaid;
    EXPECT_TRUE(RestoreWorkLeft(aScope.ConfigurationFolder()).empty())
        << ::testing::PrintToString(RestoreWorkLeft(aScope.ConfigurationFolder()));
    for (const char* file : {"users.ini", "smtpclient.ini", "secrets.key"})
      EXPECT_EQ(test::ReadWholeFile(aScope.File(file)), test::ReadWholeFile(Current() / file)) << file;
    TSMTPClient client;
    client.LoadSMTPClient(TMemIniFile(TSMTPClient::SMTPClientConfigFile()));
    EXPECT_EQ(client.Password, kCurrentPassword);
  }

  // Each archive killed before its first, a middle and its last move, then started on.
  // aPrepare fills a new configuration folder; what it returns lives as long as the folder.
  using TPrepare = std::function<std::shared_ptr<void>(const test::TConfigurationScope&)>;
  void KillEachArchiveAtEachPoint(const TPrepare& aPrepare) {
    for (const TArchive& archive : FArchives) {
      size_t moves = 0;
      {
        test::TConfigurationScope dry;
        const std::shared_ptr<void> prepared = aPrepare(dry);
        moves = Restore(archive);
      }
      for (const size_t nth : {size_t(1), (moves + 1) / 2, moves}) {
        SCOPED_TRACE(std::string(archive.Name) + ", killed before move " + std::to_string(nth) + " of " +
                     std::to_string(moves));
        test::TConfigurationScope scope;
        const std::shared_ptr<void> prepared = aPrepare(scope);
        RestoreKilled(archive, "rename,renameat,renameat2", static_cast<int>(nth));
        ASSERT_FALSE(RestoreWorkLeft(scope.ConfigurationFolder()).empty());
        // The desktop program is the next start after the middle move.
        const bool desktop = nth == (moves + 1) / 2 && nth != 1;
        const std::string said = StartOn(scope, desktop);
        if (!desktop) {
          EXPECT_NE(said.find(kFinished), std::string::npos) << said;
        }
        ExpectTheArchives(scope.ConfigurationFolder(), archive, desktop);
        EXPECT_EQ(test::Sqlite3(scope.File("databases/journal.sqlite3"),
                                "SELECT count(*) FROM Events WHERE Severity = 1 AND Text LIKE '%" +
                                    std::string(kFinished) + "%'"),
                  "1");
        EXPECT_TRUE(RestoreWorkLeft(scope.ConfigurationFolder()).empty())
            << ::testing::PrintToString(RestoreWorkLeft(scope.ConfigurationFolder()));
        if (Holds(archive, "smtpclient.ini")) {
          TSMTPClient client;
          client.LoadSMTPClient(TMemIniFile(TSMTPClient::SMTPClientConfigFile()));
          EXPECT_EQ(client.Password, kArchivePassword);
        }
      }
    }
  }

  test::TTempFolder FWork;
  std::unique_ptr<test::TEmulatorProcess> FEmulator;
  std::string FDevice;
  std::vector<TArchive> FArchives;
};

TEST_F(RestoreCutShort, KilledAtAnyMoveTheNextStartFinishesIt) {
  KillEachArchiveAtEachPoint([&](const test::TConfigurationScope& aScope) {
    CopyFolder(Current(), aScope.ConfigurationFolder());
    return std::shared_ptr<void>();
  });
}

// Killed while it unpacked (at its first file's sync), nothing was moved: the next start removes
// what was unpacked and runs on the old configuration, as it was.
TEST_F(RestoreCutShort, KilledWhileUnpackingTheOldConfigurationStays) {
  for (const TArchive& archive : FArchives) {
    SCOPED_TRACE(archive.Name);
    test::TConfigurationScope scope;
    CopyFolder(Current(), scope.ConfigurationFolder());
    RestoreKilled(archive, "fsync", 1);
    ASSERT_FALSE(RestoreWorkLeft(scope.ConfigurationFolder()).empty());
    ExpectTheCurrentConfiguration(scope, StartOn(scope, false));
  }
}

// Each system call the restore makes once the archive is unpacked (each fsync, rename, unlink and
// mkdir in turn) answering EIO, as a failing disk does: the restore either succeeds, or fails
// with the old configuration whole and no plan left, or keeps its plan with every work folder
// for the next start, which it says; and the next start leaves the folder exactly one of the two
// configurations, with nothing of the restore's left.
TEST_F(RestoreCutShort, EachCallOfTheMovesFailingLeavesOneConfiguration) {
  const TArchive& archive = FArchives[2];
  std::map<std::string, std::string> old, restored;
  {
    test::TConfigurationScope dry;
    CopyFolder(Current(), dry.ConfigurationFolder());
    old = test::FilesUnder(dry.ConfigurationFolder(), {XMVServiceLockFileName});
    Restore(archive);
    restored = test::FilesUnder(dry.ConfigurationFolder(), {XMVServiceLockFileName});
  }
  ForEachCallFailing([&](const std::string& aCalls, int aNth, const std::string& aTrace) {
    test::TConfigurationScope scope;
    const fs::path folder = scope.ConfigurationFolder();
    CopyFolder(Current(), folder);
    const std::string said = RestoreFailingAt(archive, aCalls, aNth, aTrace);
    const bool planKept = fs::exists(folder / ".restore-plan");
    if (!said.empty() && !planKept) {
      std::map<std::string, std::string> files = test::FilesUnder(folder, {XMVServiceLockFileName});
      std::erase_if(files, [](const auto& aFile) { return IsRestoreWorkPath(aFile.first); });
      EXPECT_EQ(files, old) << said;
    }
    if (planKept) {
      EXPECT_NE(said.find(".restore-plan"), std::string::npos) << "a restore that kept its plan did not say so";
      EXPECT_EQ(TRestorePlan::Parse(test::ReadWholeFile(folder / ".restore-plan"))->Assess(folder.string()).Problems,
                std::vector<std::string>{})
          << "the plan was kept without what it needs";
    }
    const TRestoreRecovery recovery = RecoverInterruptedRestore();
    EXPECT_NE(recovery.Outcome, TRestoreRecovery::TOutcome::Refused) << recovery.Reason;
    const std::map<std::string, std::string> after = test::FilesUnder(folder, {XMVServiceLockFileName});
    EXPECT_TRUE(after == old || after == restored) << said << "\nthe folder is neither configuration";
    EXPECT_EQ(after == restored, said.empty() || planKept) << said;
    EXPECT_TRUE(RestoreWorkLeft(folder).empty()) << ::testing::PrintToString(RestoreWorkLeft(folder));
  });
}

// A start finishing a restore cut short halfway, with each of its system calls (each fsync, rename,
// unlink and mkdir in turn) answering EIO: whatever that start did, the next one leaves the folder
// exactly one of the two configurations, with nothing of the restore's left.
TEST_F(RestoreCutShort, EachCallOfAStartsRecoveryFailingLeavesOneConfiguration) {
  const TArchive& archive = FArchives[2];
  std::map<std::string, std::string> old, restored;
  const test::TTempFolder cut;
  {
    test::TConfigurationScope dry;
    CopyFolder(Current(), dry.ConfigurationFolder());
    old = test::FilesUnder(dry.ConfigurationFolder(), {XMVServiceLockFileName});
    const size_t moves = Restore(archive);
    restored = test::FilesUnder(dry.ConfigurationFolder(), {XMVServiceLockFileName});
    test::TConfigurationScope killed;
    CopyFolder(Current(), killed.ConfigurationFolder());
    RestoreKilled(archive, "rename,renameat,renameat2", static_cast<int>((moves + 1) / 2));
    CopyFolder(killed.ConfigurationFolder(), cut.Path());
  }
  const auto recover = [] {
    if (RecoverInterruptedRestore().Outcome == TRestoreRecovery::TOutcome::Refused) _exit(1);
  };
  ForEachCallFailing([&](const std::string& aCalls, int aNth, const std::string& aTrace) {
    test::TConfigurationScope scope;
    const fs::path folder = scope.ConfigurationFolder();
    CopyFolder(cut.Path(), folder);
    EXPECT_TRUE(test::RunWithFaultAtCall([] {}, recover, aCalls, aNth, false, aTrace).Traced);
    const TRestoreRecovery next = RecoverInterruptedRestore();
    EXPECT_NE(next.Outcome, TRestoreRecovery::TOutcome::Refused) << next.Reason;
    const std::map<std::string, std::string> after = test::FilesUnder(folder, {XMVServiceLockFileName});
    EXPECT_TRUE(after == old || after == restored) << "the folder is neither configuration";
    EXPECT_TRUE(RestoreWorkLeft(folder).empty()) << ::testing::PrintToString(RestoreWorkLeft(folder));
  });
}

// The plan's own sync, and the folders' sync after the moves, each failing once in the desktop
// program's restore; then the real service and the real desktop program are the next start: each
// runs on one configuration whole, the old one here, with nothing of the restore's left.
TEST_F(RestoreCutShort, AFailedSyncThenTheRealProgramsStartOnTheOldConfiguration) {
  const TArchive& archive = FArchives[2];
  // The restore's calls in order: the plan's sync is its first fsync, the folders' the first after
  // its last rename.
  int planSync = 0, foldersSync = 0;
  {
    test::TConfigurationScope dry;
    CopyFolder(Current(), dry.ConfigurationFolder());
    const std::string trace = FWork.File("trace");
    EXPECT_EQ(RestoreFailingAt(archive, "fsync,rename,renameat,renameat2", 0, trace), "");
    int fsyncs = 0;
    for (const std::string& line : SplitString(test::ReadWholeFile(trace), '\n')) {
      if (line.starts_with("rename")) foldersSync = 0;
      if (!line.starts_with("fsync")) continue;
      ++fsyncs;
      if (planSync == 0) planSync = fsyncs;
      if (foldersSync == 0) foldersSync = fsyncs;
    }
    ASSERT_GT(foldersSync, planSync + 1) << test::ReadWholeFile(trace);
  }
  for (const int nth : {planSync, foldersSync})
    for (const bool desktop : {false, true}) {
      SCOPED_TRACE(std::string(nth == planSync ? "the plan's sync" : "the folders' sync") + " failing, then the " +
                   (desktop ? "desktop program" : "service"));
      test::TConfigurationScope scope;
      CopyFolder(Current(), scope.ConfigurationFolder());
      const std::string said = RestoreFailingAt(archive, "fsync", nth);
      EXPECT_NE(said.find("Input/output error"), std::string::npos) << said;
      EXPECT_FALSE(fs::exists(scope.File(".restore-plan")));
      ExpectTheCurrentConfiguration(scope, StartOn(scope, desktop));
      EXPECT_TRUE(fs::exists(scope.File(DeviceFile())));
      EXPECT_GE(StoredRows(scope.File(Database())), StoredRows(Current() / Database()));
    }
}

// A plan the start can neither carry out nor undo: the service refuses to start on the folder,
// names it, and leaves every file of the restore where it was.
TEST(RestoreNeitherFinishedNorUndone, TheServiceRefusesToStart) {
  test::TConfigurationScope scope;
  scope.Write(".restore-plan", "KavexMerovia restore plan 1\naside users.ini /elsewhere\nend 1\n");
  scope.Write(".restore-old-abc123/users.ini", "[Old]\r\n");
  test::TServiceRun service(scope.DataHome(), {"-english"});
  EXPECT_EQ(service.Exit(), 1);
  const std::string said = service.StandardError();
  EXPECT_NE(said.find("could neither be finished nor undone"), std::string::npos) << said;
  EXPECT_NE(said.find(scope.ConfigurationFolder()), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(scope.File("databases/journal.sqlite3"))) << "the service ran on the folder";
  EXPECT_EQ(test::ReadWholeFile(scope.File(".restore-old-abc123/users.ini")), "[Old]\r\n");
}

// Where the databases' folder is a mount of its own (in a mount namespace of the test's own): a
// tmpfs, or a folder of the same disk bind-mounted there (one device, two mounts, between which a
// rename fails as between disks), each move is still a rename, a restore succeeds, and a restore
// killed at any move is finished by the next start just the same; the folder stays the mount
// point it was.
TEST_F(RestoreCutShort, KilledWhereTheDatabasesAreAMountOfTheirOwn) {
  if (!test::InAMountNamespaceOfItsOwn()) return test::RunTheTestInAMountNamespaceOfItsOwn();
  for (const bool sameDisk : {false, true}) {
    SCOPED_TRACE(sameDisk ? "a bind mount of the same disk" : "a tmpfs");
    KillEachArchiveAtEachPoint([&](const test::TConfigurationScope& aScope) {
      const fs::path databases = aScope.File("databases");
      std::shared_ptr<void> mounted;
      if (sameDisk)
        mounted = std::make_shared<test::TBindMount>(aScope.DataHome() + "/volume", databases.string());
      else
        mounted = std::make_shared<test::TMountedTmpfs>(databases.string(), "256m");
      CopyFolder(Current(), aScope.ConfigurationFolder());
      struct stat folder {
      }, below{};
      EXPECT_EQ(stat(aScope.ConfigurationFolder().c_str(), &folder), 0);
      EXPECT_EQ(stat(databases.c_str(), &below), 0);
      EXPECT_EQ(folder.st_dev == below.st_dev, sameDisk);
      EXPECT_NE(RestoreMountOf(aScope.ConfigurationFolder()), RestoreMountOf(databases.string()))
          << "the databases' folder is no mount point";
      return mounted;
    });
  }
}

// A mount below a top-level folder holding a settings file, which a restore would have to move
// across mounts (a rename cannot): refused while the system still runs, naming the mount, before a
// byte is written; the folder stays as it was.
TEST_F(RestoreCutShort, AMountBelowTheTopWithFilesToMoveRefusesTheRestoreBeforeAnythingIsWritten) {
  if (!test::InAMountNamespaceOfItsOwn()) return test::RunTheTestInAMountNamespaceOfItsOwn();
  test::TConfigurationScope scope;
  CopyFolder(Current(), scope.ConfigurationFolder());
  const test::TBindMount remote(scope.DataHome() + "/remote", scope.File("devices/remote"));
  scope.Write("devices/remote/extra.ini", "[Extra]\r\n");
  const std::map<std::string, std::string> before = test::FilesUnder(scope.ConfigurationFolder());
  TBackupRestore restore(FArchives[0].Path);
  try {
    restore.Extract();
    ADD_FAILURE() << "the restore was not refused";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(scope.File("devices/remote")), std::string::npos) << e.what();
  }
  EXPECT_EQ(test::FilesUnder(scope.ConfigurationFolder()), before);
  EXPECT_TRUE(RestoreWorkLeft(scope.ConfigurationFolder()).empty());
}

// Mounts of the administrator's inside the folder that the restore neither writes to nor takes
// files from never refuse it, however small, full or read-only: reports on a full 32 MiB tmpfs,
// documents on a read-only one of 8 MiB and of 200 MiB. Every archive restores, the mounts keep
// their files, and the service starts on the folder.
TEST_F(RestoreCutShort, MountsTheRestoreDoesNotTouchNeverRefuseIt) {
  if (!test::InAMountNamespaceOfItsOwn()) return test::RunTheTestInAMountNamespaceOfItsOwn();
  for (const char* size : {"8m", "200m"}) {
    SCOPED_TRACE(std::string("documents read-only on ") + size);
    test::TConfigurationScope scope;
    CopyFolder(Current(), scope.ConfigurationFolder());
    const test::TMountedTmpfs reports(scope.File("reports"), "32m");
    const TProcessResult filled =
        RunProcess({"dd", "if=/dev/zero", "of=" + scope.File("reports/report.txt"), "bs=1M"}, true);
    EXPECT_NE(filled.ExitCode, 0) << "the reports' disk did not fill: " << filled.Output;
    const test::TMountedTmpfs documents(scope.File("docs"), size);
    scope.Write("docs/manual.txt", "the administrator's");
    const TProcessResult readOnly = RunProcess({"mount", "-o", "remount,ro", scope.File("docs")}, true);
    ASSERT_EQ(readOnly.ExitCode, 0) << readOnly.Output;
    const uintmax_t reportSize = fs::file_size(scope.File("reports/report.txt"));
    for (const TArchive& archive : FArchives) {
      SCOPED_TRACE(archive.Name);
      EXPECT_NO_THROW(Restore(archive));
      EXPECT_TRUE(RestoreWorkLeft(scope.ConfigurationFolder()).empty())
          << ::testing::PrintToString(RestoreWorkLeft(scope.ConfigurationFolder()));
      for (const std::string& file : archive.Files)
        EXPECT_EQ(test::ReadWholeFile(scope.File(file)), test::ReadWholeFile(Source() / file)) << file;
    }
    EXPECT_EQ(test::ReadWholeFile(scope.File("docs/manual.txt")), "the administrator's");
    EXPECT_EQ(fs::file_size(scope.File("reports/report.txt")), reportSize);
    const std::string said = StartOn(scope, false);
    EXPECT_EQ(said.find("cut short"), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace km
