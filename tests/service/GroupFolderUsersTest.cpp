// Two users of one group on the configuration folder README recommends, /var/lib/kavexmerovia
// made 2770 root:<group>: each member's XMVService and desktop program, in either order and under
// either umask, polls a kavex-emu instrument and stores its rows and its journal entries where the
// other member's programs stored theirs, and everything they store there stays the group's. A
// folder the group may write that is not setgid keeps private modes, and the second member's
// service is refused with the folder's message there. A restore by one member leaves the folder
// the group's, and the other member's programs store on.
//
// The users are numbers without passwd entries, started through setpriv. Each program runs in a
// mount namespace of its own in which the test's folder is mounted over /var/lib, so the programs
// find the real default folder through their own rule (no XDG_DATA_HOME) and the machine's
// /var/lib is never touched; the test itself reads the folder where it lies.
#include "model/BackupThreadUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "platform/InstanceLock.h"
#include "platform/Process.h"
#include "platform/XMVServiceUtilityUnit.h"
#include "service/BackupRestoreUnit.h"
#include "tests/service/HostileLoadSupport.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/BackupArchives.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace km {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One member of the group: a user number and a home of its own.
struct TMember {
  uid_t User;
  std::string Home;
};

// One program run: whose, which program, and whether it stores (else the service is refused
// with the folder's message); or a restore of a backup of the folder as it is, by that member.
struct TRun {
  size_t Member;
  bool Desktop;
  bool Stores;
  bool Restore = false;
};

// A stand-in for /var/lib holding kavexmerovia, prepared as an administrator prepares it for a
// group of two members: the folder the group's with its mode, the link locks' folder as the
// unit's tmpfiles entry makes it, and a device polling kavex-emu every second that starts with
// the programs.
class TGroupFolder {
 public:
  explicit TGroupFolder(mode_t aFolderMode) {
    std::random_device random;
    const uint32_t base = 2000000000u + random() % 1000000000u;
    FGroup = static_cast<gid_t>(base);
    FMembers = {{static_cast<uid_t>(base + 1), FRoot.DataHome() + "/home-a"},
                {static_cast<uid_t>(base + 2), FRoot.DataHome() + "/home-b"}};
    // Everyone passes through it, as through /var/lib.
    EXPECT_EQ(chmod(FRoot.DataHome().c_str(), 0755), 0);
    for (const TMember& member : FMembers) {
      for (const std::string& folder : {member.Home, member.Home + "/runtime"}) {
        fs::create_directories(folder);
        EXPECT_EQ(chown(folder.c_str(), member.User, FGroup), 0);
        EXPECT_EQ(chmod(folder.c_str(), 0700), 0);
      }
    }
    // The stand-in for /run/lock, everyone's as that is, with the link locks' folder as the
    // unit's tmpfiles entry makes it: root's, the group's to write.
    fs::create_directories(RunLock() + "/kavexmerovia");
    EXPECT_EQ(chmod(RunLock().c_str(), 01777), 0);
    EXPECT_EQ(chown((RunLock() + "/kavexmerovia").c_str(), 0, FGroup), 0);
    EXPECT_EQ(chmod((RunLock() + "/kavexmerovia").c_str(), 03770), 0);
    EXPECT_EQ(chown(Folder().c_str(), 0, FGroup), 0);
    EXPECT_EQ(chmod(Folder().c_str(), aFolderMode), 0);
    FEmulator = test::StartEmulator(test::KavexUDPLink(), {});
    FDevice = test::MakeStoringKavexDevice(test::TerminalFor(test::KavexUDPLink(), *FEmulator));
    SaveDevice(*FDevice);
    FDatabase = FRoot.File("databases/" + FDevice->GUID().ToString() + ".sqlite3");
  }

  std::string Folder() const { return FRoot.ConfigurationFolder(); }
  gid_t Group() const { return FGroup; }

