/*
 * Prepares the desktop layer in two stages and takes the second one down again.
 * RegisterShellClasses fills the registries of texts and menu commands without a Qt object, while
 * InstallQtServices puts a main-thread dispatcher, dialogs and import shells in place for the
 * whole process. UninstallQtServices withdraws those in the opposite order, the dispatcher last.
 */
#include "shell/ShellRegistrationUnit.h"

#include "model/UserDialogsInterfaceUnit.h"
#include "service/ServiceRegistrationUnit.h"
#include "shell/CommonFormsUnit.h"
#include "shell/MainFormUnit.h"
#include "shell/PeriodImportShellsUnit.h"
#include "shell/QtMainThreadDispatcherUnit.h"

#include <mutex>

namespace km {

// Defined by the modules whose English texts they register.
void RegisterAboutFormTexts();
void RegisterUpdateCheckTexts();
void RegisterCommonFormsTexts();
void RegisterMainFormTexts();
void RegisterMainFormStatusBarTexts();
void RegisterProgressFormTexts();
void RegisterUsersFormTexts();
void RegisterStatusBarTexts();
void RegisterWebPageFormTexts();
// Defined by the families of main-menu commands whose rows they register.
void RegisterWindowCommands();
void RegisterUsersCommands();
void RegisterServiceDaemonCommands();
void RegisterConfigurationCommands();
void RegisterBackupRestoreCommands();
void RegisterHelpCommands();

void RegisterShellClasses() {
  static std::once_flag once;
  // Repeated or concurrent calls register everything a single time, and a concurrent caller waits
  // until the list is done. If a registration throws, the flag stays unset and the next call
  // starts again from the first line.
  std::call_once(once, [] {
    RegisterServiceClasses();
    RegisterAboutFormTexts();
    RegisterUpdateCheckTexts();
    RegisterCommonFormsTexts();
    RegisterMainFormTexts();
    RegisterMainFormStatusBarTexts();
    RegisterProgressFormTexts();
    RegisterUsersFormTexts();
    RegisterStatusBarTexts();
    RegisterWebPageFormTexts();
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
  // The handler calls UserDialogs() when an error arrives, not now, so it may be set before the Qt
  // dialogs are registered below.
  dispatcher->SetErrorHandler([](const std::exception& e) { UserDialogs().ShowException(e); });
  SetMainThreadDispatcher(dispatcher);
  RegisterQtUserDialogs();
  RegisterQtPeriodImportShells();
  return dispatcher;
}

void UninstallQtServices() {
  UnregisterQtPeriodImportShells();
  SetUserDialogs(nullptr);
  SetMainThreadDispatcher(nullptr);
}

}  // namespace km
