/*
 * Lets the operator start, stop, install and remove the service, from menu rows and from a panel
 * whose two buttons run the same rows. A command's handler passes its work to RunServiceOperation,
 * which runs it behind a progress window and then brings the panel and status bar up to date.
 * Starting and stopping go through TServiceDaemonControl; installing and removing run the service
 * program as a process of its own. Failures are thrown as exceptions with a text for the operator.
 * The rows must be registered before the menu bar is made, since a bar takes the rows it finds
 * then.
 */
#include "shell/ServiceDaemonCommandsUnit.h"

#include "base/LanguageManagerUnit.h"
#include "platform/ApplicationClassHelperUnit.h"
#include "platform/CommandLine.h"
#include "platform/ConfigurationFolder.h"
#include "platform/Process.h"
#include "platform/ServiceUtilityUnit.h"
#include "platform/XMVServiceUtilityUnit.h"
#include "service/ServiceDaemonControlUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "shell/MainFormUnit.h"
#include "shell/MainMenuUnit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <filesystem>

namespace km {

namespace {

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
KM_RESOURCESTRING(SInstallNoProcess, "Не удалось создать процесс установки службы!");
KM_RESOURCESTRING(SUninstallNoProcess, "Не удалось создать процесс удаления службы!");
KM_RESOURCESTRING(SInstallFailed, "Ошибка установки службы!");
KM_RESOURCESTRING(SUninstallFailed, "Ошибка удаления службы!");
KM_RESOURCESTRING(SNoServiceManager, "Службы недоступны: менеджер служб systemd не запущен (%s)");

// Shared by the menu rows and the panel's buttons, which find their command by this name; a
// changed name has to stay the same in both places.
constexpr const char* kStartCommand = "ServiceDaemonStartMenuItem";
constexpr const char* kStopCommand = "ServiceDaemonStopMenuItem";

// The operation in its thread; its end puts the panel and the status bar right whatever came of it.
void RunServiceOperation(TMainForm& aForm, const std::string& aCaption,
                         std::function<void(const std::shared_ptr<IProgressForm>&)> aOperation) {
  // The operation is handed the progress form but not the stop flag, so a wish to cancel can reach
  // it only through the form's Cancelled or its callback.
  aForm.RunWithProgress(
      aCaption, "",
      [operation = std::move(aOperation)](const std::shared_ptr<IProgressForm>& aProgress,
                                          const std::atomic<bool>&) -> std::function<void()> {
        operation(aProgress);
        // An empty function: success needs no step of its own, as the end callback below runs
        // after success and failure alike.
        return {};
      },
      [form = &aForm] {
        form->ServiceDaemonLayout->UpdateServiceDaemonPanel();
        form->UpdateStatusBar();
      });
}

void StartServiceDaemonClick(TMainForm& aForm) {
  // The caption is fetched here, before the work starts, while the control object is made inside
  // the operation and lives for that one call.
  RunServiceOperation(
      aForm, TServiceDaemonControl::StartCaption(),
      [](const std::shared_ptr<IProgressForm>& aProgress) { TServiceDaemonControl().StartService(aProgress); });
}

void StopServiceDaemonClick(TMainForm& aForm) {
  RunServiceOperation(aForm, TServiceDaemonControl::StopCaption(), [](const std::shared_ptr<IProgressForm>& aProgress) {
    TServiceDaemonControl().StopService(aProgress);
  });
}

void InstallServiceDaemonClick(TMainForm& aForm) {
  RunServiceOperation(aForm, LoadResString(SInstallCaption), [](const std::shared_ptr<IProgressForm>&) {
    // The portable switch this program was started with is passed on, so that the installed
    // service works on the same configuration as this program.
    RunServiceProgram(ServiceProgramFile(ExeFileName()), TServiceProgramRun::Install, FindCmdLineSwitch("portable"));
  });
}

void UninstallServiceDaemonClick(TMainForm& aForm) {
  RunServiceOperation(aForm, LoadResString(SUninstallCaption), [](const std::shared_ptr<IProgressForm>&) {
    // The last argument is read only when installing, so false has no effect here.
    RunServiceProgram(ServiceProgramFile(ExeFileName()), TServiceProgramRun::Uninstall, false);
  });
}

// Serves both Start and Uninstall: a running service has to be stopped before it can be removed.
// The first test keeps both commands disabled when no service is installed.
bool Stopped(TMainForm&) { return ServiceDaemonInstalled() && ServiceDaemonStopped(); }

// Why no service command can work here; empty while the service manager runs.
std::string NoServiceManagerHint(TMainForm&) {
  const std::string missing = ServiceManagerMissing();
  if (missing.empty()) return {};
  // Only the first line of the reason goes into the hint: "a\nb" gives "a". Without a line break
  // find returns npos, and substr then takes the whole text.
  return LoadResStringFormat(SNoServiceManager, {missing.substr(0, missing.find('\n'))});
}

// Asked for the install command, which cannot go by the service's own state: a service that is not
// installed is just what it expects.
bool ServiceManagerRuns() { return ServiceManagerMissing().empty(); }

}  // namespace

// Returns the first candidate that exists. For /opt/app/Main these are /opt/app/XMVService and
// then /opt/service/XMVService. It throws when neither is there, so callers never get an empty
// path.
std::string ServiceProgramFile(const std::string& aProgramFile) {
  const std::filesystem::path folder = std::filesystem::path(aProgramFile).parent_path();
  // Installed, both programs share a folder; a build tree keeps each in the folder of its sources.
  const std::filesystem::path tried[] = {folder / "XMVService", folder.parent_path() / "service" / "XMVService"};
  std::string names;
  for (const std::filesystem::path& file : tried) {
    // A directory of that name does not count; a symbolic link to a regular file does.
    if (std::filesystem::is_regular_file(file)) return file.string();
    // Collects the places tried for the error text, separated by commas. lexically_normal only
    // tidies the spelling of the path and does not touch the disk.
    names += (names.empty() ? "" : ", ") + file.lexically_normal().string();
  }
  throw std::runtime_error(LoadResString(SNoServiceProgram) + " (" + names + ")");
}

// Runs the service program and returns once its exit code is known; any failure is thrown with a
// translated text. Installing passes "-install -silent" and then either "-portable" or "--folder="
// with the configuration directory; removing passes "-uninstall -silent" alone. It blocks its
// caller, which is why the menu handlers call it inside RunServiceOperation.
void RunServiceProgram(const std::string& aProgram, TServiceProgramRun aRun, bool aPortable) {
  const bool install = aRun == TServiceProgramRun::Install;
  std::vector<std::string> arguments{aProgram, install ? "-install" : "-uninstall", "-silent"};
  // The service works on this program's folder, as the user this program runs as.
  if (install) arguments.push_back(aPortable ? "-portable" : "--folder=" + ConfigurationDirectoryName());
  // Declared outside the try so that the exit code is checked after it. Inside, the runtime_error
  // thrown for a bad exit code would be caught by the handler below and reported as a process that
  // could not be created.
  TProcessResult result;
  try {
    result = RunProcess(arguments);
  } catch (const std::runtime_error& e) {
    // The system's reason (a file that may not be run, ...) on a line of its own.
    throw std::runtime_error(LoadResString(install ? SInstallNoProcess : SUninstallNoProcess) + "\r\n" + e.what());
  }
  // Any exit code other than 0 counts as failure, and the number itself is not shown.
  if (result.ExitCode != 0) throw std::runtime_error(LoadResString(install ? SInstallFailed : SUninstallFailed));
}

TServiceDaemonPanel::TServiceDaemonPanel(TMainForm& aForm, QWidget* aParent) : QWidget(aParent) {
  setObjectName("ServiceDaemonLayout");
  auto* panel = new QHBoxLayout(this);
  ServiceDaemonLabel = new QLabel(this);
  ServiceDaemonLabel->setWordWrap(true);
  // The symbols are the same in every language; the words for them are set as hints in
  // RetranslateUi.
  StartServiceDaemonSpeedButton = new QPushButton(QString::fromUtf8("\u25B6"), this);
  StopServiceDaemonSpeedButton = new QPushButton(QString::fromUtf8("\u25A0"), this);
  for (QPushButton* button : {StartServiceDaemonSpeedButton, StopServiceDaemonSpeedButton})
    button->setFixedSize(32, 32);
  // The stretch of 1 gives the label all the width the two fixed buttons leave, so its long texts
  // can wrap.
  panel->addWidget(ServiceDaemonLabel, 1);
  panel->addWidget(StartServiceDaemonSpeedButton);
  panel->addWidget(StopServiceDaemonSpeedButton);
  // The buttons are the menu's commands, under the same right.
  connect(StartServiceDaemonSpeedButton, &QPushButton::clicked, this,
          [&aForm] { aForm.ExecuteMenuCommand(kStartCommand); });
  connect(StopServiceDaemonSpeedButton, &QPushButton::clicked, this,
          [&aForm] { aForm.ExecuteMenuCommand(kStopCommand); });
  // Stays hidden until UpdateServiceDaemonPanel finds the service installed.
  hide();
  RetranslateUi();
}

// Covers the buttons' hints only. The label's text depends on the service's state, so
// UpdateServiceDaemonPanel sets it, in the language current at that moment.
void TServiceDaemonPanel::RetranslateUi() {
  SetAccessibleHint(StartServiceDaemonSpeedButton, QString::fromStdString(LoadResString(SServiceDaemonStart)));
  SetAccessibleHint(StopServiceDaemonSpeedButton, QString::fromStdString(LoadResString(SServiceDaemonStop)));
}

void TServiceDaemonPanel::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::LanguageChange) RetranslateUi();
  QWidget::changeEvent(aEvent);
}

