// Backup and restore from the main window: a backup made through the menu restores over a
// changed configuration and the next start consumes its marker; archives whose entries would
// leave the configuration folder are refused with the folder byte-identical; the notices of a
// backup from elsewhere; the pictures of the restore's dialogs. A service started by hand on the
// folder refuses a restore; a restore keeps what a backup does not hold, also where the folder is
// a mount point, and puts every file back when it fails; the secrets' key travels with a backup.
#include "ShellTestSupport.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "model/BackupThreadUnit.h"
#include "model/JournalUnit.h"
#include "model/UserUnit.h"
#include "notify/SMTPClientUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/Process.h"
#include "service/BackupRestoreUnit.h"
#include "shell/BackupRestoreCommandsUnit.h"
#include "shell/CommonFormsUnit.h"
#include "shell/MainFormUnit.h"
#include "shell/QtMainThreadDispatcherUnit.h"
#include "shell/ShellRegistrationUnit.h"
#include "tests/support/BackupArchives.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/support/MountNamespace.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"
#include "tests/service/ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace km {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::MakeArchive;
using test::TArchiveEntry;

// A description of a backup made here now; aOS and aPlatform changed when given.
std::string BackupInfo(const std::string& aOS = {}, int aPlatform = -1) {
  TBackupThread::TBackupInfo info = TBackupThread::CurrentBackupInfo();
  info.Timestamp = 1700000000;
  if (!aOS.empty()) info.OSVersionString = aOS;
  if (aPlatform >= 0) info.Platform = static_cast<TBackupThread::TPlatform>(aPlatform);
  return TBackupThread::BackupInfoText(info);
}

// The dialogs answered as told; each message and question is also pictured as the message box
// shows it.
class TPicturedDialogs : public test::TRecordingDialogs {
 public:
  void ShowMessage(const std::string& aText) override {
    test::TRecordingDialogs::ShowMessage(aText);
    Picture(QMessageBox::Information, aText);
  }
  bool AskYesNo(const std::string& aQuestion) override {
    Picture(QMessageBox::Warning, aQuestion);
    if (OnQuestion) OnQuestion();
    return test::TRecordingDialogs::AskYesNo(aQuestion);
  }
  std::string PictureName;
  // Called as each question is shown.
  std::function<void()> OnQuestion;

 private:
  void Picture(QMessageBox::Icon aIcon, const std::string& aText) {
    if (PictureName.empty()) return;
    if (PictureName != FLastName) FCount = 0;
    FLastName = PictureName;
    QMessageBox box(aIcon, QStringLiteral("Kavex Merovia"), QString::fromStdString(aText));
    if (aIcon == QMessageBox::Warning) box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    test::SavePicture(box, PictureName + "-" + std::to_string(++FCount));
  }
  int FCount = 0;
  std::string FLastName;
};

// An environment variable set for a scope, then as it was.
class TEnvironmentScope {
 public:
  TEnvironmentScope(const char* aName, const std::string& aValue) : FName(aName) {
    if (const char* old = std::getenv(aName)) FOld = old;
    setenv(aName, aValue.c_str(), 1);
  }
  ~TEnvironmentScope() {
    if (FOld)
      setenv(FName, FOld->c_str(), 1);
    else
      unsetenv(FName);
  }
  TEnvironmentScope(const TEnvironmentScope&) = delete;
  TEnvironmentScope& operator=(const TEnvironmentScope&) = delete;

 private:
  const char* FName;
  std::optional<std::string> FOld;
};

// A copy of an archive without one of its entries (an archive as an earlier version made it).
void CopyArchiveWithout(const std::string& aFrom, const std::string& aTo, const std::string& aEntry) {
  const char* script =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1]) as a, zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as b:\n"
      "    for i in a.infolist():\n"
      "        if i.filename != sys.argv[3]:\n"
      "            b.writestr(i, a.read(i))\n";
  const TProcessResult result = RunProcess({"python3", "-c", script, aFrom, aTo, aEntry}, true);
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
}

using test::InAMountNamespaceOfItsOwn;
using test::RunTheTestInAMountNamespaceOfItsOwn;

class BackupRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SetLanguage(TLanguageManager::TLanguage::Russian);
    FDispatcher = InstallQtServices();
    SetUserDialogs(FDialogs);
    SetServiceManager(FServiceManager);
  }
  void TearDown() override {
    FDispatcher->ProcessPending();
    UninstallQtServices();
    SetServiceManager(nullptr);
  }

  std::unique_ptr<TMainForm> Start() {
    TMainFormOptions options;
    options.SelectLanguage = false;
    options.OnClosed = [this] { ++FClosed; };
    options.FileDialog = [this](TFileDialogRequest& aRequest) {
      FRequests.push_back(aRequest);
      if (FChosen.empty()) return false;
      aRequest.FileName = FChosen;
      return true;
    };
    return std::make_unique<TMainForm>(std::move(options));
  }

  // A backup into aFile through the menu, waited for.
  void BackupThroughTheMenu(TMainForm& aForm, const std::string& aFile) {
    FChosen = aFile;
    FDialogs->Messages.clear();
    aForm.MenuItem("BackupMenuItem")->trigger();
    ASSERT_TRUE(aForm.BackupRestore().BackupThread());
    ASSERT_TRUE(test::WaitUntil([&] { return aForm.BackupRestore().BackupThread()->Finished(); }, "the backup", 60s,
                                [&] { FDispatcher->ProcessPending(); }));
    ASSERT_EQ(FDialogs->Messages, (std::vector<std::string>{"Резервная копия создана успешно"}));
    FDialogs->Messages.clear();
  }

  // The configuration folder as it is now, for a later diff -r.
  std::string Snapshot() {
    // The journal's own thread writes what was journalled so far (the start's entry): the copy
    // waits for it, or a late write would look like a change.
    if (Journal) {
      EXPECT_TRUE(Journal->WaitUntilWritten(std::chrono::seconds(10)));
    }
    const std::string copy = FScratch.File("snapshot");
    fs::remove_all(copy);
    EXPECT_EQ(RunProcess({"cp", "-a", FConfiguration.ConfigurationFolder(), copy}).ExitCode, 0);
    return copy;
  }
  void ExpectUnchanged(const std::string& aSnapshot) {
    const TProcessResult diff = RunProcess({"diff", "-r", aSnapshot, FConfiguration.ConfigurationFolder()}, true);
    EXPECT_EQ(diff.ExitCode, 0) << diff.Output;
    // Nothing unpacked is left beside it.
    for (const auto& entry : fs::directory_iterator(FConfiguration.DataHome()))
      EXPECT_EQ(entry.path().filename().string().find(".kavexmerovia-"), std::string::npos) << entry.path();
  }

  test::TConfigurationScope FConfiguration;
  test::TPrivateLockFolder FLocks;
  test::TTempFolder FScratch;
  std::shared_ptr<TQtMainThreadDispatcher> FDispatcher;
  std::shared_ptr<TPicturedDialogs> FDialogs = std::make_shared<TPicturedDialogs>();
  std::shared_ptr<test::TStateServiceManager> FServiceManager = std::make_shared<test::TStateServiceManager>();
  std::vector<TFileDialogRequest> FRequests;
  std::string FChosen;
  int FClosed = 0;
};

// Made through the menu, restored over a changed configuration: the folder is the backup's
// again, the program closes itself, the journal tells of the restore, and the next start (only
// that one) consumes the marker.
TEST_F(BackupRestore, AMenuBackupRestoresAndTheNextStartConsumesItsMarker) {
  FConfiguration.Write("extra/deeper/settings.ini", "[A]\r\nB=1\r\n");
  auto form = Start();
  ASSERT_FALSE(form->StartupFailed());
  EXPECT_FALSE(form->Restored());
  const std::string archive = FScratch.File("one.xmvzip");
  FChosen = archive;
  form->MenuItem("BackupMenuItem")->trigger();
  ASSERT_TRUE(form->BackupRestore().BackupThread());
  ASSERT_TRUE(test::WaitUntil([&] { return form->BackupRestore().BackupThread()->Finished(); }, "the backup", 60s,
                              [&] { FDispatcher->ProcessPending(); }));
  ASSERT_EQ(FDialogs->Messages, (std::vector<std::string>{"Резервная копия создана успешно"}));
  ASSERT_EQ(FRequests.size(), 1u);
  EXPECT_TRUE(FRequests[0].Save);
  EXPECT_EQ(FRequests[0].Title, "Резервная копия");
  EXPECT_EQ(FRequests[0].Filter, "Файл резервных копий (*.xmvzip)");
  EXPECT_EQ(form->BackupRestore().BackupInitialDialogDirectory(), FScratch.Path());

  fs::permissions(FConfiguration.ConfigurationFolder(), fs::perms(0751));
  FConfiguration.Write("extra/deeper/settings.ini", "[A]\r\nB=2\r\n");
  FConfiguration.Write("later.ini", "[Later]\r\n");
  FDialogs->Messages.clear();
  form->MenuItem("RestoreMenuItem")->trigger();
  ASSERT_EQ(FDialogs->Questions.size(), 1u);
  EXPECT_EQ(
      FDialogs->Questions[0].rfind("Вы собираетесь восстановить конфигурацию и базы данных из резервной копии от ", 0),
      0u)
      << FDialogs->Questions[0];
  EXPECT_EQ(
      FDialogs->Messages,
      (std::vector<std::string>{"Конфигурация и базы данных успешно восстановлены из резервной копии. Перезапустите "
                                "программу."}));
  EXPECT_EQ(FClosed, 1) << "the program did not close itself";
  EXPECT_EQ(test::ReadWholeFile(FConfiguration.File("extra/deeper/settings.ini")), "[A]\r\nB=1\r\n");
  EXPECT_FALSE(fs::exists(FConfiguration.File("later.ini")));
  EXPECT_TRUE(fs::exists(FConfiguration.File("backup.info")));
  EXPECT_EQ(fs::status(FConfiguration.ConfigurationFolder()).permissions(), fs::perms(0751))
      << "the restored folder lost the access the configuration folder had";
  form.reset();
  EXPECT_NE(test::Sqlite3(FConfiguration.File("databases/journal.sqlite3"), "SELECT Text FROM Events")
                .find("Конфигурация и базы данных были успешно восстановлены из резервной копии от "),
            std::string::npos);

  auto next = Start();
  EXPECT_TRUE(next->Restored());
  EXPECT_FALSE(next->RestoredElsewhere());
  EXPECT_FALSE(fs::exists(FConfiguration.File("backup.info")));
  next.reset();
  EXPECT_FALSE(Start()->Restored());
}

