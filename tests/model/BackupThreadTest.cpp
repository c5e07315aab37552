/*
 * Runs real backups through TBackupThread and checks the archive, the journal entries and the
 * progress labels they produce. The BackupThread fixture supplies a temporary configuration
 * folder, a recording host and a main thread that is the test's own thread. Queued calls run when
 * a test pumps, so a test sets its handlers, starts the thread, pumps or waits, and then reads the
 * outcome. The host, the dispatcher and the clock are process-wide settings that have to be
 * cleared again afterwards. The BackupInfo and BackupEntryFileName tests run no backup: they cover
 * the description stored in an archive and the mapping of entry names to paths.
 */
#include "model/BackupThreadUnit.h"
#include "base/IniFilesClassHelperUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "base/VersionUnit.h"
#include "platform/Clock.h"

#include "model/DevicesUnit.h"
#include "model/JournalUnit.h"
#include "platform/ConfigurationFolder.h"

#include "BackupTestSupport.h"

#include <sys/stat.h>
#include "DeviceFileTestSupport.h"
#include "ModelTestSupport.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <thread>

namespace km {
namespace {

namespace fs = std::filesystem;
using test::ArchiveEntries;
using test::ExtractEntry;
using test::Sqlite3;
using test::TConfigurationScope;
using test::TFakeBackupHost;
using test::THostScope;
using test::TMainThreadScope;
using test::TTempFolder;

const TGUID kDevice1 = StringToGUID("{11111111-2222-3333-4444-555555555555}");
const TGUID kDevice2 = StringToGUID("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
const TGUID kOperator = StringToGUID("{0F0F0F0F-0000-4000-8000-000000000001}");

// The acting user, as the journal is told of it.
std::unique_ptr<TUser> Operator() {
  // Callers pass Operator().get() to the thread's constructor, so this user is destroyed at the
  // end of that statement, before Start runs. The expected journal entries still name it, so the
  // thread must have taken what it needs by then.
  auto user = std::make_unique<TUser>(kOperator);
  user->SetName("оператор");
  return user;
}
// Same format as TFakeBackupHost::UserText: GUID, a space, the name. It has to stay below
// kOperator, because constants of one source file are initialised in the order they are written.
const std::string kOperatorText = kOperator.ToString() + " оператор";

// A configuration folder with a device list and a journal, a main thread the test pumps.
class BackupThread : public ::testing::Test {
 protected:
  BackupThread() : FHost(std::make_shared<TFakeBackupHost>(FConfig)), FHostScope(FHost) {
    // These three settings files are the baseline of the fixture's archives; the expected lists
    // and the count of 3 in the busy-thread test depend on them.
    FConfig.Write("users.ini", "[User0]\r\nName=admin\r\n");
    FConfig.Write("autobackup.ini", "[Autobackup]\r\nActive=0\r\n");
    FConfig.Write("devices/" + kDevice1.ToString() + ".ini", "[Device]\r\nName=Склад\r\n");
  }

  // Runs a backup to its end, pumping the main thread; the thread is returned ended.
  std::unique_ptr<TBackupThread> Run(const std::string& aFile, std::shared_ptr<IProgressForm> aForm = nullptr) {
    // The form is optional; with the default null the backup runs without showing progress.
    auto thread = std::make_unique<TBackupThread>(aFile, Operator().get(), std::move(aForm));
    bool ended = false;
    // Set before Start so that an early end cannot be missed. A plain bool is enough because the
    // handler runs on the test's thread while it pumps.
    thread->OnTerminate = [&ended](TBackupThread&) { ended = true; };
    thread->Start();
    // An EXPECT, since the ASSERT macros return without a value and cannot be used in a function
    // that returns the thread.
    EXPECT_TRUE(FMain.PumpUntil([&] { return ended; })) << "the backup did not end";
    return thread;
  }

  // Gives each extracted file a fresh name (extracted-0, extracted-1, ...), so repeated
  // extractions do not overwrite one another and FExtracted tells how many files were added to
  // FOut.
  std::string Extract(const std::string& aArchive, const std::string& aEntry) {
    return ExtractEntry(aArchive, aEntry, FOut.File("extracted-" + std::to_string(FExtracted++)));
  }

  // The order of these members matters: the host keeps a reference to FConfig and creates its
  // databases there, and FHostScope is built from FHost. Destruction runs backwards, so the host
  // is uninstalled before it and its folder go away.
  TConfigurationScope FConfig;
  TMainThreadScope FMain;
  std::shared_ptr<TFakeBackupHost> FHost;
  THostScope FHostScope;
  TTempFolder FOut;
  int FExtracted = 0;
};

// Backs up while other threads write to the databases, then checks entry order, each copied
// database, the journal and the progress labels.
TEST_F(BackupThread, ArchiveOfLiveDatabasesListsEveryPieceInOrderAndEachCopyIsSound) {
  // A nested folder shows that the search descends and that stored names use backslashes; the .png
  // and .txt files must be left out of the archive.
  FConfig.Write("chartstatistics/deeper/window.ini", "[Window]\r\n");
  FConfig.Write("background.png", "not an ini file");
  FConfig.Write("devices/notes.txt", "not an ini file either");
  // The initial rows take timestamps 0 to 199. The writers start at 1000, so their inserts do not
  // collide on the primary key.
  FHost->AddDevice("Склад", kDevice1, 200);
  FHost->AddDevice("Цех", kDevice2, 200);

  // Polls keep writing through the program's connections, and the other program through its own.
  std::atomic<bool> stop{false};
  // Each writer captures its own copy of the connection pointer, as the loop variable refers into
  // a temporary vector that is gone after the loop.
  std::vector<std::thread> writers;
  for (const auto& database : FHost->DeviceDatabases()) {
    writers.emplace_back([&stop, connection = database.Connection] {
      for (int i = 1000; !stop; ++i) connection->ExecSQL("INSERT INTO STATISTIC VALUES (?, ?)", {i, 1.5});
    });
  }
  // Opens a second connection to the journal file, so this writer meets the backup through the
  // database file and not through the connection object the host hands out.
  writers.emplace_back([&stop, file = FHost->Journal().DatabaseFile] {
    TSQLiteConnection other(file);
    other.Open();
    for (int i = 0; !stop; ++i) other.ExecSQL("INSERT INTO Events VALUES (?, 'event')", {i});
  });

  auto form = std::make_shared<THeadlessProgressForm>();
  std::string archive = FOut.File("manual.xmvzip");
  auto thread = Run(archive, form);
  // Stopped after the backup has ended, so that writing overlaps the whole copy. The joins must
  // precede the first ASSERT: an early return would destroy joinable threads, which terminates the
  // process.
  stop = true;
  for (auto& writer : writers) writer.join();

  ASSERT_EQ(thread->FatalExceptionMessage(), "");
  // Settings files come first, sorted by path, then the device databases in the order they were
  // added, then the journal, and the description last.
  EXPECT_EQ(ArchiveEntries(archive),
            (std::vector<std::string>{
                "autobackup.ini", "chartstatistics\\deeper\\window.ini", "devices\\" + kDevice1.ToString() + ".ini",
                "users.ini", "databases\\" + kDevice1.ToString() + ".sqlite3",
                "databases\\" + kDevice2.ToString() + ".sqlite3", "databases\\journal.sqlite3", "backup.info"}));
  struct {
    std::string entry;
    std::string table;
  } databases[] = {{"databases\\" + kDevice1.ToString() + ".sqlite3", "STATISTIC"},
                   {"databases\\" + kDevice2.ToString() + ".sqlite3", "STATISTIC"},
                   {"databases\\journal.sqlite3", "Events"}};
  // The number of rows depends on how far the writers got, so the count query only has to answer;
  // the integrity check is what shows that a copy is consistent.
  for (const auto& database : databases) {
    std::string copy = Extract(archive, database.entry);
    EXPECT_EQ(Sqlite3(copy, "PRAGMA integrity_check"), "ok") << database.entry;
    EXPECT_NE(Sqlite3(copy, "SELECT COUNT(*) FROM " + database.table), "") << database.entry;
  }
  // Compared with its CRLF line ends, so the settings file must be stored unchanged.
  EXPECT_EQ(ReadFileToString(Extract(archive, "devices\\" + kDevice1.ToString() + ".ini")),
            "[Device]\r\nName=Склад\r\n");

  EXPECT_EQ(FHost->Entries(), (std::vector<std::string>{"start " + kOperatorText, "success " + archive}));
  // Settings files are shown by bare file name (window.ini without its folders), databases by
  // device name. The backup's own steps are labelled too, at the start and at the end.
  EXPECT_EQ(form->Labels(),
            (std::vector<std::string>{"Определение списка файлов", "autobackup.ini", "window.ini",
                                      kDevice1.ToString() + ".ini", "users.ini", "Склад", "Цех", "Журнал событий",
                                      "Создание описания резервной копии", "Сохранение архива на диск"}));
  // Nothing of the work is left beside the archive.
  EXPECT_EQ(std::distance(fs::directory_iterator(FOut.Path()), fs::directory_iterator()), 1 + FExtracted);
}

// Every failure and every cancellation discards the new archive: the previous one stays as it
// was, nothing is left beside it or in the temporary folder, and the journal says why.
TEST_F(BackupThread, AFailedOrCancelledBackupLeavesThePreviousArchiveWhole) {
  // One way for a backup to stop early; the checks after the run are shared by the cases.
  struct TCase {
    const char* name;
    // Prepares the host and returns the progress form to run with (may be null).
    std::function<std::shared_ptr<THeadlessProgressForm>(TFakeBackupHost&)> arrange;
    // True expects EAbort and an "abort" entry; false expects another failure and an "exception"
    // entry that carries its message.
    bool cancelled;
  };
  const TCase cases[] = {
      {"cancelled before the first step",
       [](TFakeBackupHost&) {
         // Cancelled before the thread even starts, yet the journal must still show a start
         // followed by an abort.
         auto form = std::make_shared<THeadlessProgressForm>();
         form->Cancel();
         return form;
       },
       true},
      {"cancelled after the databases were copied",
       [](TFakeBackupHost& aHost) {
         // The host calls this hook from JournalDatabase, which the backup reaches after the
         // device databases, so the cancellation arrives when much of the work is done. The hook
         // shares ownership of the form.
         auto form = std::make_shared<THeadlessProgressForm>();
         aHost.OnJournalDatabase = [form] { form->Cancel(); };
         return form;
       },
       true},
      {"a device database is closed",
       [](TFakeBackupHost& aHost) {
         // Also covers a failure without a progress form. AddDevice returns a reference to the
         // stored entry, and the connection closed here is the one the backup will get.
         aHost.AddDevice("Закрытый", kDevice2).Connection->Close();
         return std::shared_ptr<THeadlessProgressForm>();
       },
       false},
      {"a device has no connection",
       [](TFakeBackupHost& aHost) {
         // Clears the pointer in the host's own list, so the copy handed to the backup has none.
         // The form is present but not cancelled, so the result must count as a failure and not as
         // an abort.
         aHost.AddDevice("Без связи", kDevice2).Connection.reset();
         return std::make_shared<THeadlessProgressForm>();
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TConfigurationScope config;
    // These scopes replace the fixture's dispatcher and host for one case. On exit they set null
    // and do not restore the fixture's, so code after the loop must not rely on those.
    TMainThreadScope main;
    auto host = std::make_shared<TFakeBackupHost>(config);
    THostScope hostScope(host);
    config.Write("users.ini", "[User0]\r\n");
    // An intact device comes first, so in the two failing cases a database precedes the broken
    // one.
    host->AddDevice("Склад", kDevice1);
    TTempFolder out;
    fs::create_directories(out.File("tmp"));
    // Points temporary files at an empty folder of this case, where leftovers can be seen. The
    // environment belongs to the whole process, so it is changed before the thread starts and
    // restored once it has ended.
    setenv("TMPDIR", out.File("tmp").c_str(), 1);
    std::string archive = out.File("backup.xmvzip");
    WriteFileAtomically(archive, "the previous archive");

    auto form = c.arrange(*host);
    TBackupThread thread(archive, Operator().get(), form);
    thread.Start();
    thread.WaitFor();
    // Must come before the first ASSERT, or an early return would leave TMPDIR naming a folder
    // that is removed with the case.
    unsetenv("TMPDIR");

    ASSERT_TRUE(thread.FatalException());
    if (c.cancelled) {
      // Rethrown on the test's thread to check the exception's type; the message alone would not
      // tell an abort from an ordinary failure.
      EXPECT_THROW(std::rethrow_exception(thread.FatalException()), EAbort);
      EXPECT_EQ(thread.FatalExceptionMessage(), "Процесс создания резервной копии был прерван пользователем!");
      EXPECT_EQ(host->Entries(), (std::vector<std::string>{"start " + kOperatorText, "abort " + kOperatorText}));
    } else {
      // The size is asserted first because entries[1] is read next. The message's wording is left
      // open; journal and thread just have to agree on it.
      auto entries = host->Entries();
      ASSERT_EQ(entries.size(), 2u);
      EXPECT_EQ(entries[1], "exception " + thread.FatalExceptionMessage());
    }
    EXPECT_EQ(ReadFileToString(archive), "the previous archive");
    // The two entries are the previous archive and the tmp folder created above.
    EXPECT_EQ(std::distance(fs::directory_iterator(out.Path()), fs::directory_iterator()), 2);
    EXPECT_TRUE(fs::is_empty(out.File("tmp")));
  }
}

// The archive carries the users file with its password hashes: 0600 from the moment it appears
// under its name, whatever the umask, and nothing of its making is left beside it.
TEST_F(BackupThread, TheArchiveIsReadableByItsOwnerOnly) {
  // With a mask of 0 no permission bits are removed, so 0600 has to come from the backup itself; a
  // mask such as 077 would turn 0666 into 0600 and hide a mistake. The mask is process-wide and is
  // restored before an ASSERT can return.
  const mode_t oldMask = umask(0);
  std::string archive = FOut.File("owner-only.xmvzip");
  auto thread = Run(archive);
  umask(oldMask);
  ASSERT_EQ(thread->FatalExceptionMessage(), "");
  struct stat st {};
  ASSERT_EQ(stat(archive.c_str(), &st), 0);
  // 07777 drops the file type bits but keeps setuid, setgid and sticky, so those must be clear as
  // well.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(FOut.Path()), fs::directory_iterator()), 1);
}

// The stored secrets' key goes along with the settings files, so that they decrypt wherever the
// archive is restored; what a restore has unpacked or set aside in the folder does not.
TEST_F(BackupThread, TheSecretsKeyGoesAlongAndARestoresWorkFoldersStayOut) {
  // The bytes run 1, 8, 15 up to 218 (31 * 7 + 1). From the twentieth on they lie above 127, so
  // treating the key as text could alter it and fail the comparison below.
  std::string key(32, '\0');
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>(i * 7 + 1);
  FConfig.Write("secrets.key", key);
  FConfig.Write(".restore-new-a1b2c3/users.ini", "[User0]\r\nName=unpacked\r\n");
  FConfig.Write(".restore-old-d4e5f6/devices/old.ini", "[Device]\r\n");
  // The prefix alone does not exclude a folder: this one lies deeper, inside an ordinary folder,
  // and its settings must be archived.
  FConfig.Write("keep/.restore-not-at-the-top/kept.ini", "[Kept]\r\n");
  // A restore's work folder in a top-level folder that is a file system of its own.
  FConfig.Write("databases/.restore-new-g7h8i9/settings.ini", "[Unpacked]\r\n");
  auto form = std::make_shared<THeadlessProgressForm>();
  const std::string archive = FOut.File("with-key.xmvzip");
  auto thread = Run(archive, form);
  ASSERT_EQ(thread->FatalExceptionMessage(), "");
  // The key follows the settings files instead of being sorted among them, and no entry comes from
  // the three work folders.
  EXPECT_EQ(ArchiveEntries(archive),
            (std::vector<std::string>{"autobackup.ini", "devices\\" + kDevice1.ToString() + ".ini",
                                      "keep\\.restore-not-at-the-top\\kept.ini", "users.ini", "secrets.key",
                                      "databases\\journal.sqlite3", "backup.info"}));
  EXPECT_EQ(ReadFileToString(Extract(archive, "secrets.key")), key);
  const auto labels = form->Labels();
  EXPECT_NE(std::find(labels.begin(), labels.end(), "secrets.key"), labels.end());
}

// The backup must not create the target's folder. The error names the full archive path, and the
// journal receives the same text as the thread's exception.
TEST_F(BackupThread, ATargetInAMissingFolderFailsWithTheFileNamed) {
  std::string archive = FOut.File("missing/backup.xmvzip");
  auto thread = Run(archive);
  EXPECT_NE(thread->FatalExceptionMessage().find(archive), std::string::npos) << thread->FatalExceptionMessage();
  EXPECT_EQ(FHost->Entries().back(), "exception " + thread->FatalExceptionMessage());
  EXPECT_FALSE(fs::exists(FOut.File("missing")));
}

// A journal window querying on the main thread holds the journal's connection and serves no
// queued call meanwhile; a backup must still copy every device database, since it neither
// takes the journal's lock early nor waits for the main thread to show its progress.
TEST_F(BackupThread, CopiesWaitNeitherForTheMainThreadNorForOtherDatabases) {
  FHost->AddDevice("Склад", kDevice1);
  FHost->AddDevice("Цех", kDevice2);
  std::mutex lock;
  std::condition_variable reached;
  bool devicesCopied = false;
  // Runs on the backup thread once the device copies are behind it. The flag is set under the
  // lock, so the waiting test cannot miss it. The captured locals are declared before the thread
  // and therefore outlive it.
  FHost->OnJournalDatabase = [&] {
    std::lock_guard guard(lock);
    devicesCopied = true;
    reached.notify_all();
  };
  auto form = std::make_shared<THeadlessProgressForm>();
  std::string archive = FOut.File("busy.xmvzip");
  TBackupThread thread(archive, Operator().get(), form);
  bool ended = false;
  thread.OnTerminate = [&ended](TBackupThread&) { ended = true; };
  {
    // Holds the journal connection's lock while this thread waits without pumping. A backup that
    // needed either one before copying the devices would not reach the hook, and the wait would
    // fail after a minute. Leaving the block frees the lock so that the journal can be copied.
    TMonitorLock journalQuery(FHost->Journal().Connection->Monitor());
    thread.Start();
    std::unique_lock guard(lock);
    EXPECT_TRUE(reached.wait_for(guard, std::chrono::minutes(1), [&] { return devicesCopied; }));
  }
  // Pumping starts here, and the progress labels queued in the meantime are delivered along with
  // the end of the thread.
  ASSERT_TRUE(FMain.PumpUntil([&] { return ended; }));
  EXPECT_EQ(thread.FatalExceptionMessage(), "");
  EXPECT_EQ(form->Labels().back(), "Сохранение архива на диск");
  // Three settings files, two device databases, the journal and backup.info: 7 entries.
  EXPECT_EQ(ArchiveEntries(archive).size(), 3u + 2u + 1u + 1u);
}

// Runs with neither user nor form. The journal then says "start none", and Terminate right after
// Start must not keep the archive from being completed.
TEST_F(BackupThread, WithoutAProgressFormItCannotBeStoppedAndFreeingItWaitsForItsEnd) {
  // The clock counts milliseconds and the description whole seconds, so 1700000000123 is stored as
  // 1700000000.
  auto clock = std::make_shared<TFakeClock>(1700000000123);
  SetClock(clock);
  FHost->AddDevice("Склад", kDevice1);
  std::string archive = FOut.File("automatic.xmvzip");
  // Declared outside the block because the handler still runs while the thread is being destroyed.
  int ends = 0;
  {
    TBackupThread thread(archive, nullptr, nullptr);
    thread.OnTerminate = [&ends](TBackupThread& aThread) {
      ++ends;
      EXPECT_EQ(aThread.FatalExceptionMessage(), "");
    };
    thread.Start();
    thread.Terminate();
  }
  // The end was handled while the thread was freed; the call it had queued finds nothing.
  EXPECT_EQ(ends, 1);
  // A second delivery of the end would raise the count to 2 here.
  FMain.Dispatcher().ProcessPending();
  EXPECT_EQ(ends, 1);
  SetClock(nullptr);

  EXPECT_EQ(FHost->Entries(), (std::vector<std::string>{"start none", "success " + archive}));
  TBackupThread::TBackupInfo info;
  ASSERT_TRUE(TBackupThread::ExtractBackupInfo(archive, info));
  EXPECT_EQ(info.Timestamp, 1700000000);
  EXPECT_EQ(info.Platform, TBackupThread::TPlatform::pfLinux);
  EXPECT_FALSE(info.OSVersionString.empty());
  EXPECT_EQ(info.MajorVersion, MajorVersion());
  EXPECT_EQ(info.MinorVersion, MinorVersion());
  EXPECT_EQ(info.MicroVersion, MicroVersion());
  EXPECT_EQ(info.LiteralVersion, LiteralVersion());
}

// The form is already cancelled, which would abort the backup if it were still attached.
// CloseProgress before Start detaches it, so the backup completes and no label arrives even after
// pumping.
TEST_F(BackupThread, AClosedProgressFormNeitherShowsNorCancels) {
  auto form = std::make_shared<THeadlessProgressForm>();
  form->Cancel();
  std::string archive = FOut.File("closed.xmvzip");
  auto thread = std::make_unique<TBackupThread>(archive, Operator().get(), form);
  thread->CloseProgress();
  bool ended = false;
  thread->OnTerminate = [&ended](TBackupThread&) { ended = true; };
  thread->Start();
  ASSERT_TRUE(FMain.PumpUntil([&] { return ended; }));
  EXPECT_EQ(thread->FatalExceptionMessage(), "");
  EXPECT_TRUE(form->Labels().empty());
  EXPECT_TRUE(fs::exists(archive));
}

// Without a host of its own the backup takes the program's device list and journal: the
// journal's entries about the backup land in the journal database, and the archive holds it.
TEST(ProgramBackupHost, CopiesTheGlobalDeviceListAndTheJournal) {
  test::TDevicesFolderScope folder;
  test::TJournalScope journal;
  TMainThreadScope main;
  // A null host selects the program's own device list and journal, which the scopes above have set
  // up for the test.
  SetBackupHost(nullptr);
  WriteFileAtomically(ConfigurationDirectory() + "/users.ini", "[User0]\r\n");

  std::vector<std::shared_ptr<test::TTestDevice>> devices;
  for (const char* name : {"Склад", "Цех"}) {
    auto device = MakeDeviceRef(std::make_unique<test::TTestDevice>());
    device->SetName(name);
    device->InitializeDatabase();
    Devices().Add(device);
    // Kept so that the GUIDs are at hand for the expected entry names.
    devices.push_back(device);
  }

  TTempFolder out;
  std::string archive = out.File("program.xmvzip");
  auto form = std::make_shared<THeadlessProgressForm>();
  TBackupThread thread(archive, Operator().get(), form);
  thread.Start();
  // Waits on Finished() instead of an OnTerminate handler; pumping continues so that queued calls
  // are served meanwhile.
  ASSERT_TRUE(main.PumpUntil([&] { return thread.Finished(); }));
  ASSERT_EQ(thread.FatalExceptionMessage(), "");

  // The STATISTIC table was created by InitializeDatabase, so finding it shows that the copy came
  // from the device's live database.
  EXPECT_EQ(Sqlite3(ExtractEntry(archive, "databases\\" + devices[1]->GUID().ToString() + ".sqlite3",
                                 out.File("device.sqlite3")),
                    "SELECT name FROM sqlite_master WHERE type = 'table'"),
            "STATISTIC");
  EXPECT_EQ(ArchiveEntries(archive),
            (std::vector<std::string>{"users.ini", "databases\\" + devices[0]->GUID().ToString() + ".sqlite3",
                                      "databases\\" + devices[1]->GUID().ToString() + ".sqlite3",
                                      "databases\\journal.sqlite3", "backup.info"}));
  // Label 0 is the file search and label 1 is users.ini, so positions 2 to 4 hold the two devices
  // and the journal; the end of the range, 5, is exclusive.
  auto labels = form->Labels();
  EXPECT_EQ(std::vector<std::string>(labels.begin() + 2, labels.begin() + 5),
            (std::vector<std::string>{"Склад", "Цех", "Журнал событий"}));
  std::vector<std::string> texts;
  for (const auto& entry : journal.Entries()) texts.push_back(entry.Text);
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Начата процедура резервного копирования конфигурации и баз данных",
                                      "Резервная копия конфигурации и баз данных успешно создана (" + archive + ")"}));
  // The device list is global and outlives the test, so the devices are taken out again.
  Devices().Clear();
}

// An archive made with libzip directly from (name, contents) pairs.
void MakeZip(const std::string& aFile, const std::vector<std::pair<std::string, std::string>>& aEntries) {
  // ZIP_TRUNCATE discards an existing archive, which lets a caller reuse one file name in a loop.
  // A failed ASSERT leaves just this helper, not the test that called it.
  int error = 0;
  zip_t* zip = zip_open(aFile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  for (const auto& [name, contents] : aEntries) {
    // The last argument, 0, tells libzip not to take over the buffer. It reads the data as late as
    // zip_close, so aEntries must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(zip, contents.data(), contents.size(), 0);
    ASSERT_GE(zip_file_add(zip, name.c_str(), source, 0), 0);
  }
  ASSERT_EQ(zip_close(zip), 0);
}

TEST(BackupInfo, DescriptionNeedsTimestampOSAndPlatformAndDefaultsTheRest) {
  const std::string full =
      "[BackupInfo]\nTimestamp=1700000000\nOSVersionString=Windows 10\nPlatform=0\nMajorVersion=6\n"
      "MinorVersion=4\nMicroVersion=2\nLiteralVersion=6.4.2 beta\n";
  struct TCase {
    const char* name;
    std::string text;
    bool valid;
    // Compared only when the description is valid; refused cases leave it empty.
    TBackupThread::TBackupInfo expected;
  };
  // A required key may be empty or unreadable but not absent: "Timestamp=soon" gives 0, while a
  // missing Timestamp refuses the description. Missing or unreadable version numbers become -1 and
  // a missing literal version becomes empty. Platform 261 is 0x105, whose low byte 5 is pfLinux.
  const TCase cases[] = {
      {"every key", full, true, {1700000000, "Windows 10", TBackupThread::TPlatform::pfWindows, 6, 4, 2, "6.4.2 beta"}},
      {"no version keys",
       "[BackupInfo]\nTimestamp=5\nOSVersionString=Debian\nPlatform=5\n",
       true,
       {5, "Debian", TBackupThread::TPlatform::pfLinux, -1, -1, -1, ""}},
      {"platform keeps its low byte",
       "[BackupInfo]\nTimestamp=5\nOSVersionString=\nPlatform=261\nMajorVersion=1\n",
       true,
       {5, "", TBackupThread::TPlatform::pfLinux, 1, -1, -1, ""}},
      {"unreadable numbers fall back",
       "[BackupInfo]\nTimestamp=soon\nOSVersionString=x\nPlatform=1\nMajorVersion=six\n",
       true,
       {0, "x", TBackupThread::TPlatform::pfMacOS, -1, -1, -1, ""}},
      {"no timestamp", "[BackupInfo]\nOSVersionString=x\nPlatform=0\n", false, {}},
      {"no OS text", "[BackupInfo]\nTimestamp=1\nPlatform=0\n", false, {}},
      {"no platform", "[BackupInfo]\nTimestamp=1\nOSVersionString=x\n", false, {}},
      {"another section", "[Backup]\nTimestamp=1\nOSVersionString=x\nPlatform=0\n", false, {}},
      {"empty", "", false, {}},
  };
  TTempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // From the description itself and from an archive that holds it.
    TMemIniFile ini;
    ini.SetStrings(c.text);
    std::string archive = folder.File("info.xmvzip");
    // The description is not the first entry, so it has to be found by name.
    MakeZip(archive, {{"users.ini", "[User0]"}, {"backup.info", c.text}});
    // Both overloads must give the same answer for the same text.
    for (bool fromArchive : {false, true}) {
      TBackupThread::TBackupInfo info;
      info.MajorVersion = 99;  // untouched when the description is refused
      bool valid =
          fromArchive ? TBackupThread::ExtractBackupInfo(archive, info) : TBackupThread::ExtractBackupInfo(ini, info);
      ASSERT_EQ(valid, c.valid);
      if (!valid) {
        EXPECT_EQ(info.MajorVersion, 99);
        continue;
      }
      EXPECT_EQ(info.Timestamp, c.expected.Timestamp);
      EXPECT_EQ(info.OSVersionString, c.expected.OSVersionString);
      EXPECT_EQ(info.Platform, c.expected.Platform);
      EXPECT_EQ(info.MajorVersion, c.expected.MajorVersion);
      EXPECT_EQ(info.MinorVersion, c.expected.MinorVersion);
      EXPECT_EQ(info.MicroVersion, c.expected.MicroVersion);
      EXPECT_EQ(info.LiteralVersion, c.expected.LiteralVersion);
    }
  }
}

TEST(BackupInfo, WrittenDescriptionReadsBack) {
  // The Cyrillic suffix checks that text beyond ASCII survives writing and reading.
  TBackupThread::TBackupInfo written{
      1797259290, "Debian GNU/Linux 12 (bookworm)", TBackupThread::TPlatform::pfLinux, 6, 5, 1, "6.5.1 тест"};
  TMemIniFile ini;
  ini.SetStrings(TBackupThread::BackupInfoText(written));
  // Fixes the key names and their order in the written text.
  EXPECT_EQ(ini.ReadSection("BackupInfo"),
            (std::vector<std::string>{"Timestamp", "OSVersionString", "Platform", "MajorVersion", "MinorVersion",
                                      "MicroVersion", "LiteralVersion"}));
  TBackupThread::TBackupInfo read;
  ASSERT_TRUE(TBackupThread::ExtractBackupInfo(ini, read));
  EXPECT_EQ(read.Timestamp, written.Timestamp);
  EXPECT_EQ(read.OSVersionString, written.OSVersionString);
  EXPECT_EQ(read.LiteralVersion, written.LiteralVersion);
  // Differs from -1, the value a missing key would give, so the number must really have been
  // written.
  EXPECT_EQ(read.MicroVersion, 1);
}

TEST(BackupInfo, ArchivesWithoutADescriptionAndFilesThatAreNoArchives) {
  TTempFolder folder;
  std::string noInfo = folder.File("noinfo.xmvzip");
  MakeZip(noInfo, {{"users.ini", "[User0]"}, {"databases\\journal.sqlite3", "x"}});
  TBackupThread::TBackupInfo info;
  // A readable archive without a description yields false; the files below, which cannot be used
  // at all, must raise an exception instead.
  EXPECT_FALSE(TBackupThread::ExtractBackupInfo(noInfo, info));

  std::string huge = folder.File("huge.xmvzip");
  // The description at the front is valid, but 2 << 20 adds 2,097,152 semicolons, so the entry is
  // refused for its size although it compresses to very little.
  MakeZip(huge,
          {{"backup.info", "[BackupInfo]\nTimestamp=1\nOSVersionString=x\nPlatform=0\n" + std::string(2 << 20, ';')}});

  // Holds description text but no zip structure, so the file must not be read as a bare
  // description.
  WriteFileAtomically(folder.File("text.xmvzip"), "[BackupInfo]\nTimestamp=1\n");
  WriteFileAtomically(folder.File("empty.xmvzip"), "");
  for (const std::string& file :
       {folder.File("text.xmvzip"), folder.File("empty.xmvzip"), folder.File("missing.xmvzip"), huge}) {
    SCOPED_TRACE(file);
    try {
      TBackupThread::ExtractBackupInfo(file, info);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      // The message has to contain the path, so that a user can tell which file was meant. An
      // exception of another type would escape the catch and fail the test.
      EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
  }
}

TEST(BackupEntryFileName, NamesStayInsideTheConfigurationFolder) {
  // Both slashes and backslashes separate folders. Refused are names with a "..", "." or empty
  // part, a leading or trailing separator, a drive letter, or no text. "devices\..\..\outside.ini"
  // is refused outright and not shortened to a path.
  struct {
    const char* entry;
    const char* expected;  // nullptr: refused
  } cases[] = {
      {"users.ini", "/cfg/users.ini"},
      {"devices\\{11111111-2222-3333-4444-555555555555}.ini",
       "/cfg/devices/{11111111-2222-3333-4444-555555555555}.ini"},
      {"chartstatistics/deeper/window.ini", "/cfg/chartstatistics/deeper/window.ini"},
      {"..\\outside.ini", nullptr},
      {"devices\\..\\..\\outside.ini", nullptr},
      {"/etc/passwd", nullptr},
      {"\\server\\share.ini", nullptr},
      {"C:\\Windows\\win.ini", nullptr},
      {"devices\\\\double.ini", nullptr},
      {"devices\\", nullptr},
      {".\\users.ini", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    if (c.expected) {
      EXPECT_EQ(BackupEntryFileName("/cfg", c.entry), c.expected);
    } else {
      EXPECT_THROW(BackupEntryFileName("/cfg", c.entry), std::runtime_error);
    }
  }
}

}  // namespace
}  // namespace km
