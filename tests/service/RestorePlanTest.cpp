// The plan a restore writes before its first move: read back as written whatever the file names
// hold; a plan cut while it was written reads as none, and one that is damaged or names a path
// outside its folders is refused. Carried out from any point a restore was cut at, it ends with
// the archive's files in place, and undone from any point, with the old ones. The start's
// recovery finishes a restore cut short, clears one cut while it unpacked, leaves alone what a
// live restore holds, and refuses to go on over a plan it cannot read or carry out.
#include "model/JournalUnit.h"
#include "platform/XMVServiceUtilityUnit.h"
#include "service/BackupRestoreUnit.h"
#include "service/RestorePlanUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/FileContents.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace km {
namespace {

namespace fs = std::filesystem;
using TKind = TRestorePlan::TKind;
using TFileTexts = std::map<std::string, std::string>;

constexpr const char* kRestoredDevice = "{0A1B2C3D-0000-4000-8000-000000000001}";

// The files under aFolder, by relative path, without the restore's work folders and plan and the
// lock the start takes to look at them.
TFileTexts RestoredFilesOf(const fs::path& aFolder) {
  TFileTexts files;
  for (auto it = fs::recursive_directory_iterator(aFolder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = it->path().lexically_relative(aFolder).generic_string();
    if (IsRestoreWorkPath(relative)) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && relative != XMVServiceLockFileName) files[relative] = test::ReadWholeFile(it->path());
  }
  return files;
}

void WriteFileTexts(const fs::path& aFolder, const TFileTexts& aFiles) {
  for (const auto& [relative, text] : aFiles) {
    fs::create_directories((aFolder / relative).parent_path());
    std::ofstream(aFolder / relative, std::ios::binary) << text;
  }
}

std::string DeviceDatabasePath(const char* aSuffix = "") {
  return std::string("databases/") + kRestoredDevice + ".sqlite3" + aSuffix;
}
std::string DeviceFilePath(const char* aDevice = kRestoredDevice) { return std::string("devices/") + aDevice + ".ini"; }

constexpr const char* kUnpacked = ".restore-new-a1b2c3";
constexpr const char* kAside = ".restore-old-a1b2c3";
constexpr const char* kDatabasesUnpacked = "databases/.restore-new-d4e5f6";
constexpr const char* kDatabasesAside = "databases/.restore-old-d4e5f6";

// A configuration and an archive unpacked beside it, with the plan that replaces the one by the
// other: settings, a device whose file and database move in different steps, the database's log
// (which the archive's database does not keep), the secrets key, a new device and a new folder.
// An administrator's file stays. With aDatabasesArea the databases' folder is a mount of its
// own, with work folders of its own.
struct TRestoreFixture {
  const TFileTexts Old = {{"users.ini", "old users"},         {DeviceFilePath(), "old device"},
                          {DeviceDatabasePath(), "old rows"}, {DeviceDatabasePath("-wal"), "old log"},
                          {"secrets.key", "old key"},         {"notes.txt", "the administrator's"}};
  const TFileTexts Unpacked = {{"users.ini", "archive users"},
                               {DeviceFilePath(), "archive device"},
                               {DeviceFilePath("{0A1B2C3D-0000-4000-8000-000000000002}"), "archive second device"},
                               {DeviceDatabasePath(), "archive rows"},
                               {"secrets.key", "archive key"},
                               {"charts/chart.ini", "archive chart"}};
  TFileTexts Restored() const {
    TFileTexts files = Unpacked;
    files["notes.txt"] = Old.at("notes.txt");
    return files;
  }

  TRestorePlan Plan;
  // The plan's steps that set the old files aside, all before any other.
  size_t Asides = 0;

