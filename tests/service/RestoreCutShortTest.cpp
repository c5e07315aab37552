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
#include "model/DeviceConfigFileUnit.h"
#include "model/ScheduleHandoverUnit.h"
#include "model/SecretsStoreUnit.h"
#include "notify/SMTPClientUnit.h"
#include "platform/ConfigurationFolder.h"
#include "platform/InstanceLock.h"
#include "platform/XMVServiceUtilityUnit.h"
#include "service/BackupRestoreUnit.h"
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
#include <memory>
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
std::vector<std::string> RestoreWorkLeft(const fs::path& aFolder) {
  std::vector<std::string> left;
  for (auto it = fs::recursive_directory_iterator(aFolder); it != fs::recursive_directory_iterator(); ++it)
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

  // The next start: the real service (or the desktop program) on the folder, until it has
  // polled what it restored; what the service said.
  std::string StartOn(const test::TConfigurationScope& aScope, bool aDesktop) {
    test::TProgramRun program(aDesktop, aScope.DataHome(), {"-english"});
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
    const std::string said = StartOn(scope, false);
    EXPECT_EQ(said.find("cut short"), std::string::npos) << said;
    EXPECT_TRUE(RestoreWorkLeft(scope.ConfigurationFolder()).empty())
        << ::testing::PrintToString(RestoreWorkLeft(scope.ConfigurationFolder()));
    for (const char* file : {"users.ini", "smtpclient.ini", "secrets.key"})
      EXPECT_EQ(test::ReadWholeFile(scope.File(file)), test::ReadWholeFile(Current() / file)) << file;
    TSMTPClient client;
    client.LoadSMTPClient(TMemIniFile(TSMTPClient::SMTPClientConfigFile()));
    EXPECT_EQ(client.Password, kCurrentPassword);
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

// Where the databases' folder is a file system of its own (a tmpfs in a mount namespace of the
// test's own), each move is still a rename, and a restore killed at any of them is finished by
// the next start just the same; the folder stays the mount point it was.
TEST_F(RestoreCutShort, KilledWhereTheDatabasesAreAFileSystemOfTheirOwn) {
  if (!test::InAMountNamespaceOfItsOwn()) return test::RunTheTestInAMountNamespaceOfItsOwn();
  KillEachArchiveAtEachPoint([&](const test::TConfigurationScope& aScope) {
    const fs::path databases = aScope.File("databases");
    auto mounted = std::make_shared<test::TMountedTmpfs>(databases.string(), "256m");
    CopyFolder(Current(), aScope.ConfigurationFolder());
    struct stat folder {
    }, below{};
    EXPECT_EQ(stat(aScope.ConfigurationFolder().c_str(), &folder), 0);
    EXPECT_EQ(stat(databases.c_str(), &below), 0);
    EXPECT_NE(folder.st_dev, below.st_dev) << "the databases' folder is no mount point";
    return std::shared_ptr<void>(mounted);
  });
}

}  // namespace
}  // namespace km
