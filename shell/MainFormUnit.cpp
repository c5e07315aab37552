#include "shell/MainFormUnit.h"

#include "base/LanguageConfigUnit.h"
#include "base/StringUtils.h"
#include "comm/CommunicationTerminalUnit.h"
#include "comm/DeviceCommunicationThreadUnit.h"
#include "comm/KavexPassiveJSONUDPServerUnit.h"
#include "servers/TCPServerUnit.h"
#include "servers/WebServerUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "model/UserUnit.h"
#include "platform/ConfigurationFolder.h"
#include "platform/InstanceLock.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/NamedMutex.h"
#include "service/ApplicationCoreUnit.h"
#include "shell/AboutFormUnit.h"
#include "shell/AttachableFrameUnit.h"
#include "shell/CommonFormsUnit.h"
#include "shell/ProgressFormUnit.h"
#include "shell/UsersFormUnit.h"
#include "service/ServiceDaemonControlUnit.h"
#include "base/DateUtils.h"
#include "base/VersionUnit.h"
#include "model/BackupThreadUnit.h"
#include "service/BackupRestoreUnit.h"
#include "shell/HTTPDownloaderThreadUnit.h"
#include "shell/UpdateCheckUnit.h"
#include "shell/WebPageFormUnit.h"
#include "platform/ApplicationClassHelperUnit.h"
#include "platform/CommandLine.h"
#include "platform/Process.h"
#include "platform/XMVServiceUtilityUnit.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QStandardPaths>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace km {