  explicit TRestoreFixture(const fs::path& aFolder, bool aDatabasesArea = false) {
    WriteFileTexts(aFolder, Old);
    Plan.BackupTimestamp = 1700000000;
    Plan.WorkFolders = {{".", kUnpacked, kAside}};
    if (aDatabasesArea) Plan.WorkFolders.push_back({"databases", kDatabasesUnpacked, kDatabasesAside});
    // Where a file of the configuration waits, unpacked or set aside.
    const auto workPath = [&](const std::string& aFile, bool aUnpacked) {
      if (aDatabasesArea && aFile.starts_with("databases/"))
        return std::string(aUnpacked ? kDatabasesUnpacked : kDatabasesAside) + "/" +
               aFile.substr(std::string_view("databases/").size());
      return std::string(aUnpacked ? kUnpacked : kAside) + "/" + aFile;
    };
    for (const auto& [file, text] : Unpacked) WriteFileTexts(aFolder, {{workPath(file, true), text}});
    for (const TRestorePlan::TWorkFolders& folders : Plan.WorkFolders) fs::create_directories(aFolder / folders.Aside);
    const std::vector<std::string> replaced = {"users.ini", DeviceFilePath(), DeviceDatabasePath(),
                                               DeviceDatabasePath("-wal"), "secrets.key"};
    for (const std::string& file : replaced) Plan.Steps.push_back({TKind::MoveAside, file, workPath(file, false)});
    Asides = Plan.Steps.size();
    Plan.Steps.push_back({TKind::MakeFolder, {}, "charts"});
    for (const auto& [file, text] : Unpacked) Plan.Steps.push_back({TKind::MoveIn, workPath(file, true), file});
  }
  // The plan's first aCount steps, as a restore cut after them took them.
  TRestorePlan FirstSteps(size_t aCount) const {
    TRestorePlan first = Plan;
    first.Steps.resize(aCount);
    return first;
  }
};

TEST(RestorePlan, ReadsBackWhatWasWrittenWhateverTheNamesHold) {
  TRestorePlan plan;
  plan.BackupTimestamp = -5;
  plan.User = "{11111111-2222-3333-4444-555555555555}";
  plan.WorkFolders = {{".", ".restore-new-x", ".restore-old-y"},
                      {"data base", "data base/.restore-new-%20", "data base/.restore-old-\n"}};
  const std::vector<std::string> names = {
      "a b.ini", "100%.ini", "line\nbreak.ini", "tab\there", "\xff\xfe not UTF-8", "Прибор №1.ini", "%41"};
  for (const std::string& name : names) {
    plan.Steps.push_back({TKind::MakeFolder, {}, "folder " + name});
    plan.Steps.push_back({TKind::MoveAside, "folder " + name + "/" + name, ".restore-old-y/" + name});
    plan.Steps.push_back({TKind::MoveIn, "data base/.restore-new-%20/" + name, "data base/" + name});
  }
  const std::optional<TRestorePlan> read = TRestorePlan::Parse(plan.Text());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->BackupTimestamp, plan.BackupTimestamp);
  EXPECT_EQ(read->User, plan.User);
  ASSERT_EQ(read->WorkFolders.size(), plan.WorkFolders.size());
  for (size_t i = 0; i < plan.WorkFolders.size(); ++i) {
    EXPECT_EQ(read->WorkFolders[i].Area, plan.WorkFolders[i].Area);
    EXPECT_EQ(read->WorkFolders[i].Unpacked, plan.WorkFolders[i].Unpacked);
    EXPECT_EQ(read->WorkFolders[i].Aside, plan.WorkFolders[i].Aside);
  }
  ASSERT_EQ(read->Steps.size(), plan.Steps.size());
  for (size_t i = 0; i < plan.Steps.size(); ++i) {
    EXPECT_EQ(read->Steps[i].Kind, plan.Steps[i].Kind) << i;
    EXPECT_EQ(read->Steps[i].From, plan.Steps[i].From) << i;
    EXPECT_EQ(read->Steps[i].To, plan.Steps[i].To) << i;
  }
}

