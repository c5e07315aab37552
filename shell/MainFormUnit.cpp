#include "shell/MainFormUnit.h"
#include "shell/QtTextUnit.h"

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
#include <QDateTime>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyle>
#include <QPointer>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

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
KM_RESOURCESTRING(SPollingThreadError, "Критическая ошибка в системе опроса приборов: \"%s\"!");
KM_RESOURCESTRING(
    SJournalThreadError,
    "Критическая ошибка в системе журналирования событий программы: \"%s\"!\r\nПерезапустите программу для "
    "возобновления работы системы журналирования!");
KM_RESOURCESTRING(SCloseTab, "Закрыть вкладку");
KM_RESOURCESTRING(SReceivedData, "Принятые данные");
KM_RESOURCESTRING(SLastEvents, "Последние 100 событий");
KM_RESOURCESTRING(SLastWarnings, "Последние 100 предупреждений");
KM_RESOURCESTRING(SLastErrors, "Последние 100 ошибок");
KM_RESOURCESTRING(SRestoredElsewhere,
                  "Конфигурация и базы данных были восстановлены из резервной копии, созданной на другом компьютере "
                  "(или другой версии ОС этого компьютера). Приборы, использующие COM-порты (в том числе виртуальные), "
                  "требуют настройки. Автозапуск приборов был отключён.");

constexpr size_t kHistoryLimit = 100;
// A server's mark while it listens idle, and while it answers.
constexpr const char* kServerIdle = "#607080";
constexpr const char* kServerActive = "#10a010";

QString MarkStyle(const char* aColor) {
  return QString("QLabel { color: %1; font-weight: bold; padding: 0 4px; }").arg(aColor);
}

// The last event stands at the trailing edge; a text too long for it loses its end, not its
// beginning, and says so with an ellipsis (the whole text is the label's hint).
class TLastEventLabel : public QLabel {
 public:
  using QLabel::QLabel;
  QSize minimumSizeHint() const override { return {1, QLabel::minimumSizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
  }
};

}  // namespace

TMainForm::TMainForm(TMainFormOptions aOptions)
    : FOptions(std::move(aOptions)),
      FProgressRun(std::make_unique<TProgressRun>()),
      FBackupRestore(std::make_unique<TBackupRestoreCommands>(*this)) {
  setObjectName("TMainForm");
  InstallToolkitTranslator();
  resize(640, 480);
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

void TMainForm::CreateStatusBar() {
  LastEventLabel = new TLastEventLabel(this);
  LastEventLabel->setObjectName("LastEventLabel");
  JournalErrorLabel = new QLabel(this);
  JournalErrorLabel->setObjectName("JournalErrorLabel");
  JournalErrorLabel->setStyleSheet("QLabel { color: white; background: #b00020; padding: 0 6px; font-weight: bold; }");
  JournalErrorLabel->hide();
  // Small coloured marks: the status bar has no icon set of its own.
  auto mark = [this](const char* aName, const char* aGlyph, const char* aColor) {
    auto* label = new QLabel(QString::fromUtf8(aGlyph), this);
    label->setObjectName(aName);
    label->setStyleSheet(MarkStyle(aColor));
    label->hide();
    return label;
  };
  EmailImage = mark("EmailImage", "\u2709", "#1f6fb2");
  SoundImage = mark("SoundImage", "\u266B", "#1f6fb2");
  SMSImage = mark("SMSImage", "SMS", "#1f6fb2");
  TelegramImage = mark("TelegramImage", "TG", "#229ed9");
  ViberImage = mark("ViberImage", "VB", "#7360f2");
  WebServerImage = mark("WebServerImage", "WEB", kServerIdle);
  TCPServerImage = mark("TCPServerImage", "TCP", kServerIdle);
  KavexPassiveJSONUDPServerImage = mark("KavexPassiveJSONUDPServerImage", "UDP", kServerIdle);
  OPCServerImage = mark("OPCServerImage", "OPC", kServerActive);
  AutobackupActiveImage = mark("AutobackupActiveImage", "\u21BB", "#2e7d32");
  JournalWarningImage = mark("JournalWarningImage", "\u26A0", "#c08000");
  JournalErrorImage = mark("JournalErrorImage", "\u2716", "#c00000");
  LastEventLabelColorAnimation = new QVariantAnimation(this);
  LastEventLabelColorAnimation->setObjectName("LastEventLabelColorAnimation");
  LastEventLabelColorAnimation->setStartValue(QColor(0x9A, 0xCD, 0x32));
  LastEventLabelColorAnimation->setEndValue(QColor(Qt::black));
  LastEventLabelColorAnimation->setDuration(1000);
  connect(LastEventLabelColorAnimation, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& aValue) { SetLastEventColor(aValue.value<QColor>()); });
  LastEventLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  LastEventLabel->setMinimumWidth(1);
  for (QLabel* image : {SoundImage, EmailImage, SMSImage}) statusBar()->addWidget(image);
  statusBar()->addWidget(LastEventLabel, 1);
  for (QLabel* image : {WebServerImage, AutobackupActiveImage, TCPServerImage, TelegramImage, ViberImage,
                        KavexPassiveJSONUDPServerImage, OPCServerImage})
    statusBar()->addPermanentWidget(image);
  statusBar()->addPermanentWidget(JournalWarningImage);
  statusBar()->addPermanentWidget(JournalErrorImage);
  statusBar()->addPermanentWidget(JournalErrorLabel);
  // A double click lists the last events, warnings or errors.
  for (QLabel* label : {LastEventLabel, JournalWarningImage, JournalErrorImage, KavexPassiveJSONUDPServerImage})
    label->installEventFilter(this);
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
    lockFile = NamedMutexFileName("KavexMerovia");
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
  // Detached windows restored from the layout were made hidden.
  for (TContainerForm* container : FContainers) container->show();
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

// ---- journal, errors and the status bar

void TMainForm::JournalEvent(const TJournalEntry& aEntry) {
  FLastEvents.push_back(aEntry);
  if (aEntry.Severity == TJournalEntry::TSeverity::Warning) FLastWarnings.push_back(aEntry);
  if (aEntry.Severity == TJournalEntry::TSeverity::Error) FLastErrors.push_back(aEntry);
  for (auto* list : {&FLastEvents, &FLastWarnings, &FLastErrors})
    while (list->size() > kHistoryLimit) list->pop_front();
  UpdateStatusBar();
  // Yellow-green at once: the animation's first step waits for its timer.
  LastEventLabelColorAnimation->stop();
  SetLastEventColor(LastEventLabelColorAnimation->startValue().value<QColor>());
  LastEventLabelColorAnimation->start();
}

std::string TMainForm::TakeJournalListText(TJournalList aList) {
  std::deque<TJournalEntry>& list = aList == TJournalList::Events     ? FLastEvents
                                    : aList == TJournalList::Warnings ? FLastWarnings
                                                                      : FLastErrors;
  std::string text;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const int64_t seconds = (it->Timestamp + 500) / 1000;
    text += "[" + QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString("dd.MM.yyyy HH:mm:ss").toStdString() +
            "] " + JournalEntryText(*it) + "\r\n";
  }
  if (aList != TJournalList::Events) list.clear();
  UpdateStatusBar();
  return text;
}