namespace {

KM_RESOURCESTRING(SMainFormCaption, "Kavex Merovia");
KM_RESOURCESTRING(SQuitQuestion, "Завершить работу программы?");
KM_RESOURCESTRING(SMutexExists, "Мьютекс программы существует!");
KM_RESOURCESTRING(SMutexCreateFailed, "Не удалось создать мьютекс процесса (ошибка: %d)!");
KM_RESOURCESTRING(SOnlyOneCopy, "Единовременно на одном компьютере может быть запущена только одна копия Kavex Merovia!");
KM_RESOURCESTRING(SPollingThreadError, "Критическая ошибка в системе опроса приборов: \"%s\"!");
KM_RESOURCESTRING(SJournalThreadError,
                  "Критическая ошибка в системе журналирования событий программы: \"%s\"!\r\nПерезапустите программу для "
                  "возобновления работы системы журналирования!");
KM_RESOURCESTRING(SJournalNotKept, "Журнал событий не ведётся!");
KM_RESOURCESTRING(SFileMenu, "Файл");
KM_RESOURCESTRING(SNewWindowMenu, "Новое окно");
KM_RESOURCESTRING(SExitMenu, "Выйти из программы");
KM_RESOURCESTRING(SViewMenu, "Вид");
KM_RESOURCESTRING(SAttachAllMenu, "Присоединить все окна");
KM_RESOURCESTRING(SDeattachAllMenu, "Отсоединить все окна");
KM_RESOURCESTRING(SLanguageMenu, "Язык");
KM_RESOURCESTRING(SHelpMenu, "Справка");
KM_RESOURCESTRING(SAboutMenu, "О программе");
KM_RESOURCESTRING(SRenameMenu, "Переименовать окно/вкладку");
KM_RESOURCESTRING(SDeattachMenu, "Отсоединить от главного окна");
KM_RESOURCESTRING(SMoveLeftMenu, "Переместить вкладку влево");
KM_RESOURCESTRING(SMoveRightMenu, "Переместить вкладку вправо");
KM_RESOURCESTRING(SSaveFormMenu, "Сохранить настройки окна");
KM_RESOURCESTRING(SDeleteFormMenu, "Удалить окно");
KM_RESOURCESTRING(SRenameCaption, "Переименование окна");
KM_RESOURCESTRING(SNewWindowCaption, "Новое окно");
KM_RESOURCESTRING(SEnterCaption, "Введите заголовок окна");
KM_RESOURCESTRING(SWindowNameComment, "название окна");
KM_RESOURCESTRING(SCloseTab, "Закрыть вкладку");
KM_RESOURCESTRING(SUsersMenu, "Пользователи");
KM_RESOURCESTRING(SJournalWarningsHint, "В журнале событий присутствуют непросмотренные предупреждения");
KM_RESOURCESTRING(SJournalErrorsHint, "В журнале событий присутствуют непросмотренные критические ошибки");
KM_RESOURCESTRING(SEmailHint, "Идёт отправка электронной почты...");
KM_RESOURCESTRING(SSoundHint, "Идёт воспроизведение звукового сигнала...");
KM_RESOURCESTRING(SSMSHint, "Идёт отправка СМС-сообщения...");
KM_RESOURCESTRING(STelegramHint, "Идёт отправка Telegram-сообщения...");
KM_RESOURCESTRING(SViberHint, "Идёт отправка Viber-сообщения...");
KM_RESOURCESTRING(STCPServerHint, "TCP-сервер принимает соединения на порту %d");
KM_RESOURCESTRING(SWebServerHint, "Веб-сервер принимает соединения на порту %d");
KM_RESOURCESTRING(SPassiveJSONUDPServerHint, "UDP-сервер принимает данные от приборов на порту %d");
KM_RESOURCESTRING(SReceivedData, "Принятые данные");
KM_RESOURCESTRING(SLastEvents, "Последние 100 событий");
KM_RESOURCESTRING(SLastWarnings, "Последние 100 предупреждений");
KM_RESOURCESTRING(SLastErrors, "Последние 100 ошибок");
KM_RESOURCESTRING(SLoginMenu, "Вход в систему");
KM_RESOURCESTRING(SServiceDaemonMenu, "Служба Windows");
KM_RESOURCESTRING(SServiceDaemonActivate, "Установить службу");
KM_RESOURCESTRING(SServiceDaemonDeactivate, "Удалить службу");
KM_RESOURCESTRING(SServiceDaemonStart, "Запустить службу");
KM_RESOURCESTRING(SServiceDaemonStop, "Остановить службу");
KM_RESOURCESTRING(SServiceStateChanging, "Состояние службы Kavex Merovia изменяется...");
KM_RESOURCESTRING(SServiceRunning,
                  "Служба Kavex Merovia запущена. Некоторые возможности программы могут быть ограничены: не "
                  "рекомендуется запускать опрос приборов в реальном времени, если эти приборы уже опрашиваются "
                  "службой. Вы можете без ограничений загружать и просматривать статистику, а также производить "
                  "настройку приборов и изменение конфигурации программы. Для применения изменений в конфигурации "
                  "необходимо перезапустить службу.");
KM_RESOURCESTRING(SServiceStopped,
                  "Служба Kavex Merovia остановлена. Вы можете работать с программой в обычном режиме.");
KM_RESOURCESTRING(SInstallCaption, "Установка службы...");
KM_RESOURCESTRING(SUninstallCaption, "Удаление службы...");
KM_RESOURCESTRING(SNoServiceProgram, "Исполняемый файл службы XMVService не найден в папке с программой!");
KM_RESOURCESTRING(SInstallFailed, "Ошибка установки службы!");
KM_RESOURCESTRING(SUninstallFailed, "Ошибка удаления службы!");
KM_RESOURCESTRING(SConfigurationMenu, "Конфигурация");
KM_RESOURCESTRING(SBackupMenu, "Создать резервную копии конфигурации и баз данных");
KM_RESOURCESTRING(SRestoreMenu, "Восстановить конфигурацию и базы данных из резервной копии");
KM_RESOURCESTRING(SManualMenu, "Руководство пользователя");
KM_RESOURCESTRING(SChangeLogMenu, "Список изменений");
KM_RESOURCESTRING(SCheckForUpdatesMenu, "Проверить обновления");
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
KM_RESOURCESTRING(SRestoreConfirm,
                  "Вы собираетесь восстановить конфигурацию и базы данных из резервной копии от %s. Процесс "
                  "восстановления может занять некоторое время. Опрос приборов будет остановлен, а окна программы "
                  "закрыты. Продолжить?");
KM_RESOURCESTRING(SRestoreSuccess,
                  "Конфигурация и базы данных успешно восстановлены из резервной копии. Перезапустите программу.");
KM_RESOURCESTRING(SRestoredElsewhere,
                  "Конфигурация и базы данных были восстановлены из резервной копии, созданной на другом компьютере "
                  "(или другой версии ОС этого компьютера). Приборы, использующие COM-порты (в том числе виртуальные), "
                  "требуют настройки. Автозапуск приборов был отключён.");

QString Q(const std::string& aText) { return QString::fromStdString(aText); }
QString Q(const TResourceString& aText) { return QString::fromStdString(LoadResString(aText)); }

constexpr size_t kHistoryLimit = 100;
// A server's mark while it listens idle, and while it answers.
constexpr const char* kServerIdle = "#607080";
constexpr const char* kServerActive = "#10a010";
constexpr const char* kDevicesTreeFrame = "TDevicesTreeFrame";

std::string ExceptionMessage(std::exception_ptr aException) {
  try {
    std::rethrow_exception(aException);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

int WindowStateCode(Qt::WindowStates aState) {
  if (aState & Qt::WindowMinimized) return 1;
  if (aState & Qt::WindowMaximized) return 2;
  return 0;
}

Qt::WindowStates WindowStateOf(int aCode) {
  switch (aCode) {
    case 1:
      return Qt::WindowMinimized;
    case 2:
      return Qt::WindowMaximized;
    default:
      return Qt::WindowNoState;
  }
}

// The restored geometry, whatever the state.
QRect NormalGeometry(const QWidget& aWidget) {
  return aWidget.isMaximized() || aWidget.isMinimized() || aWidget.isFullScreen() ? aWidget.normalGeometry()
                                                                                  : aWidget.geometry();
}

void WriteGeometry(TMemIniFile& aIni, const std::string& aSection, const QWidget& aWidget) {
  const QRect g = NormalGeometry(aWidget);
  aIni.WriteInteger(aSection, "Top", g.top());
  aIni.WriteInteger(aSection, "Left", g.left());
  aIni.WriteInteger(aSection, "Height", g.height());
  aIni.WriteInteger(aSection, "Width", g.width());
  aIni.WriteInteger(aSection, "WindowState", WindowStateCode(aWidget.windowState()));
}

void ReadGeometry(const TMemIniFile& aIni, const std::string& aSection, QWidget& aWidget) {
  const QRect g = aWidget.geometry();
  const int top = aIni.ReadInteger(aSection, "Top", g.top());
  const int left = aIni.ReadInteger(aSection, "Left", g.left());
  const int height = aIni.ReadInteger(aSection, "Height", g.height());
  const int width = aIni.ReadInteger(aSection, "Width", g.width());
  // A size no screen has is a damaged file.
  if (width > 0 && width <= 100000 && height > 0 && height <= 100000) aWidget.setGeometry(left, top, width, height);
  if (aIni.ValueExists(aSection, "WindowState"))
    aWidget.setWindowState(WindowStateOf(aIni.ReadInteger(aSection, "WindowState", 0)));
}

}  // namespace

TMainForm::TMainForm(TMainFormOptions aOptions) : FOptions(std::move(aOptions)) {
  setObjectName("TMainForm");
  resize(640, 480);
  CreateControls();
  try {
    if (FOptions.SelectLanguage) {
      Step("start Language");
      SelectStartupLanguage();
    }
    Step("start SingleInstance");
    CheckSingleInstance();

    // The marker of a restore acts on this start only.
    FRestored = ReadRestoreMarker(FRestoredElsewhere);
    FBackupInitialDialogDirectory = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
    if (FBackupInitialDialogDirectory.empty())
      FBackupInitialDialogDirectory = QStandardPaths::writableLocation(QStandardPaths::HomeLocation).toStdString();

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
      ApplicationException(std::runtime_error(aMessage));
    };
    // Runs on the dying polling thread, which never waits for the window: the report is queued.
    core.PollingThreadTerminated = [self](TDeviceCommunicationThread& aThread) {
      std::exception_ptr fatal = aThread.FatalException();
      if (!fatal) return;
      const std::string message = ExceptionMessage(fatal);
      MainThread().Queue([self, message] {
        if (!self) return;
        self->JournalEvent(TJournalEntry(TJournalEntry::TSeverity::Error,
                                         LoadResStringFormat(SPollingThreadError, {message})));
        ApplicationException(std::runtime_error(message));
      });
    };
    // From the sending thread: counted on the main thread, so two sends keep the icon.
    auto notification = [self](QLabel* TMainForm::*aImage, int TMainForm::*aCounter) {
      return [self, aImage, aCounter](bool aInProcess) {
        MainThread().Queue([self, aImage, aCounter, aInProcess] {
          if (self) self->CountNotification(self->*aImage, self->*aCounter, aInProcess);
        });
      };
    };
    core.EmailInProcess = notification(&TMainForm::EmailImage, &TMainForm::FEmailCounter);
    core.SoundInProcess = notification(&TMainForm::SoundImage, &TMainForm::FSoundCounter);
    core.SMSInProcess = notification(&TMainForm::SMSImage, &TMainForm::FSMSCounter);
    core.TelegramInProcess = notification(&TMainForm::TelegramImage, &TMainForm::FTelegramCounter);
    core.ViberInProcess = notification(&TMainForm::ViberImage, &TMainForm::FViberCounter);
    // The servers queue these to the main thread themselves.
    core.TCPServerTaskStart = [self] {
      if (self) self->CountServerTask(self->TCPServerImage, self->FTCPServerCounter, 1);
    };
    core.TCPServerTaskEnd = [self] {
      if (self) self->CountServerTask(self->TCPServerImage, self->FTCPServerCounter, -1);
    };
    core.PushedJSONTaskStart = [self] {
      if (self) self->CountServerTask(self->KavexPassiveJSONUDPServerImage, self->FPassiveJSONCounter, 1);
    };
    core.PushedJSONTaskEnd = [self] {
      if (self) self->CountServerTask(self->KavexPassiveJSONUDPServerImage, self->FPassiveJSONCounter, -1);
    };
    core.LoadDocumentWindows = [this] { LoadDocumentWindows(); };
    core.FreeDocumentWindows = [this] { FreeDocumentWindows(); };
    FCore = std::make_unique<TApplicationCore>(std::move(core));
    FCore->Initialize();
    if (FRestored && FRestoredElsewhere && !SerialPortDevices().empty())
      MainThread().Queue([self] {
        if (self) UserDialogs().ShowMessage(LoadResString(SRestoredElsewhere));
      });

    Step("start Layout");
    LoadMainForm();
    CreateDefaultDevicesTreeFrame();
    AttachUnplacedFrames();
    FitFormsToScreen();
    UpdateCaption();
    SetUserObjectsSource([this] {
      std::vector<TUserObject> objects;
      for (TAttachableFrame* frame : FFrames)
        if (frame->Persistent()) objects.push_back({frame->GetGUID(), frame->Caption()});
      return objects;
    });
    FServiceTimer = new QTimer(this);
    FServiceTimer->setInterval(2000);
    connect(FServiceTimer, &QTimer::timeout, this, [this] {
      UpdateServiceDaemonPanel();
      UpdateStatusImages();
    });
  } catch (const std::exception& e) {
    ApplicationException(e);
  }
}

TMainForm::~TMainForm() {
  if (FServiceTimer) FServiceTimer->stop();
  // A service operation under way is asked to give up and is waited for (its waits are bounded).
  if (auto progress = std::dynamic_pointer_cast<TProgressForm>(FServiceProgress.lock())) progress->Cancel();
  if (FServiceThread.joinable()) FServiceThread.join();
  // An update check or download under way ends promptly (its transfer is cut off).
  FUpdateStop->store(true);
  if (FUpdateThread.joinable()) FUpdateThread.join();
  // A backup under way is cancelled and waited for; nothing is shown for it any more.
  if (FBackupThread) {
    FBackupThread->OnTerminate = nullptr;
    FBackupThread.reset();
  }
  SetUserObjectsSource(nullptr);
  try {
    // Stops the scheduler, frees the windows, stops polling and joins the threads (running what
    // they queued for this thread) before any device goes, then journals the stop.
    if (FCore) FCore->Finalize();
  } catch (const std::exception& e) {
    ApplicationException(e);
  }
  FCore.reset();
  FreeDocumentWindows();
}

void TMainForm::Step(const std::string& aStep) {
  if (FOptions.OnStep) FOptions.OnStep(aStep);
}

std::string TMainForm::MainFormConfigFile() {
  return IncludeTrailingPathDelimiter(ConfigurationDirectory()) + "mainform.ini";
}

void TMainForm::CreateControls() {
  auto* central = new QWidget(this);
  central->setObjectName("MainLayout");
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  ServiceDaemonLayout = new QWidget(central);
  ServiceDaemonLayout->setObjectName("ServiceDaemonLayout");
  auto* panel = new QHBoxLayout(ServiceDaemonLayout);
  ServiceDaemonLabel = new QLabel(ServiceDaemonLayout);
  ServiceDaemonLabel->setWordWrap(true);
  StartServiceDaemonSpeedButton = new QPushButton(QString::fromUtf8("\u25B6"), ServiceDaemonLayout);
  StopServiceDaemonSpeedButton = new QPushButton(QString::fromUtf8("\u25A0"), ServiceDaemonLayout);
  for (QPushButton* button : {StartServiceDaemonSpeedButton, StopServiceDaemonSpeedButton}) button->setFixedSize(32, 32);
  panel->addWidget(ServiceDaemonLabel, 1);
  panel->addWidget(StartServiceDaemonSpeedButton);
  panel->addWidget(StopServiceDaemonSpeedButton);
  connect(StartServiceDaemonSpeedButton, &QPushButton::clicked, this, [this] { StartServiceDaemonClick(); });
  connect(StopServiceDaemonSpeedButton, &QPushButton::clicked, this, [this] { StopServiceDaemonClick(); });
  ServiceDaemonLayout->hide();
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
  TabControl->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(TabControl->tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint& aPosition) {
    ShowTabPopupMenu(TabControl->tabBar()->tabAt(aPosition), TabControl->tabBar()->mapToGlobal(aPosition));
  });

