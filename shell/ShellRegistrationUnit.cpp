#include "shell/ShellRegistrationUnit.h"

#include "model/ProgressInterfaceUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "service/ServiceRegistrationUnit.h"
#include "shell/CommonFormsUnit.h"
#include "shell/MainFormUnit.h"
#include "shell/ProgressFormUnit.h"
#include "shell/QtMainThreadDispatcherUnit.h"

#include <mutex>

namespace km {

// Defined by the modules whose English texts they register.
void RegisterAboutFormTexts();
void RegisterUpdateCheckTexts();
void RegisterCommonFormsTexts();
void RegisterMainFormTexts();
void RegisterProgressFormTexts();
void RegisterUsersFormTexts();
void RegisterStatusBarTexts();
// Defined by the families of main-menu commands whose rows they register.
void RegisterWindowCommands();
void RegisterUsersCommands();
void RegisterServiceDaemonCommands();
void RegisterConfigurationCommands();
void RegisterBackupRestoreCommands();
void RegisterHelpCommands();

void RegisterShellClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterServiceClasses();
    RegisterAboutFormTexts();
    RegisterUpdateCheckTexts();
    RegisterCommonFormsTexts();
    RegisterMainFormTexts();
    RegisterProgressFormTexts();
    RegisterUsersFormTexts();
    RegisterStatusBarTexts();
    RegisterWindowCommands();
    RegisterUsersCommands();
    RegisterServiceDaemonCommands();
    RegisterConfigurationCommands();
    RegisterBackupRestoreCommands();
    RegisterHelpCommands();
  });
}

std::shared_ptr<TQtMainThreadDispatcher> InstallQtServices() {
  auto dispatcher = std::make_shared<TQtMainThreadDispatcher>();
  dispatcher->SetErrorHandler([](const std::exception& e) { TMainForm::ApplicationException(e); });
  SetMainThreadDispatcher(dispatcher);
  RegisterQtUserDialogs();
  RegisterQtProgressForm();
  return dispatcher;
}

void UninstallQtServices() {
  SetProgressFormFactory(nullptr);
  SetUserDialogs(nullptr);
  SetMainThreadDispatcher(nullptr);
}

}  // namespace km