void TMainForm::SetLastEventColor(const QColor& aColor) {
  QPalette palette = LastEventLabel->palette();
  palette.setColor(QPalette::WindowText, aColor);
  LastEventLabel->setPalette(palette);
}

void TMainForm::ShowJournalError(const std::string& aText) {
  // The reason is long (a path); the indicator stays short and tells it on hover.
  FJournalError = aText;
  UpdateStatusBar();
}

TStatusBarState TMainForm::StatusBarState() const {
  TStatusBarState state;
  if (!FLastEvents.empty()) state.LastEvent = FLastEvents.back();
  state.UnviewedWarnings = !FLastWarnings.empty();
  state.UnviewedErrors = !FLastErrors.empty();
  state.JournalError = FJournalError;
  state.Email = FEmailCounter;
  state.Sound = FSoundCounter;
  state.SMS = FSMSCounter;
  state.Telegram = FTelegramCounter;
  state.Viber = FViberCounter;
  state.Autobackup = FAutobackupCounter;
  if (GlobalWebServer && GlobalWebServer->Listening())
    state.WebServer = {true, static_cast<int>(GlobalWebServer->ListeningPort())};
  if (GlobalTCPServer && GlobalTCPServer->Listening())
    state.TCPServer = {true, static_cast<int>(GlobalTCPServer->ListeningPort())};
  if (KavexPassiveJSONUDPServer && KavexPassiveJSONUDPServer->Active())
    state.PushedJSONServer = {true, static_cast<int>(KavexPassiveJSONUDPServer->DefaultPort())};
  state.TCPServer.Tasks = FTCPServerCounter;
  state.WebServer.Tasks = FWebServerCounter;
  state.PushedJSONServer.Tasks = FPassiveJSONCounter;
  state.OPCServerObjects = static_cast<int>(XMVOPCCOMServers().size());
  return state;
}

void TMainForm::WebServerSynchronizeStart() {
  ++FWebServerCounter;
  UpdateStatusBar();
}

void TMainForm::WebServerSynchronizeEnd() {
  FWebServerCounter = std::max(FWebServerCounter - 1, 0);
  UpdateStatusBar();
}

