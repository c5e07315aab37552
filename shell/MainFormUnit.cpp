#include "shell/MainFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageConfigUnit.h"
#include "base/StringUtils.h"
#include "comm/CommunicationTerminalUnit.h"
#include "comm/DeviceCommunicationThreadUnit.h"
#include "comm/KavexPassiveJSONUDPServerUnit.h"
#include "model/OPCServerHookUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "model/UserUnit.h"
#include "platform/ConfigurationFolder.h"
#include "platform/InstanceLock.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/NamedMutex.h"
#include "servers/TCPServerUnit.h"
#include "servers/WebServerUnit.h"
#include "service/ApplicationCoreUnit.h"
#include "service/BackupRestoreUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "shell/AttachableFrameUnit.h"
#include "shell/BackupRestoreCommandsUnit.h"
#include "shell/CommonFormsUnit.h"
#include "shell/ImageListIconsUnit.h"
#include "shell/MainMenuUnit.h"
#include "shell/ServiceDaemonCommandsUnit.h"
#include "shell/StatusBarUnit.h"
#include "shell/ToolkitTranslatorUnit.h"
#include "shell/UsersCommandsUnit.h"
#include "shell/UsersFormUnit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <cerrno>

namespace km {

namespace {

KM_RESOURCESTRING(SMainFormCaption, "Kavex Merovia");
KM_RESOURCESTRING(SQuitQuestion, "Завершить работу программы?");
KM_RESOURCESTRING(SOPCQuitQuestion,
                  "Внимание! Программа используется в качестве OPC-сервера. Закрытие Kavex Merovia приведёт к "
                  "прекращению получения информации стронними программами.\r\nЗавершить работу программы?");
KM_RESOURCESTRING(SMutexExists, "Мьютекс программы существует!");
KM_RESOURCESTRING(SMutexCreateFailed, "Не удалось создать мьютекс процесса (ошибка: %d)!");
KM_RESOURCESTRING(SOnlyOneCopy,
                  "Единовременно на одном компьютере может быть запущена только одна копия Kavex Merovia!");
KM_RESOURCESTRING(SInstanceLockRefused,
                  "Папка блокировок отклонена (%s): единственность копии программы проверяется в личной папке "
                  "\"%s\", копия, запущенная другим пользователем, не будет обнаружена");
KM_RESOURCESTRING(SPollingThreadError, "Критическая ошибка в системе опроса приборов: \"%s\"!");
KM_RESOURCESTRING(
    SJournalThreadError,
    "Критическая ошибка в системе журналирования событий программы: \"%s\"!\r\nПерезапустите программу для "
    "возобновления работы системы журналирования!");
KM_RESOURCESTRING(SCloseTab, "Закрыть вкладку");
KM_RESOURCESTRING(SRestoredElsewhere,
                  "Конфигурация и базы данных были восстановлены из резервной копии, созданной на другом компьютере "
                  "(или другой версии ОС этого компьютера). Приборы, использующие COM-порты (в том числе виртуальные), "
                  "требуют настройки. Автозапуск приборов был отключён.");

}  // namespace

TMainForm::TMainForm(TMainFormOptions aOptions)
    : FOptions(std::move(aOptions)),
      FProgressRun(std::make_unique<TProgressRun>()),
      FBackupRestore(std::make_unique<TBackupRestoreCommands>(*this)) {
  setObjectName("TMainForm");
  InstallToolkitTranslator();
  resize(640, 480);
  // A restore cut short is finished, or put back, before any file of the folder is read.
  const TRestoreRecovery recovery = RecoverInterruptedRestore();
  // The language comes before any text of the window: the menus and the status bar are labelled
  // once, in it.
  std::exception_ptr languageFailure;
  if (FOptions.SelectLanguage) {
    Step("start Language");
    try {
      SelectStartupLanguage();
    } catch (const std::exception&) {
      languageFailure = std::current_exception();
    }
  }
  CreateControls();
  try {
    if (languageFailure) std::rethrow_exception(languageFailure);
    // Neither finished nor put back: nothing may run on a folder half the old configuration and
    // half the archive's.
    if (recovery.Outcome == TRestoreRecovery::TOutcome::Refused) AbortStartup(RestoreRecoveryText(recovery));
    StartSystem();
  } catch (const std::exception& e) {
    UserDialogs().ShowException(e);
  }
}

TMainForm::~TMainForm() {
  if (FServiceTimer) FServiceTimer->stop();
  if (FIdleTimer) FIdleTimer->stop();
  // A service operation, an update check or a download under way is asked to give up and is
  // waited for (its waits are bounded); so is a backup, and nothing is shown for it any more.
  FProgressRun.reset();
  FBackupRestore.reset();
  SetUserObjectsSource(nullptr);
  try {
    // Stops the scheduler, frees the windows, stops polling and joins the threads (running what
    // they queued for this thread) before any device goes, then journals the stop.
    if (FCore) FCore->Finalize();
  } catch (const std::exception& e) {
    UserDialogs().ShowException(e);
  }
  FCore.reset();
  FreeDocumentWindows();
}

std::string TMainForm::MainFormConfigFile() {
  return IncludeTrailingPathDelimiter(ConfigurationDirectory()) + "mainform.ini";
}

void TMainForm::StartSystem() {
  Step("start SingleInstance");
  CheckSingleInstance();
  // The marker of a restore acts on this start only.
  FRestored = ReadRestoreMarker(FRestoredElsewhere);
  StartCore();
  // Told once the journal runs: with the lock in a private folder, a copy of another user starts.
  if (!FInstanceLockRefusal.empty() && Journal)
    Journal->AddEntry(LoadResStringFormat(SInstanceLockRefused, {FInstanceLockRefusal, NamedMutexPrivateFolder()}),
                      TJournalEntry::TSeverity::Warning, nullptr);
  QPointer<TMainForm> self(this);
  if (FRestored && FRestoredElsewhere && !SerialPortDevices().empty())
    MainThread().Queue([self] {
      if (self) UserDialogs().ShowMessage(LoadResString(SRestoredElsewhere));
    });

  Step("start Layout");
  LoadMainForm();
  WrapLateDocuments();
  CreateDefaultDevicesTreeFrame();
  AttachUnplacedFrames();
  FitFormsToScreen();
  UpdateCaption();
  FIdleTimer = new QTimer(this);
  FIdleTimer->setObjectName("IdleTimer");
  FIdleTimer->setInterval(IdleInterval);
  connect(FIdleTimer, &QTimer::timeout, this, [this] { IdlePass(); });
  FIdleTimer->start();
  FServiceTimer = new QTimer(this);
  FServiceTimer->setInterval(2000);
  connect(FServiceTimer, &QTimer::timeout, this, [this] {
    ServiceDaemonLayout->UpdateServiceDaemonPanel();
    UpdateStatusBar();
  });
}

void TMainForm::StartCore() {
  TApplicationCore::TOptions core;
  core.SkipAutostart = FRestoredElsewhere;
  QPointer<TMainForm> self(this);
  core.OnStep = [this](const std::string& aStep) { Step(aStep); };
  core.JournalEventCallback = [self](const TJournalEntry& aEntry) {
    if (self) self->JournalEvent(aEntry);
  };
  // Runs on the producer's thread: while the journal cannot be written its warnings and errors
  // reach the system log, the status bar saying only that the journal fails.
  core.JournalSink = [](const TJournalEntry& aEntry) {
    CopyToSystemLogWhileJournalFails(aEntry, DesktopSystemLogIdentity);
  };
  core.JournalInitializationFailed = [self](const std::string& aMessage) {
    if (!self) return;
    self->ShowJournalError(aMessage);
    UserDialogs().ShowException(std::runtime_error(aMessage));
  };
  // Runs on the dying polling thread, which never waits for the window: the report is queued.
  core.PollingThreadTerminated = [self](TDeviceCommunicationThread& aThread) {
    std::exception_ptr fatal = aThread.FatalException();
    if (!fatal) return;
    const std::string message = ExceptionText(fatal);
    MainThread().Queue([self, message] {
      if (!self) return;
      self->JournalEvent(
          TJournalEntry(TJournalEntry::TSeverity::Error, LoadResStringFormat(SPollingThreadError, {message})));
      UserDialogs().ShowException(std::runtime_error(message));
    });
  };
  // Counted on the main thread, so two sends keep a mark until both ended.
  auto count = [self](int TMainForm::*aCounter, int aStep) {
    if (!self) return;
    int& counter = self.data()->*aCounter;
    counter = std::max(counter + aStep, 0);
    self->UpdateStatusBar();
  };
  // From the sending thread.
  auto notification = [count](int TMainForm::*aCounter) {
    return [count, aCounter](bool aInProcess) { MainThread().Queue([=] { count(aCounter, aInProcess ? 1 : -1); }); };
  };
  core.EmailInProcess = notification(&TMainForm::FEmailCounter);
  core.SoundInProcess = notification(&TMainForm::FSoundCounter);
  core.SMSInProcess = notification(&TMainForm::FSMSCounter);
  core.TelegramInProcess = notification(&TMainForm::FTelegramCounter);
  core.ViberInProcess = notification(&TMainForm::FViberCounter);
  core.AutobackupInProcess = notification(&TMainForm::FAutobackupCounter);
  // The servers queue these to the main thread themselves.
  core.TCPServerTaskStart = [count] { count(&TMainForm::FTCPServerCounter, 1); };
  core.TCPServerTaskEnd = [count] { count(&TMainForm::FTCPServerCounter, -1); };
  core.PushedJSONTaskStart = [count] { count(&TMainForm::FPassiveJSONCounter, 1); };
  core.PushedJSONTaskEnd = [count] { count(&TMainForm::FPassiveJSONCounter, -1); };
  core.WebServerSynchronizeStart = [self] {
    if (self) self->WebServerSynchronizeStart();
  };
  core.WebServerSynchronizeEnd = [self] {
    if (self) self->WebServerSynchronizeEnd();
  };
  core.LoadDocumentWindows = [this] { LoadDocumentWindows(); };
  core.FreeDocumentWindows = [this] { FreeDocumentWindows(); };
  FCore = std::make_unique<TApplicationCore>(std::move(core));
  FCore->Initialize();
}

void TMainForm::StopRunningSystem() {
  // Servers and scheduler stop, polling stops and its threads are joined, the windows and
  // devices go, the journal writes what it holds and closes.
  if (FCore) FCore->Finalize();
  FreeDocumentWindows();
}

void TMainForm::CreateControls() {
  auto* central = new QWidget(this);
  central->setObjectName("MainLayout");
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  ServiceDaemonLayout = new TServiceDaemonPanel(*this, central);
  layout->addWidget(ServiceDaemonLayout);
  TabControl = new QTabWidget(central);
  TabControl->setObjectName("TabControl");
  TabControl->setMovable(false);
  TabControl->setTabsClosable(true);
  TabControl->setDocumentMode(true);
  layout->addWidget(TabControl);
  setCentralWidget(central);
  connect(TabControl, &QTabWidget::currentChanged, this, [this](int) { TabControlChange(); });
  connect(TabControl, &QTabWidget::tabCloseRequested, this, [this](int aIndex) {
    // Queued: the tab that asked is not freed inside its own event.
    QPointer<QWidget> page = TabControl->widget(aIndex);
    MainThread().Queue([this, page, guard = QPointer<TMainForm>(this)] {
      if (guard && page) DeleteForm(dynamic_cast<TAttachableFrame*>(page.data()));
    });
  });
  // A middle-button press on a tab deletes its window.
  TabControl->tabBar()->installEventFilter(this);
  TabControl->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(TabControl->tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint& aPosition) {
    ShowTabPopupMenu(TabControl->tabBar()->tabAt(aPosition), TabControl->tabBar()->mapToGlobal(aPosition));
  });
  FMainMenu = std::make_unique<TMainMenuBar>(*this, *menuBar());
  // The windows' own items follow the fixed ones.
  FViewMenu = FMainMenu->Menu("ViewMenuItem");
  FViewMenu->addSeparator();
  CreateStatusBar();
  RetranslateUi();
}

