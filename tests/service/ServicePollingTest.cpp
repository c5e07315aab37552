// The first main road end to end: XMVService loads a device file, polls the emulated instrument
// over UDP and fills the measurement database and the journal; a killed service loses nothing
// it had committed, and a stopped one (or a stopped desktop program) leaves each database file
// holding all its rows by itself.
#include "base/SQLiteConnectionUnit.h"
#include "tests/service/HostileLoadSupport.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"
#include "model/DeviceConfigFileUnit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace km {
namespace {

namespace fs = std::filesystem;
using test::Sqlite3;
using test::WaitUntil;

std::vector<uint8_t> LiveMemory() {
  // 19.25 as a little-endian single, then 0x1234.
  return {0x00, 0x00, 0x9A, 0x41, 0x34, 0x12};
}

// A configuration folder with one generic device reading two live values from the emulator,
// active, started at start-up, polled every second, writing every poll.
class ServicePolling : public ::testing::Test {
 protected:
  void SetUp() override {
    FEmulator = test::StartEmulator(test::KavexUDPLink(), {"--set", "R:0000=" + test::HexOf(LiveMemory())});
    auto device = test::MakeStoringKavexDevice(test::TerminalFor(test::KavexUDPLink(), *FEmulator));
    SaveDevice(*device);
    FColumns =
        "[" + device->Parameters()[0]->MeasureFieldName() + "], [" + device->Parameters()[1]->MeasureFieldName() + "]";
    FDatabase = FConfiguration.File("databases/" + device->GUID().ToString() + ".sqlite3");
    FJournal = FConfiguration.File("databases/journal.sqlite3");
  }
  int RowCount() { return std::atoi(test::Sqlite3Raw(FDatabase, "SELECT count(*) FROM STATISTIC").Output.c_str()); }
  std::string JournalTexts() { return test::Sqlite3Raw(FJournal, "SELECT Text FROM Events").Output; }

  test::TConfigurationScope FConfiguration;
  std::unique_ptr<test::TEmulatorProcess> FEmulator;
  std::string FDatabase, FJournal, FColumns;
};

TEST_F(ServicePolling, PollsTheInstrumentStoresRowsAndJournalsTheRoad) {
  test::TServiceRun service(FConfiguration.DataHome());
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(FDatabase) && RowCount() >= 3; }, "three rows stored"))
      << JournalTexts();
  EXPECT_EQ(service.Signal(SIGTERM), 0);

  // Every row holds the instrument's values; one row a second at most (whole-second times).
  EXPECT_EQ(Sqlite3(FDatabase, "SELECT DISTINCT " + FColumns + " FROM STATISTIC"), "19.25|4660");
  EXPECT_EQ(Sqlite3(FDatabase, "SELECT count(*) = count(DISTINCT DataDateTime) FROM STATISTIC"), "1");
  EXPECT_EQ(Sqlite3(FDatabase, "PRAGMA integrity_check"), "ok");

  std::string start = "Опрос прибора \"Склад\" {00000001} запущен";
  std::string stop = "Опрос прибора \"Склад\" {00000001} остановлен";
  EXPECT_EQ(Sqlite3(FJournal, "SELECT Text FROM Events WHERE Severity = 0 ORDER BY rowid"),
            "Служба запущена\n" + start + "\n" + stop + "\nСлужба остановлена");
  EXPECT_EQ(Sqlite3(FJournal, "SELECT count(*) FROM Events WHERE Severity > 0"), "0") << JournalTexts();
}

