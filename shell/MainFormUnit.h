#pragma once
// The main window of the desktop program. It owns the running system through the start and stop
// sequence both programs share (TApplicationCore) and is the window manager of the document
// windows: tabs, detached container windows, the View menu, the history of active tabs and the
// arrangement kept in "mainform.ini".
#include "base/LanguageManagerUnit.h"
#include "model/JournalUnit.h"

#include <QMainWindow>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QAction;
class QPushButton;
class QTimer;
class QLabel;
class QMenu;
class QTabWidget;

namespace km {

class TApplicationCore;
class TBackupThread;
class TAttachableFrame;
class TContainerForm;
class TMemoForm;
class TInstanceLock;
class IProgressForm;
struct TAttachableFrameKindInfo;

// What a file dialog asks and answers: Filter in the dialog's own form ("Files (*.xmvzip)").
struct TFileDialogRequest {
  bool Save = false;
  std::string Title;
  std::string Filter;
  std::string DefaultSuffix;
  std::string InitialDirectory;
  // Preset before, the chosen file after.
  std::string FileName;
};

struct TMainFormOptions {
  // Chooses the language from the switches, "language.ini" or the system; tests choose it first.
  bool SelectLanguage = true;
  // Told "start <step>" and "stop <step>" for the window's own steps and the shared sequence's.
  std::function<void(const std::string& aStep)> OnStep;
  // Runs once the operator closed the window for good (the program ends its event loop).
  std::function<void()> OnClosed;
  // The file dialogs of the backup, restore and installer commands; true when a file was chosen.
  // Qt's dialogs unless given (tests answer them).
  std::function<bool(TFileDialogRequest& aRequest)> FileDialog;
  // The web-page window of a new version's change log; true on OK. ShowWebPage unless given.
  std::function<bool(const std::string& aHTML, const std::string& aCaption, const std::string& aOKText)> WebPage;
};

class TMainForm : public QMainWindow {
 public:
  // The start-up sequence; a failing step is shown and the window opens with what exists.
  explicit TMainForm(TMainFormOptions aOptions = {});
  // The shut-down sequence.
  ~TMainForm() override;

  static std::string MainFormConfigFile();

  // The failed start-up state: most commands disabled, the tabs hidden, the reason shown.
  bool StartupFailed() const { return FStartupFailed; }
  std::string StartupFailureText() const;

  // Document windows.
  std::vector<TAttachableFrame*> AttachableFrames() const { return FFrames; }
  TAttachableFrame* FindAttachableFrame(const TGUID& aGUID) const;
  TAttachableFrame* FindAttachableFrameByCaption(const std::string& aCaption) const;
  TContainerForm* FindContainerForm(const TAttachableFrame* aAttachableFrame) const;
  std::vector<TContainerForm*> ContainerForms() const { return FContainers; }
  // The tab's index, -1 when the window is not docked.
  int TabIndexOf(const TAttachableFrame* aAttachableFrame) const;
  TAttachableFrame* ActiveFrame() const;
  // The windows of the tabs in tab order.
  std::vector<TAttachableFrame*> TabFrames() const;
  const std::vector<TAttachableFrame*>& TabItemHistory() const { return FTabItemHistory; }

  // Takes a new window into the program: the main window's procedures and events are set on it.
  void WireAttachableFrame(TAttachableFrame* aAttachableFrame);
  // Docks a window as the active tab; returns its index.
  int AttachFrame(TAttachableFrame* aAttachableFrame, bool aScrollToTab);
  // Puts a window into its container window (made when missing).
  TContainerForm* DeattachFrame(TAttachableFrame* aAttachableFrame, bool aVisible);
  // "%s #%d" with the first n that no window has as its caption.
  std::string ProposedCaption(const std::string& aKindWord) const;

  // The commands of menus and of the tab popup menu; rights are checked, failures shown.
  TAttachableFrame* NewAttachableFrame(const std::string& aKindClassName);
  void DeattachFromMainForm(TAttachableFrame* aAttachableFrame);
  void DeleteForm(TAttachableFrame* aAttachableFrame);
  void RenameForm(TAttachableFrame* aAttachableFrame);
  void SaveForm(TAttachableFrame* aAttachableFrame);
  void MoveTab(TAttachableFrame* aAttachableFrame, int aDirection);
  void AttachAll();
  void DeattachAll();
  void ActivateFrame(TAttachableFrame* aAttachableFrame);
  // Switches every window of the program to the language and keeps it for the next start.
  void ChangeLanguage(TLanguageManager::TLanguage aLanguage);