  FileMenu = menuBar()->addMenu(QString());
  NewWindowMenu = FileMenu->addMenu(QString());
  for (const TAttachableFrameKindInfo& kind : AttachableFrameKindsInLoadOrder()) {
    QAction* item = NewWindowMenu->addAction(QString());
    const std::string name = kind.ClassName;
    connect(item, &QAction::triggered, this, [this, name] { NewAttachableFrame(name); });
    FNewWindowItems.emplace_back(item, name);
  }
  FileMenu->addSeparator();
  UsersMenuItem = FileMenu->addAction(QString());
  connect(UsersMenuItem, &QAction::triggered, this, [this] { Guarded([this] { UsersMenuItemClick(); }); });
  LoginMenuItem = FileMenu->addAction(QString());
  connect(LoginMenuItem, &QAction::triggered, this, [this] { Guarded([this] { Login(); }); });
  ServiceDaemonMenuItem = FileMenu->addMenu(QString());
  ServiceDaemonStartMenuItem = ServiceDaemonMenuItem->addAction(QString());
  ServiceDaemonStopMenuItem = ServiceDaemonMenuItem->addAction(QString());
  ServiceDaemonMenuItem->addSeparator();
  ServiceDaemonActivateMenuItem = ServiceDaemonMenuItem->addAction(QString());
  ServiceDaemonDeactivateMenuItem = ServiceDaemonMenuItem->addAction(QString());
  connect(ServiceDaemonMenuItem, &QMenu::aboutToShow, this, [this] { UpdateServiceDaemonMenu(); });
  connect(ServiceDaemonStartMenuItem, &QAction::triggered, this, [this] { StartServiceDaemonClick(); });
  connect(ServiceDaemonStopMenuItem, &QAction::triggered, this, [this] { StopServiceDaemonClick(); });
  connect(ServiceDaemonActivateMenuItem, &QAction::triggered, this, [this] { InstallServiceDaemonClick(); });
  connect(ServiceDaemonDeactivateMenuItem, &QAction::triggered, this, [this] { UninstallServiceDaemonClick(); });
  FileMenu->addSeparator();
  ExitMenuItem = FileMenu->addAction(QString());
  connect(ExitMenuItem, &QAction::triggered, this, [this] { close(); });

  ConfigurationMenu = menuBar()->addMenu(QString());
  BackupMenuItem = ConfigurationMenu->addAction(QString());
  connect(BackupMenuItem, &QAction::triggered, this, [this] { Guarded([this] { BackupMenuItemClick(); }); });
  RestoreMenuItem = ConfigurationMenu->addAction(QString());
  connect(RestoreMenuItem, &QAction::triggered, this, [this] { Guarded([this] { RestoreMenuItemClick(); }); });

  ViewMenu = menuBar()->addMenu(QString());
  AttachAllMenuItem = ViewMenu->addAction(QString());
  connect(AttachAllMenuItem, &QAction::triggered, this, [this] { Guarded([this] { AttachAll(); }); });
  DeattachAllMenuItem = ViewMenu->addAction(QString());
  connect(DeattachAllMenuItem, &QAction::triggered, this, [this] { Guarded([this] { DeattachAll(); }); });
  FViewMenuSeparator = ViewMenu->addSeparator();

  LanguageMenu = menuBar()->addMenu(QString());
  auto* languages = new QActionGroup(this);
  RussianMenuItem = LanguageMenu->addAction(QString::fromUtf8("Русский"));
  EnglishMenuItem = LanguageMenu->addAction(QStringLiteral("English"));
  for (QAction* item : {RussianMenuItem, EnglishMenuItem}) {
    item->setCheckable(true);
    languages->addAction(item);
  }
  connect(RussianMenuItem, &QAction::triggered, this,
          [this] { Guarded([this] { ChangeLanguage(TLanguageManager::TLanguage::Russian); }); });
  connect(EnglishMenuItem, &QAction::triggered, this,
          [this] { Guarded([this] { ChangeLanguage(TLanguageManager::TLanguage::English); }); });

  HelpMenu = menuBar()->addMenu(QString());
  ManualMenuItem = HelpMenu->addAction(QString());
  connect(ManualMenuItem, &QAction::triggered, this, [this] { Guarded([this] { ManualMenuItemClick(); }); });
  ChangeLogMenuItem = HelpMenu->addAction(QString());
  connect(ChangeLogMenuItem, &QAction::triggered, this, [this] { Guarded([this] { ChangeLogMenuItemClick(); }); });
  CheckForUpdatesMenuItem = HelpMenu->addAction(QString());
  connect(CheckForUpdatesMenuItem, &QAction::triggered, this, [this] { CheckForUpdatesMenuItemClick(); });
  HelpMenu->addSeparator();
  AboutMenuItem = HelpMenu->addAction(QString());
  connect(AboutMenuItem, &QAction::triggered, this, [] { ShowAbout(); });

  LastEventLabel = new QLabel(this);
  LastEventLabel->setObjectName("LastEventLabel");
  JournalErrorLabel = new QLabel(this);
  JournalErrorLabel->setObjectName("JournalErrorLabel");
  JournalErrorLabel->setStyleSheet("QLabel { color: white; background: #b00020; padding: 0 6px; font-weight: bold; }");
  JournalErrorLabel->hide();
  // Small coloured marks: the status bar has no icon set of its own.
  auto mark = [this](const char* aName, const char* aGlyph, const char* aColor) {
    auto* label = new QLabel(QString::fromUtf8(aGlyph), this);
    label->setObjectName(aName);
    label->setStyleSheet(QString("QLabel { color: %1; font-weight: bold; padding: 0 4px; }").arg(aColor));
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
  JournalWarningImage = mark("JournalWarningImage", "\u26A0", "#c08000");
  JournalErrorImage = mark("JournalErrorImage", "\u2716", "#c00000");
  LastEventLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  LastEventLabel->setMinimumWidth(1);
  for (QLabel* image : {SoundImage, EmailImage, SMSImage}) statusBar()->addWidget(image);
  statusBar()->addWidget(LastEventLabel, 1);
  for (QLabel* image : {WebServerImage, TCPServerImage, TelegramImage, ViberImage, KavexPassiveJSONUDPServerImage})
    statusBar()->addPermanentWidget(image);
  statusBar()->addPermanentWidget(JournalWarningImage);
  statusBar()->addPermanentWidget(JournalErrorImage);
  statusBar()->addPermanentWidget(JournalErrorLabel);
  // A double click lists the last events, warnings or errors.
  for (QLabel* label : {LastEventLabel, JournalWarningImage, JournalErrorImage, KavexPassiveJSONUDPServerImage})
    label->installEventFilter(this);
  RetranslateUi();
}

void TMainForm::RetranslateUi() {
  FileMenu->setTitle(Q(SFileMenu));
  NewWindowMenu->setTitle(Q(SNewWindowMenu));
  for (auto& [item, name] : FNewWindowItems)
    if (auto kind = AttachableFrameKinds().Find(name))
      item->setText(kind->NewWindowMenuText ? Q(*kind->NewWindowMenuText) : Q(name));
  ExitMenuItem->setText(Q(SExitMenu));
  ViewMenu->setTitle(Q(SViewMenu));
  AttachAllMenuItem->setText(Q(SAttachAllMenu));
  DeattachAllMenuItem->setText(Q(SDeattachAllMenu));
  LanguageMenu->setTitle(Q(SLanguageMenu));
  const bool english = TLanguageManager::GetInstance().Language() == TLanguageManager::TLanguage::English;
  EnglishMenuItem->setChecked(english);
  RussianMenuItem->setChecked(!english);
  HelpMenu->setTitle(Q(SHelpMenu));
  JournalWarningImage->setToolTip(Q(SJournalWarningsHint));
  JournalErrorImage->setToolTip(Q(SJournalErrorsHint));
  EmailImage->setToolTip(Q(SEmailHint));
  SoundImage->setToolTip(Q(SSoundHint));
  SMSImage->setToolTip(Q(SSMSHint));
  TelegramImage->setToolTip(Q(STelegramHint));
  ViberImage->setToolTip(Q(SViberHint));
  UpdateStatusImages();
  AboutMenuItem->setText(Q(SAboutMenu));
  ManualMenuItem->setText(Q(SManualMenu));
  ChangeLogMenuItem->setText(Q(SChangeLogMenu));
  CheckForUpdatesMenuItem->setText(Q(SCheckForUpdatesMenu));
  ConfigurationMenu->setTitle(Q(SConfigurationMenu));
  BackupMenuItem->setText(Q(SBackupMenu));
  RestoreMenuItem->setText(Q(SRestoreMenu));
  UsersMenuItem->setText(Q(SUsersMenu));
  LoginMenuItem->setText(Q(SLoginMenu));
  ServiceDaemonMenuItem->setTitle(Q(SServiceDaemonMenu));
  ServiceDaemonStartMenuItem->setText(Q(SServiceDaemonStart));
  ServiceDaemonStopMenuItem->setText(Q(SServiceDaemonStop));
  ServiceDaemonActivateMenuItem->setText(Q(SServiceDaemonActivate));
  ServiceDaemonDeactivateMenuItem->setText(Q(SServiceDaemonDeactivate));
  StartServiceDaemonSpeedButton->setToolTip(Q(SServiceDaemonStart));
  StopServiceDaemonSpeedButton->setToolTip(Q(SServiceDaemonStop));
  for (int i = 0; i < TabControl->count(); ++i) TabControl->setTabToolTip(i, QString());
  TabControl->tabBar()->setToolTip(Q(SCloseTab));
  if (!JournalErrorLabel->isHidden()) JournalErrorLabel->setText(Q(SJournalNotKept));
  UpdateCaption();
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
    if (lock->ErrorCode() == EWOULDBLOCK) AbortStartup(LoadResString(SMutexExists) + "\r\n" + LoadResString(SOnlyOneCopy));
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
  NewWindowMenu->setEnabled(false);
  UsersMenuItem->setEnabled(false);
  BackupMenuItem->setEnabled(false);
  RestoreMenuItem->setEnabled(false);
  ServiceDaemonMenuItem->setEnabled(false);
  ServiceDaemonLayout->setEnabled(false);
  AttachAllMenuItem->setEnabled(false);
  DeattachAllMenuItem->setEnabled(false);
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

void TMainForm::LoadDocumentWindows() {
  for (const TAttachableFrameKindInfo& kind : AttachableFrameKindsInLoadOrder())
    for (TAttachableFrame* frame : LoadAttachableFrames(kind)) WireAttachableFrame(frame);
}

void TMainForm::FreeDocumentWindows() {
  // No tab change is recorded while the tabs go.
  QSignalBlocker block(TabControl);
  FTabItemHistory.clear();
  for (auto& [frame, item] : FViewMenuItems) delete item;
  FViewMenuItems.clear();
  for (TAttachableFrame* frame : std::exchange(FFrames, {})) delete frame;
  for (TContainerForm* container : std::exchange(FContainers, {})) delete container;
}

void TMainForm::CreateDefaultDevicesTreeFrame() {
  // Only once the devices-tree window kind exists; a fresh configuration then gets one window.
  auto kind = AttachableFrameKinds().Find(kDevicesTreeFrame);
  if (!kind) return;
  for (TAttachableFrame* frame : FFrames)
    if (frame->FrameKind() == TAttachableFrameKind::DevicesTree) return;
  TAttachableFrame* frame = kind->Create(true);
  frame->SetCaption(LoadResString(*kind->KindWord) + " #1");
  WireAttachableFrame(frame);
  AttachFrame(frame, true);
  frame->SaveAttachableFrameIfPersistent();
  SaveMainForm();
}

void TMainForm::WireAttachableFrame(TAttachableFrame* aAttachableFrame) {
  if (std::find(FFrames.begin(), FFrames.end(), aAttachableFrame) == FFrames.end()) FFrames.push_back(aAttachableFrame);
  aAttachableFrame->DisableControlsProcedure = [this] { DisableUI(); };
  aAttachableFrame->EnableControlsProcedure = [this] { EnableUI(); };
  aAttachableFrame->NonPersistentFrameBecameMeaninglessEvent = [this](TAttachableFrame& aFrame) {
    RemoveTab(&aFrame);
    HideViewMenuItem(&aFrame);
    // Not freed inside its own event.
    MainThread().Queue([this, guard = QPointer<TMainForm>(this), frame = QPointer<TAttachableFrame>(&aFrame)] {
      if (!guard || !frame) return;
      TContainerForm* container = FindContainerForm(frame);
      FFrames.erase(std::remove(FFrames.begin(), FFrames.end(), frame.data()), FFrames.end());
      delete frame.data();
      if (container) {
        ForgetContainer(container);
        delete container;
      }
    });
  };
}

void TMainForm::AttachUnplacedFrames() {
  for (TAttachableFrame* frame : FFrames)
    if (TabIndexOf(frame) < 0 && !FindContainerForm(frame)) AttachFrame(frame, false);
}

void TMainForm::FitFormsToScreen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect desktop = screen->virtualGeometry();
  std::vector<QWidget*> windows{this};
  for (TContainerForm* container : FContainers) windows.push_back(container);
  for (QWidget* window : windows) {
    QRect g = window->geometry();
    if (g.left() > desktop.right()) g.moveLeft(0);
    if (g.top() > desktop.bottom()) g.moveTop(0);
    if (g != window->geometry()) window->setGeometry(g);
  }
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
    UpdateServiceDaemonPanel();
    UpdateStatusImages();
    FServiceTimer->start();
  }
  // Queued: the window is on the screen before the question.
  if (Users && !Users->Empty())
    MainThread().Queue([guard = QPointer<TMainForm>(this)] {
      if (guard) guard->Guarded([&] { guard->Login(); });
    });
  UpdateCaption();
}

