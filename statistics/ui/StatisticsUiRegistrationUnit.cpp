#include "statistics/ui/StatisticsUiRegistrationUnit.h"

#include "dialogs/ui/DialogsUiRegistrationUnit.h"
#include "navigation/ui/NavigationUiRegistrationUnit.h"
#include "shell/ShellRegistrationUnit.h"
#include "statistics/StatisticsRegistrationUnit.h"
#include "statistics/ui/ChartPictureUnit.h"
#include "statistics/ui/ChartStatisticFrameViewUnit.h"

#include <mutex>

namespace km {

// Defined by the modules whose English texts they register.
void RegisterInputDialogsTexts();
void RegisterStatisticViewSettingsFrameTexts();
void RegisterAddStatisticViewFormTexts();
void RegisterStatisticViewSettingsFormTexts();
void RegisterAutoreportFormatsFrameTexts();
void RegisterAutoreportSettingsFormTexts();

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
    RegisterChartPictureRenderer();
    RegisterChartStatisticFrameView();
  });
}

}  // namespace km