void TMainForm::RetranslateUi() {
  FMainMenu->Retranslate();
  UpdateStatusBar();
  for (int i = 0; i < TabControl->count(); ++i) TabControl->setTabToolTip(i, QString());
  TabControl->tabBar()->setToolTip(Q(SCloseTab));
  for (int i = 0; i < TabControl->count(); ++i)
    if (QWidget* close = TabControl->tabBar()->tabButton(i, QTabBar::RightSide)) SetAccessibleHint(close, Q(SCloseTab));
  UpdateCaption();
}

QAction* TMainForm::MenuItem(const std::string& aComponent) const { return FMainMenu->Action(aComponent); }

QMenu* TMainForm::Menu(const std::string& aComponent) const { return FMainMenu->Menu(aComponent); }

void TMainForm::ExecuteMenuCommand(const std::string& aComponent) { FMainMenu->Execute(aComponent); }

void TMainForm::RunWithProgress(const std::string& aCaption, const std::string& aLabel, TProgressWork aWork,
                                std::function<void()> aEnded) {
  FProgressRun->RunWithProgress(aCaption, aLabel, std::move(aWork), std::move(aEnded));
}

// ---- start-up

void TMainForm::CheckSingleInstance() {
  std::string lockFile;
  int code = 0;
  try {
    // The lock folder is emptied at every boot: it is made here when missing.
    lockFile = InstanceLockFileName("KavexMerovia", FInstanceLockRefusal);
  } catch (const std::exception&) {
    code = errno ? errno : EACCES;
  }
  if (!lockFile.empty()) {
    auto lock = std::make_unique<TInstanceLock>(lockFile);
    if (lock->Locked()) {
      // Never let go while the process lives; the system releases it with the process.
      FInstanceLock = std::move(lock);
      return;
    }
    if (lock->ErrorCode() == EWOULDBLOCK)
      AbortStartup(LoadResString(SMutexExists) + "\r\n" + LoadResString(SOnlyOneCopy));
    code = lock->ErrorCode();
  }
  AbortStartup(LoadResStringFormat(SMutexCreateFailed, {code}) + "\r\n" + LoadResString(SOnlyOneCopy));
}