  void SaveMainForm();
  void LoadMainForm();
  void DisableUI();
  void EnableUI();

  // Closes without the question (the system asks the program to stop).
  void Terminate();

  // What an exception of a command shows (an EAbort shows nothing).
  static void ApplicationException(const std::exception& aException);

  QTabWidget* TabControl;
  QLabel* LastEventLabel;
  // Shown, and kept, when the journal could not start or its thread died.
  QLabel* JournalErrorLabel;
  // Shown while unviewed warnings or errors are in the lists; a double click lists them.
  QLabel* JournalWarningImage;
  QLabel* JournalErrorImage;
  // Shown while an e-mail is being sent; likewise a sound, an SMS, a Telegram or Viber message.
  QLabel* EmailImage;
  QLabel* SoundImage;
  QLabel* SMSImage;
  QLabel* TelegramImage;
  QLabel* ViberImage;
  // Shown while the TCP server or the pushed-JSON receiver listens, marked busy while it answers;
  // a double click on the receiver's mark shows the received data.
  QLabel* WebServerImage;
  QLabel* TCPServerImage;
  QLabel* KavexPassiveJSONUDPServerImage;
  // The status part of the idle pass: the servers' marks follow whether they listen.
  void UpdateStatusImages();
  // The received-data window: the pushed documents, newest first.
  std::unique_ptr<TMemoForm> ReceivedDataForm();

  enum class TJournalList { Events, Warnings, Errors };
  // The text the double click shows: newest first, "[dd.MM.yyyy HH:mm:ss] text (mark)"; the
  // warnings and errors count as viewed then and their list is emptied.
  std::string TakeJournalListText(TJournalList aList);
  // The status text of an entry: its text, and the severity mark in parentheses.
  static std::string JournalEntryText(const TJournalEntry& aEntry);
  void JournalEvent(const TJournalEntry& aEntry);
  QMenu* FileMenu;
  QMenu* NewWindowMenu;
  QMenu* ViewMenu;
  QMenu* LanguageMenu;
  QMenu* HelpMenu;
  QAction* AttachAllMenuItem;
  QAction* DeattachAllMenuItem;
  QAction* ExitMenuItem;
  QAction* RussianMenuItem;
  QAction* EnglishMenuItem;
  QAction* AboutMenuItem;
  QAction* UsersMenuItem;
  QAction* LoginMenuItem;
  QMenu* ServiceDaemonMenuItem;
  QAction* ServiceDaemonStartMenuItem;
  QAction* ServiceDaemonStopMenuItem;
  QAction* ServiceDaemonActivateMenuItem;
  QAction* ServiceDaemonDeactivateMenuItem;
  // Shown while the service is installed: its state and the start and stop buttons.
  QWidget* ServiceDaemonLayout;
  QLabel* ServiceDaemonLabel;
  QPushButton* StartServiceDaemonSpeedButton;
  QPushButton* StopServiceDaemonSpeedButton;

  // The users dialog and the login (menu commands; the login also at the first showing).
  void UsersMenuItemClick();
  void Login();
  // The service commands: each checks the right and runs in a thread of its own with a progress
  // window; a failure is shown when it ends.
  void StartServiceDaemonClick();
  void StopServiceDaemonClick();
  void InstallServiceDaemonClick();
  void UninstallServiceDaemonClick();
  // Follows the service's state (a timer calls it).
  void UpdateServiceDaemonPanel();

  // Backup and restore (configuration menu). The backup runs in its own thread with a progress
  // window; a restore replaces the configuration folder and closes the window.
  QMenu* ConfigurationMenu;
  QAction* BackupMenuItem;
  QAction* RestoreMenuItem;
  void BackupMenuItemClick();
  void RestoreMenuItemClick();
  // The thread of the last backup started from the menu, or null.
  TBackupThread* BackupThread() const { return FBackupThread.get(); }
  // Whether this start consumed a restore marker, and whether that backup came from elsewhere.
  bool Restored() const { return FRestored; }
  bool RestoredElsewhere() const { return FRestoredElsewhere; }
  const std::string& BackupInitialDialogDirectory() const { return FBackupInitialDialogDirectory; }