// The question and the closing notice of a real restore, as the program's own message boxes show
// them, from a start in each language (a restore closes the program, so each language makes its
// own backup and restores it).
TEST_F(BackupRestore, PicturesOfARestoreFromEachLanguagesStart) {
  for (auto language : {TLanguageManager::TLanguage::Russian, TLanguageManager::TLanguage::English}) {
    const bool english = language == TLanguageManager::TLanguage::English;
    SCOPED_TRACE(english ? "English" : "Russian");
    test::TConfigurationScope configuration;
    test::SetLanguage(language);
    FClosed = 0;
    auto form = Start();
    ASSERT_FALSE(form->StartupFailed());
    FChosen = FScratch.File(english ? "en.xmvzip" : "ru.xmvzip");
    form->MenuItem("BackupMenuItem")->trigger();
    ASSERT_TRUE(test::WaitUntil([&] { return form->BackupRestore().BackupThread()->Finished(); }, "the backup", 60s,
                                [&] { FDispatcher->ProcessPending(); }));

    // From here the operator answers the program's own boxes: a picture of each, then Yes or OK.
    RegisterQtUserDialogs();
    std::vector<std::string> texts, buttons;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      texts.push_back(box->text().toStdString());
      test::SavePicture(*box, "RestoreDialogs-" + std::to_string(texts.size()) + (english ? "-en" : "-ru"));
      QAbstractButton* chosen = nullptr;
      for (QAbstractButton* button : box->buttons()) {
        buttons.push_back(button->text().remove('&').toStdString());
        const QMessageBox::ButtonRole role = box->buttonRole(button);
        if (role == QMessageBox::YesRole || role == QMessageBox::AcceptRole) chosen = button;
      }
      ASSERT_NE(chosen, nullptr);
      chosen->click();
    });
    answer.start(10);
    form->MenuItem("RestoreMenuItem")->trigger();
    answer.stop();
    SetUserDialogs(FDialogs);

    ASSERT_EQ(texts.size(), 2u) << "the question and the notice";
    EXPECT_EQ(texts[0].rfind(english ? "You are about to restore your configuration and databases from the backup "
                                     : "Вы собираетесь восстановить конфигурацию и базы данных из резервной копии от ",
                             0),
              0u)
        << texts[0];
    EXPECT_EQ(texts[1], english ? "The configuration and databases have been successfully restored from the backup. "
                                  "Please restart the program."
                                : "Конфигурация и базы данных успешно восстановлены из резервной копии. Перезапустите "
                                  "программу.");
    EXPECT_EQ(buttons,
              english ? (std::vector<std::string>{"Yes", "No", "OK"}) : (std::vector<std::string>{"Да", "Нет", "OK"}));
    EXPECT_EQ(FClosed, 1) << "the program did not close itself";
    form.reset();
  }
  test::SetLanguage(TLanguageManager::TLanguage::Russian);
}

// Every entry is checked before anything is touched: one name that would leave the folder
// refuses the whole archive, and the configuration stays byte for byte as it was.
// The first dialog opens in the desktop folder, or in the home folder where there is none (the
// desktop's usual name is not a folder then, and must not become the proposed file name).
TEST_F(BackupRestore, TheFirstDialogOpensInTheDesktopFolderElseInTheHomeFolder) {
  const std::string home = FScratch.File("home");
  fs::create_directories(home);
  TEnvironmentScope homeScope("HOME", home), configScope("XDG_CONFIG_HOME", home + "/.config");
  for (const bool desktop : {false, true}) {
    SCOPED_TRACE(desktop ? "with a desktop" : "without a desktop");
    if (desktop) fs::create_directories(home + "/Desktop");
    FRequests.clear();
    auto form = Start();
    form->MenuItem("BackupMenuItem")->trigger();
    form->MenuItem("RestoreMenuItem")->trigger();
    ASSERT_EQ(FRequests.size(), 2u);
    for (const TFileDialogRequest& request : FRequests) {
      EXPECT_EQ(request.InitialDirectory, desktop ? home + "/Desktop" : home);
      EXPECT_EQ(request.FileName, "");
    }
  }
}