// ---- journal and errors

void TMainForm::ApplicationException(const std::exception& aException) {
  if (dynamic_cast<const EAbort*>(&aException)) return;
  UserDialogs().ShowMessage(aException.what());
}

void TMainForm::Guarded(const std::function<void()>& aCommand) {
  try {
    aCommand();
  } catch (const std::exception& e) {
    ApplicationException(e);
  }
}

std::string TMainForm::JournalEntryText(const TJournalEntry& aEntry) {
  const char* mark = aEntry.Severity == TJournalEntry::TSeverity::Error     ? "!!!"
                     : aEntry.Severity == TJournalEntry::TSeverity::Warning ? "!"
                                                                            : "";
  return *mark ? aEntry.Text + " (" + mark + ")" : aEntry.Text;
}

void TMainForm::JournalEvent(const TJournalEntry& aEntry) {
  QString text = Q(JournalEntryText(aEntry));
  text.replace("\r\n", " ");
  LastEventLabel->setText(text);
  LastEventLabel->setToolTip(text);
  FLastEvents.push_back(aEntry);
  if (aEntry.Severity == TJournalEntry::TSeverity::Warning) FLastWarnings.push_back(aEntry);
  if (aEntry.Severity == TJournalEntry::TSeverity::Error) FLastErrors.push_back(aEntry);
  for (auto* list : {&FLastEvents, &FLastWarnings, &FLastErrors})
    while (list->size() > kHistoryLimit) list->pop_front();
  JournalWarningImage->setVisible(!FLastWarnings.empty());
  JournalErrorImage->setVisible(!FLastErrors.empty());
}

std::string TMainForm::TakeJournalListText(TJournalList aList) {
  std::deque<TJournalEntry>& list =
      aList == TJournalList::Events ? FLastEvents : aList == TJournalList::Warnings ? FLastWarnings : FLastErrors;
  std::string text;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const int64_t seconds = (it->Timestamp + 500) / 1000;
    text += "[" + QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString("dd.MM.yyyy HH:mm:ss").toStdString() +
            "] " + JournalEntryText(*it) + "\r\n";
  }
  if (aList != TJournalList::Events) list.clear();
  JournalWarningImage->setVisible(!FLastWarnings.empty());
  JournalErrorImage->setVisible(!FLastErrors.empty());
  return text;
}

void TMainForm::ShowJournalError(const std::string& aText) {
  // The reason is long (a path); the indicator stays short and tells it on hover.
  FJournalError = aText;
  JournalErrorLabel->setText(Q(SJournalNotKept));
  JournalErrorLabel->setToolTip(Q(aText));
  JournalErrorLabel->show();
}

// ---- tabs and containers

TAttachableFrame* TMainForm::FindAttachableFrame(const TGUID& aGUID) const {
  for (TAttachableFrame* frame : FFrames)
    if (frame->GetGUID() == aGUID) return frame;
  return nullptr;
}

TAttachableFrame* TMainForm::FindAttachableFrameByCaption(const std::string& aCaption) const {
  for (TAttachableFrame* frame : FFrames)
    if (frame->Caption() == aCaption) return frame;
  return nullptr;
}

TContainerForm* TMainForm::FindContainerForm(const TAttachableFrame* aAttachableFrame) const {
  if (!aAttachableFrame) return nullptr;
  for (TContainerForm* container : FContainers)
    if (container->GetAttachableFrame() && container->GetAttachableFrame()->GetGUID() == aAttachableFrame->GetGUID())
      return container;
  return nullptr;
}

int TMainForm::TabIndexOf(const TAttachableFrame* aAttachableFrame) const {
  return aAttachableFrame ? TabControl->indexOf(const_cast<TAttachableFrame*>(aAttachableFrame)) : -1;
}

TAttachableFrame* TMainForm::ActiveFrame() const { return dynamic_cast<TAttachableFrame*>(TabControl->currentWidget()); }

std::vector<TAttachableFrame*> TMainForm::TabFrames() const {
  std::vector<TAttachableFrame*> frames;
  for (int i = 0; i < TabControl->count(); ++i)
    if (auto* frame = dynamic_cast<TAttachableFrame*>(TabControl->widget(i))) frames.push_back(frame);
  return frames;
}

int TMainForm::AttachFrame(TAttachableFrame* aAttachableFrame, bool aScrollToTab) {
  if (!aAttachableFrame) return -1;
  (void)aScrollToTab;  // the tab bar keeps its current tab in view itself
  int index = TabIndexOf(aAttachableFrame);
  if (index < 0) index = TabControl->addTab(aAttachableFrame, QString());
  TabControl->setTabText(index, Q(aAttachableFrame->Caption() + "  "));
  UpdateViewMenuItem(aAttachableFrame);
  if (TabControl->currentIndex() != index)
    TabControl->setCurrentIndex(index);
  else if (FTabItemHistory.empty() || FTabItemHistory.back() != aAttachableFrame)
    TabControlChange();
  return index;
}

TContainerForm* TMainForm::DeattachFrame(TAttachableFrame* aAttachableFrame, bool aVisible) {
  if (!aAttachableFrame) return nullptr;
  TContainerForm* container = FindContainerForm(aAttachableFrame);
  if (!container) {
    container = new TContainerForm(this, aAttachableFrame, [this](TContainerForm& aContainer, QCloseEvent* aEvent) {
      ContainerFormClose(aContainer, aEvent);
    });
    FContainers.push_back(container);
  }
  container->setWindowTitle(Q(aAttachableFrame->Caption()));
  UpdateViewMenuItem(aAttachableFrame);
  if (aVisible) container->show();
  return container;
}

void TMainForm::TabControlChange() {
  TAttachableFrame* frame = ActiveFrame();
  if (!frame) return;
  FTabItemHistory.push_back(frame);
  if (FTabItemHistory.size() > kHistoryLimit)
    FTabItemHistory.erase(FTabItemHistory.begin(),
                          FTabItemHistory.begin() + static_cast<long>(FTabItemHistory.size() - kHistoryLimit));
}

void TMainForm::RemoveTab(TAttachableFrame* aAttachableFrame) {
  const int index = TabIndexOf(aAttachableFrame);
  if (index < 0) return;
  FTabItemHistory.erase(std::remove(FTabItemHistory.begin(), FTabItemHistory.end(), aAttachableFrame),
                        FTabItemHistory.end());
  const bool active = index == TabControl->currentIndex();
  {
    QSignalBlocker block(TabControl);
    TabControl->removeTab(index);
    aAttachableFrame->setParent(nullptr);
    if (!active || TabControl->count() == 0) return;
    int target = -1;
    if (!FTabItemHistory.empty()) target = TabIndexOf(FTabItemHistory.back());
    if (target < 0) target = index > 0 ? index - 1 : 0;
    TabControl->setCurrentIndex(target);
  }
  TabControlChange();
}

