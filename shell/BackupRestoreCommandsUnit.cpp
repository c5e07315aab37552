/*
 * Runs the backup and the restore of the configuration folder from the main menu. A backup asks
 * for a target file and hands the work and a progress window to a TBackupThread, whose end handler
 * reports the outcome. A restore works in the calling thread: it checks the chosen archive, warns
 * and asks, unpacks while the system still runs, and then takes the service lock, ends the backup
 * thread, stops the system and swaps the folder. That order keeps a failed check or unpacking from
 * costing the operator the running program. Both commands share the remembered dialog folder and
 * the single backup thread.
 */
#include "shell/BackupRestoreCommandsUnit.h"

#include "base/DateUtils.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "model/BackupThreadUnit.h"
#include "model/JournalUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "model/UserUnit.h"
#include "platform/ConfigurationFolder.h"
#include "platform/InstanceLock.h"
#include "platform/XMVServiceUtilityUnit.h"
#include "service/BackupRestoreUnit.h"
#include "shell/AttachableFrameUnit.h"
#include "shell/MainFormUnit.h"
#include "shell/MainMenuUnit.h"

#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

namespace km {

namespace {

// The texts here are Russian; their addresses are the keys under which
// RegisterBackupRestoreCommands adds the English ones.
KM_RESOURCESTRING(SBackupMenu, "Создать резервную копии конфигурации и баз данных");
KM_RESOURCESTRING(SRestoreMenu, "Восстановить конфигурацию и базы данных из резервной копии");
KM_RESOURCESTRING(SBackupDialogTitle, "Резервная копия");
KM_RESOURCESTRING(SBackupFiles, "Файл резервных копий");
KM_RESOURCESTRING(SBackupCreating, "Создание резервной копии");
KM_RESOURCESTRING(SBackupSuccess, "Резервная копия создана успешно");
KM_RESOURCESTRING(SRestoreServiceRunning,
                  "Восстановление конфигурации и баз данных из резервной копии не может быть произведено при "
                  "работающей службе!");
KM_RESOURCESTRING(SRestoreNotABackup, "Выбранный файл не является файлом резервной копии Kavex Merovia!");
KM_RESOURCESTRING(SRestoreOtherComputer,
                  "Выбранный файл резервной копии был создан на другом компьютере. Если вы используете COM-порты для "
                  "связи с приборами, после восстановления и перезапуска программы потребуется их настройка.");
KM_RESOURCESTRING(SRestoreOtherSystem,
                  "Выбранный файл резервной копии был создан на другой операционной системе. Если вы используете "
                  "COM-порты для связи с приборами, после восстановления и перезапуска программы потребуется их "
                  "настройка.");
// The %s takes the names from SecretsToEnterAgain, joined with a comma and a space.
KM_RESOURCESTRING(SRestoreSecretsToEnterAgain,
                  "Эти пароли резервной копии зашифрованы ключом другой установки или повреждены; после "
                  "восстановления их потребуется ввести заново: %s");
KM_RESOURCESTRING(SRestoreConfirm,
                  "Вы собираетесь восстановить конфигурацию и базы данных из резервной копии от %s. Процесс "
                  "восстановления может занять некоторое время. Опрос приборов будет остановлен, а окна программы "
                  "закрыты. Продолжить?");
KM_RESOURCESTRING(SRestoreSuccess,
                  "Конфигурация и базы данных успешно восстановлены из резервной копии. Перезапустите программу.");

std::string FolderOf(const std::string& aFile) { return std::filesystem::path(aFile).parent_path().string(); }

// Put together at each call, so it follows the current language; in English it reads "Backup files
// (*.xmvzip)".
std::string BackupFilter() { return LoadResString(SBackupFiles) + " (*.xmvzip)"; }

// A service runs on the configuration folder: under the service manager, or started by hand
// (then only its lock tells of it).
bool ServiceOnConfigurationFolder() { return ServiceDaemonAtWork(); }

// The lock every service takes on the configuration folder, held by the restore from stopping the
// running system until the folder is replaced, so that no service starts on a half-replaced
// folder. Raises the refusal when a service holds it.
std::unique_ptr<TInstanceLock> TakeServiceLock() {
  // The path has to be the one the services lock, hence the shared file name constant; a lock on
  // another file would exclude nobody.
  const std::string file = IncludeTrailingPathDelimiter(TBackupThread::ConfigFolder()) + XMVServiceLockFileName;
  auto lock = std::make_unique<TInstanceLock>(file);
  if (lock->Locked()) return lock;
  // EWOULDBLOCK means that somebody else holds the lock, which is a running service. Other errors,
  // such as missing rights on the folder, are told with the file name and the error text instead.
  if (lock->ErrorCode() == EWOULDBLOCK) throw std::runtime_error(LoadResString(SRestoreServiceRunning));
  throw std::runtime_error(file + ": " + lock->Error());
}

}  // namespace

TBackupRestoreCommands::TBackupRestoreCommands(TMainForm& aForm) : FForm(aForm) {
  FBackupInitialDialogDirectory = DesktopFolder();
}

TBackupRestoreCommands::~TBackupRestoreCommands() { ForgetBackupThread(); }

void TBackupRestoreCommands::ForgetBackupThread() {
  // Still running or not, it is asked to stop and waited for.
  if (!FBackupThread) return;
  // The handler captures this object. It is cleared before the thread is destroyed, so that a
  // backup ended here reports nothing.
  FBackupThread->OnTerminate = nullptr;
  FBackupThread.reset();
}

void TBackupRestoreCommands::BackupMenuItemClick() {
  TFileDialogRequest request;
  request.Save = true;
  request.Title = LoadResString(SBackupDialogTitle);
  request.Filter = BackupFilter();
  request.DefaultSuffix = "xmvzip";
  request.InitialDirectory = FBackupInitialDialogDirectory;
  // A cancelled dialog leaves the remembered folder and a backup already under way as they were.
  if (!FForm.ExecuteFileDialog(request)) return;
  FBackupInitialDialogDirectory = FolderOf(request.FileName);
  std::shared_ptr<IProgressForm> progress =
      CreateProgressForm(LoadResString(SBackupDialogTitle), LoadResString(SBackupCreating), -1, true);
  // One backup at a time: an earlier one, finished or not, ends before its successor is made, and
  // its result is no longer shown.
  ForgetBackupThread();
  FBackupThread = std::make_unique<TBackupThread>(request.FileName, LoggedUser().get(), std::move(progress));
  // Set before Start, because a backup that ends at once would otherwise find no handler.
  FBackupThread->OnTerminate = [this](TBackupThread& aThread) { BackupThreadTerminated(aThread); };
  FBackupThread->Start();
}

void TBackupRestoreCommands::BackupThreadTerminated(TBackupThread& aThread) {
  // The progress window goes first, so that the message below does not share the screen with it.
  aThread.CloseProgress();
  // The exception that ended the thread, carried over to be shown here; null means that the backup
  // was completed.
  if (std::exception_ptr fatal = aThread.FatalException()) {
    UserDialogs().ShowException(fatal);  // a cancelled backup (EAbort) shows nothing
    return;
  }
  UserDialogs().ShowMessage(LoadResString(SBackupSuccess));
}

void TBackupRestoreCommands::RestoreMenuItemClick() {
  // Asked before the file dialog, to spare the operator a choice that leads nowhere. A service can
  // still start while the dialogs are open, so TakeServiceLock asks again after unpacking.
  if (ServiceOnConfigurationFolder()) throw std::runtime_error(LoadResString(SRestoreServiceRunning));
  TFileDialogRequest request;
  request.Title = LoadResString(SBackupDialogTitle);
  request.Filter = BackupFilter();
  request.InitialDirectory = FBackupInitialDialogDirectory;
  if (!FForm.ExecuteFileDialog(request)) return;
  FBackupInitialDialogDirectory = FolderOf(request.FileName);

  TBackupThread::TBackupInfo info;
  bool backup = false;
  try {
    backup = TBackupThread::ExtractBackupInfo(request.FileName, info);
  } catch (const std::exception&) {
    backup = false;  // not an archive at all: the same answer as an archive of something else
  }
  // An archive without backup information and a file that cannot be read as an archive end in the
  // same refusal.
  if (!backup) throw std::runtime_error(LoadResString(SRestoreNotABackup));
  // Every entry is checked before anything is touched: a name leaving the folder refuses it all.
  TBackupRestore restore(request.FileName);

  bool otherSystem = false, otherPlatform = false;
  CompareBackupOrigin(info, otherSystem, otherPlatform);
  // One message at most: when both flags are set, the one about the operating system is shown and
  // the one about the computer is left out.
  if (otherPlatform)
    UserDialogs().ShowMessage(LoadResString(SRestoreOtherSystem));
  else if (otherSystem)
    UserDialogs().ShowMessage(LoadResString(SRestoreOtherComputer));
  if (const std::vector<std::string> secrets = restore.SecretsToEnterAgain(); !secrets.empty())
    UserDialogs().ShowMessage(LoadResStringFormat(SRestoreSecretsToEnterAgain, {JoinStrings(secrets, ", ")}));
  // The timestamp counts seconds and the conversion takes milliseconds: 1700000000 becomes
  // 1700000000000, which is 14.11.2023 22:13 in UTC. In the format "mm" is the month and "nn" the
  // minutes.
  const std::string when = FormatDateTime("dd.mm.yyyy hh:nn", UnixMsToLocalDateTime(info.Timestamp * 1000));
  // The last way out before the configuration folder is written to.
  if (!UserDialogs().AskYesNo(LoadResStringFormat(SRestoreConfirm, {when}))) return;

  // From here each way out must call EnableUI: the catch block does it for a failure, the line
  // after the try block for success.
  FForm.DisableUI();
  try {
    // Unpacked into the configuration folder while everything still runs: a failure here (a
    // full disk, a damaged entry) leaves the program as it was, and so does a service that
    // started meanwhile.
    restore.Extract();
    // Held to the end of the try block, past the swap and the journal entry; an exception releases
    // it as well.
    const std::unique_ptr<TInstanceLock> serviceLock = TakeServiceLock();
    // Taken before the system stops, because the swap and the journal entry below still need to
    // know who restored.
    TUserPtr user = LoggedUser();
    // A backup still running works on the folder that is about to be replaced, so it has to end
    // before the swap.
    ForgetBackupThread();
    FForm.StopRunningSystem();
    // Without a logged-in user an empty string goes in place of the GUID.
    restore.Swap(info.Timestamp, user ? user->GUID().ToString() : std::string());
    // The restore has happened whatever becomes of its journal entry: a journal that cannot be
    // opened is told, and the program still closes.
    try {
      // A journal object of its own, opened after the swap, since the running system has been
      // stopped by now.
      TJournal journal;
      journal.InitializeJournal();
      journal.JournalRestoreSuccess(user.get(), UnixMsToLocalDateTime(info.Timestamp * 1000));
    } catch (const std::exception& e) {  // written before it closes
      UserDialogs().ShowException(e);
    }
    UserDialogs().ShowMessage(LoadResString(SRestoreSuccess));
  } catch (...) {
    // The interface comes back before the error travels on to the caller, which would otherwise
    // show it over a disabled window.
    FForm.EnableUI();
    throw;
  }
  FForm.EnableUI();
  // Reached after a completed swap only: the program holds the state of the old folder and has to
  // be started again.
  FForm.Terminate();
}

void RegisterBackupRestoreCommands() {
  // The click handlers receive the form as an argument, so the commands can be registered before a
  // main window exists. Order puts the backup (10) above the restore (20).
  RegisterMainMenuCommands({
      {.Component = "BackupMenuItem",
       .Menu = "ConfigurationMenuItem",
       .Order = 10,
       .Text = &SBackupMenu,
       .English = "Create backup of configuration and databases",
       .ImageIndex = 19,
       .Right = TUserPermission::upBackup,
       .SeparatorBefore = true,
       .NeedsSystem = true,
       .OnClick = [](TMainForm& aForm) { aForm.BackupRestore().BackupMenuItemClick(); }},
      {.Component = "RestoreMenuItem",
       .Menu = "ConfigurationMenuItem",
       .Order = 20,
       .Text = &SRestoreMenu,
       .English = "Restore configuration and databases from backup file",
       .ImageIndex = 20,
       .Right = TUserPermission::upRestore,
       .NeedsSystem = true,
       .OnClick = [](TMainForm& aForm) { aForm.BackupRestore().RestoreMenuItemClick(); }},
  });
  // The two menu texts are absent here because their English wording travels in the command
  // records above.
  AddEnglishResourceStrings({
      {&SBackupDialogTitle, "Backup"},
      {&SBackupFiles, "Backup files"},
      {&SBackupCreating, "Creating backup..."},
      {&SBackupSuccess, "The backup was created successfully."},
      {&SRestoreServiceRunning,
       "Restoring the configuration and databases from a backup cannot be done while the service is running!"},
      {&SRestoreNotABackup, "The selected file is not an Kavex Merovia backup file!"},
      {&SRestoreOtherComputer,
       "The selected backup file was created on another computer. If you use COM ports to communicate with your "
       "devices, you will need to configure them after restoring and restarting the program."},
      {&SRestoreOtherSystem,
       "The selected backup file was created on a different operating system. If you use COM ports to communicate "
       "with devices, you will need to configure them after restoring and restarting the program."},
      {&SRestoreSecretsToEnterAgain,
       "These passwords of the backup were encrypted with another installation's key or are damaged; after the "
       "restore they must be entered again: %s"},
      {&SRestoreConfirm,
       "You are about to restore your configuration and databases from the backup from %s. The restore process may "
       "take some time. Polling of devices will stop, and the program windows will be closed. Continue?"},
      {&SRestoreSuccess,
       "The configuration and databases have been successfully restored from the backup. Please restart the "
       "program."},
  });
}

}  // namespace km