// Written up to any byte short of its end, the plan is none: its writer was killed before the
// first move.
TEST(RestorePlan, APlanCutWhileWrittenIsNone) {
  test::TConfigurationScope scope;
  const std::string text = TRestoreFixture(scope.ConfigurationFolder()).Plan.Text();
  for (size_t size = 0; size < text.size(); ++size)
    EXPECT_FALSE(TRestorePlan::Parse(text.substr(0, size))) << "cut at " << size << ": " << text.substr(0, size);
  EXPECT_TRUE(TRestorePlan::Parse(text));
}

TEST(RestorePlan, ADamagedPlanOrOneLeavingItsFoldersIsRefused) {
  const std::string head = "KavexMerovia restore plan 1\nbackup 1\nuser -\nfolders . .restore-new-a .restore-old-a\n";
  struct TCase {
    const char* Name;
    std::string Text;
  };
  const std::vector<TCase> cases = {
      {"another file", "[Section]\nKey=1\nend 0\n"},
      {"a file set aside outside the folder", head + "aside ../outside.ini .restore-old-a/x\nend 1\n"},
      {"a file set aside from an absolute path", head + "aside /etc/passwd .restore-old-a/x\nend 1\n"},
      {"a file set aside elsewhere than a work folder", head + "aside users.ini devices/users.ini\nend 1\n"},
      {"a file moved in from elsewhere than a work folder", head + "in /tmp/x users.ini\nend 1\n"},
      {"a file moved in from a folder of old files", head + "in .restore-old-a/x users.ini\nend 1\n"},
      {"a file moved into a work folder", head + "in .restore-new-a/x .restore-old-a/x\nend 1\n"},
      {"a folder made outside", head + "mkdir a/../../b\nend 1\n"},
      {"an empty part", head + "mkdir a//b\nend 1\n"},
      {"an area leaving the folder",
       "KavexMerovia restore plan 1\nfolders .. ../.restore-new-a ../.restore-old-a\nend 0\n"},
      {"a work folder of another name", "KavexMerovia restore plan 1\nfolders . new old\nend 0\n"},
      {"an end that counts other steps", head + "mkdir a\nend 2\n"},
      {"a line after the end", head + "end 0\nmkdir a\n"},
      {"a broken escape", head + "mkdir a%4\nend 1\n"},
      {"a NUL by escape", head + "mkdir a%00b\nend 1\n"},
      {"a backup time that is no number", "KavexMerovia restore plan 1\nbackup 12x\nend 0\n"},
      {"an unknown step", head + "delete users.ini\nend 1\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_THROW(TRestorePlan::Parse(c.Text), std::runtime_error);
  }
}

// A restore cut after any of its steps: carried out from there it ends with the archive's files,
// undone from there with the old ones, and either again changes nothing.
TEST(RestorePlan, FinishedOrUndoneFromAnyPointItWasCutAt) {
  size_t steps = 0;
  {
    test::TConfigurationScope scope;
    steps = TRestoreFixture(scope.ConfigurationFolder()).Plan.Steps.size();
  }
  for (size_t taken = 0; taken <= steps; ++taken) {
    SCOPED_TRACE("cut after " + std::to_string(taken) + " steps");
    for (const bool forward : {true, false}) {
      test::TConfigurationScope scope;
      const fs::path folder = scope.ConfigurationFolder();
      const TRestoreFixture fixture(folder);
      fixture.FirstSteps(taken).RunForward(folder);
      std::string errors;
      for (int pass = 0; pass < 2; ++pass) {
        if (forward)
          fixture.Plan.RunForward(folder);
        else
          EXPECT_TRUE(fixture.Plan.RunBackward(folder, fixture.Plan.Assess(folder).Done, errors)) << errors;
        EXPECT_EQ(RestoredFilesOf(folder), forward ? fixture.Restored() : fixture.Old)
            << (forward ? "forward" : "backward");
      }
      fixture.Plan.RemoveEmptiedFolders(folder);
      fixture.Plan.RemoveWorkFolders(folder);
      EXPECT_EQ(fs::exists(folder / "charts"), forward);
      EXPECT_FALSE(fs::exists(folder / kUnpacked));
      EXPECT_FALSE(fs::exists(folder / kAside));
    }
  }
}

// A file of another process holds a lock (an flock of its own open file).
struct THeldFlock {
  explicit THeldFlock(const fs::path& aPath)
      : Fd(open(aPath.c_str(), O_RDONLY | O_CLOEXEC | (fs::is_directory(aPath) ? O_DIRECTORY : O_CREAT), 0644)) {
    EXPECT_GE(Fd, 0) << aPath;
    EXPECT_EQ(flock(Fd, LOCK_EX | LOCK_NB), 0) << aPath;
  }
  ~THeldFlock() { close(Fd); }
  int Fd;
};

class RestoreRecovery : public ::testing::Test {
 protected:
  fs::path Folder() const { return FScope.ConfigurationFolder(); }
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(Folder()); it != fs::recursive_directory_iterator(); ++it)
      if (it->path().filename().string().starts_with(".restore-"))
        found.push_back(it->path().lexically_relative(Folder()).generic_string());
    return found;
  }
  test::TConfigurationScope FScope;
};