void TMainForm::ActivateFrame(TAttachableFrame* aAttachableFrame) {
  if (TContainerForm* container = FindContainerForm(aAttachableFrame)) {
    container->show();
    container->raise();
    container->activateWindow();
    return;
  }
  const int index = TabIndexOf(aAttachableFrame);
  if (index >= 0) TabControl->setCurrentIndex(index);
}

void TMainForm::ContainerFormClose(TContainerForm& aContainer, QCloseEvent* aEvent) {
  TAttachableFrame* frame = aContainer.GetAttachableFrame();
  try {
    AssertUserPermission(TUserPermission::upAttachDeattachWindows);
    AssertUserObjectAccessible(frame->GetGUID(), frame->Caption());
  } catch (const std::exception& e) {
    aEvent->ignore();
    ApplicationException(e);
    return;
  }
  aContainer.ExtractAttachableFrame();
  AttachFrame(frame, true);
  ReorderViewMenuItems();
  aEvent->accept();
  ForgetContainer(&aContainer);
  aContainer.deleteLater();
  Guarded([this] { SaveMainForm(); });
}

void TMainForm::ForgetContainer(TContainerForm* aContainer) {
  FContainers.erase(std::remove(FContainers.begin(), FContainers.end(), aContainer), FContainers.end());
}

// ---- View menu

void TMainForm::UpdateViewMenuItem(TAttachableFrame* aAttachableFrame) {
  QAction*& item = FViewMenuItems[aAttachableFrame];
  if (!item) {
    item = ViewMenu->addAction(QString());
    connect(item, &QAction::triggered, this, [this, frame = QPointer<TAttachableFrame>(aAttachableFrame)] {
      if (frame) ActivateFrame(frame);
    });
  }
  item->setText(Q(aAttachableFrame->Caption()));
}

void TMainForm::HideViewMenuItem(TAttachableFrame* aAttachableFrame) {
  auto it = FViewMenuItems.find(aAttachableFrame);
  if (it == FViewMenuItems.end()) return;
  delete it->second;
  FViewMenuItems.erase(it);
}

void TMainForm::ReorderViewMenuItems() {
  std::vector<TAttachableFrame*> order = TabFrames();
  for (TContainerForm* container : FContainers)
    if (container->GetAttachableFrame()) order.push_back(container->GetAttachableFrame());
  for (TAttachableFrame* frame : order) {
    auto it = FViewMenuItems.find(frame);
    if (it == FViewMenuItems.end()) continue;
    ViewMenu->removeAction(it->second);
    ViewMenu->addAction(it->second);
  }
}

// ---- commands

std::string TMainForm::ProposedCaption(const std::string& aKindWord) const {
  for (int n = 1;; ++n) {
    std::string caption = aKindWord + " #" + std::to_string(n);
    if (!FindAttachableFrameByCaption(caption)) return caption;
  }
}

TAttachableFrame* TMainForm::NewAttachableFrame(const std::string& aKindClassName) {
  try {
    auto kind = AttachableFrameKinds().Find(aKindClassName);
    if (!kind) return nullptr;
    std::unique_ptr<TAttachableFrame> frame(kind->Create(true));
    AssertUserPermission(frame->GetAddDeletePermission());
    std::string caption = ProposedCaption(kind->KindWord ? LoadResString(*kind->KindWord) : aKindClassName);
    if (!UserDialogs().InputQuery(LoadResString(SNewWindowCaption), LoadResString(SEnterCaption), caption))
      return nullptr;
    frame->SetCaption(caption);
    TAttachableFrame* made = frame.release();
    WireAttachableFrame(made);
    AttachFrame(made, true);
    made->SaveAttachableFrameIfPersistent();
    SaveMainForm();
    if (Journal) Journal->JournalAttachableFrameAdded(*made, LoggedUser().get());
    return made;
  } catch (const std::exception& e) {
    ApplicationException(e);
    return nullptr;
  }
}

void TMainForm::DeattachFromMainForm(TAttachableFrame* aAttachableFrame) {
  Guarded([&] {
    AssertUserPermission(TUserPermission::upAttachDeattachWindows);
    AssertUserObjectAccessible(aAttachableFrame->GetGUID(), aAttachableFrame->Caption());
    RemoveTab(aAttachableFrame);
    DeattachFrame(aAttachableFrame, true);
    ReorderViewMenuItems();
    if (aAttachableFrame->Persistent()) SaveMainForm();
  });
}

void TMainForm::DeleteForm(TAttachableFrame* aAttachableFrame) {
  if (!aAttachableFrame) return;
  Guarded([&] {
    const bool persistent = aAttachableFrame->Persistent();
    if (persistent) {
      AssertUserPermission(aAttachableFrame->GetAddDeletePermission());
      AssertUserObjectAccessible(aAttachableFrame->GetGUID(), aAttachableFrame->Caption());
      aAttachableFrame->AssertDeleteIsPossible();
      if (!DeleteAttachableFramePrompt(aAttachableFrame->Caption())) return;
      std::error_code ignored;  // a file that cannot go is left behind; the deletion goes on
      std::filesystem::remove(aAttachableFrame->ConfigFile(), ignored);
      if (Journal) Journal->JournalAttachableFrameDeleted(*aAttachableFrame, LoggedUser().get());
    }
    TContainerForm* container = FindContainerForm(aAttachableFrame);
    RemoveTab(aAttachableFrame);
    HideViewMenuItem(aAttachableFrame);
    FFrames.erase(std::remove(FFrames.begin(), FFrames.end(), aAttachableFrame), FFrames.end());
    if (container) {
      container->ExtractAttachableFrame();
      ForgetContainer(container);
      delete container;
    }
    delete aAttachableFrame;
    if (persistent) SaveMainForm();
  });
}

void TMainForm::RenameForm(TAttachableFrame* aAttachableFrame) {
  Guarded([&] {
    AssertUserPermission(aAttachableFrame->GetEditPermission());
    AssertUserObjectAccessible(aAttachableFrame->GetGUID(), aAttachableFrame->Caption());
    std::string caption = aAttachableFrame->Caption();
    if (!UserDialogs().InputQuery(LoadResString(SRenameCaption), LoadResString(SEnterCaption), caption)) return;
    aAttachableFrame->SetCaption(caption);
    const int index = TabIndexOf(aAttachableFrame);
    if (index >= 0) TabControl->setTabText(index, Q(caption + "  "));
    if (TContainerForm* container = FindContainerForm(aAttachableFrame)) container->setWindowTitle(Q(caption));
    UpdateViewMenuItem(aAttachableFrame);
    aAttachableFrame->SaveAttachableFrameIfPersistent();
    if (Journal)
      Journal->JournalAttachableFrameSettingsChanged(*aAttachableFrame, LoadResString(SWindowNameComment),
                                                     LoggedUser().get());
  });
}

void TMainForm::SaveForm(TAttachableFrame* aAttachableFrame) {
  Guarded([&] {
    AssertUserObjectAccessible(aAttachableFrame->GetGUID(), aAttachableFrame->Caption());
    aAttachableFrame->SaveAttachableFrameIfPersistent();
  });
}

void TMainForm::MoveTab(TAttachableFrame* aAttachableFrame, int aDirection) {
  Guarded([&] {
    AssertUserPermission(TUserPermission::upAttachDeattachWindows);
    AssertUserObjectAccessible(aAttachableFrame->GetGUID(), aAttachableFrame->Caption());
    const int index = TabIndexOf(aAttachableFrame);
    const int target = index + (aDirection < 0 ? -1 : 1);
    if (index < 0 || target < 0 || target >= TabControl->count()) return;
    TabControl->tabBar()->moveTab(index, target);
    ReorderViewMenuItems();
    if (aAttachableFrame->Persistent()) SaveMainForm();
  });
}

void TMainForm::AttachAll() {
  AssertUserPermission(TUserPermission::upAttachDeattachWindows);
  for (TContainerForm* container : std::vector<TContainerForm*>(FContainers)) {
    TAttachableFrame* frame = container->GetAttachableFrame();
    if (frame && frame->Persistent() && !UserObjectAccessible(frame->GetGUID())) continue;
    if (frame) {
      container->ExtractAttachableFrame();
      AttachFrame(frame, false);
    }
    ForgetContainer(container);
    delete container;
  }
  ReorderViewMenuItems();
  SaveMainForm();
}

void TMainForm::DeattachAll() {
  AssertUserPermission(TUserPermission::upAttachDeattachWindows);
  const std::vector<TAttachableFrame*> tabs = TabFrames();
  for (auto it = tabs.rbegin(); it != tabs.rend(); ++it) {
    TAttachableFrame* frame = *it;
    if (frame->Persistent() && !UserObjectAccessible(frame->GetGUID())) continue;
    RemoveTab(frame);
    DeattachFrame(frame, true);
  }
  ReorderViewMenuItems();
  SaveMainForm();
}