// Reads the service's state afresh and keeps none of it, so it has to be called again whenever the
// state may have changed. It touches widgets and therefore belongs on the main thread.
void TServiceDaemonPanel::UpdateServiceDaemonPanel() {
  const bool installed = ServiceDaemonInstalled();
  setVisible(installed);
  if (!installed) return;
  // Starts from the state in between: both buttons off and the "changing" text. A service that is
  // neither running nor stopped, for instance one still starting, matches no branch below and
  // keeps this look, so no second command can be given from the panel.
  StartServiceDaemonSpeedButton->setEnabled(false);
  StopServiceDaemonSpeedButton->setEnabled(false);
  ServiceDaemonLabel->setText(QString::fromStdString(LoadResString(SServiceStateChanging)));
  if (ServiceDaemonRunning()) {
    StopServiceDaemonSpeedButton->setEnabled(true);
    ServiceDaemonLabel->setText(QString::fromStdString(LoadResString(SServiceRunning)));
  } else if (ServiceDaemonStopped()) {
    StartServiceDaemonSpeedButton->setEnabled(true);
    ServiceDaemonLabel->setText(QString::fromStdString(LoadResString(SServiceStopped)));
  }
}

// Call it once: RegisterMainMenuCommands raises when a component is registered twice.
void RegisterServiceDaemonCommands() {
  const TUserPermission right = TUserPermission::upServiceControl;
  // The first row is the sub-menu itself, so it has no right and no handler; the other four name
  // it as their Menu. Their Order values, 10 to 40, leave gaps for rows in between. NeedsSystem
  // stands on the sub-menu alone, because a disabled sub-menu cannot be opened to reach its rows.
  RegisterMainMenuCommands({
      {.Component = "ServiceDaemonMenuItem",
       .Menu = "XMVMenuItem",
       .Order = 40,
       .Text = &SServiceDaemonMenu,
       .English = "Windows service",
       .ImageIndex = 29,
       .NeedsSystem = true},
      {.Component = kStartCommand,
       .Menu = "ServiceDaemonMenuItem",
       .Order = 10,
       .Text = &SServiceDaemonStart,
       .English = "Start the service",
       .ImageIndex = 25,
       .Right = right,
       .Enabled = Stopped,
       .Hint = NoServiceManagerHint,
       .OnClick = StartServiceDaemonClick},
      {.Component = kStopCommand,
       .Menu = "ServiceDaemonMenuItem",
       .Order = 20,
       .Text = &SServiceDaemonStop,
       .English = "Stop the service",
       .ImageIndex = 26,
       .Right = right,
       .Enabled = [](TMainForm&) { return ServiceDaemonInstalled() && ServiceDaemonRunning(); },
       .Hint = NoServiceManagerHint,
       .OnClick = StopServiceDaemonClick},
      {.Component = "ServiceDaemonActivateMenuItem",
       .Menu = "ServiceDaemonMenuItem",
       .Order = 30,
       .Text = &SServiceDaemonActivate,
       .English = "Install the service",
       .ImageIndex = 30,
       .Right = right,
       .Enabled = [](TMainForm&) { return ServiceManagerRuns() && !ServiceDaemonInstalled(); },
       .Hint = NoServiceManagerHint,
       .SeparatorBefore = true,
       .OnClick = InstallServiceDaemonClick},
      {.Component = "ServiceDaemonDeactivateMenuItem",
       .Menu = "ServiceDaemonMenuItem",
       .Order = 40,
       .Text = &SServiceDaemonDeactivate,
       .English = "Uninstall the service",
       .ImageIndex = 31,
       .Right = right,
       .Enabled = Stopped,
       .Hint = NoServiceManagerHint,
       .OnClick = UninstallServiceDaemonClick},
  });
  // Only the texts that belong to no row are listed, as the rows bring their English twins with
  // them. A twin must keep the %s of its original, which LoadResStringFormat fills in.
  AddEnglishResourceStrings({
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
      {&SInstallNoProcess, "Failed to create service installation process!"},
      {&SUninstallNoProcess, "Failed to create service uninstall process!"},
      {&SInstallFailed, "Service installation error!"},
      {&SUninstallFailed, "Uninstall service error!"},
      {&SNoServiceManager, "Services are not available: the systemd service manager is not running (%s)"},
  });
}

}  // namespace km