TEST_F(RestoreRecovery, AStartFinishesARestoreCutAfterItsPlanWasWritten) {
  const TRestoreFixture fixture(Folder());
  fixture.Plan.WriteMarker(Folder());
  fixture.FirstSteps(4).RunForward(Folder());
  const TRestoreRecovery recovery = RecoverInterruptedRestore();
  EXPECT_EQ(recovery.Outcome, TRestoreRecovery::TOutcome::Finished);
  EXPECT_EQ(recovery.BackupTimestamp, 1700000000);
  EXPECT_EQ(RestoredFilesOf(Folder()), fixture.Restored());
  EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
  EXPECT_NE(RestoreRecoveryText(recovery).find("было прервано и завершено при запуске"), std::string::npos);
  // Told once, to the journal of this start.
  Journal = std::make_unique<TJournal>();
  Journal->InitializeJournal();
  JournalRestoreRecovery();
  JournalRestoreRecovery();
  ASSERT_TRUE(Journal->WaitUntilWritten(std::chrono::seconds(10)));
  Journal.reset();
  EXPECT_EQ(test::Sqlite3(FScope.File("databases/journal.sqlite3"),
                          "SELECT Severity, Text FROM Events WHERE Text LIKE '%прервано%'"),
            "1|" + RestoreRecoveryText(recovery));
  EXPECT_EQ(RecoverInterruptedRestore().Outcome, TRestoreRecovery::TOutcome::None);
}

// A plan that cannot be carried out (a folder stands where a file goes) is undone: the old
// configuration is back, and the start goes on with it.
TEST_F(RestoreRecovery, APlanThatCannotBeCarriedOutIsPutBack) {
  const TRestoreFixture fixture(Folder());
  fixture.Plan.WriteMarker(Folder());
  fixture.FirstSteps(7).RunForward(Folder());
  fs::create_directories(Folder() / DeviceFilePath("{0A1B2C3D-0000-4000-8000-000000000002}") / "in the way");
  const TRestoreRecovery recovery = RecoverInterruptedRestore();
  EXPECT_EQ(recovery.Outcome, TRestoreRecovery::TOutcome::PutBack);
  EXPECT_EQ(RestoredFilesOf(Folder()), fixture.Old);
  EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
  EXPECT_NE(RestoreRecoveryText(recovery).find("прежняя конфигурация возвращена на место"), std::string::npos);
}