void TMainForm::ShowTabPopupMenu(int aIndex, const QPoint& aPosition) {
  auto* frame = dynamic_cast<TAttachableFrame*>(TabControl->widget(aIndex));
  if (!frame) return;
  QMenu menu(this);
  QPointer<TAttachableFrame> target(frame);
  auto add = [&](const TResourceString& aText, std::function<void()> aCommand) {
    QAction* item = menu.addAction(Q(aText));
    connect(item, &QAction::triggered, this, [target, command = std::move(aCommand)] {
      if (target) command();
    });
    return item;
  };
  add(SRenameMenu, [this, target] { RenameForm(target); })->setVisible(frame->Persistent());
  add(SDeattachMenu, [this, target] { DeattachFromMainForm(target); });
  menu.addSeparator();
  add(SMoveLeftMenu, [this, target] { MoveTab(target, -1); })->setEnabled(aIndex > 0);
  add(SMoveRightMenu, [this, target] { MoveTab(target, 1); })->setEnabled(aIndex + 1 < TabControl->count());
  menu.addSeparator();
  add(SSaveFormMenu, [this, target] { SaveForm(target); })->setVisible(frame->Persistent());
  add(SDeleteFormMenu, [this, target] { DeleteForm(target); });
  menu.exec(aPosition);
}