void TMainForm::UpdateStatusBar() {
  const TStatusBarContent content = StatusBarContent(StatusBarState());
  LastEventLabel->setText(Q(content.LastEvent));
  LastEventLabel->setToolTip(Q(content.LastEvent));
  auto show = [](QLabel* aLabel, const TStatusMark& aMark) {
    aLabel->setVisible(aMark.Visible);
    aLabel->setToolTip(Q(aMark.Hint));
  };
  show(EmailImage, content.Email);
  show(SoundImage, content.Sound);
  show(SMSImage, content.SMS);
  show(TelegramImage, content.Telegram);
  show(ViberImage, content.Viber);
  show(AutobackupActiveImage, content.Autobackup);
  show(JournalWarningImage, content.JournalWarning);
  show(JournalErrorImage, content.JournalError);
  auto server = [&show](QLabel* aLabel, const TStatusMark& aMark) {
    show(aLabel, aMark);
    if (aMark.ImageIndex >= 0) {
      if (aLabel->property("ImageIndex").toInt() != aMark.ImageIndex || aLabel->pixmap().isNull()) {
        aLabel->setPixmap(CommonImage(aMark.ImageIndex).pixmap(16, 16));
        aLabel->setProperty("ImageIndex", aMark.ImageIndex);
      }
      return;
    }
    const QString style = MarkStyle(aMark.Busy ? kServerActive : kServerIdle);
    if (aLabel->styleSheet() != style) aLabel->setStyleSheet(style);
  };
  server(WebServerImage, content.WebServer);
  server(TCPServerImage, content.TCPServer);
  server(KavexPassiveJSONUDPServerImage, content.PushedJSONServer);
  show(OPCServerImage, content.OPCServer);
  show(JournalErrorLabel, content.JournalNotKept);
  if (content.JournalNotKept.Visible) JournalErrorLabel->setText(Q(content.JournalNotKeptText));
}

std::unique_ptr<TMemoForm> TMainForm::ReceivedDataForm() {
  // The store copies its documents under its lock; the window is made after it let go.
  const std::string text = KavexPassiveJSONReceivedText();
  return std::make_unique<TMemoForm>(LoadResString(SReceivedData), text, false, this);
}

// ---- closing, keys, language

void TMainForm::closeEvent(QCloseEvent* aEvent) {
  // A connected OPC client loses its data with the program: the question says so.
  const bool opcClients = !XMVOPCCOMServers().empty();
  if (!FClosing && !UserDialogs().AskYesNo(LoadResString(opcClients ? SOPCQuitQuestion : SQuitQuestion))) {
    aEvent->ignore();
    return;
  }
  FClosing = true;
  aEvent->accept();
  for (TContainerForm* container : FContainers) container->hide();
  if (FOptions.OnClosed) FOptions.OnClosed();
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
  if (aEvent->type() == QEvent::MouseButtonDblClick && aWatched == KavexPassiveJSONUDPServerImage) {
    ReceivedDataForm()->exec();
    return true;
  }
  if (aEvent->type() == QEvent::MouseButtonDblClick) {
    TJournalList list = TJournalList::Events;
    const TResourceString* title = &SLastEvents;
    if (aWatched == JournalWarningImage) {
      list = TJournalList::Warnings;
      title = &SLastWarnings;
    } else if (aWatched == JournalErrorImage) {
      list = TJournalList::Errors;
      title = &SLastErrors;
    } else if (aWatched != LastEventLabel) {
      return QMainWindow::eventFilter(aWatched, aEvent);
    }
    const std::string text = TakeJournalListText(list);
    ShowMemo(LoadResString(*title), text, false);
    return true;
  }
  return QMainWindow::eventFilter(aWatched, aEvent);
}

void TMainForm::Terminate() {
  FClosing = true;
  close();
}

void TMainForm::keyPressEvent(QKeyEvent* aEvent) {
  if (TAttachableFrame* frame = ActiveFrame()) {
    QCoreApplication::sendEvent(frame, aEvent);
    if (aEvent->isAccepted()) return;
  }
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
      {&SPollingThreadError, "A critical error occured in the device poll rounites: \"%s\"!"},
      {&SJournalThreadError,
       "A critical error occurred in the event journal system: \"%s\"! Restart the program to restore event journal "
       "functionality!"},
      {&SCloseTab, "Close tab"},
      {&SReceivedData, "Received data"},
      {&SLastEvents, "Last 100 events"},
      {&SLastWarnings, "Last 100 warnings"},
      {&SLastErrors, "Last 100 errors"},
      {&SRestoredElsewhere,
       "The configuration and databases were restored from a backup created on another computer (or a different OS "
       "version on that computer). Devices using COM ports (including virtual ones) require configuration revision. "
       "Autostart for devices was disabled."},
  });
}

}  // namespace km