TEST_F(BackupRestore, AnArchiveWithAnEntryLeavingTheFolderIsRefused) {
  auto form = Start();
  ASSERT_FALSE(form->StartupFailed());
  FDispatcher->ProcessPending();
  const std::string snapshot = Snapshot();
  const std::vector<TArchiveEntry> cases = {
      {"../evil", "x"},  {"..\\evil", "x"},        {"sub/../../evil", "x"},       {"/tmp/km-evil-absolute", "x"},
      {"C:\\evil", "x"}, {"users.ini/../..", "x"}, {"link", "/etc/passwd", true},
  };
  for (const auto& evil : cases) {
    SCOPED_TRACE(evil.Name);
    FDialogs->Messages.clear();
    FDialogs->Questions.clear();
    FChosen = FScratch.File("evil.xmvzip");
    fs::remove(FChosen);
    MakeArchive(FChosen, {{"users.ini", "[Users]\r\n"}, evil, {"backup.info", BackupInfo()}});
    form->MenuItem("RestoreMenuItem")->trigger();
    ASSERT_EQ(FDialogs->Messages.size(), 1u);
    EXPECT_EQ(FDialogs->Messages[0].rfind("Недопустимое имя файла в архиве: \"", 0), 0u) << FDialogs->Messages[0];
    EXPECT_TRUE(FDialogs->Questions.empty()) << "asked although the archive is refused";
    EXPECT_EQ(FClosed, 0);
    EXPECT_FALSE(fs::exists(FConfiguration.DataHome() + "/evil"));
    EXPECT_FALSE(fs::exists("/tmp/km-evil-absolute"));
  }
  ExpectUnchanged(snapshot);
}