TEST_F(RestoreRecovery, WhatIsNotAPlanToCarryOut) {
  struct TCase {
    const char* Name;
    std::function<void(const TRestoreFixture&)> Prepare;
    TRestoreRecovery::TOutcome Outcome;
    bool Untouched;  // else: the old configuration, cleared of the restore's work folders
  };
  const std::vector<TCase> cases = {
      {"work folders without a plan (cut while unpacking)", [](const TRestoreFixture&) {},
       TRestoreRecovery::TOutcome::Cleared, false},
      {"a plan cut while it was written",
       [&](const TRestoreFixture& aFixture) {
         const std::string text = aFixture.Plan.Text();
         std::ofstream(Folder() / TRestorePlan::MarkerName, std::ios::binary) << text.substr(0, text.size() / 2);
       },
       TRestoreRecovery::TOutcome::Cleared, false},
      {"a damaged plan",
       [&](const TRestoreFixture&) {
         std::ofstream(Folder() / TRestorePlan::MarkerName) << "KavexMerovia restore plan 1\naside /x y\nend 1\n";
       },
       TRestoreRecovery::TOutcome::Refused, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Folder());
    fs::create_directories(Folder());
    const TRestoreFixture fixture(Folder());
    c.Prepare(fixture);
    const std::vector<std::string> before = Leftovers();
    const TRestoreRecovery recovery = RecoverInterruptedRestore();
    EXPECT_EQ(recovery.Outcome, c.Outcome);
    EXPECT_EQ(RestoredFilesOf(Folder()), fixture.Old);
    if (c.Untouched) {
      EXPECT_EQ(Leftovers(), before);
      EXPECT_NE(RestoreRecoveryText(recovery).find(Folder().string()), std::string::npos);
    } else {
      EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
    }
  }
}

