#pragma once
// The main window of the desktop program. It owns the running system through the start and stop
// sequence both programs share (TApplicationCore) and is the window manager of the document
// windows: tabs, detached container windows, the View menu, the history of active tabs and the
// arrangement kept in "mainform.ini". Its menu bar is rendered from the table of main-menu
// commands, whose handlers live with their families; its status bar shows what StatusBarContent
// makes of the system's state.
#include "base/LanguageManagerUnit.h"
#include "model/JournalUnit.h"
#include "shell/RunWithProgressUnit.h"

#include <QMainWindow>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QColor;
class QRect;
class QTimer;
class QLabel;
class QMenu;
class QTabWidget;
class QVariantAnimation;

namespace km {

class TApplicationCore;
class TAttachableFrame;
class TBackupRestoreCommands;
class TContainerForm;
class TMainMenuBar;
class TMemoForm;
class TInstanceLock;
class TServiceDaemonPanel;
struct TStatusBarState;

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
  // The web-page window of a new version's change log, given its address; true on OK.
  // ShowWebPage unless given.
  std::function<bool(const std::string& aURL, const std::string& aCaption, const std::string& aOKText)> WebPage;
};

// Where a window goes so that the desktop shows it: aWindow is its client area, aFrame the same
// window with its frame (title bar and borders; equal to aWindow while no window manager framed it).
// One left or above beyond the desktop comes back to its first column or row; then one whose frame
// starts left of or above the desktop moves until the frame is on it. The size stays.
QRect FittedWindowGeometry(const QRect& aWindow, const QRect& aFrame, const QRect& aDesktop);

class TMainForm : public QMainWindow {
 public:
  // The start-up sequence; a failing step is shown and the window opens with what exists.
  explicit TMainForm(TMainFormOptions aOptions = {});
  // The shut-down sequence.
  ~TMainForm() override;

  static std::string MainFormConfigFile();
  const TMainFormOptions& Options() const { return FOptions; }

  // The failed start-up state: most commands disabled, the tabs hidden, the reason shown.
  bool StartupFailed() const { return FStartupFailed; }
  std::string StartupFailureText() const;
  // Whether this start consumed a restore marker, and whether that backup came from elsewhere.
  bool Restored() const { return FRestored; }
  bool RestoredElsewhere() const { return FRestoredElsewhere; }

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

  // The commands of the window manager; rights are checked, failures shown.
  TAttachableFrame* NewAttachableFrame(const std::string& aKindClassName);
  void DeattachFromMainForm(TAttachableFrame* aAttachableFrame);
  void DeleteForm(TAttachableFrame* aAttachableFrame);
  void RenameForm(TAttachableFrame* aAttachableFrame);
  void SaveForm(TAttachableFrame* aAttachableFrame);
  void MoveTab(TAttachableFrame* aAttachableFrame, int aDirection);
  // Without the right check: the menu's rows assert it.
  void AttachAll();
  void DeattachAll();
  // The operator puts the tabs in order; the View menu's items and "mainform.ini" follow.
  void TabsOrder();
  void FullScreenModeMenuItemClick();
  // A middle-button press on a tab: the deletion of its window is queued (question and rights).
  void TabItemMouseDown(int aIndex);
  void ActivateFrame(TAttachableFrame* aAttachableFrame);

  void SaveMainForm();
  void LoadMainForm();
  void DisableUI();
  void EnableUI();
  // The running system lets go of the configuration folder (a restore replaces it): servers and
  // scheduler stop, polling stops, the windows and devices go, the journal closes.
  void StopRunningSystem();
  // Closes without the question (the system asks the program to stop).
  void Terminate();
  void UpdateCaption();
  // The user who logged in last, kept in "mainform.ini" and proposed by the login.
  const std::string& LastUser() const { return FLastUser; }
  void SetLastUser(const std::string& aName) { FLastUser = aName; }

  // Around each web request's work on the main thread: the web mark is busy while any runs.
  void WebServerSynchronizeStart();
  void WebServerSynchronizeEnd();

  // The idle pass: every document window's OnIdle in window order; Done is the AND of theirs.
  void IdlePass();
  bool IdleDone() const { return FIdleDone; }
  // How often the idle pass runs.
  static constexpr int IdleInterval = 250;

  // The file dialog of a command; true when a file was chosen.
  bool ExecuteFileDialog(TFileDialogRequest& aRequest);

  // The main menu, rendered from the command table: an item (a menu's own action for a menu) and
  // a menu by their component names, and a command run as its item runs it.
  QAction* MenuItem(const std::string& aComponent) const;
  QMenu* Menu(const std::string& aComponent) const;
  void ExecuteMenuCommand(const std::string& aComponent);
  // A command's long operation behind a progress window (one at a time).
  void RunWithProgress(const std::string& aCaption, const std::string& aLabel, TProgressWork aWork,
                       std::function<void()> aEnded = {});
  bool ProgressRunning() const { return FProgressRun && FProgressRun->Running(); }
  TBackupRestoreCommands& BackupRestore() { return *FBackupRestore; }