  // A run that stores: rows grow while it runs, it stops cleanly, and its start and stop are in
  // the journal.
  void RunAndStore(const TRun& aRun, mode_t aUmask, const std::string& aLog) {
    const int rows = Rows();
    const std::string started = aRun.Desktop ? "Program started" : "Service started";
    const std::string stopped = aRun.Desktop ? "Program stopped" : "Service stopped";
    const int starts = JournalCount(started), stops = JournalCount(stopped);
    const std::vector<std::string> switches = aRun.Desktop
                                                  ? std::vector<std::string>{"-platform", "offscreen", "-english"}
                                                  : std::vector<std::string>{"-english"};
    test::TProgramRun program(aRun.Desktop, FRoot.DataHome(), switches, Launcher(FMembers[aRun.Member], aUmask), aLog);
    EXPECT_TRUE(test::WaitUntil([&] { return Rows() >= rows + 2; }, "two more rows", 60s,
                                [] { std::this_thread::sleep_for(100ms); }))
        << program.StandardError() << test::JournalTexts(Folder());
    EXPECT_EQ(program.Signal(SIGTERM), 0) << program.StandardError();
    EXPECT_EQ(JournalCount(started), starts + 1) << test::JournalTexts(Folder());
    EXPECT_EQ(JournalCount(stopped), stops + 1) << test::JournalTexts(Folder());
  }