void TMainForm::ChangeLanguage(TLanguageManager::TLanguage aLanguage) {
  AssertUserPermission(TUserPermission::upChangeLanguage);
  TLanguageManager::GetInstance().SetLanguage(aLanguage);
  SaveLanguageChoice(static_cast<int>(aLanguage));
  // Every window, open dialogs and detached windows included, sets its texts again.
  QEvent change(QEvent::LanguageChange);
  for (QWidget* window : QApplication::topLevelWidgets()) QCoreApplication::sendEvent(window, &change);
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

// ---- mainform.ini

void TMainForm::SaveMainForm() {
  TMemIniFile ini(MainFormConfigFile());
  ini.Clear();
  WriteGeometry(ini, "MainForm", *this);
  ini.WriteBool("MainForm", "FullScreen", isFullScreen());
  ini.WriteString("MainForm", "LastUser", FLastUser);
  int n = 0;
  for (TAttachableFrame* frame : TabFrames())
    if (frame->Persistent()) ini.WriteGUID("TabItems", "GUID" + std::to_string(n++), frame->GetGUID());
  int i = 0;
  for (TContainerForm* container : FContainers) {
    TAttachableFrame* frame = container->GetAttachableFrame();
    if (!frame || !frame->Persistent()) continue;
    const std::string section = "Window" + std::to_string(i++);
    ini.WriteGUID(section, "GUID", frame->GetGUID());
    WriteGeometry(ini, section, *container);
  }
  ini.UpdateFile();
}

void TMainForm::LoadMainForm() {
  TMemIniFile ini(MainFormConfigFile());
  ReadGeometry(ini, "MainForm", *this);
  if (ini.ReadBool("MainForm", "FullScreen", isFullScreen())) setWindowState(windowState() | Qt::WindowFullScreen);
  FLastUser = ini.ReadString("MainForm", "LastUser", FLastUser);
  for (int n = 0; ini.ValueExists("TabItems", "GUID" + std::to_string(n)); ++n)
    if (TAttachableFrame* frame = FindAttachableFrame(ini.ReadGUID("TabItems", "GUID" + std::to_string(n), TGUID())))
      AttachFrame(frame, false);
  if (TabControl->count() > 0) TabControl->setCurrentIndex(0);
  for (int i = 0; ini.SectionExists("Window" + std::to_string(i)); ++i) {
    const std::string section = "Window" + std::to_string(i);
    TAttachableFrame* frame = FindAttachableFrame(ini.ReadGUID(section, "GUID", TGUID()));
    if (!frame || TabIndexOf(frame) >= 0) continue;
    TContainerForm* container = DeattachFrame(frame, false);
    ReadGeometry(ini, section, *container);
  }
}

// ---- closing, keys, language

void TMainForm::closeEvent(QCloseEvent* aEvent) {
  if (!FClosing && !UserDialogs().AskYesNo(LoadResString(SQuitQuestion))) {
    aEvent->ignore();
    return;
  }
  FClosing = true;
  aEvent->accept();
  for (TContainerForm* container : FContainers) container->hide();
  if (FOptions.OnClosed) FOptions.OnClosed();
}

bool TMainForm::eventFilter(QObject* aWatched, QEvent* aEvent) {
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

// ---- users

void TMainForm::UsersMenuItemClick() {
  if (!ExecuteUsers()) return;
  if (Journal) Journal->JournalUserListChanged(LoggedUser().get());
  // Web sessions carry the rights of their login: everyone logs in again under the new list.
  if (GlobalWebServer) GlobalWebServer->Restart();
  UpdateCaption();
}

void TMainForm::Login() {
  if (!Users || Users->Empty()) return;
  if (!ExecuteLogin(Users->Items(), FLastUser)) {
    UpdateCaption();
    return;
  }
  if (TUserPtr user = LoggedUser()) {
    if (Journal) Journal->JournalUserLoggedIn(user.get());
    FLastUser = user->Name();
    SaveMainForm();
  }
  UpdateCaption();
}

// ---- service

void TMainForm::UpdateServiceDaemonMenu() {
  const bool installed = ServiceDaemonInstalled();
  const bool running = installed && ServiceDaemonRunning();
  const bool stopped = installed && ServiceDaemonStopped();
  ServiceDaemonStartMenuItem->setEnabled(installed && stopped);
  ServiceDaemonStopMenuItem->setEnabled(installed && running);
  ServiceDaemonActivateMenuItem->setEnabled(!installed);
  ServiceDaemonDeactivateMenuItem->setEnabled(installed && stopped);
}

void TMainForm::CountNotification(QLabel* aImage, int& aCounter, bool aInProcess) {
  aCounter = std::max(aCounter + (aInProcess ? 1 : -1), 0);
  aImage->setVisible(aCounter > 0);
}

void TMainForm::CountServerTask(QLabel* aImage, int& aCounter, int aStep) {
  aCounter = std::max(aCounter + aStep, 0);
  aImage->setStyleSheet(QString("QLabel { color: %1; font-weight: bold; padding: 0 4px; }")
                            .arg(aCounter > 0 ? kServerActive : kServerIdle));
}

void TMainForm::UpdateStatusImages() {
  const bool web = GlobalWebServer && GlobalWebServer->Listening();
  WebServerImage->setVisible(web);
  if (web) WebServerImage->setToolTip(Q(LoadResStringFormat(SWebServerHint, {static_cast<int>(GlobalWebServer->ListeningPort())})));
  const bool tcp = GlobalTCPServer && GlobalTCPServer->Listening();
  TCPServerImage->setVisible(tcp);
  if (tcp) TCPServerImage->setToolTip(Q(LoadResStringFormat(STCPServerHint, {static_cast<int>(GlobalTCPServer->ListeningPort())})));
  const bool pushed = KavexPassiveJSONUDPServer && KavexPassiveJSONUDPServer->Active();
  KavexPassiveJSONUDPServerImage->setVisible(pushed);
  if (pushed)
    KavexPassiveJSONUDPServerImage->setToolTip(
        Q(LoadResStringFormat(SPassiveJSONUDPServerHint, {static_cast<int>(KavexPassiveJSONUDPServer->DefaultPort())})));
}

std::unique_ptr<TMemoForm> TMainForm::ReceivedDataForm() {
  // The store copies its documents under its lock; the window is made after it let go.
  const std::string text = KavexPassiveJSONReceivedText();
  return std::make_unique<TMemoForm>(LoadResString(SReceivedData), text, false, this);
}

void TMainForm::UpdateServiceDaemonPanel() {
  const bool installed = ServiceDaemonInstalled();
  ServiceDaemonLayout->setVisible(installed);
  if (!installed) return;
  StartServiceDaemonSpeedButton->setEnabled(false);
  StopServiceDaemonSpeedButton->setEnabled(false);
  ServiceDaemonLabel->setText(Q(SServiceStateChanging));
  if (ServiceDaemonRunning()) {
    StopServiceDaemonSpeedButton->setEnabled(true);
    ServiceDaemonLabel->setText(Q(SServiceRunning));
  } else if (ServiceDaemonStopped()) {
    StartServiceDaemonSpeedButton->setEnabled(true);
    ServiceDaemonLabel->setText(Q(SServiceStopped));
  }
}

void TMainForm::RunServiceOperation(const std::string& aCaption,
                                    std::function<void(const std::shared_ptr<IProgressForm>&)> aOperation) {
  Guarded([&] {
    AssertUserPermission(TUserPermission::upServiceControl);
    if (FServiceThread.joinable()) FServiceThread.join();  // the last one has ended: its window is gone
    std::shared_ptr<IProgressForm> progress = CreateProgressForm(aCaption, "", -1, true);
    FServiceProgress = progress;
    // The worker never waits for this thread: its reports and its end are queued.
    FServiceThread = std::thread([progress, operation = std::move(aOperation), guard = QPointer<TMainForm>(this)]() mutable {
      std::string failure;
      try {
        operation(progress);
      } catch (const std::exception& e) {
        failure = e.what();
      }
      progress.reset();
      MainThread().Queue([guard, failure] {
        if (!guard) return;
        guard->UpdateServiceDaemonPanel();
        guard->UpdateStatusImages();
        if (!failure.empty()) ApplicationException(std::runtime_error(failure));
      });
    });
  });
}

void TMainForm::StartServiceDaemonClick() {
  RunServiceOperation(TServiceDaemonControl::StartCaption(),
                      [](const std::shared_ptr<IProgressForm>& aProgress) { TServiceDaemonControl().StartService(aProgress); });
}

void TMainForm::StopServiceDaemonClick() {
  RunServiceOperation(TServiceDaemonControl::StopCaption(),
                      [](const std::shared_ptr<IProgressForm>& aProgress) { TServiceDaemonControl().StopService(aProgress); });
}

namespace {

// The service program beside this one, run with aArguments (it asks for administrator rights
// itself); a failure raises aFailure.
void RunServiceProgram(std::vector<std::string> aArguments, const TResourceString& aFailure) {
  const std::string program = (std::filesystem::path(ExeFileName()).parent_path() / "XMVService").string();
  if (!std::filesystem::exists(program)) {
    // A build tree keeps the service program in its own folder.
    throw std::runtime_error(LoadResString(SNoServiceProgram));
  }
  aArguments.insert(aArguments.begin(), program);
  if (RunProcess(aArguments).ExitCode != 0) throw std::runtime_error(LoadResString(aFailure));
}

}  // namespace

void TMainForm::InstallServiceDaemonClick() {
  std::vector<std::string> arguments{"-install", "-silent"};
  if (FindCmdLineSwitch("portable")) arguments.push_back("-portable");
  RunServiceOperation(LoadResString(SInstallCaption), [arguments](const std::shared_ptr<IProgressForm>&) {
    RunServiceProgram(arguments, SInstallFailed);
  });
}

void TMainForm::UninstallServiceDaemonClick() {
  RunServiceOperation(LoadResString(SUninstallCaption), [](const std::shared_ptr<IProgressForm>&) {
    RunServiceProgram({"-uninstall", "-silent"}, SUninstallFailed);
  });
}

// ---- backup and restore

namespace {

std::string FolderOf(const std::string& aFile) { return std::filesystem::path(aFile).parent_path().string(); }

std::string BackupFilter() { return LoadResString(SBackupFiles) + " (*.xmvzip)"; }

}  // namespace

bool TMainForm::ExecuteFileDialog(TFileDialogRequest& aRequest) {
  if (FOptions.FileDialog) return FOptions.FileDialog(aRequest);
  QFileDialog dialog(this, Q(aRequest.Title), Q(aRequest.InitialDirectory), Q(aRequest.Filter));
  dialog.setAcceptMode(aRequest.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(aRequest.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!aRequest.DefaultSuffix.empty()) dialog.setDefaultSuffix(Q(aRequest.DefaultSuffix));
  if (!aRequest.FileName.empty()) dialog.selectFile(Q(aRequest.FileName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  aRequest.FileName = dialog.selectedFiles().front().toStdString();
  return !aRequest.FileName.empty();
}

void TMainForm::BackupMenuItemClick() {
  AssertUserPermission(TUserPermission::upBackup);
  TFileDialogRequest request;
  request.Save = true;
  request.Title = LoadResString(SBackupDialogTitle);
  request.Filter = BackupFilter();
  request.DefaultSuffix = "xmvzip";
  request.InitialDirectory = FBackupInitialDialogDirectory;
  if (!ExecuteFileDialog(request)) return;
  FBackupInitialDialogDirectory = FolderOf(request.FileName);
  std::shared_ptr<IProgressForm> progress =
      CreateProgressForm(LoadResString(SBackupDialogTitle), LoadResString(SBackupCreating), -1, true);
  // The previous backup, still running or not, is asked to stop and waited for.
  if (FBackupThread) {
    FBackupThread->OnTerminate = nullptr;
    FBackupThread.reset();
  }
  FBackupThread = std::make_unique<TBackupThread>(request.FileName, LoggedUser().get(), std::move(progress));
  FBackupThread->OnTerminate = [this](TBackupThread& aThread) { BackupThreadTerminated(aThread); };
  FBackupThread->Start();
}

void TMainForm::BackupThreadTerminated(TBackupThread& aThread) {
  aThread.CloseProgress();
  if (std::exception_ptr fatal = aThread.FatalException()) {
    try {
      std::rethrow_exception(fatal);
    } catch (const std::exception& e) {
      ApplicationException(e);  // a cancelled backup (EAbort) shows nothing
    }
    return;
  }
  UserDialogs().ShowMessage(LoadResString(SBackupSuccess));
}

void TMainForm::RestoreMenuItemClick() {
  AssertUserPermission(TUserPermission::upRestore);
  if (ServiceDaemonRunning()) throw std::runtime_error(LoadResString(SRestoreServiceRunning));
  TFileDialogRequest request;
  request.Title = LoadResString(SBackupDialogTitle);
  request.Filter = BackupFilter();
  request.InitialDirectory = FBackupInitialDialogDirectory;
  if (!ExecuteFileDialog(request)) return;
  FBackupInitialDialogDirectory = FolderOf(request.FileName);

  TBackupThread::TBackupInfo info;
  bool backup = false;
  try {
    backup = TBackupThread::ExtractBackupInfo(request.FileName, info);
  } catch (const std::exception&) {
    backup = false;  // not an archive at all: the same answer as an archive of something else
  }
  if (!backup) throw std::runtime_error(LoadResString(SRestoreNotABackup));
  // Every entry is checked before anything is touched: a name leaving the folder refuses it all.
  TBackupRestore restore(request.FileName);

  bool otherSystem = false, otherPlatform = false;
  CompareBackupOrigin(info, otherSystem, otherPlatform);
  if (otherPlatform)
    UserDialogs().ShowMessage(LoadResString(SRestoreOtherSystem));
  else if (otherSystem)
    UserDialogs().ShowMessage(LoadResString(SRestoreOtherComputer));
  const std::string when = FormatDateTime("dd.mm.yyyy hh:nn", UnixMsToLocalDateTime(info.Timestamp * 1000));
  if (!UserDialogs().AskYesNo(LoadResStringFormat(SRestoreConfirm, {when}))) return;

  DisableUI();
  try {
    // Unpacked beside the configuration while everything still runs: a failure here (a full
    // disk, a damaged entry) leaves the program as it was.
    restore.Extract();
    TUserPtr user = LoggedUser();
    if (FBackupThread) {
      FBackupThread->OnTerminate = nullptr;
      FBackupThread.reset();
    }
    // The whole running system lets go of the configuration folder: servers and scheduler
    // stop, polling stops and its threads are joined, the windows and devices go, the journal
    // writes what it holds and closes.
    if (FCore) FCore->Finalize();
    FreeDocumentWindows();
    restore.Swap();
    // The restore has happened whatever becomes of its journal entry: a journal that cannot be
    // opened is told, and the program still closes.
    try {
      TJournal journal;
      journal.InitializeJournal();
      journal.JournalRestoreSuccess(user.get(), UnixMsToLocalDateTime(info.Timestamp * 1000));
    } catch (const std::exception& e) {  // written before it closes
      ApplicationException(e);
    }
    UserDialogs().ShowMessage(LoadResString(SRestoreSuccess));
  } catch (...) {
    EnableUI();
    throw;
  }
  EnableUI();
  Terminate();
}

// ---- help and updates

namespace {

std::string ProgramFile(const std::string& aName) {
  return (std::filesystem::path(ExeFileName()).parent_path() / aName).string();
}

// Waits for the download; false when the operator cancelled or the window closes first.
bool WaitForDownload(const THTTPDownloaderThread& aDownloader, const IProgressForm& aProgress,
                     const std::atomic<bool>& aStop) {
  while (!aDownloader.Finished()) {
    if (aProgress.Cancelled() || aStop.load()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// Written whole or not at all: into a private file beside the target, renamed over it.
void WriteFileWhole(const std::string& aFile, const std::string& aContents) {
  std::string temporary = aFile + ".part-XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) throw std::runtime_error(aFile + ": " + std::strerror(errno));
  bool written = true;
  for (size_t at = 0; written && at < aContents.size();) {
    const ssize_t n = ::write(fd, aContents.data() + at, aContents.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) written = false;
    else at += static_cast<size_t>(n);
  }
  const int error = errno;
  written = written && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), aFile.c_str()) != 0) {
    const int failure = written ? errno : error;
    ::unlink(temporary.c_str());
    throw std::runtime_error(aFile + ": " + std::strerror(failure));
  }
}

}  // namespace

void TMainForm::ManualMenuItemClick() { StartDetachedProcess({"xdg-open", ProgramFile("manual.pdf")}); }

void TMainForm::ChangeLogMenuItemClick() {
  const std::string language = TLanguageManager::GetInstance().LanguageString();
  StartDetachedProcess({"xdg-open", ProgramFile("changelog_" + language + ".html")});
}

bool TMainForm::UpdateRunning() const { return FUpdateBusy->load(); }

void TMainForm::JoinUpdateThread() {
  // The thread has handed its end over: it is leaving, the join is short.
  if (FUpdateThread.joinable() && !FUpdateBusy->load()) FUpdateThread.join();
}

void TMainForm::RunUpdateOperation(
    const std::string& aLabel, std::function<std::function<void()>(const std::shared_ptr<IProgressForm>&)> aWork) {
  JoinUpdateThread();
  if (FUpdateThread.joinable()) return;  // one at a time; the one under way has its window
  std::shared_ptr<IProgressForm> progress = CreateProgressForm(LoadResString(SUpdateCaption), aLabel, -1, true);
  FUpdateBusy->store(true);
  FUpdateThread = std::thread([progress, work = std::move(aWork), busy = FUpdateBusy,
                               guard = QPointer<TMainForm>(this)]() mutable {
    std::function<void()> then;
    std::string failure;
    try {
      then = work(progress);
    } catch (const EAbort&) {
      then = nullptr;
    } catch (const std::exception& e) {
      failure = e.what();
    }
    progress.reset();  // the window goes on the main thread
    // The end is queued, never waited for: the main thread may be joining this thread.
    MainThread().Queue([guard, busy, failure, then] {
      busy->store(false);
      if (!guard) return;
      if (!failure.empty()) {
        ApplicationException(std::runtime_error(failure));
        return;
      }
      if (then) guard->Guarded(then);
    });
  });
}

void TMainForm::CheckForUpdatesMenuItemClick() {
  Guarded([&] {
    const TUpdateSite site = LoadUpdateSite();
    const std::string language = TLanguageManager::GetInstance().LanguageString();
    QPointer<TMainForm> guard(this);
    RunUpdateOperation(
        LoadResString(SUpdateChecking),
        [site, language, stop = FUpdateStop, guard](const std::shared_ptr<IProgressForm>& aProgress) -> std::function<void()> {
          int major = 0, minor = 0, micro = 0;
          {
            THTTPDownloaderThread downloader(UpdateResourceURL(site, TUpdateResource::VersionInfo, language), {},
                                             site.CertificateAuthorityFile, MaxVersionInfoSize);
            if (!WaitForDownload(downloader, *aProgress, *stop)) return {};
            if (downloader.FatalException())
              throw std::runtime_error(
                  LoadResStringFormat(SUpdateVersionUnreachable, {downloader.FatalExceptionMessage()}));
            ReadSiteVersion(downloader.ContentStream(), major, minor, micro);
          }
          if (CompareVersion(major, minor, micro) != 1)
            return [] { UserDialogs().ShowMessage(LoadResString(SUpdateUpToDate)); };
          std::string changeLog;
          {
            THTTPDownloaderThread downloader(UpdateResourceURL(site, TUpdateResource::ChangeLog, language), {},
                                             site.CertificateAuthorityFile, MaxChangeLogSize);
            if (!WaitForDownload(downloader, *aProgress, *stop)) return {};
            if (downloader.FatalException())
              throw std::runtime_error(LoadResStringFormat(SUpdateChangeLogUnreachable,
                                                                  {downloader.FatalExceptionMessage()}));
            changeLog = downloader.ContentStream();
          }
          return [guard, changeLog, major, minor, micro, language] {
            if (!guard) return;
            const std::string caption = LoadResString(SUpdateNewVersionCaption);
            const std::string ok = LoadResString(SUpdateDownloadButton);
            const bool accepted = guard->FOptions.WebPage ? guard->FOptions.WebPage(changeLog, caption, ok)
                                                          : ShowWebPage(changeLog, caption, ok);
            if (accepted) guard->DownloadUpdate(major, minor, language, micro);
          };
        });
  });
}

void TMainForm::DownloadUpdate(int aMajorVersion, int aMinorVersion, const std::string& aLanguageString,
                               int aMicroVersion) {
  Guarded([&] {
    const std::string fileName = InstallerFileName(aMajorVersion, aMinorVersion, aMicroVersion);
    const TUpdateSite site = LoadUpdateSite();
    const std::string url =
        site.BaseAddress.empty() ? std::string() : UpdateResourceURL(site, TUpdateResource::Installer, aLanguageString);
    if (fileName.empty() || url.empty()) throw std::runtime_error(LoadResString(SUpdateNoInstallerName));
    const std::string extension = std::filesystem::path(fileName).extension().string();
    TFileDialogRequest request;
    request.Save = true;
    request.Title = LoadResString(SUpdateSaveDialogTitle);
    request.Filter = LoadResString(SUpdateInstallerFiles) + " (*" + extension + ")";
    request.DefaultSuffix = extension.empty() ? std::string() : extension.substr(1);
    request.InitialDirectory = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
    request.FileName = request.InitialDirectory.empty() ? fileName
                                                        : (std::filesystem::path(request.InitialDirectory) / fileName).string();
    if (!ExecuteFileDialog(request) || request.FileName.empty()) return;
    RunUpdateOperation(
        LoadResString(SUpdateDownloading),
        [site, url, target = request.FileName, stop = FUpdateStop](const std::shared_ptr<IProgressForm>& aProgress)
            -> std::function<void()> {
          std::weak_ptr<IProgressForm> progress = aProgress;
          // Only a changed label is handed over: curl reports every few kilobytes.
          auto shown = std::make_shared<std::string>();
          THTTPDownloaderThread downloader(
              url,
              [progress, shown](int64_t aTotal, int64_t aReceived) {
                if (aTotal == 0) return;
                std::string label = DownloadProgressLabel(aTotal, aReceived);
                if (label == *shown) return;
                *shown = label;
                MainThread().Queue([progress, label] {
                  if (auto form = progress.lock()) form->UpdateIndicator(label);
                });
              },
              site.CertificateAuthorityFile, MaxInstallerSize);
          if (!WaitForDownload(downloader, *aProgress, *stop)) return {};
          if (downloader.FatalException())
            throw std::runtime_error(
                LoadResStringFormat(SUpdateDownloadFailed, {downloader.FatalExceptionMessage()}));
          MainThread().Queue([progress] {
            if (auto form = progress.lock()) form->UpdateIndicator(LoadResString(SUpdateSaving));
          });
          WriteFileWhole(target, downloader.ContentStream());
          return [] { UserDialogs().ShowMessage(LoadResString(SUpdateDone)); };
        });
  });
}

void RegisterMainFormTexts() {
  AddEnglishResourceStrings({
      {&SQuitQuestion, "Terminate the program?"},
      {&SMutexExists, "The program mutex already exists!"},
      {&SMutexCreateFailed, "Failed to create process mutex (error: %d)!"},
      {&SOnlyOneCopy, "Only one copy of Kavex Merovia can be running on one computer at a time!"},
      {&SPollingThreadError, "A critical error occured in the device poll rounites: \"%s\"!"},
      {&SJournalThreadError,
       "A critical error occurred in the event journal system: \"%s\"! Restart the program to restore event journal "
       "functionality!"},
      {&SJournalNotKept, "The event journal is not kept!"},
      {&SFileMenu, "File"},
      {&SNewWindowMenu, "New window"},
      {&SExitMenu, "Exit the program"},
      {&SViewMenu, "View"},
      {&SAttachAllMenu, "Attach all windows"},
      {&SDeattachAllMenu, "Detach all windows"},
      {&SLanguageMenu, "Language"},
      {&SHelpMenu, "Help"},
      {&SAboutMenu, "About"},
      {&SRenameMenu, "Rename window/tab"},
      {&SDeattachMenu, "Detach from the main window"},
      {&SMoveLeftMenu, "Move tab left"},
      {&SMoveRightMenu, "Move tab right"},
      {&SSaveFormMenu, "Save window settings"},
      {&SDeleteFormMenu, "Delete window"},
      {&SRenameCaption, "Renaming the window"},
      {&SNewWindowCaption, "New window"},
      {&SEnterCaption, "Enter the window caption"},
      {&SWindowNameComment, "window name"},
      {&SCloseTab, "Close tab"},
      {&SUsersMenu, "Users"},
      {&SJournalWarningsHint, "The event journal contains new warning messages"},
      {&SJournalErrorsHint, "The event journal contains new error messages"},
      {&SEmailHint, "Email notification is in process..."},
      {&SSoundHint, "Sound notification is in process..."},
      {&SSMSHint, "SMS notification is in process..."},
      {&STelegramHint, "Telegram notification is in process..."},
      {&SViberHint, "Viber notification is in process..."},
      {&STCPServerHint, "TCP server is accepting connections on port %d"},
      {&SWebServerHint, "Web server is accepting connections on port %d"},
      {&SPassiveJSONUDPServerHint, "UDP server is accepting data from devices on port %d"},
      {&SReceivedData, "Received data"},
      {&SLastEvents, "Last 100 events"},
      {&SLastWarnings, "Last 100 warnings"},
      {&SLastErrors, "Last 100 errors"},
      {&SLoginMenu, "Log in"},
      {&SServiceDaemonMenu, "Windows service"},
      {&SServiceDaemonActivate, "Install the service"},
      {&SServiceDaemonDeactivate, "Uninstall the service"},
      {&SServiceDaemonStart, "Start the service"},
      {&SServiceDaemonStop, "Stop the service"},
      {&SServiceStateChanging, "The Kavex Merovia service state is changing..."},
      {&SServiceRunning,
       "The Kavex Merovia service has started. Some program features may be limited: it is not recommended to run "
       "real-time instrument polling if these instruments are already being polled by the service. You can download "
       "and view statistics without restrictions, as well as configure instruments and change the program "
       "configuration. To apply configuration changes, you must restart the service."},
      {&SServiceStopped, "The Kavex Merovia service has stopped. You can use the program normally."},
      {&SInstallCaption, "Installing service..."},
      {&SUninstallCaption, "Uninstalling service..."},
      {&SNoServiceProgram, "The executable file XMVService was not found in the program folder!"},
      {&SInstallFailed, "Service installation error!"},
      {&SUninstallFailed, "Uninstall service error!"},
      {&SConfigurationMenu, "Configuration"},
      {&SBackupMenu, "Create backup of configuration and databases"},
      {&SRestoreMenu, "Restore configuration and databases from backup file"},
      {&SManualMenu, "User manual"},
      {&SChangeLogMenu, "Changelog"},
      {&SCheckForUpdatesMenu, "Check for updates"},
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
      {&SRestoreConfirm,
       "You are about to restore your configuration and databases from the backup from %s. The restore process may "
       "take some time. Polling of devices will stop, and the program windows will be closed. Continue?"},
      {&SRestoreSuccess,
       "The configuration and databases have been successfully restored from the backup. Please restart the "
       "program."},
      {&SRestoredElsewhere,
       "The configuration and databases were restored from a backup created on another computer (or a different OS "
       "version on that computer). Devices using COM ports (including virtual ones) require configuration revision. "
       "Autostart for devices was disabled."},
  });
}

}  // namespace km
