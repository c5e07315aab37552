// Both programs and outside readers on one configuration folder, end to end: XMVService, the
// desktop program and the sqlite3 shell open the same device database and journal at once, and
// nobody's rows are lost, nor a file set aside that another program keeps.
#include "base/StringUtils.h"
#include "model/DeviceConfigFileUnit.h"
#include "platform/Process.h"
#include "tests/service/HostileLoadSupport.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/FileContents.h"
#include "tests/support/FreePort.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/RecordLocks.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace km {
namespace {

namespace fs = std::filesystem;
using test::WaitUntil;

// A device polled every second and writing every poll, active and started at start-up.
class SharedDatabases : public ::testing::Test {
 protected:
  void SetUp() override {
    // 19.25 as a little-endian single, then 0x1234.
    FEmulator = test::StartEmulator(test::KavexUDPLink(), {"--set", "R:0000=00009A413412"});
    FDevice = test::MakeStoringKavexDevice(test::TerminalFor(test::KavexUDPLink(), *FEmulator));
    SaveDevice(*FDevice);
    FDatabase = FConfiguration.File("databases/" + FDevice->GUID().ToString() + ".sqlite3");
    FJournal = FConfiguration.File("databases/journal.sqlite3");
  }

  // The rows of the device's database as another program reads them now (0 while it cannot).
  int Rows() const {
    if (!fs::exists(FDatabase)) return 0;
    return std::atoi(test::Sqlite3Raw(FDatabase, "SELECT count(*) FROM STATISTIC").Output.c_str());
  }
  // Waits, a look every tenth of a second (each look is a run of the shell), for aCount rows.
  ::testing::AssertionResult WaitForRows(int aCount, const std::string& aWhat) const {
    return WaitUntil([&] { return Rows() >= aCount; }, aWhat, std::chrono::seconds(60),
                     [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
  }
  std::string JournalTexts() const { return test::Sqlite3Raw(FJournal, "SELECT Text FROM Events").Output; }
  // The local times of the stored rows, as a grid file writes them, one a line.
  std::string StoredRowTimes() const {
    return test::Sqlite3(FDatabase,
                         "SELECT strftime('%d.%m.%Y %H:%M:%S', DataDateTime / 1000, 'unixepoch', 'localtime') "
                         "FROM STATISTIC ORDER BY DataDateTime");
  }

  test::TConfigurationScope FConfiguration;
  std::unique_ptr<test::TEmulatorProcess> FEmulator;
  std::unique_ptr<TDeviceKavexProtocol> FDevice;
  std::string FDatabase, FJournal;
};

// The times of the rows a grid's text file lists: each row's line begins with its time, indented
// (the period's line, not indented, is no row).
std::vector<std::string> GridRowTimes(const std::string& aText) {
  static const std::regex row(R"(^ +(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d))");
  std::vector<std::string> times;
  std::istringstream lines(aText);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, row)) times.push_back(match[1]);
  }
  return times;
}