  // Help: the manual and the change log beside the program, the update check and the installer.
  QAction* ManualMenuItem;
  QAction* ChangeLogMenuItem;
  QAction* CheckForUpdatesMenuItem;
  void ManualMenuItemClick();
  void ChangeLogMenuItemClick();
  // Runs in a thread of its own with a progress window; its failure is shown when it ends.
  void CheckForUpdatesMenuItemClick();
  void DownloadUpdate(int aMajorVersion, int aMinorVersion, const std::string& aLanguageString, int aMicroVersion);
  // Whether an update check or an installer download is under way.
  bool UpdateRunning() const;

 protected:
  void closeEvent(QCloseEvent* aEvent) override;
  void showEvent(QShowEvent* aEvent) override;
  void changeEvent(QEvent* aEvent) override;
  void keyPressEvent(QKeyEvent* aEvent) override;
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 private:
  void Step(const std::string& aStep);
  void CreateControls();
  void RetranslateUi();
  void CheckSingleInstance();
  [[noreturn]] void AbortStartup(const std::string& aMessage);
  void ShowStartupFailure(const std::string& aMessage);
  void LoadDocumentWindows();
  void FreeDocumentWindows();
  void CreateDefaultDevicesTreeFrame();
  void AttachUnplacedFrames();
  void FitFormsToScreen();
  void UpdateCaption();
  void ShowJournalError(const std::string& aText);
  void TabControlChange();
  void RemoveTab(TAttachableFrame* aAttachableFrame);
  void ContainerFormClose(TContainerForm& aContainer, QCloseEvent* aEvent);
  void UpdateViewMenuItem(TAttachableFrame* aAttachableFrame);
  void HideViewMenuItem(TAttachableFrame* aAttachableFrame);
  void ReorderViewMenuItems();
  void ShowTabPopupMenu(int aIndex, const QPoint& aPosition);
  void ForgetContainer(TContainerForm* aContainer);
  void RunServiceOperation(const std::string& aCaption,
                           std::function<void(const std::shared_ptr<IProgressForm>&)> aOperation);
  void UpdateServiceDaemonMenu();
  void BackupThreadTerminated(TBackupThread& aThread);
  bool ExecuteFileDialog(TFileDialogRequest& aRequest);
  // Runs aWork in the update thread with a progress window (the last one has ended); aWork
  // returns what is then run on the main thread, or nothing when the operator cancelled.
  void RunUpdateOperation(const std::string& aLabel,
                          std::function<std::function<void()>(const std::shared_ptr<IProgressForm>&)> aWork);
  // Joins a finished update thread, and any at the end.
  void JoinUpdateThread();
  // Runs a command, showing its exception.
  void Guarded(const std::function<void()>& aCommand);
  // A notification's mark: visible while its counter is above 0.
  void CountNotification(QLabel* aImage, int& aCounter, bool aInProcess);
  // A server's busy mark: active colour while its counter is above 0.
  void CountServerTask(QLabel* aImage, int& aCounter, int aStep);

  TMainFormOptions FOptions;
  std::unique_ptr<TInstanceLock> FInstanceLock;
  std::unique_ptr<TApplicationCore> FCore;
  bool FStartupFailed = false;
  std::string FJournalError;
  QLabel* FStartupFailureLabel = nullptr;
  bool FClosing = false;
  bool FShown = false;
  std::string FLastUser;
  std::vector<TAttachableFrame*> FFrames;
  std::vector<TContainerForm*> FContainers;
  std::vector<TAttachableFrame*> FTabItemHistory;
  std::map<const TAttachableFrame*, QAction*> FViewMenuItems;
  QAction* FViewMenuSeparator = nullptr;
  std::vector<std::pair<QAction*, std::string>> FNewWindowItems;
  std::deque<TJournalEntry> FLastEvents, FLastWarnings, FLastErrors;
  int FEmailCounter = 0, FSoundCounter = 0, FSMSCounter = 0, FTelegramCounter = 0, FViberCounter = 0;
  int FTCPServerCounter = 0, FPassiveJSONCounter = 0;
  std::thread FServiceThread;
  std::weak_ptr<IProgressForm> FServiceProgress;
  QTimer* FServiceTimer = nullptr;
  std::unique_ptr<TBackupThread> FBackupThread;
  std::string FBackupInitialDialogDirectory;
  bool FRestored = false;
  bool FRestoredElsewhere = false;
  std::thread FUpdateThread;
  std::shared_ptr<std::atomic<bool>> FUpdateStop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> FUpdateBusy = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace km