void TMainForm::AbortStartup(const std::string& aMessage) {
  ShowStartupFailure(aMessage);
  throw std::runtime_error(aMessage);
}

std::string TMainForm::StartupFailureText() const {
  return FStartupFailureLabel ? FStartupFailureLabel->property("km_message").toString().toStdString() : std::string();
}

void TMainForm::ShowStartupFailure(const std::string& aMessage) {
  FStartupFailed = true;
  FMainMenu->DisableSystemCommands();
  ServiceDaemonLayout->setEnabled(false);
  TabControl->hide();
  if (aMessage.empty()) return;
  // The message keeps the language it was raised in: it names what happened at that start.
  FStartupFailureLabel = new QLabel(centralWidget());
  FStartupFailureLabel->setObjectName("StartupFailureLabel");
  FStartupFailureLabel->setProperty("km_message", Q(aMessage));
  QString text = Q(aMessage);
  text.replace("\r\n", "\n");
  FStartupFailureLabel->setText(text);
  FStartupFailureLabel->setAlignment(Qt::AlignCenter);
  FStartupFailureLabel->setWordWrap(true);
  FStartupFailureLabel->setContentsMargins(16, 16, 16, 16);
  FStartupFailureLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  QFont font = FStartupFailureLabel->font();
  font.setBold(true);
  FStartupFailureLabel->setFont(font);
  centralWidget()->layout()->addWidget(FStartupFailureLabel);
}

