/*
 * Decides what the OPC server settings page shows and runs the program that registers or
 * unregisters the server. OPCServerSettingsState turns three facts into texts, colours and control
 * states. For an action, CurrentOPCRegistrationProgram describes the running program,
 * OPCRegistrationCommand builds the argument list and messages from that, and
 * TOPCRegistrationThread starts the process and polls for its end on a worker thread. The outcome
 * goes back through the main thread's queue as an exception pointer, null when there is nothing to
 * report. FAlive, shared with the queued step, keeps it from calling back after the thread object
 * is destroyed.
 */
#include "dialogs/OPCServerSettingsModelUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "platform/ApplicationClassHelperUnit.h"
#include "platform/CommandLine.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/Process.h"
#include "platform/ResourceString.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace km {

namespace {

KM_RESOURCESTRING(SOPCInstalled, "Установлены");
KM_RESOURCESTRING(SOPCNotInstalled, "Не установлены!");
KM_RESOURCESTRING(SOPCRegistered, "OPC-сервер зарегистрирован в системе");
KM_RESOURCESTRING(SOPCNotRegistered, "OPC-сервер не зарегистрирован в системе!");
KM_RESOURCESTRING(SOPCUnknown, "Неизвестно");
KM_RESOURCESTRING(SOPCRegisteringApplication, "Регистрация OPC-сервера программы в системе...");
KM_RESOURCESTRING(SOPCRegisterApplicationStartFail, "Не удалось создать процесс регистрации OPC-сервера программы!");
// The designed text, spelling included.
KM_RESOURCESTRING(SOPCRegisterApplicationResultFail,
                  "Не удалось определить результат регистрации OPC-сервера проргаммы!");
KM_RESOURCESTRING(SOPCRegisteringService, "Регистрация OPC-сервера службы в системе...");
KM_RESOURCESTRING(SOPCRegisterServiceStartFail, "Не удалось создать процесс регистрации OPC-сервера службы!");
KM_RESOURCESTRING(SOPCRegisterServiceResultFail, "Не удалось определить результат регистрации OPC-сервера службы!");
KM_RESOURCESTRING(SOPCUnregistering, "Отмена регистрации OPC-сервера Kavex Merovia в системе...");
KM_RESOURCESTRING(SOPCUnregisterStartFail, "Не удалось создать процесс отмены регистрации OPC-сервера Kavex Merovia!");
KM_RESOURCESTRING(SOPCUnregisterResultFail,
                  "Не удалось определить результат отмены регистрации OPC-сервера Kavex Merovia!");
KM_RESOURCESTRING(SOPCServiceExecutableMissing, "Исполняемый файл службы XMVService не найден в папке с программой!");
KM_RESOURCESTRING(SOPCElevationRefused,
                  "Права администратора не получены: запрос отклонён или не может быть выполнен.");

KM_RESOURCESTRING(SOPCInstallComponentsReason, "Установите компоненты технологии OPC");
KM_RESOURCESTRING(SOPCInstallServiceReason, "Сначала установите службу XMVService");
KM_RESOURCESTRING(SOPCRegisterFirstReason, "Сначала зарегистрируйте OPC-сервер");

constexpr uint32_t kGreen = 0xFF008000;
constexpr uint32_t kRed = 0xFFFF0000;
// pkexec's own ends: the authorisation refused or its dialog dismissed, and none to be had.
constexpr int kPkexecNotAuthorized = 126;
constexpr int kPkexecFailed = 127;
// The longest delay before an ended process or a pressed Cancel is noticed; destruction does not
// wait for it, since FWake ends the pause early.
constexpr auto kWaitStep = std::chrono::milliseconds(100);

}  // namespace

// With the components installed, no registration and no service, the first status is green and the
// second red, RegisterApplication is enabled, and RegisterService, Unregister and Switches are
// disabled. Without the components every action is disabled, whatever the other two arguments say.
TOPCServerSettingsState OPCServerSettingsState(bool aRedistributableInstalled, bool aRegistered,
                                               bool aServiceInstalled) {
  TOPCServerSettingsState state;
  state.RedistributableStatus = LoadResString(aRedistributableInstalled ? SOPCInstalled : SOPCNotInstalled);
  state.RedistributableColor = aRedistributableInstalled ? kGreen : kRed;
  const TControlState installed = ControlState(aRedistributableInstalled, SOPCInstallComponentsReason);
  state.Registration = installed;
  if (aRedistributableInstalled) {
    state.RegistrationStatus = LoadResString(aRegistered ? SOPCRegistered : SOPCNotRegistered);
    state.RegistrationColor = aRegistered ? kGreen : kRed;
  } else {
    // Without the components aRegistered is not looked at, and the colour keeps its default
    // because neither green nor red would be true.
    state.RegistrationStatus = LoadResString(SOPCUnknown);
  }
  state.RegisterApplication = installed;
  state.RegisterService = AllOf({installed, ControlState(aServiceInstalled, SOPCInstallServiceReason)});
  state.Unregister = state.Switches = AllOf({installed, ControlState(aRegistered, SOPCRegisterFirstReason)});
  return state;
}

