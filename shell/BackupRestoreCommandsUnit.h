#pragma once
// The backup and restore commands of the configuration menu. The backup runs in its own thread
// with a progress window; a restore replaces the configuration folder and closes the window.
#include <memory>
#include <string>

namespace km {

class TBackupThread;
class TMainForm;

class TBackupRestoreCommands {
 public:
  explicit TBackupRestoreCommands(TMainForm& aForm);
  // A backup under way is cancelled and waited for; nothing is shown for it any more.
  ~TBackupRestoreCommands();

  void BackupMenuItemClick();
  void RestoreMenuItemClick();
  // The thread of the last backup started from the menu, or null.
  TBackupThread* BackupThread() const { return FBackupThread.get(); }
  // The folder the backup and restore file dialogs open in: the last one chosen.
  const std::string& BackupInitialDialogDirectory() const { return FBackupInitialDialogDirectory; }

 private:
  void BackupThreadTerminated(TBackupThread& aThread);
  void ForgetBackupThread();

  TMainForm& FForm;
  std::unique_ptr<TBackupThread> FBackupThread;
  std::string FBackupInitialDialogDirectory;
};

}  // namespace km