// A whole plan over work folders or files that are gone, found at three points of a restore, the
// databases' folder a volume mounted on it (a bind mount of the same disk): a start carries the
// plan out only where the files account for every step, undoes it where they account for every
// old file, and else touches nothing, an empty mount point included. No file of either
// configuration is lost: one is whole in place, or every file is where it was.
TEST_F(RestoreRecovery, AWholePlanIsCarriedOutOnlyWhereItsFilesAccountForIt) {
  if (!test::InAMountNamespaceOfItsOwn()) return test::RunTheTestInAMountNamespaceOfItsOwn();
  using TOutcome = TRestoreRecovery::TOutcome;
  struct TDamage {
    const char* Name;
    std::function<void(const fs::path&, test::TBindMount&)> Do;
    TOutcome Outcome;
    bool MountedLate = false;  // the volume comes back after the first start
  };
  const auto gone = [](std::vector<std::string> aFolders) {
    return [aFolders](const fs::path& aFolder, test::TBindMount&) {
      for (const std::string& folder : aFolders) fs::remove_all(aFolder / folder);
    };
  };
  const std::vector<TDamage> damages = {
      {"nothing", [](const fs::path&, test::TBindMount&) {}, TOutcome::Finished},
      {"the unpacked folder gone", gone({kUnpacked}), TOutcome::Refused},
      {"the set-aside folder gone", gone({kAside}), TOutcome::Refused},
      {"both gone", gone({kUnpacked, kAside}), TOutcome::Refused},
      {"the databases' set-aside folder gone", gone({kDatabasesAside}), TOutcome::Refused},
      {"the unpacked folder a link to a copy of it elsewhere",
       [](const fs::path& aFolder, test::TBindMount&) {
         const fs::path elsewhere = aFolder.parent_path() / "elsewhere";
         fs::remove_all(elsewhere);
         fs::copy(aFolder / kUnpacked, elsewhere, fs::copy_options::recursive);
         fs::remove_all(aFolder / kUnpacked);
         fs::create_directory_symlink(elsewhere, aFolder / kUnpacked);
       },
       TOutcome::Refused},
      {"the archive's users.ini gone wherever it was",
       [](const fs::path& aFolder, test::TBindMount&) {
         for (const fs::path& file : {aFolder / kUnpacked / "users.ini", aFolder / "users.ini"})
           if (fs::exists(file) && test::ReadWholeFile(file) == "archive users") fs::remove(file);
       },
       TOutcome::PutBack},
      {"the old database's log removed by its last reader",
       [](const fs::path& aFolder, test::TBindMount&) { fs::remove(aFolder / DeviceDatabasePath("-wal")); },
       TOutcome::Finished},
      {"the databases' volume not mounted yet", [](const fs::path&, test::TBindMount& aMount) { aMount.Unmount(); },
       TOutcome::Refused, true},
  };
  for (const TDamage& damage : damages) {
    for (const char* point : {"no move", "every file set aside", "every move"}) {
      SCOPED_TRACE(std::string(damage.Name) + ", found after " + point);
      fs::remove_all(Folder());
      fs::create_directories(Folder());
      const test::TTempFolder disk;
      test::TBindMount volume(disk.File("volume"), (Folder() / "databases").string());
      const TRestoreFixture fixture(Folder(), true);
      const std::string_view at(point);
      fixture.Plan.WriteMarker(Folder());
      fixture.FirstSteps(at == "no move"      ? 0
                         : at == "every move" ? fixture.Plan.Steps.size()
                                              : fixture.Asides)
          .RunForward(Folder());
      damage.Do(Folder(), volume);
      const TFileTexts before = test::FilesUnder(Folder(), {XMVServiceLockFileName}),
                       volumeBefore = test::FilesUnder(disk.File("volume"));

      const TRestoreRecovery recovery = RecoverInterruptedRestore();
      EXPECT_EQ(recovery.Outcome, damage.Outcome) << recovery.Reason;
      if (recovery.Outcome == TOutcome::Refused) {
        EXPECT_EQ(test::FilesUnder(Folder(), {XMVServiceLockFileName}), before)
            << "a start that cannot account for the files touched them";
        EXPECT_EQ(test::FilesUnder(disk.File("volume")), volumeBefore);
        EXPECT_TRUE(fs::is_directory(Folder() / "databases")) << "the mount point was removed";
        EXPECT_NE(RestoreRecoveryText(recovery).find(Folder().string()), std::string::npos);
      } else {
        EXPECT_EQ(RestoredFilesOf(Folder()), recovery.Outcome == TOutcome::Finished ? fixture.Restored() : fixture.Old);
        EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
      }
      if (!damage.MountedLate) continue;
      volume.Mount();
      EXPECT_EQ(RecoverInterruptedRestore().Outcome, TOutcome::Finished);
      EXPECT_EQ(RestoredFilesOf(Folder()), fixture.Restored());
      EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
    }
  }
}

// Files set aside that leave a folder empty take the folder with them, but never a mount point:
// an empty one may be a volume not mounted yet.
TEST_F(RestoreRecovery, AMountPointEmptiedByARestoreStays) {
  if (!test::InAMountNamespaceOfItsOwn()) return test::RunTheTestInAMountNamespaceOfItsOwn();
  const test::TTempFolder disk;
  test::TBindMount volume(disk.File("volume"), (Folder() / "databases").string());
  WriteFileTexts(Folder(), {{"databases/old.sqlite3", "old rows"}, {"devices/old.ini", "old device"}});
  TRestorePlan plan;
  plan.WorkFolders = {{".", kUnpacked, kAside}, {"databases", kDatabasesUnpacked, kDatabasesAside}};
  for (const TRestorePlan::TWorkFolders& folders : plan.WorkFolders)
    for (const std::string& folder : {folders.Unpacked, folders.Aside}) fs::create_directories(Folder() / folder);
  plan.Steps = {{TKind::MoveAside, "databases/old.sqlite3", std::string(kDatabasesAside) + "/old.sqlite3"},
                {TKind::MoveAside, "devices/old.ini", std::string(kAside) + "/devices/old.ini"}};
  plan.RunForward(Folder());
  plan.RemoveWorkFolders(Folder());
  plan.RemoveEmptiedFolders(Folder());
  EXPECT_FALSE(fs::exists(Folder() / "devices"));
  ASSERT_TRUE(fs::is_directory(Folder() / "databases")) << "the mount point was removed";
  EXPECT_NE(RestoreMountOf((Folder() / "databases").string()), RestoreMountOf(Folder().string()));
}

