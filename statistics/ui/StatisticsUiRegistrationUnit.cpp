#include "statistics/ui/StatisticsUiRegistrationUnit.h"

#include "dialogs/ui/DialogsUiRegistrationUnit.h"
#include "navigation/ui/NavigationUiRegistrationUnit.h"
#include "shell/ShellRegistrationUnit.h"
#include "statistics/StatisticsRegistrationUnit.h"

#include <mutex>

namespace km {

// Defined by the modules whose English texts they register.
void RegisterInputDialogsTexts();
void RegisterStatisticViewSettingsFrameTexts();
void RegisterAddStatisticViewFormTexts();
void RegisterStatisticViewSettingsFormTexts();
void RegisterAutoreportFormatsFrameTexts();
void RegisterAutoreportSettingsFormTexts();
void RegisterJournalFrameView();
void RegisterStatisticTableViewTexts();
void RegisterGridStatisticFrameView();

void RegisterStatisticsUiClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterShellClasses();
    RegisterDialogsUiClasses();
    RegisterNavigationUiClasses();
    RegisterStatisticsClasses();
    RegisterInputDialogsTexts();
    RegisterStatisticViewSettingsFrameTexts();
    RegisterAddStatisticViewFormTexts();
    RegisterStatisticViewSettingsFormTexts();
    RegisterAutoreportFormatsFrameTexts();
    RegisterAutoreportSettingsFormTexts();
    RegisterStatisticTableViewTexts();
    RegisterJournalFrameView();
    RegisterGridStatisticFrameView();
  });
}

}  // namespace km