void TMainForm::UpdateCaption() {
  std::string caption = LoadResString(SMainFormCaption);
  if (Users)
    if (TUserPtr user = LoggedUser()) caption += " :: " + user->Name();
  setWindowTitle(Q(caption));
}

void TMainForm::showEvent(QShowEvent* aEvent) {
  QMainWindow::showEvent(aEvent);
  if (FShown) return;
  FShown = true;
  if (FStartupFailed) return;
  FitFormToScreenOnceShown(*this);
  // Detached windows restored from the layout were made hidden. Queued: the main window is on
  // the screen first, so a window manager puts them above it, each above the one before (the
  // layout file's order).
  MainThread().Queue([guard = QPointer<TMainForm>(this)] {
    if (guard) guard->ShowContainerForms();
  });
  if (FServiceTimer) {
    ServiceDaemonLayout->UpdateServiceDaemonPanel();
    UpdateStatusBar();
    FServiceTimer->start();
  }
  // Queued: the window is on the screen before the question.
  if (Users && !Users->Empty())
    MainThread().Queue([guard = QPointer<TMainForm>(this)] {
      if (guard) RunGuarded([&] { Login(*guard); });
    });
  UpdateCaption();
}

void TMainForm::ShowContainerForms() {
  if (FClosing) return;
  for (TContainerForm* container : FContainers) {
    container->show();
    container->raise();
    FitFormToScreenOnceShown(*container);
  }
}

// ---- closing, keys, language