  // A restore by aMember of a backup of the folder as it stands: the two steps of the desktop
  // program's restore (unpack, then move the files under the folder's service lock), in a child
  // of the member's user, group and umask.
  void RestoreAs(size_t aMember, mode_t aUmask) {
    const std::string staged = FRoot.DataHome() + "/staged", archive = FRoot.DataHome() + "/backup.xmvzip";
    fs::remove_all(staged);
    ASSERT_EQ(RunProcess({"cp", "-a", Folder(), staged}).ExitCode, 0);
    std::ofstream(staged + "/backup.info") << TBackupThread::BackupInfoText(TBackupThread::CurrentBackupInfo());
    std::vector<std::string> files{"backup.info"};
    for (const auto& entry : fs::recursive_directory_iterator(staged)) {
      const std::string relative = entry.path().lexically_relative(staged).string();
      if (entry.path().extension() == ".ini" || entry.path().extension() == ".sqlite3") files.push_back(relative);
    }
    test::MakeArchiveOfFiles(archive, staged, files);
    ASSERT_EQ(chmod(archive.c_str(), 0644), 0);
    const TMember& member = FMembers[aMember];
    const pid_t child = fork();
    if (child == 0) {
      const gid_t group = FGroup;
      if (setgroups(1, &group) != 0 || setgid(group) != 0 || setuid(member.User) != 0) _exit(3);
      umask(aUmask);
      try {
        TBackupRestore restore(archive);
        restore.Extract();
        const TInstanceLock lock(Folder() + "/" + XMVServiceLockFileName);
        if (!lock.Locked()) _exit(4);
        restore.Swap();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "restore: %s\n", e.what());
        _exit(1);
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  // A service that may not store is refused with the folder's message and stores nothing.
  void RunAndBeRefused(const TRun& aRun, mode_t aUmask, const std::string& aLog) {
    const int rows = Rows();
    const std::string journal = test::JournalTexts(Folder());
    test::TServiceRun service(FRoot.DataHome(), {"-english"}, aLog, Launcher(FMembers[aRun.Member], aUmask));
    EXPECT_EQ(service.Exit(), 1) << service.StandardError();
    const std::string log = service.StandardError();
    EXPECT_NE(log.find("XMVService: The service cannot write to the configuration folder "
                       "\"/var/lib/kavexmerovia\" (/var/lib/kavexmerovia/"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(": Permission denied)!"), std::string::npos) << log;
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(test::JournalTexts(Folder()), journal);
  }

 private:
  std::string RunLock() const { return FRoot.DataHome() + "/run-lock"; }

  // Starts a program as aMember with aUmask, /var/lib and /run/lock being this folder's
  // stand-ins.
  std::vector<std::string> Launcher(const TMember& aMember, mode_t aUmask) const {
    char mask[8];
    std::snprintf(mask, sizeof mask, "%04o", static_cast<unsigned>(aUmask));
    return {"/usr/bin/unshare",
            "--mount",
            "--propagation",
            "private",
            "--",
            "/bin/sh",
            "-c",
            "mount --bind \"$1\" /var/lib && mount --bind \"$2\" /run/lock && umask \"$3\" && shift 3 && "
            "exec \"$@\"",
            "sh",
            FRoot.DataHome(),
            RunLock(),
            mask,
            "/usr/bin/env",
            "-u",
            "XDG_DATA_HOME",
            "-u",
            "KM_LOCK_FOLDER",
            "HOME=" + aMember.Home,
            "XDG_RUNTIME_DIR=" + aMember.Home + "/runtime",
            "/usr/bin/setpriv",
            "--reuid=" + std::to_string(aMember.User),
            "--regid=" + std::to_string(FGroup),
            "--groups=" + std::to_string(FGroup),
            "--inh-caps=-all"};
  }

  int Rows() const {
    if (!fs::exists(FDatabase)) return 0;
    return std::atoi(test::Sqlite3Raw(FDatabase, "SELECT count(*) FROM STATISTIC").Output.c_str());
  }
  int JournalCount(const std::string& aText) const {
    const std::string journal = FRoot.File("databases/journal.sqlite3");
    if (!fs::exists(journal)) return 0;
    return std::atoi(
        test::Sqlite3Raw(journal, "SELECT count(*) FROM Events WHERE Text = " + QuotedSQLString(aText)).Output.c_str());
  }

  test::TConfigurationScope FRoot;
  gid_t FGroup = 0;
  std::vector<TMember> FMembers;
  std::unique_ptr<test::TEmulatorProcess> FEmulator;
  std::unique_ptr<TDeviceKavexProtocol> FDevice;
  std::string FDatabase;
};

// What is not the group's in aFolder: each file and folder under it whose group is not aGroup, a
// file not 0660 or a folder not 02770, as "<path> <mode>" lines.
std::string NotTheGroups(const std::string& aFolder, gid_t aGroup) {
  std::string found;
  for (const auto& entry : fs::recursive_directory_iterator(aFolder)) {
    struct stat st {};
    if (lstat(entry.path().c_str(), &st) != 0) continue;
    const mode_t mode = st.st_mode & 07777;
    const mode_t expected = S_ISDIR(st.st_mode) ? 02770 : 0660;
    if (mode != expected || st.st_gid != aGroup) {
      char line[32];
      std::snprintf(line, sizeof line, " 0%o gid %u\n", static_cast<unsigned>(mode), static_cast<unsigned>(st.st_gid));
      found += entry.path().string() + line;
    }
  }
  return found;
}

TEST(GroupFolderUsers, EachMembersProgramsStoreInTheGroupsFolderInEitherOrder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the programs as two users of one group";
  constexpr size_t A = 0, B = 1;
  constexpr bool Desktop = true, Service = false;
  const struct {
    const char* Name;
    mode_t FolderMode;
    mode_t Umask;
    std::vector<TRun> Runs;
  } cases[] = {
      {"A's service, then B's desktop program and B's service",
       02770,
       0022,
       {{A, Service, true}, {B, Desktop, true}, {B, Service, true}}},
      {"B's desktop program, then A's service and A's desktop program",
       02770,
       0007,
       {{B, Desktop, true}, {A, Service, true}, {A, Desktop, true}, {B, Service, true}}},
      {"A's service, A's restore, then B's service and B's desktop program",
       02770,
       0022,
       {{A, Service, true}, {A, Service, true, true}, {B, Service, true}, {B, Desktop, true}}},
      {"a folder the group may write that is not setgid keeps private modes",
       0770,
       0022,
       {{A, Service, true}, {B, Service, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TGroupFolder folder(c.FolderMode);
    for (size_t i = 0; i < c.Runs.size(); ++i) {
      const TRun& run = c.Runs[i];
      SCOPED_TRACE(std::string(run.Member == A ? "A's " : "B's ") + (run.Restore   ? "restore"
                                                                     : run.Desktop ? "desktop program"
                                                                                   : "service"));
      const std::string log = "run" + std::to_string(i) + ".log";
      if (run.Restore)
        folder.RestoreAs(run.Member, c.Umask);
      else if (run.Stores)
        folder.RunAndStore(run, c.Umask, log);
      else
        folder.RunAndBeRefused(run, c.Umask, log);
    }
    if (c.FolderMode & S_ISGID) {
      EXPECT_EQ(NotTheGroups(folder.Folder(), folder.Group()), "");
    }
  }
}

}  // namespace
}  // namespace km