// Local dates a day before and after now, as the web server's period takes them.
std::string LocalDateFromToday(int aDays) {
  const time_t t = time(nullptr) + aDays * 86400;
  tm local{};
  localtime_r(&t, &local);
  char text[16];
  strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// A program that polls a device and serves a grid file of it (read through a connection of its
// own) keeps the locks of its polling connection: another program that then opens and closes the
// database (the sqlite3 shell, or the other of the two programs started and stopped on the same
// folder) sees it in use and leaves its live log in place, and every row polled afterwards is
// stored where every reader finds it. (Before, the reader's opening dropped the polling
// connection's locks, the other program deleted the live log at its close, and the rows polled
// after went into a deleted file.)
TEST_F(SharedDatabases, AGridFileServedBesideThePollingLosesNoRowWhenAnotherProgramOpensTheDatabase) {
  const struct {
    const char* what;
    bool desktopPolls;
  } cases[] = {
      {"XMVService polls and serves, the sqlite3 shell opens and closes", false},
      {"the desktop program polls and serves, XMVService starts and stops beside it", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint16_t port = test::FreePort();
    FConfiguration.Write("webserver.ini", Format("[WebServer]\nActive=1\nPort=%u\n", static_cast<unsigned>(port)));
    test::TProgramRun polling(c.desktopPolls, FConfiguration.DataHome());
    const int before = Rows();
    ASSERT_TRUE(WaitForRows(before + 2, "two rows stored")) << JournalTexts();

    const std::string grid = "http://127.0.0.1:" + std::to_string(port) +
                             "/?request=device-grid&guid=" + FDevice->GUID().ToString() +
                             "&start=" + LocalDateFromToday(-1) + "&end=" + LocalDateFromToday(1) + "&format=0";
    const std::string gridFile = FConfiguration.File("grid.txt");
    auto askGrid = [&] {
      return RunProcess({"curl", "-s", "-g", "--max-time", "30", "-o", gridFile, "-w", "%{http_code}", grid}).Output;
    };
    ASSERT_TRUE(WaitUntil([&] { return askGrid() == "200"; }, "the device's grid file")) << JournalTexts();
    EXPECT_TRUE(test::HoldsRecordLocks(polling.Pid(), FDatabase + "-shm")) << "the polling connection's lock";
    const ino_t log = test::InodeOf(FDatabase + "-wal");
    ASSERT_NE(log, 0u);

    if (c.desktopPolls) {
      test::TServiceRun other(FConfiguration.DataHome(), {"-russian"}, "other.log");
      ASSERT_TRUE(other.WaitStarted()) << other.StandardError();
      ASSERT_TRUE(test::HoldsRecordLocks(other.Pid(), FDatabase, std::chrono::seconds(60))) << "the service opening it";
      EXPECT_EQ(other.Signal(SIGTERM), 0);
    } else {
      EXPECT_EQ(test::Sqlite3(FDatabase, "PRAGMA quick_check"), "ok");
    }
    EXPECT_EQ(test::InodeOf(FDatabase + "-wal"), log) << "the live log stays";
    EXPECT_TRUE(test::HoldsRecordLocks(polling.Pid(), FDatabase + "-shm"));

    // The polling program goes on reading its device through new connections; every row it lists
    // from now on is at once where other programs read, and still there after its stop. (Rows
    // written into a deleted log reach other programs at a checkpoint at best, a minute later.)
    const size_t seen = static_cast<size_t>(Rows());
    std::vector<std::string> listed;
    ASSERT_TRUE(WaitUntil(
        [&] {
          listed = askGrid() == "200" ? GridRowTimes(test::ReadWholeFile(gridFile)) : std::vector<std::string>();
          return listed.size() >= seen + 3;
        },
        "three more rows in the grid file", std::chrono::seconds(60),
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }))
        << test::ReadWholeFile(gridFile) << JournalTexts();
    const std::string readNow = StoredRowTimes();
    for (const std::string& time : listed)
      EXPECT_NE(readNow.find(time), std::string::npos) << time << " listed but not where other programs read";
    const int last = Rows();
    EXPECT_EQ(polling.Signal(SIGTERM), 0);
    EXPECT_GE(Rows(), last);
    const std::string stored = StoredRowTimes();
    for (const std::string& time : listed) EXPECT_NE(stored.find(time), std::string::npos) << time << " lost";
    EXPECT_EQ(test::Sqlite3(FDatabase, "PRAGMA integrity_check"), "ok");
  }
}

// Damage in a table (its root page points past the file) that every program holding the database
// finds at its next statement; the shell waits for the programs' write locks.
void DamageTableUnderThePrograms(const std::string& aFile, const std::string& aTable) {
  const TProcessResult result =
      test::Sqlite3Raw(aFile,
                       "PRAGMA writable_schema = ON; UPDATE sqlite_master SET rootpage = 9999 WHERE name = '" + aTable +
                           "'; PRAGMA schema_version = 1000;",
                       {"-cmd", ".timeout 60000"});
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
}

// The files set aside from aFile (without their logs).
std::vector<std::string> FilesSetAsideFrom(const std::string& aFile) {
  std::vector<std::string> aside;
  for (const auto& entry : fs::directory_iterator(fs::path(aFile).parent_path())) {
    const std::string name = entry.path().string();
    if (name.rfind(aFile + ".damaged-", 0) == 0 && !name.ends_with("-wal") && !name.ends_with("-shm") &&
        !name.ends_with("-journal"))
      aside.push_back(name);
  }
  return aside;
}

size_t CountInJournal(const std::string& aText, const std::string& aPart) {
  size_t count = 0;
  for (size_t at = aText.find(aPart); at != std::string::npos; at = aText.find(aPart, at + aPart.size())) ++count;
  return count;
}

// Both programs hold the journal and the device's database when their tables are damaged. The
// first to write sets each file aside and makes a new one; the other goes on in the new one
// instead of setting that aside too. One file of each is set aside, and the new journal keeps both
// programs' entries to their ends: one note of each damage, the service's stop, the desktop
// program's stop; the new database takes the rows polled since.
TEST_F(SharedDatabases, DamageBothProgramsFindSetsOnlyTheDamagedFilesAside) {
  test::TServiceRun service(FConfiguration.DataHome());
  test::TDesktopRun desktop(FConfiguration.DataHome());
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const pid_t pid : {service.Pid(), desktop.Pid()})
          for (const std::string& file : {FDatabase, FJournal})
            if (test::RecordLocksHeld(pid, file) == 0) return false;
        return true;
      },
      "both programs holding both databases"))
      << service.StandardError();
  ASSERT_TRUE(WaitForRows(2, "two rows stored")) << JournalTexts();

  // The journal first: the note of the device's damage then goes into the new journal.
  DamageTableUnderThePrograms(FJournal, "Events");
  DamageTableUnderThePrograms(FDatabase, "STATISTIC");
  ASSERT_TRUE(WaitUntil([&] { return !FilesSetAsideFrom(FDatabase).empty(); }, "the damaged database set aside"));
  ASSERT_TRUE(WaitForRows(3, "rows in the new database")) << JournalTexts();
  EXPECT_EQ(service.Signal(SIGTERM), 0);
  EXPECT_EQ(desktop.Signal(SIGTERM), 0);

  EXPECT_EQ(FilesSetAsideFrom(FDatabase).size(), 1u);
  EXPECT_EQ(FilesSetAsideFrom(FJournal).size(), 1u);
  const std::string texts = JournalTexts();
  EXPECT_EQ(CountInJournal(texts, "База данных журнала событий повреждена"), 1u) << texts;
  EXPECT_EQ(CountInJournal(texts, "База данных результатов измерений прибора"), 1u) << texts;
  EXPECT_EQ(CountInJournal(texts, "Служба остановлена"), 1u) << texts;
  EXPECT_EQ(CountInJournal(texts, "Выход из программы"), 1u) << texts;
  for (const std::string& file : {FDatabase, FJournal})
    EXPECT_EQ(test::Sqlite3(file, "PRAGMA integrity_check"), "ok") << file;
}

}  // namespace
}  // namespace km