// What is refused or declined before the confirmation changes nothing; a backup of another
// system gives its notice first.
TEST_F(BackupRestore, RefusalsAndNoticesBeforeTheConfirmation) {
  auto form = Start();
  ASSERT_FALSE(form->StartupFailed());
  FDispatcher->ProcessPending();
  const std::string snapshot = Snapshot();
  FDialogs->Yes = false;
  const std::string notABackup = "Выбранный файл не является файлом резервной копии Kavex Merovia!";
  const std::string otherComputer =
      "Выбранный файл резервной копии был создан на другом компьютере. Если вы используете COM-порты для связи с "
      "приборами, после восстановления и перезапуска программы потребуется их настройка.";
  const std::string otherSystem =
      "Выбранный файл резервной копии был создан на другой операционной системе. Если вы используете COM-порты для "
      "связи с приборами, после восстановления и перезапуска программы потребуется их настройка.";
  struct TCase {
    const char* Name;
    std::function<void(const std::string&)> Make;
    std::vector<std::string> Messages;
    bool Asked;
  };
  const std::vector<TCase> cases = {
      {"a text file named as a backup",
       [](const std::string& f) { std::ofstream(f) << "just text\n"; },
       {notABackup},
       false},
      {"an archive without a description",
       [](const std::string& f) {
         MakeArchive(f, {{"users.ini", "[U]\r\n"}});
       },
       {notABackup},
       false},
      {"a description without Platform",
       [](const std::string& f) {
         MakeArchive(f, {{"backup.info", "[BackupInfo]\r\nTimestamp=1\r\nOSVersionString=x\r\n"}});
       },
       {notABackup},
       false},
      {"this computer, declined",
       [](const std::string& f) {
         MakeArchive(f, {{"backup.info", BackupInfo()}});
       },
       {},
       true},
      {"another computer",
       [](const std::string& f) {
         MakeArchive(f, {{"backup.info", BackupInfo("Other OS 1.0")}});
       },
       {otherComputer},
       true},
      {"another platform, same system text",
       [](const std::string& f) {
         MakeArchive(f, {{"backup.info", BackupInfo({}, 0)}});
       },
       {otherSystem},
       true},
      {"both differ",
       [](const std::string& f) {
         MakeArchive(f, {{"backup.info", BackupInfo("Other OS 1.0", 0)}});
       },
       {otherSystem},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FDialogs->Messages.clear();
    FDialogs->Questions.clear();
    FChosen = FScratch.File("backup.xmvzip");
    fs::remove(FChosen);
    c.Make(FChosen);
    form->MenuItem("RestoreMenuItem")->trigger();
    EXPECT_EQ(FDialogs->Messages, c.Messages);
    EXPECT_EQ(FDialogs->Questions.size(), c.Asked ? 1u : 0u);
    EXPECT_EQ(FClosed, 0);
  }
  // A cancelled file dialog asks nothing more.
  FChosen.clear();
  FDialogs->Messages.clear();
  FDialogs->Questions.clear();
  form->MenuItem("RestoreMenuItem")->trigger();
  EXPECT_TRUE(FDialogs->Messages.empty());
  EXPECT_TRUE(FDialogs->Questions.empty());
  ExpectUnchanged(snapshot);
}

// An archive that fails while it is unpacked (a damaged entry) fails before anything stops: the
// program runs on and the configuration is as it was.
TEST_F(BackupRestore, AnArchiveFailingWhileUnpackedLeavesEverythingRunning) {
  auto form = Start();
  ASSERT_FALSE(form->StartupFailed());
  FDispatcher->ProcessPending();
  const std::string snapshot = Snapshot();
  FChosen = FScratch.File("damaged.xmvzip");
  std::string data(60000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(33 + (i * i * 7919 + i / 7) % 90);
  MakeArchive(FChosen, {{"backup.info", BackupInfo()}, {"databases\\big.sqlite3", data}});
  {
    // A byte in the middle of the second entry's data: its checksum no longer matches.
    std::fstream file(FChosen, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(fs::file_size(FChosen) / 2));
    char byte = 0;
    file.read(&byte, 1);
    file.seekp(static_cast<std::streamoff>(fs::file_size(FChosen) / 2));
    byte = static_cast<char>(~byte);
    file.write(&byte, 1);
  }
  form->MenuItem("RestoreMenuItem")->trigger();
  ASSERT_EQ(FDialogs->Questions.size(), 1u);
  ASSERT_EQ(FDialogs->Messages.size(), 1u);
  EXPECT_NE(FDialogs->Messages[0].find(FChosen), std::string::npos) << FDialogs->Messages[0];
  EXPECT_EQ(FClosed, 0);
  EXPECT_TRUE(Journal) << "the running system was stopped for an archive that could not be unpacked";
  EXPECT_TRUE(form->menuBar()->isEnabled());
  ExpectUnchanged(snapshot);
}

// A running service and a missing right refuse the restore before any dialog.
TEST_F(BackupRestore, AServiceRunningOrAMissingRightRefusesBeforeAnyDialog) {
  auto form = Start();
  FChosen = FScratch.File("backup.xmvzip");
  MakeArchive(FChosen, {{"backup.info", BackupInfo()}});
  FServiceManager->Installed = true;
  FServiceManager->State = ssRunning;
  form->MenuItem("RestoreMenuItem")->trigger();
  EXPECT_EQ(FDialogs->Messages,
            (std::vector<std::string>{"Восстановление конфигурации и баз данных из резервной копии не "
                                      "может быть произведено при работающей службе!"}));
  FServiceManager->State = ssStopped;
  auto user = std::make_shared<TUser>();
  user->SetName("Оператор");
  user->SetLogged(true);
  Users->Add(user);
  FDialogs->Messages.clear();
  form->MenuItem("RestoreMenuItem")->trigger();
  form->MenuItem("BackupMenuItem")->trigger();
  ASSERT_EQ(FDialogs->Messages.size(), 2u);
  EXPECT_NE(FDialogs->Messages[0].find("Восстановление конфигурации и баз данных из резервной копии"),
            std::string::npos)
      << FDialogs->Messages[0];
  EXPECT_NE(FDialogs->Messages[1].find("Создание резервной копии конфигурации и баз данных"), std::string::npos)
      << FDialogs->Messages[1];
  EXPECT_TRUE(FRequests.empty()) << "a file dialog was shown";
  EXPECT_TRUE(FDialogs->Questions.empty());
  EXPECT_EQ(FClosed, 0);
}

// The notice and the question of a backup from another computer, in both languages (declined).
TEST_F(BackupRestore, PicturesOfTheNoticeAndTheQuestion) {
  auto form = Start();
  FChosen = FScratch.File("other.xmvzip");
  MakeArchive(FChosen, {{"backup.info", BackupInfo("Other OS 1.0")}});
  FDialogs->Yes = false;
  test::SavePicturesInBothLanguages("RestoreFromAnotherComputer", [&](const std::string& aName) {
    FDialogs->Messages.clear();
    FDialogs->Questions.clear();
    FDialogs->PictureName = aName;
    form->MenuItem("RestoreMenuItem")->trigger();
    FDialogs->PictureName.clear();
    EXPECT_EQ(FDialogs->Messages.size(), 1u);
    EXPECT_EQ(FDialogs->Questions.size(), 1u);
  });
  EXPECT_EQ(FClosed, 0);
}

const std::string kRestoreRefusedForTheService =
    "Восстановление конфигурации и баз данных из резервной копии не может быть произведено при работающей службе!";
const std::string kRestoreSucceeded =
    "Конфигурация и базы данных успешно восстановлены из резервной копии. Перезапустите программу.";

// A service started by hand on the folder, which no service manager knows of, refuses the restore
// before any dialog, as one the service manager runs does. One that starts while the question is
// asked refuses it before anything stops. And from the stop of the running system until the
// folder is replaced the restore holds the folder's lock itself: a service started then gives up.
TEST_F(BackupRestore, AServiceStartedByHandOnTheFolderRefusesTheRestore) {
  auto form = Start();
  ASSERT_FALSE(form->StartupFailed());
  FDispatcher->ProcessPending();
  FChosen = FScratch.File("backup.xmvzip");
  MakeArchive(FChosen, {{"users.ini", "[Restored]\r\n"}, {"backup.info", BackupInfo()}});
  const std::string users = test::ReadWholeFile(FConfiguration.File("users.ini"));
  {
    test::TServiceRun service(FConfiguration.DataHome(), {"-russian"}, "by-hand.log");
    ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
    form->MenuItem("RestoreMenuItem")->trigger();
    service.Signal(SIGTERM);
  }
  EXPECT_EQ(FDialogs->Messages, (std::vector<std::string>{kRestoreRefusedForTheService}));
  EXPECT_TRUE(FRequests.empty()) << "a file dialog was shown";
  EXPECT_TRUE(FDialogs->Questions.empty());

  FDialogs->Messages.clear();
  std::unique_ptr<test::TServiceRun> late;
  FDialogs->OnQuestion = [&] {
    late = std::make_unique<test::TServiceRun>(FConfiguration.DataHome(), std::vector<std::string>{"-russian"},
                                               "during-the-question.log");
    EXPECT_TRUE(late->WaitStarted()) << late->StandardError();
  };
  form->MenuItem("RestoreMenuItem")->trigger();
  FDialogs->OnQuestion = nullptr;
  ASSERT_TRUE(late);
  late->Signal(SIGTERM);
  EXPECT_EQ(FDialogs->Questions.size(), 1u);
  EXPECT_EQ(FDialogs->Messages, (std::vector<std::string>{kRestoreRefusedForTheService}));
  EXPECT_TRUE(Journal) << "the running system was stopped for a restore that was refused";
  EXPECT_TRUE(form->menuBar()->isEnabled());
  EXPECT_EQ(FClosed, 0);
  EXPECT_EQ(test::ReadWholeFile(FConfiguration.File("users.ini")), users);

  FDialogs->Messages.clear();
  int meanwhileExit = 0;
  std::string meanwhileError;
  FDialogs->OnMessage = [&](const std::string& aText) {
    if (aText != kRestoreSucceeded) return;
    test::TServiceRun meanwhile(FConfiguration.DataHome(), {"-russian"}, "while-restoring.log");
    meanwhileExit = meanwhile.Exit();
    meanwhileError = meanwhile.StandardError();
  };
  form->MenuItem("RestoreMenuItem")->trigger();
  FDialogs->OnMessage = nullptr;
  EXPECT_EQ(FDialogs->Messages, (std::vector<std::string>{kRestoreSucceeded}));
  EXPECT_EQ(FClosed, 1);
  EXPECT_NE(meanwhileExit, 0) << "a service started on the folder while it was replaced";
  EXPECT_NE(meanwhileError.find("Служба уже работает с папкой настроек"), std::string::npos) << meanwhileError;
  EXPECT_EQ(test::ReadWholeFile(FConfiguration.File("users.ini")), "[Restored]\r\n");
}

// Where the configuration folder, or its databases' folder, is a mount point of its own (a
// container's volume, a bind mount: here a tmpfs in a mount namespace of the test's own), a restore
// moves every file by a rename within its file system, replaces what the backup holds and keeps
// what it does not, byte for byte: a database set aside as damaged with its log, and an
// administrator's own files. The mount point stays what it was, with nothing of the restore's work
// left in it or in the folder.
TEST_F(BackupRestore, OnAMountPointARestoreKeepsWhatTheBackupDoesNotHold) {
  if (!InAMountNamespaceOfItsOwn()) return RunTheTestInAMountNamespaceOfItsOwn();
  const auto device = [](const std::string& aPath) {
    struct stat st {};
    EXPECT_EQ(stat(aPath.c_str(), &st), 0) << aPath;
    return st.st_dev;
  };
  for (const char* mountedFolder : {"", "databases"}) {
    SCOPED_TRACE(*mountedFolder ? "the databases' folder is the mount point" : "the folder is the mount point");
    test::TConfigurationScope configuration;
    FClosed = 0;
    FDialogs->Messages.clear();
    const std::string folder = configuration.ConfigurationFolder();
    const std::string mountPoint = *mountedFolder ? configuration.File(mountedFolder) : folder;
    const test::TMountedTmpfs mounted(mountPoint, "256m");
    ASSERT_NE(device(mountPoint), device(fs::path(mountPoint).parent_path())) << "no mount point";
    const dev_t mountedDevice = device(mountPoint);

    configuration.Write("extra/settings.ini", "[A]\r\nB=1\r\n");
    auto form = Start();
    ASSERT_FALSE(form->StartupFailed());
    const std::string archive = FScratch.File("mounted.xmvzip");
    BackupThroughTheMenu(*form, archive);

    const std::vector<std::pair<std::string, std::string>> kept = {
        {"databases/journal.sqlite3.damaged-20240102-030405", "the pages of a damaged journal"},
        {"databases/journal.sqlite3.damaged-20240102-030405-wal", "its log"},
        {"notes.txt", "the administrator's notes"},
        {"monitorings/plan.png", "a background picture"},
    };
    for (const auto& [file, text] : kept) configuration.Write(file, text);
    configuration.Write("extra/settings.ini", "[A]\r\nB=2\r\n");
    configuration.Write("later.ini", "[Later]\r\n");
    FChosen = archive;
    form->MenuItem("RestoreMenuItem")->trigger();
    ASSERT_EQ(FDialogs->Messages, (std::vector<std::string>{kRestoreSucceeded}));
    EXPECT_EQ(FClosed, 1);
    form.reset();

    EXPECT_EQ(device(mountPoint), mountedDevice) << "no longer the mount point it was";
    for (const auto& [file, text] : kept) EXPECT_EQ(test::ReadWholeFile(configuration.File(file)), text) << file;
    EXPECT_EQ(test::ReadWholeFile(configuration.File("extra/settings.ini")), "[A]\r\nB=1\r\n");
    EXPECT_FALSE(fs::exists(configuration.File("later.ini")));
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".restore-")) << entry.path();
    EXPECT_NE(test::Sqlite3(configuration.File("databases/journal.sqlite3"), "SELECT Text FROM Events")
                  .find("Конфигурация и базы данных были успешно восстановлены из резервной копии от "),
              std::string::npos);
    EXPECT_TRUE(Start()->Restored());
  }
}