TEST_F(ServicePolling, AKilledServiceLeavesSoundDatabasesAndKeepsItsRows) {
  int before = 0;
  {
    test::TServiceRun service(FConfiguration.DataHome());
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(FDatabase) && RowCount() >= 2; }, "two rows stored"));
    EXPECT_EQ(service.Signal(SIGKILL), -1);
    before = RowCount();  // what was committed before the kill
  }
  EXPECT_EQ(Sqlite3(FDatabase, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(Sqlite3(FJournal, "PRAGMA integrity_check"), "ok");

  test::TServiceRun again(FConfiguration.DataHome());
  ASSERT_TRUE(WaitUntil([&] { return RowCount() > before; }, "a row stored by the second run"));
  EXPECT_EQ(again.Signal(SIGTERM), 0);
  EXPECT_GE(RowCount(), before + 1);
  EXPECT_EQ(Sqlite3(FDatabase, "PRAGMA integrity_check"), "ok");
  // The second run journals its own start after the first run's entries.
  EXPECT_EQ(Sqlite3(FJournal, "SELECT count(*) FROM Events WHERE Text = 'Служба запущена'"), "2");
}

// A stop while forty devices commit their rows: every row a reader saw committed before the
// stop is in its database after it, each database sound and closed whole (its log folded in).
TEST_F(ServicePolling, AStopDuringCommitsKeepsEveryCommittedRow) {
  std::vector<std::string> databases{FDatabase};
  for (int d = 1; d < 40; ++d) {
    auto device = test::MakeStoringKavexDevice(test::TerminalFor(test::KavexUDPLink(), *FEmulator));
    device->SetTechNumber(std::to_string(10000000 + d));
    SaveDevice(*device);
    databases.push_back(FConfiguration.File("databases/" + device->GUID().ToString() + ".sqlite3"));
  }
  auto rows = [](const std::string& aFile) {
    return fs::exists(aFile) ? std::atoi(test::Sqlite3Raw(aFile, "SELECT count(*) FROM STATISTIC").Output.c_str()) : 0;
  };
  std::vector<int> seen(databases.size(), 0);
  {
    test::TServiceRun service(FConfiguration.DataHome());
    ASSERT_TRUE(WaitUntil(
        [&] {
          for (const std::string& file : databases)
            if (rows(file) < 2) return false;
          return true;
        },
        "two rows in every database", std::chrono::seconds(60)))
        << JournalTexts();
    for (size_t i = 0; i < databases.size(); ++i) seen[i] = rows(databases[i]);
    EXPECT_EQ(service.Signal(SIGTERM), 0);
  }
  for (size_t i = 0; i < databases.size(); ++i) {
    EXPECT_GE(rows(databases[i]), seen[i]) << databases[i];
    EXPECT_EQ(Sqlite3(databases[i], "PRAGMA integrity_check"), "ok") << databases[i];
    EXPECT_TRUE(test::LogHoldsNoFrames(databases[i])) << databases[i];
  }
}

// After a clean stop of either program each database file holds every row stored by itself: a
// copy of the file without its log (as an administrator copies "databases/{GUID}.sqlite3") reads
// the same rows as the database with its log. Also when another program keeps the database open
// through the stop (the desktop program beside the service), which keeps the stopping program's
// close from folding the log in by itself. The journal's file likewise.
TEST_F(ServicePolling, AfterAStopEachDatabaseFileAloneHoldsEveryStoredRow) {
  const fs::path copies = fs::path(FConfiguration.DataHome()) / "copies";
  fs::create_directories(copies);
  auto copyAlone = [&](const std::string& aFile) {
    const fs::path copy = copies / fs::path(aFile).filename();
    fs::copy_file(aFile, copy, fs::copy_options::overwrite_existing);
    return copy.string();
  };
  for (bool desktop : {false, true})
    for (bool keptOpen : {false, true}) {
      SCOPED_TRACE(std::string(desktop ? "desktop program" : "service") +
                   (keptOpen ? ", the database kept open by another program" : ""));
      std::unique_ptr<TSQLiteConnection> other;
      {
        const int before = fs::exists(FDatabase) ? RowCount() : 0;
        test::TProgramRun program(desktop, FConfiguration.DataHome());
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(FDatabase) && RowCount() >= before + 3; }, "three rows stored"))
            << JournalTexts();
        if (keptOpen) {
          other = std::make_unique<TSQLiteConnection>(FDatabase);
          other->Open();
        }
        EXPECT_EQ(program.Signal(SIGTERM), 0);
      }
      // Copied before anything reads the database with its log again.
      const std::string database = copyAlone(FDatabase), journal = copyAlone(FJournal);
      for (const auto& [file, count] : {std::pair{FDatabase, "SELECT count(*) FROM STATISTIC"},
                                        std::pair{FJournal, "SELECT count(*) FROM Events"}}) {
        const std::string copy = file == FDatabase ? database : journal;
        EXPECT_EQ(test::Sqlite3Raw(copy, count).Output, test::Sqlite3Raw(file, count).Output) << file;
        EXPECT_EQ(Sqlite3(copy, "PRAGMA integrity_check"), "ok") << file;
      }
      // The last program on the file leaves its log without frames.
      if (!keptOpen) {
        EXPECT_TRUE(test::LogHoldsNoFrames(FDatabase));
      }
      other.reset();
    }
}

}  // namespace
}  // namespace km