  QTabWidget* TabControl;
  // Shown while the service is installed: its state and the start and stop buttons.
  TServiceDaemonPanel* ServiceDaemonLayout;

  // The status bar.
  QLabel* LastEventLabel;
  // The last event's text goes from yellow-green to black in a second, anew for every event.
  QVariantAnimation* LastEventLabelColorAnimation = nullptr;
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
  QLabel* OPCServerImage;
  QLabel* KavexPassiveJSONUDPServerImage;
  // Shown while an automatic backup runs; a double click on it does nothing.
  QLabel* AutobackupActiveImage;
  // Puts StatusBarContent of the system's state now on the status bar.
  void UpdateStatusBar();
  // The received-data window: the pushed documents, newest first.
  std::unique_ptr<TMemoForm> ReceivedDataForm();

  enum class TJournalList { Events, Warnings, Errors };
  // The text the double click shows: newest first, "[dd.MM.yyyy HH:mm:ss] text (mark)"; the
  // warnings and errors count as viewed then and their list is emptied.
  std::string TakeJournalListText(TJournalList aList);
  void JournalEvent(const TJournalEntry& aEntry);

 protected:
  void closeEvent(QCloseEvent* aEvent) override;
  void showEvent(QShowEvent* aEvent) override;
  void changeEvent(QEvent* aEvent) override;
  void keyPressEvent(QKeyEvent* aEvent) override;
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 private:
  void Step(const std::string& aStep) {
    if (FOptions.OnStep) FOptions.OnStep(aStep);
  }
  void StartSystem();
  void StartCore();
  void CreateControls();
  void CreateStatusBar();
  void RetranslateUi();
  void CheckSingleInstance();
  [[noreturn]] void AbortStartup(const std::string& aMessage);
  void ShowStartupFailure(const std::string& aMessage);
  void LoadDocumentWindows();
  // Views over the windows the shared start made after the document windows' step.
  void WrapLateDocuments();
  void FreeDocumentWindows();
  void CreateDefaultDevicesTreeFrame();
  void AttachUnplacedFrames();
  void FitFormsToScreen();
  // The same for one window once it is shown and framed.
  void FitFormToScreenOnceShown(QWidget& aWindow);
  void ShowContainerForms();
  void ShowJournalError(const std::string& aText);
  // True when aWatched is a mark of the status bar whose double click shows something.
  bool StatusBarDoubleClick(QObject* aWatched);
  void SetLastEventColor(const QColor& aColor);
  TStatusBarState StatusBarState() const;
  void TabControlChange();
  void RemoveTab(TAttachableFrame* aAttachableFrame);
  void ContainerFormClose(TContainerForm& aContainer, QCloseEvent* aEvent);
  void UpdateViewMenuItem(TAttachableFrame* aAttachableFrame);
  void HideViewMenuItem(TAttachableFrame* aAttachableFrame);
  void ReorderViewMenuItems();
  void ShowTabPopupMenu(int aIndex, const QPoint& aPosition);
  void ForgetContainer(TContainerForm* aContainer);

  TMainFormOptions FOptions;
  std::unique_ptr<TInstanceLock> FInstanceLock;
  // Why the single-instance lock is in the private folder; empty when it is not.
  std::string FInstanceLockRefusal;
  std::unique_ptr<TApplicationCore> FCore;
  std::unique_ptr<TMainMenuBar> FMainMenu;
  std::unique_ptr<TProgressRun> FProgressRun;
  std::unique_ptr<TBackupRestoreCommands> FBackupRestore;
  bool FStartupFailed = false;
  std::string FJournalError;
  QLabel* FStartupFailureLabel = nullptr;
  bool FClosing = false;
  bool FShown = false;
  std::string FLastUser;
  std::vector<TAttachableFrame*> FFrames;
  std::vector<TContainerForm*> FContainers;
  std::vector<TAttachableFrame*> FTabItemHistory;
  // The View menu; the windows' items follow its rows.
  QMenu* FViewMenu = nullptr;
  std::map<const TAttachableFrame*, QAction*> FViewMenuItems;
  std::deque<TJournalEntry> FLastEvents, FLastWarnings, FLastErrors;
  // Notifications under way and requests being answered, counted on the main thread.
  int FEmailCounter = 0, FSoundCounter = 0, FSMSCounter = 0, FTelegramCounter = 0, FViberCounter = 0;
  int FAutobackupCounter = 0;
  int FTCPServerCounter = 0, FPassiveJSONCounter = 0, FWebServerCounter = 0;
  QTimer* FServiceTimer = nullptr;
  QTimer* FIdleTimer = nullptr;
  bool FIdleDone = true;
  bool FRestored = false;
  bool FRestoredElsewhere = false;
};

}  // namespace km