// A restore that fails while the files are moved (here a folder stands where the archive puts a
// file) moves every file back: the old configuration is in place and starts as before, and
// nothing of the restore is left in it.
TEST_F(BackupRestore, ARestoreFailingWhileFilesAreMovedPutsEveryFileBack) {
  FConfiguration.Write("zzz.ini/kept.txt", "a folder where the archive has a file");
  FConfiguration.Write("extra/settings.ini", "[A]\r\nB=1\r\n");
  auto form = Start();
  ASSERT_FALSE(form->StartupFailed());
  FDispatcher->ProcessPending();
  FChosen = FScratch.File("blocked.xmvzip");
  MakeArchive(FChosen, {{"users.ini", "[Restored]\r\n"},
                        {"devices\\new.ini", "[Device]\r\n"},
                        {"zzz.ini", "[Z]\r\n"},
                        {"backup.info", BackupInfo()}});
  const std::string snapshot = Snapshot();
  const std::string journalRows = test::Sqlite3(snapshot + "/databases/journal.sqlite3", "SELECT * FROM Events");
  form->MenuItem("RestoreMenuItem")->trigger();
  ASSERT_EQ(FDialogs->Questions.size(), 1u);
  ASSERT_EQ(FDialogs->Messages.size(), 1u);
  EXPECT_NE(FDialogs->Messages[0].find("zzz.ini"), std::string::npos) << FDialogs->Messages[0];
  EXPECT_EQ(FClosed, 0);
  form.reset();

  // The stop was journalled meanwhile, and the restore took the service's lock: all else is as it was.
  const TProcessResult diff = RunProcess(
      {"diff", "-r", "-x", "databases", "-x", "XMVService.lock", snapshot, FConfiguration.ConfigurationFolder()}, true);
  EXPECT_EQ(diff.ExitCode, 0) << diff.Output;
  EXPECT_EQ(
      test::Sqlite3(FConfiguration.File("databases/journal.sqlite3"), "SELECT * FROM Events").rfind(journalRows, 0), 0u)
      << "the journal lost rows";
  auto next = Start();
  EXPECT_FALSE(next->StartupFailed());
  EXPECT_FALSE(next->Restored());
}

