// The modes of what the programs store, each made by its own writer: in a configuration folder
// made 2770 for a group (setgid, the group may write) every file is 0660 and every folder made
// there 02770, whoever's umask made them, so every member's programs read and write all of it; in
// a private folder each kind keeps the mode it had before. Files found wider or narrower are
// brought to the same modes.
#include "base/IniFilesClassHelperUnit.h"
#include "base/SQLiteConnectionUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/SecretsStoreUnit.h"
#include "model/UserUnit.h"
#include "notify/SMTPClientUnit.h"
#include "platform/ConfigurationFolder.h"
#include "platform/FolderSharing.h"
#include "platform/InstanceLock.h"
#include "statistics/ChartStatisticFrameUnit.h"
#include "statistics/WindowAutoreportUnit.h"

#include "tests/support/ConfigurationScope.h"
#include "tests/support/UmaskScope.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace km {
namespace {

std::string ConfigurationFile(const std::string& aName) {
  return IncludeTrailingPathDelimiter(ConfigurationDirectory()) + aName;
}

std::string DatabasePath(const std::string& aName) {
  return IncludeTrailingPathDelimiter(DevicesDatabaseDirectory()) + aName;
}

// What a writer made: the paths to look at, and a database connection kept open meanwhile (its
// logs go with its close).
struct TMade {
  std::vector<std::string> Paths;
  std::shared_ptr<TSQLiteConnection> Open;
};

// A database written through the system's connection, which stays open with its logs.
TMade WriteDatabase(const std::string& aFile) {
  TMade made{{}, std::make_shared<TSQLiteConnection>(aFile)};
  made.Open->Open();
  made.Open->ExecSQL("CREATE TABLE IF NOT EXISTS t (a); INSERT INTO t VALUES (1)");
  made.Paths = {aFile, aFile + "-wal", aFile + "-shm"};
  return made;
}

// A file that was there before, with aMode.
void LeaveFile(const std::string& aFile, mode_t aMode) {
  const int fd = open(aFile.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, aMode);
  ASSERT_GE(fd, 0) << aFile;
  ASSERT_EQ(fchmod(fd, aMode), 0);
  close(fd);
}

void ChangeMode(const std::string& aFile, mode_t aMode) { ASSERT_EQ(chmod(aFile.c_str(), aMode), 0) << aFile; }

struct TStoredKind {
  const char* What;
  // Files (or a folder) that were there before; nothing for a fresh folder.
  std::function<void()> Leave;
  // Makes or keeps the files through the system's own writer; the paths to look at.
  std::function<TMade()> Make;
  // The modes in a private folder under the umasks 0022 and 0007; a group's folder: 0660, a
  // folder 02770.
  mode_t Private0022, Private0007;
  bool Folder = false;
};

const std::vector<TStoredKind>& StoredKinds() {
  static const std::vector<TStoredKind> kinds = {
      {"a database and its logs", nullptr, [] { return WriteDatabase(DatabasePath("made.sqlite3")); }, 0640, 0640},
      {"a database left readable by all", [] { LeaveFile(DatabasePath("wide.sqlite3"), 0644); },
       [] { return WriteDatabase(DatabasePath("wide.sqlite3")); }, 0640, 0640},
      {"a database left to its owner", [] { LeaveFile(DatabasePath("own.sqlite3"), 0600); },
       [] { return WriteDatabase(DatabasePath("own.sqlite3")); }, 0600, 0600},
      {"the databases folder", nullptr, [] { return TMade{{DevicesDatabaseDirectory()}}; }, 0755, 0770, true},
      {"a settings file", nullptr,
       [] {
         TMemIniFile ini(ConfigurationFile("gsmclient.ini"));
         ini.WriteString("GSM", "Port", "/dev/ttyS0");
         ini.UpdateFile();
         return TMade{{ini.FileName()}};
       },
       0644, 0640},
      {"a settings file with a secret", nullptr,
       [] {
         TSMTPClient client;
         client.Password = "secret";
         client.SaveSMTPClient();
         return TMade{{TSMTPClient::SMTPClientConfigFile()}};
       },
       0600, 0600},
      {"a settings file with a secret left readable by all",
       [] {
         TSMTPClient().SaveSMTPClient();
         ChangeMode(TSMTPClient::SMTPClientConfigFile(), 0644);
       },
       [] {
         TSMTPClient().LoadSMTPClient();
         return TMade{{TSMTPClient::SMTPClientConfigFile()}};
       },
       0600, 0600},
      {"users.ini", nullptr,
       [] {
         Users = std::make_unique<TUsers>();
         SaveUsers();
         Users.reset();
         return TMade{{TUser::UsersConfigFile()}};
       },
       0600, 0600},
      {"secrets.key", nullptr, [] { return TMade{{SecretsStore().KeyFilePath()}}; }, 0600, 0600},
      {"secrets.key left readable by all", [] { ChangeMode(SecretsStore().KeyFilePath(), 0644); },
       [] { return TMade{{SecretsStore().KeyFilePath()}}; }, 0600, 0600},
      {"secrets.key left to its owner", [] { ChangeMode(SecretsStore().KeyFilePath(), 0600); },
       [] { return TMade{{SecretsStore().KeyFilePath()}}; }, 0600, 0600},
      {"a window file", nullptr,
       [] {
         TChartStatisticFrame frame(true);
         frame.SaveStatisticFrame();
         return TMade{{frame.ConfigFile()}};
       },
       0644, 0640},
      {"a window kind's folder", nullptr, [] { return TMade{{FolderOf(TChartStatisticFrame(true).ConfigFile())}}; },
       0755, 0770, true},
      {"an autoreport file", nullptr,
       [] {
         const std::string folder = ConfigurationFile("reports");
         ForceDirectories(folder);
         WriteAutoreportFile(folder, "report.txt", "rows", "{owner}");
         return TMade{{folder + "/report.txt"}};
       },
       0644, 0644},
      {"an autoreport file left to its owner", [] { LeaveFile(ConfigurationFile("reports/report.txt"), 0600); },
       [] {
         WriteAutoreportFile(ConfigurationFile("reports"), "report.txt", "rows", "{owner}");
         return TMade{{ConfigurationFile("reports/report.txt")}};
       },
       0644, 0644},
      {"the service's lock file", nullptr,
       [] {
         const std::string file = ConfigurationFile("XMVService.lock");
         TInstanceLock lock(file);
         EXPECT_TRUE(lock.Locked()) << lock.Error();
         return TMade{{file}};
       },
       0644, 0640},
  };
  return kinds;
}

mode_t ModeOf(const std::string& aPath) {
  struct stat st {};
  EXPECT_EQ(lstat(aPath.c_str(), &st), 0) << aPath << " is missing";
  return st.st_mode & 07777;
}

TEST(GroupFolderFileModes, EveryStoredFileIsTheGroupsInAGroupsFolderAndKeepsItsModeInAPrivateOne) {
  for (const mode_t mask : {mode_t(0022), mode_t(0007)}) {
    for (const bool groupFolder : {false, true}) {
      const test::TUmaskScope umaskScope(mask);
      test::TConfigurationScope configuration;
      if (groupFolder) ChangeMode(configuration.ConfigurationFolder(), 02770);
      for (const TStoredKind& kind : StoredKinds()) {
        SCOPED_TRACE(std::string(kind.What) + (groupFolder ? " in a group's folder" : " in a private folder") +
                     ", umask " + (mask == 0022 ? "0022" : "0007"));
        if (kind.Leave) kind.Leave();
        const TMade made = kind.Make();
        for (const std::string& path : made.Paths) {
          const mode_t expected =
              groupFolder ? (kind.Folder ? 02770 : 0660) : (mask == 0022 ? kind.Private0022 : kind.Private0007);
          EXPECT_EQ(ModeOf(path), expected) << path << ": 0" << std::oct << ModeOf(path) << " instead of 0" << expected;
        }
      }
    }
  }
}

}  // namespace
}  // namespace km