// A start removes only what a restore makes (its plan, and work folders of mkdtemp's names at the
// top and one folder down): an administrator's files named alike stay. Work folders left without
// a plan go, and one that still held old files is journalled, named with what it held.
TEST_F(RestoreRecovery, AStartRemovesOnlyWhatARestoreMadeAndTellsOfTheOldFilesItHeld) {
  const TFileTexts mine = {{".restore-notes.txt", "mine"},
                           {"devices/.restore-old-mine/a.ini", "mine"},
                           {".restore-new-abc/b.ini", "mine"},
                           {"charts/.restore-chart.ini", "mine"}};
  WriteFileTexts(Folder(), mine);
  WriteFileTexts(Folder(), {{".restore-old-Q1w2E3/" + DeviceFilePath(), "old device"},
                            {".restore-old-Q1w2E3/" + DeviceDatabasePath(), "old rows"},
                            {"databases/.restore-new-Z9y8X7/journal.sqlite3", "archive journal"}});
  fs::create_directories(Folder() / ".restore-new-R5t6Y7");
  const TRestoreRecovery recovery = RecoverInterruptedRestore();
  EXPECT_EQ(recovery.Outcome, TRestoreRecovery::TOutcome::Cleared);
  for (const auto& [file, text] : mine) EXPECT_EQ(test::ReadWholeFile(Folder() / file), text) << file;
  for (const char* folder : {".restore-old-Q1w2E3", ".restore-new-R5t6Y7", "databases/.restore-new-Z9y8X7"})
    EXPECT_FALSE(fs::exists(Folder() / folder)) << folder;
  const std::string text = RestoreOldFilesRemovedText(recovery);
  for (const std::string& named : {(Folder() / ".restore-old-Q1w2E3").string(), DeviceFilePath(), DeviceDatabasePath()})
    EXPECT_NE(text.find(named), std::string::npos) << named << " is not named in: " << text;
  EXPECT_EQ(text.find("journal.sqlite3"), std::string::npos) << "an unpacked file is no old file: " << text;
  Journal = std::make_unique<TJournal>();
  Journal->InitializeJournal();
  JournalRestoreRecovery();
  ASSERT_TRUE(Journal->WaitUntilWritten(std::chrono::seconds(10)));
  Journal.reset();
  EXPECT_EQ(test::Sqlite3(FScope.File("databases/journal.sqlite3"),
                          "SELECT Severity, Text FROM Events WHERE Text LIKE '%.restore-old-%'"),
            "1|" + text);
}

// A restore still unpacking holds its work folder, and a program that holds the folder (a running
// service, or the desktop program moving the files) has it: a start beside them touches neither.
TEST_F(RestoreRecovery, WhatALiveRestoreOrProgramHoldsIsLeftAlone) {
  const TRestoreFixture fixture(Folder());
  {
    const THeldFlock unpacking(Folder() / kUnpacked);
    EXPECT_EQ(RecoverInterruptedRestore().Outcome, TRestoreRecovery::TOutcome::Cleared);
    EXPECT_TRUE(fs::exists(Folder() / kUnpacked / "users.ini"));
    EXPECT_FALSE(fs::exists(Folder() / kAside));
  }
  fixture.Plan.WriteMarker(Folder());
  {
    const THeldFlock service(Folder() / XMVServiceLockFileName);
    EXPECT_EQ(RecoverInterruptedRestore().Outcome, TRestoreRecovery::TOutcome::None);
    EXPECT_EQ(RestoredFilesOf(Folder()).at("users.ini"), "old users");
  }
}

}  // namespace
}  // namespace km