TOPCRegistrationProgram CurrentOPCRegistrationProgram() {
  // The effective user counts, so a process already running as root starts the registration
  // directly, without pkexec.
  return {.ExeFileName = ExeFileName(), .Portable = FindCmdLineSwitch("portable"), .Elevate = geteuid() != 0};
}

// For a portable program at /opt/app/main run by an ordinary user, RegisterService gives pkexec,
// /opt/app/XMVService, -regserver, -silent, -portable. The order matters: pkexec takes the first
// argument after it as the program to run and passes on the rest. Nothing is started here.
TOPCRegistrationCommand OPCRegistrationCommand(TOPCRegistrationAction aAction,
                                               const TOPCRegistrationProgram& aProgram) {
  TOPCRegistrationCommand command;
  command.Elevated = aProgram.Elevate;
  if (aProgram.Elevate) command.Args.push_back("pkexec");
  std::string program = aProgram.ExeFileName;
  switch (aAction) {
    case TOPCRegistrationAction::RegisterApplication:
      command.ProgressText = LoadResString(SOPCRegisteringApplication);
      command.StartFailText = LoadResString(SOPCRegisterApplicationStartFail);
      command.ResultFailText = LoadResString(SOPCRegisterApplicationResultFail);
      break;
    case TOPCRegistrationAction::RegisterService: {
      program = (std::filesystem::path(aProgram.ExeFileName).parent_path() / "XMVService").string();
      std::error_code error;
      // Checked before anything starts, so a missing service gets its own message and no request
      // for administrator rights. With the error_code overload an unreadable path answers false
      // and ends in the same message instead of a filesystem exception.
      if (!std::filesystem::is_regular_file(program, error))
        throw std::runtime_error(LoadResString(SOPCServiceExecutableMissing));
      command.ProgressText = LoadResString(SOPCRegisteringService);
      command.StartFailText = LoadResString(SOPCRegisterServiceStartFail);
      command.ResultFailText = LoadResString(SOPCRegisterServiceResultFail);
      break;
    }
    case TOPCRegistrationAction::Unregister:
      command.ProgressText = LoadResString(SOPCUnregistering);
      command.StartFailText = LoadResString(SOPCUnregisterStartFail);
      command.ResultFailText = LoadResString(SOPCUnregisterResultFail);
      break;
  }
  command.Args.push_back(program);
  if (aAction == TOPCRegistrationAction::Unregister) {
    command.Args.insert(command.Args.end(), {"-unregserver", "-silent"});
  } else {
    command.Args.insert(command.Args.end(), {"-regserver", "-silent"});
    // A removal finds the records wherever they are; only a registration names the folder.
    if (aProgram.Portable) command.Args.push_back("-portable");
  }
  return command;
}

// Turns an exit code into the message to show, or nothing for 0. Code 126 from an elevated command
// means the refusal text; from a direct one it is an ordinary failure with ResultFailText, as is
// the -1 that WaitFor gives for a process ended by a signal.
std::optional<std::string> OPCRegistrationFailure(const TOPCRegistrationCommand& aCommand, int aExitCode) {
  if (aExitCode == 0) return std::nullopt;
  if (aCommand.Elevated && (aExitCode == kPkexecNotAuthorized || aExitCode == kPkexecFailed))
    return OPCElevationRefusedText();
  return aCommand.ResultFailText;
}

std::string OPCElevationRefusedText() { return LoadResString(SOPCElevationRefused); }

TOPCRegistrationThread::TOPCRegistrationThread(TOPCRegistrationCommand aCommand,
                                               std::shared_ptr<IProgressForm> aProgress,
                                               std::function<void(std::exception_ptr)> aEnded)
    : FCommand(std::move(aCommand)), FProgress(std::move(aProgress)), FEnded(std::move(aEnded)) {
  // Started in the body and not in the initialiser list, so every member Execute uses is already
  // constructed.
  FThread = std::thread([this] { Execute(); });
}