void TMainForm::closeEvent(QCloseEvent* aEvent) {
  // A connected OPC client loses its data with the program: the question says so.
  const bool opcClients = !XMVOPCCOMServers().empty();
  if (!FClosing && !UserDialogs().AskYesNo(LoadResString(opcClients ? SOPCQuitQuestion : SQuitQuestion))) {
    aEvent->ignore();
    return;
  }
  aEvent->accept();
  Terminate();
}

bool TMainForm::eventFilter(QObject* aWatched, QEvent* aEvent) {
  if (aEvent->type() == QEvent::MouseButtonPress && aWatched == TabControl->tabBar()) {
    auto* press = static_cast<QMouseEvent*>(aEvent);
    const int index = TabControl->tabBar()->tabAt(press->position().toPoint());
    if (press->button() == Qt::MiddleButton && index >= 0) {
      TabItemMouseDown(index);
      return true;
    }
    return QMainWindow::eventFilter(aWatched, aEvent);
  }
  if (aEvent->type() == QEvent::MouseButtonDblClick && StatusBarDoubleClick(aWatched)) return true;
  return QMainWindow::eventFilter(aWatched, aEvent);
}
void TMainForm::Terminate() {
  // Not through close(): a stop asked while the window is inside its own close handler (the exit
  // question open) would be dropped by the toolkit, and the program would stay on the screen with
  // its polling stopped.
  FClosing = true;
  for (TContainerForm* container : FContainers) container->hide();
  hide();
  if (FOptions.OnClosed) FOptions.OnClosed();
}

void TMainForm::keyPressEvent(QKeyEvent* aEvent) {
  if (TAttachableFrame* frame = ActiveFrame(); frame && frame->KeyDownFromHost(aEvent)) return;
  QMainWindow::keyPressEvent(aEvent);
}

void TMainForm::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::LanguageChange) RetranslateUi();
  QMainWindow::changeEvent(aEvent);
}

void TMainForm::DisableUI() {
  menuBar()->setEnabled(false);
  centralWidget()->setEnabled(false);
  for (TAttachableFrame* frame : FFrames) frame->setEnabled(false);
}

void TMainForm::EnableUI() {
  menuBar()->setEnabled(true);
  centralWidget()->setEnabled(true);
  for (TAttachableFrame* frame : FFrames) frame->setEnabled(true);
}

bool TMainForm::ExecuteFileDialog(TFileDialogRequest& aRequest) {
  if (FOptions.FileDialog) return FOptions.FileDialog(aRequest);
  // The folder is set apart from the name: a folder given with the dialog would be proposed as
  // the file's name when it does not exist.
  QFileDialog dialog(this, Q(aRequest.Title), QString(), Q(aRequest.Filter));
  dialog.setDirectory(Q(aRequest.InitialDirectory));
  dialog.setAcceptMode(aRequest.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(aRequest.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!aRequest.DefaultSuffix.empty()) dialog.setDefaultSuffix(Q(aRequest.DefaultSuffix));
  if (!aRequest.FileName.empty()) dialog.selectFile(Q(aRequest.FileName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  aRequest.FileName = dialog.selectedFiles().front().toStdString();
  return !aRequest.FileName.empty();
}

void RegisterMainFormTexts() {
  AddEnglishResourceStrings({
      {&SQuitQuestion, "Terminate the program?"},
      {&SOPCQuitQuestion,
       "Warning! This program is used as an OPC server. Closing Kavex Merovia will stop third-party programs from "
       "receiving information from it. Do you want to close Kavex Merovia?"},
      {&SMutexExists, "The program mutex already exists!"},
      {&SMutexCreateFailed, "Failed to create process mutex (error: %d)!"},
      {&SOnlyOneCopy, "Only one copy of Kavex Merovia can be running on one computer at a time!"},
      {&SInstanceLockRefused,
       "The lock folder was refused (%s): the single copy of the program is checked in the private folder \"%s\", "
       "a copy started by another user is not detected"},
      {&SPollingThreadError, "A critical error occured in the device poll rounites: \"%s\"!"},
      {&SJournalThreadError,
       "A critical error occurred in the event journal system: \"%s\"! Restart the program to restore event journal "
       "functionality!"},
      {&SCloseTab, "Close tab"},
      {&SRestoredElsewhere,
       "The configuration and databases were restored from a backup created on another computer (or a different OS "
       "version on that computer). Devices using COM ports (including virtual ones) require configuration revision. "
       "Autostart for devices was disabled."},
  });
}

}  // namespace km
