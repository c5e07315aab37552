/*
 * Runs the registration functions of the service core and of the libraries it uses, once per
 * process. The program's main calls it before it reads the command line.
 */
#include "service/ServiceRegistrationUnit.h"

#include "instruments/InstrumentsRegistrationUnit.h"
#include "navigation/NavigationRegistrationUnit.h"
#include "notify/NotifyRegistrationUnit.h"
#include "servers/ServersRegistrationUnit.h"
#include "statistics/StatisticsRegistrationUnit.h"

#include <mutex>

namespace km {

// Defined by the modules whose English texts they register.
void RegisterApplicationCoreTexts();
void RegisterBackupRestoreTexts();
void RegisterKavexMeroviaServiceTexts();
void RegisterServiceInstallTexts();
void RegisterServiceDaemonControlTexts();

void RegisterServiceClasses() {
  static std::once_flag once;
  // A concurrent caller waits here until the list is done; if a registration throws, the flag
  // stays unset and the next call starts again.
  std::call_once(once, [] {
    RegisterNotifyClasses();
    RegisterServersClasses();
    RegisterInstrumentsClasses();
    RegisterApplicationCoreTexts();
    RegisterBackupRestoreTexts();
    RegisterKavexMeroviaServiceTexts();
    RegisterServiceInstallTexts();
    RegisterServiceDaemonControlTexts();
    RegisterStatisticsClasses();
    RegisterNavigationClasses();
  });
}

}  // namespace km