TOPCRegistrationThread::~TOPCRegistrationThread() {
  *FAlive = false;
  {
    // Setting the flag under the lock closes the gap between the waiter's test of FStop and its
    // sleep; otherwise the notification could fall in between and be missed until the next step.
    std::lock_guard lock(FLock);
    FStop = true;
  }
  FWake.notify_all();
  // The worker uses this object's members, so it must have ended before they go. The registration
  // process itself is not waited for.
  if (FThread.joinable()) FThread.join();
}

// Gives the exit code, -1 when the process was ended by a signal or cannot be waited for, and
// nullopt when the wait was given up while the process still ran.
std::optional<int> TOPCRegistrationThread::WaitFor(int aPid) {
  for (;;) {
    int status = 0;
    // WNOHANG makes this a poll: 0 means still running and falls through to the pause, as does a
    // call interrupted by a signal.
    const pid_t ended = waitpid(aPid, &status, WNOHANG);
    if (ended == aPid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (ended < 0 && errno != EINTR) return -1;
    std::unique_lock lock(FLock);
    if (FWake.wait_for(lock, kWaitStep, [this] { return FStop; })) break;
    // Released before the progress window is asked, so that the destructor is not held up on FLock
    // by that call.
    lock.unlock();
    if (FProgress && FProgress->Cancelled()) {
      FWaitCancelled = true;
      break;
    }
  }
  // The process runs on; its end is collected without anybody waiting for it.
  std::thread([aPid] {
    // Only the pid is captured, by value, so this thread may outlive the object. Without the
    // waitpid the ended process would stay a zombie for as long as this program runs.
    int status = 0;
    while (waitpid(aPid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return std::nullopt;
}

void TOPCRegistrationThread::Execute() {
  std::exception_ptr failure;
  try {
    int pid = 0;
    try {
      pid = StartProcess(FCommand.Args);
    } catch (const std::exception& e) {
      // The inner try exists for this text: it tells a process that never started from one that
      // ran and failed, and adds the system's reason on a second line.
      throw std::runtime_error(FCommand.StartFailText + "\n" + e.what());
    }
    // A wait given up skips both tests and leaves failure null, just as success does;
    // FWaitCancelled records that the user cancelled.
    if (const std::optional<int> exitCode = WaitFor(pid))
      if (const std::optional<std::string> text = OPCRegistrationFailure(FCommand, *exitCode))
        throw std::runtime_error(*text);
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  // Set before the step is queued, so the flag is already up when the callback runs.
  FFinished = true;
  // Captures copies and not this, because the object may be gone when the main thread gets here.
  // The exception is carried as a pointer since it cannot cross threads by being thrown.
  MainThread().Queue([alive = FAlive, ended = FEnded, progress = FProgress, failure]() mutable {
    progress.reset();
    // Destroying the object on the main thread cannot fall between this test and the call, as both
    // run there. An empty callback is allowed.
    if (*alive && ended) ended(failure);
  });
}

// The strings live in this unit's unnamed namespace, so their English texts can only be attached
// from here.
void RegisterOPCServerSettingsModelTexts() {
  AddEnglishResourceStrings(
      {{&SOPCInstallComponentsReason, "Install the OPC redistributable components"},
       {&SOPCInstallServiceReason, "Install the XMVService service first"},
       {&SOPCRegisterFirstReason, "Register the OPC server first"},
       {&SOPCInstalled, "Installed"},
       {&SOPCNotInstalled, "Not installed!"},
       {&SOPCRegistered, "Registered"},
       {&SOPCNotRegistered, "Not registered!"},
       {&SOPCUnknown, "Unknown"},
       {&SOPCRegisteringApplication, "Registering OPC server (KavexMerovia) in the system..."},
       {&SOPCRegisterApplicationStartFail, "Failed to create OPC Server registration process!"},
       {&SOPCRegisterApplicationResultFail, "Unable to get the result of registering the OPC server!"},
       {&SOPCRegisteringService, "Registering OPC server (XMVService) in the system..."},
       {&SOPCRegisterServiceStartFail, "Failed to create OPC Server registration process!"},
       {&SOPCRegisterServiceResultFail, "Unable to get the result of registering the OPC server!"},
       {&SOPCUnregistering, "Unregistering OPC server (KavexMerovia) from the system..."},
       {&SOPCUnregisterStartFail, "Failed to create OPC Server unregistration process!"},
       {&SOPCUnregisterResultFail, "Unable to get the result of unregistering the OPC server!"},
       {&SOPCServiceExecutableMissing, "The executable service file XMVService was not found in the program folder!"},
       {&SOPCElevationRefused,
        "Administrator rights were not obtained: the request was refused or could not be made."}});
}

}  // namespace km
