/*
 * Checks TAutobackup from its settings file to a finished backup: saving and loading
 * autobackup.ini, numbering archives by what lies in the folder, deleting old ones, refusing an
 * unusable folder, and a run on a backup thread. The tests set the public fields, call one or two
 * methods and compare the resulting file, directory listing or exception. Configuration and
 * archives live in scope objects local to each test or case, so cases share no files. The full run
 * also needs a main-thread scope and a backup host in place before StartThread, and pumps the main
 * thread until the backup thread has finished.
 */
#include "model/AutobackupUnit.h"
#include "base/IniFilesClassHelperUnit.h"

#include "BackupTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace km {
namespace {

namespace fs = std::filesystem;
using test::TConfigurationScope;
using test::TFakeBackupHost;
using test::THostScope;
using test::TMainThreadScope;
using test::TTempFolder;

// SetNextUpcoming takes no arguments and works on the schedule itself, so it comes last, once the
// fields are filled.
std::unique_ptr<TSchedule> MakeSchedule(TSchedulePeriodicity aPeriodicity, int aWeekDay, int aMonthDay,
                                        TDateTime aDayTime) {
  auto schedule = std::make_unique<TSchedule>();
  schedule->Active = true;
  schedule->Periodicity = aPeriodicity;
  schedule->WeekDay = aWeekDay;
  schedule->MonthDay = aMonthDay;
  schedule->DayTime = aDayTime;
  schedule->SetNextUpcoming();
  return schedule;
}

// Sorted because directory_iterator gives entries in no specified order. Subfolders would be
// listed too, but their contents would not.
std::vector<std::string> FileNames(const std::string& aFolder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(aFolder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each file holds its own name as content; the tests look at names, not at what is inside.
void Touch(const std::string& aFolder, const std::vector<std::string>& aNames) {
  for (const auto& name : aNames) WriteFileAtomically(aFolder + "/" + name, name);
}

TEST(Autobackup, SettingsFileIsRewrittenWholeAndReadsBack) {
  TConfigurationScope config;
  EXPECT_EQ(TAutobackup::AutobackupConfigFile(), config.File("autobackup.ini"));
  // Leftovers a merging save would keep: an unknown key, a schedule index beyond the two saved
  // below, and a foreign section. The exact comparisons of sections and keys fail if one of them
  // survives.
  config.Write("autobackup.ini", "[Autobackup]\r\nStale=1\r\nScheduleActive5=1\r\n[Other]\r\nKey=1\r\n");

  TAutobackup written;
  written.Active = true;
  written.SaveFolder = "/mnt/архив";
  written.Count = 3;
  written.Schedules.push_back(MakeSchedule(TSchedulePeriodicity::Weekly, 3, 1, EncodeTime(2, 30, 0, 0)));
  // Day 32 lies beyond the end of any month; it must come back as 32, not clipped to a calendar
  // day.
  written.Schedules.push_back(MakeSchedule(TSchedulePeriodicity::Monthly, 1, 32, EncodeTime(23, 0, 0, 0)));
  written.SaveAutobackup();

  TMemIniFile file(TAutobackup::AutobackupConfigFile());
  EXPECT_EQ(file.ReadSections(), std::vector<std::string>{"Autobackup"});
  // The expected order is Active, five keys for schedule 0, five for schedule 1, then SaveFolder
  // and Count, 13 in all. No key holds the number of schedules.
  std::vector<std::string> keys{"Active"};
  for (int i = 0; i < 2; ++i)
    for (const char* key : {"Active", "Periodicity", "WeekDay", "MonthDay", "DayTime"})
      keys.push_back(std::string("Schedule") + key + std::to_string(i));
  keys.insert(keys.end(), {"SaveFolder", "Count"});
  EXPECT_EQ(file.ReadSection("Autobackup"), keys);

  TAutobackup read;
  read.Schedules.push_back(MakeSchedule(TSchedulePeriodicity::Daily, 1, 1, 0));  // loading appends
  read.LoadAutobackup();
  EXPECT_TRUE(read.Active);
  EXPECT_EQ(read.SaveFolder, "/mnt/архив");
  EXPECT_EQ(read.Count, 3);
  // The daily schedule added before loading stays at index 0, so the two from the file stand at 1
  // and 2.
  ASSERT_EQ(read.Schedules.size(), 3u);
  EXPECT_EQ(read.Schedules[1]->Periodicity, TSchedulePeriodicity::Weekly);
  EXPECT_EQ(read.Schedules[1]->WeekDay, 3);
  EXPECT_EQ(read.Schedules[2]->MonthDay, 32);
  EXPECT_DOUBLE_EQ(read.Schedules[2]->DayTime, EncodeTime(23, 0, 0, 0));
  // Upcoming is not among the saved keys, so its value cannot come from the file.
  EXPECT_FALSE(std::isnan(read.Schedules[2]->Upcoming));
}

// A key absent from the file leaves the field as it was before loading instead of resetting it,
// and without schedule keys no schedule is created.
TEST(Autobackup, MissingSettingsKeepTheCurrentValues) {
  TConfigurationScope config;
  config.Write("autobackup.ini", "[Autobackup]\r\nCount=7\r\n");
  TAutobackup autobackup;
  autobackup.Active = true;
  autobackup.SaveFolder = "/backups";
  autobackup.LoadAutobackup();
  EXPECT_TRUE(autobackup.Active);
  EXPECT_EQ(autobackup.SaveFolder, "/backups");
  EXPECT_EQ(autobackup.Count, 7);
  EXPECT_TRUE(autobackup.Schedules.empty());
}

// The same folder name must come out as UTF-8 from all three encodings. The CP1251 bytes cannot
// pass for UTF-8: E0 opens a three-byte sequence, but the F0 after it is not a continuation byte.
TEST(Autobackup, SettingsFileReadsInUTF8WithOrWithoutAMarkAndInTheOldCodePage) {
  struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"UTF-8", "[Autobackup]\r\nSaveFolder=/mnt/архив\r\nCount=4\r\n"},
      {"UTF-8 with a mark", "\xEF\xBB\xBF[Autobackup]\r\nSaveFolder=/mnt/архив\r\nCount=4\r\n"},
      // "архив" in CP1251, as a system without UTF-8 wrote it
      {"CP1251", "[Autobackup]\r\nSaveFolder=/mnt/\xE0\xF0\xF5\xE8\xE2\r\nCount=4\r\n"},
  };
  for (const auto& c : cases) {
    TConfigurationScope config;
    config.Write("autobackup.ini", c.text);
    TAutobackup autobackup;
    autobackup.LoadAutobackup();
    EXPECT_EQ(autobackup.SaveFolder, "/mnt/архив") << c.name;
    EXPECT_EQ(autobackup.Count, 4) << c.name;
  }
}

// The next number is the highest one plus 1, with gaps left unfilled: 7 and 12 give 13. Numbers
// compare by value, not as text, so 007 is older than 10. The result may exceed a 32-bit int
// (2147483647 gives 2147483648), while 99999999999 counts as no number at all.
TEST(Autobackup, ArchivesAreNumberedFromTheFolderContents) {
  struct {
    const char* name;
    std::vector<std::string> files;
    const char* next;
    const char* oldest;  // nullptr: none is numbered
  } cases[] = {
      {"empty folder", {}, "xmv_autobackup_1.xmvzip", nullptr},
      {"gaps",
       {"xmv_autobackup_12.xmvzip", "xmv_autobackup_7.xmvzip"},
       "xmv_autobackup_13.xmvzip",
       "xmv_autobackup_7.xmvzip"},
      {"leading zeros",
       {"xmv_autobackup_007.xmvzip", "xmv_autobackup_10.xmvzip"},
       "xmv_autobackup_11.xmvzip",
       "xmv_autobackup_007.xmvzip"},
      {"unnumbered names count for nothing",
       {"xmv_autobackup_old.xmvzip", "xmv_autobackup_.xmvzip", "xmv_autobackup_-3.xmvzip",
        "xmv_autobackup_99999999999.xmvzip", "xmv_autobackup_2.xmvzip"},
       "xmv_autobackup_3.xmvzip",
       "xmv_autobackup_2.xmvzip"},
      {"only unnumbered", {"xmv_autobackup_old.xmvzip"}, "xmv_autobackup_1.xmvzip", nullptr},
      {"other files are not archives",
       {"backup.xmvzip", "xmv_autobackup_5.zip", "xmv_autobackup_9.xmvzip.tmp", "XMV_AUTOBACKUP_4.XMVZIP"},
       "xmv_autobackup_1.xmvzip",
       nullptr},
      {"largest number",
       {"xmv_autobackup_2147483647.xmvzip"},
       "xmv_autobackup_2147483648.xmvzip",
       "xmv_autobackup_2147483647.xmvzip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTempFolder folder;
    Touch(folder.Path(), c.files);
    // Counting this name by its prefix would make the next number 51; counting the folder below
    // would make it 61.
    fs::create_directory(folder.File("xmv_autobackup_50.xmvzip.d"));
    fs::create_directory(folder.File("xmv_autobackup_60.xmvzip"));  // a folder is no archive
    TAutobackup autobackup;
    autobackup.SaveFolder = folder.Path();
    EXPECT_EQ(autobackup.NextAutobackupFileName(), c.next);
    auto files = autobackup.AutobackupFiles();
    int oldest = TAutobackup::OldestAutobackupFileIndex(files);
    if (c.oldest) {
      // An assertion, not an expectation, because a negative index must not reach files[oldest].
      ASSERT_GE(oldest, 0);
      EXPECT_EQ(files[oldest], folder.File(c.oldest));
    } else {
      EXPECT_EQ(oldest, -1);
    }
  }
}

// Numbered archives go lowest first until the count is met, but the one just made is spared
// whatever the count. Unnumbered ones take up places yet are not deleted: old, 1 and 2 with a
// count of 2 lose 1. With a, b, 5 and a count of 1, nothing may be deleted, so three remain.
TEST(Autobackup, RotationKeepsTheNewestNumberedArchives) {
  struct {
    const char* name;
    std::vector<std::string> files;
    int count;
    const char* newest;
    std::vector<std::string> kept;
  } cases[] = {
      {"keeps the newest two",
       {"xmv_autobackup_1.xmvzip", "xmv_autobackup_2.xmvzip", "xmv_autobackup_3.xmvzip", "xmv_autobackup_4.xmvzip"},
       2,
       "xmv_autobackup_4.xmvzip",
       {"xmv_autobackup_3.xmvzip", "xmv_autobackup_4.xmvzip"}},
      {"count zero keeps the one just made",
       {"xmv_autobackup_1.xmvzip", "xmv_autobackup_2.xmvzip"},
       0,
       "xmv_autobackup_2.xmvzip",
       {"xmv_autobackup_2.xmvzip"}},
      {"negative count keeps the one just made",
       {"xmv_autobackup_1.xmvzip", "xmv_autobackup_2.xmvzip"},
       -5,
       "xmv_autobackup_2.xmvzip",
       {"xmv_autobackup_2.xmvzip"}},
      {"unnumbered archives count but stay",
       {"xmv_autobackup_old.xmvzip", "xmv_autobackup_1.xmvzip", "xmv_autobackup_2.xmvzip"},
       2,
       "xmv_autobackup_2.xmvzip",
       {"xmv_autobackup_2.xmvzip", "xmv_autobackup_old.xmvzip"}},
      {"the archive just made survives unnumbered ones",
       {"xmv_autobackup_a.xmvzip", "xmv_autobackup_b.xmvzip", "xmv_autobackup_5.xmvzip"},
       1,
       "xmv_autobackup_5.xmvzip",
       {"xmv_autobackup_5.xmvzip", "xmv_autobackup_a.xmvzip", "xmv_autobackup_b.xmvzip"}},
      {"nothing over the count",
       {"xmv_autobackup_1.xmvzip", "xmv_autobackup_2.xmvzip"},
       5,
       "xmv_autobackup_2.xmvzip",
       {"xmv_autobackup_1.xmvzip", "xmv_autobackup_2.xmvzip"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTempFolder folder;
    Touch(folder.Path(), c.files);
    // Must be neither deleted nor counted: counted among four archives with a count of 2, it would
    // cost archive 3 its place.
    Touch(folder.Path(), {"notes.txt"});
    TAutobackup autobackup;
    autobackup.SaveFolder = folder.Path();
    autobackup.Count = c.count;
    autobackup.DeleteOldAutobackups(folder.File(c.newest));
    auto kept = c.kept;
    kept.insert(kept.begin(), "notes.txt");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(FileNames(folder.Path()), kept);
  }
}

// A folder name of spaces is refused like an empty one, and a folder that does not exist has its
// own message. The exception comes out of StartThread itself, before OnThreadStart fires.
TEST(Autobackup, StartingWithoutAUsableFolderRaises) {
  TConfigurationScope config;
  TTempFolder folder;
  struct {
    std::string folder;
    const char* message;
  } cases[] = {
      {"", "Не задана папка для сохранения резервных копий"},
      {"  ", "Не задана папка для сохранения резервных копий"},
      {folder.File("missing"), "Не удалось прочитать папку для сохранения резервных копий"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    TAutobackup autobackup;
    autobackup.SaveFolder = c.folder;
    bool started = false;
    autobackup.OnThreadStart = [&started](TBackupThread&) { started = true; };
    try {
      autobackup.StartThread();
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      // rfind from position 0 tests for a prefix, so the message may go on with details after the
      // expected text.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
    EXPECT_FALSE(started);
  }
}

// The automatic archive takes the next number; after it has been written the oldest go, and a
// failed backup rotates nothing. The indicator events frame the thread either way.
TEST(Autobackup, FinishedBackupRotatesAndAFailedOneDoesNot) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failed backup" : "good backup");
    TConfigurationScope config;
    TMainThreadScope main;
    auto host = std::make_shared<TFakeBackupHost>(config);
    THostScope hostScope(host);
    host->AddDevice("Склад", TGUID::NewGUID());
    // A closed connection makes this device's backup fail although the first device is sound.
    if (fails) host->AddDevice("Закрытый", TGUID::NewGUID()).Connection->Close();
    TTempFolder folder;
    Touch(folder.Path(), {"xmv_autobackup_1.xmvzip", "xmv_autobackup_2.xmvzip", "xmv_autobackup_3.xmvzip"});

    TAutobackup autobackup;
    autobackup.SaveFolder = folder.Path();
    // With archives 1 to 3 present the new one is 4; a count of 2 then removes 1 and 2.
    autobackup.Count = 2;
    std::vector<std::string> events;
    autobackup.OnThreadStart = [&events](TBackupThread& aThread) { events.push_back("start " + aThread.BackupFile()); };
    autobackup.OnThreadEnd = [&events](TBackupThread& aThread) { events.push_back("end " + aThread.BackupFile()); };
    auto thread = autobackup.StartThread();
    // The test thread plays the main thread, so it pumps while it waits; events and folder are
    // examined after the thread has finished.
    ASSERT_TRUE(main.PumpUntil([&] { return thread->Finished(); }));

    std::string archive = folder.File("xmv_autobackup_4.xmvzip");
    EXPECT_EQ(events, (std::vector<std::string>{"start " + archive, "end " + archive}));
    EXPECT_EQ(host->Entries().front(), "start none");
    // After a failure the folder is as it was: no archive 4 is left behind, and 1 to 3 are all
    // still there.
    if (fails) {
      EXPECT_EQ(
          FileNames(folder.Path()),
          (std::vector<std::string>{"xmv_autobackup_1.xmvzip", "xmv_autobackup_2.xmvzip", "xmv_autobackup_3.xmvzip"}));
    } else {
      EXPECT_EQ(thread->FatalExceptionMessage(), "");
      EXPECT_EQ(FileNames(folder.Path()),
                (std::vector<std::string>{"xmv_autobackup_3.xmvzip", "xmv_autobackup_4.xmvzip"}));
    }
  }
}

}  // namespace
}  // namespace km