// A backup brings the key of its secrets: restored into an empty folder (a machine set up anew),
// its mail password decrypts. An archive of an earlier version brings none: the installation
// keeps its own key, and before the question the restore names the passwords to be entered
// again, which then read as empty.
TEST_F(BackupRestore, StoredSecretsAfterARestoreIntoAnEmptyFolder) {
  const std::string archive = FScratch.File("secrets.xmvzip");
  {
    TSMTPClient client;
    client.Server = "smtp.example.org";
    client.Password = "пароль почты";
    client.SaveSMTPClient();
    auto form = Start();
    ASSERT_FALSE(form->StartupFailed());
    BackupThroughTheMenu(*form, archive);
  }
  const std::string earlier = FScratch.File("earlier.xmvzip");
  CopyArchiveWithout(archive, earlier, "secrets.key");
  const std::string enterAgain =
      "Эти пароли резервной копии зашифрованы ключом другой установки или повреждены; после восстановления их "
      "потребуется ввести заново: smtpclient.ini [SMTPClient] Password";
  struct TCase {
    const char* Name;
    std::string Archive;
    std::vector<std::string> Messages;
    std::string Password;
  };
  const std::vector<TCase> cases = {
      {"a backup with its key", archive, {kRestoreSucceeded}, "пароль почты"},
      {"a backup of an earlier version, without a key", earlier, {enterAgain, kRestoreSucceeded}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TConfigurationScope rebuilt;
    FClosed = 0;
    FDialogs->Messages.clear();
    FDialogs->Questions.clear();
    auto form = Start();
    ASSERT_FALSE(form->StartupFailed());
    FChosen = c.Archive;
    form->MenuItem("RestoreMenuItem")->trigger();
    EXPECT_EQ(FDialogs->Messages, c.Messages);
    EXPECT_EQ(FDialogs->Questions.size(), 1u);
    ASSERT_EQ(FClosed, 1);
    form.reset();
    TSMTPClient restored;
    restored.LoadSMTPClient(TMemIniFile(TSMTPClient::SMTPClientConfigFile()));
    EXPECT_EQ(restored.Server, "smtp.example.org");
    EXPECT_EQ(restored.Password, c.Password);
  }
  // The notice as its box shows it, in both languages (declined at the question).
  test::TConfigurationScope another;
  FClosed = 0;
  FDialogs->Yes = false;
  FChosen = earlier;
  auto form = Start();
  test::SavePicturesInBothLanguages("RestoreSecretsToEnterAgain", [&](const std::string& aName) {
    FDialogs->Messages.clear();
    FDialogs->PictureName = aName;
    form->MenuItem("RestoreMenuItem")->trigger();
    FDialogs->PictureName.clear();
    ASSERT_EQ(FDialogs->Messages.size(), 1u);
    EXPECT_NE(FDialogs->Messages[0].find("smtpclient.ini [SMTPClient] Password"), std::string::npos);
  });
  EXPECT_EQ(FClosed, 0);
}

// A restore cut short whose plan cannot be read (or carried out and undone) leaves a folder that
// is neither the old configuration nor the archive's: the start touches nothing of it, shows why
// in place of the system (as a second copy of the program does) and runs nothing on it.
TEST_F(BackupRestore, AStartThatCanNeitherFinishNorUndoARestoreRunsNothing) {
  FConfiguration.Write(".restore-plan", "KavexMerovia restore plan 1\naside users.ini /elsewhere\nend 1\n");
  FConfiguration.Write(".restore-old-abc123/users.ini", "[Old]\r\n");
  test::SavePicturesInBothLanguages("StartWithARestoreNeitherFinishedNorUndone", [&](const std::string& aName) {
    FDialogs->Messages.clear();
    auto form = Start();
    EXPECT_TRUE(form->StartupFailed());
    EXPECT_FALSE(Journal) << "the system was started on the folder";
    EXPECT_NE(form->StartupFailureText().find(FConfiguration.ConfigurationFolder()), std::string::npos)
        << form->StartupFailureText();
    EXPECT_EQ(FDialogs->Messages, (std::vector<std::string>{form->StartupFailureText()}));
    test::SavePicture(*form, aName);
  });
  EXPECT_EQ(test::ReadWholeFile(FConfiguration.File(".restore-old-abc123/users.ini")), "[Old]\r\n");
  EXPECT_TRUE(fs::exists(FConfiguration.File(".restore-plan")));
}

// The marker of a backup from elsewhere is told to the start and consumed by it.
TEST_F(BackupRestore, AMarkerFromElsewhereIsToldAndConsumed) {
  FConfiguration.Write("backup.info", BackupInfo("Other OS 1.0"));
  auto form = Start();
  EXPECT_TRUE(form->Restored());
  EXPECT_TRUE(form->RestoredElsewhere());
  EXPECT_FALSE(fs::exists(FConfiguration.File("backup.info")));
  form.reset();
  // A marker without a description still acts once, as a restore from here.
  FConfiguration.Write("backup.info", "garbage");
  bool elsewhere = true;
  EXPECT_TRUE(ReadRestoreMarker(elsewhere));
  EXPECT_FALSE(elsewhere);
  EXPECT_FALSE(ReadRestoreMarker(elsewhere));
}

}  // namespace
}  // namespace km
