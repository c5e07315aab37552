/*
 * Runs the start-up registrations of the statistics windows in one place and just once per
 * process: first those of other modules, then the texts and views of this one. It also fills two
 * hooks, MonitoringPickers and ListOrderingDialog, through which other code reaches dialogs of
 * this library.
 */
#include "statistics/ui/StatisticsUiRegistrationUnit.h"

#include "dialogs/ui/DialogsUiRegistrationUnit.h"
#include "navigation/ui/MonitoringFrameViewUnit.h"
#include "navigation/ui/NavigationUiRegistrationUnit.h"
#include "pictures/ui/PicturesRegistrationUnit.h"
#include "shell/ShellRegistrationUnit.h"
#include "statistics/StatisticsRegistrationUnit.h"
#include "statistics/ui/InputDialogsUnit.h"
#include "statistics/ui/ChartStatisticFrameViewUnit.h"

#include <mutex>

namespace km {

// Defined by the modules whose English texts they register.
void RegisterInputDialogsTexts();
// Declared here by hand, so a changed name or signature in the defining unit shows up as a link
// error.
void RegisterStatisticViewSettingsFrameTexts();
void RegisterAddStatisticViewFormTexts();
void RegisterStatisticViewSettingsFormTexts();
void RegisterAutoreportFormatsFrameTexts();
void RegisterAutoreportSettingsFormTexts();
void RegisterJournalFrameView();
void RegisterStatisticTableViewTexts();
void RegisterStatisticFrameViewTexts();
void RegisterGridStatisticFrameView();
void RegisterSummaryStatisticFrameView();

void RegisterStatisticsUiClasses() {
  static std::once_flag once;
  // A second caller waits until the first has finished. If a registration throws, the flag stays
  // unset and the next call starts again from the top.
  std::call_once(once, [] {
    RegisterShellClasses();
    RegisterDialogsUiClasses();
    RegisterNavigationUiClasses();
    RegisterStatisticsClasses();
    RegisterPicturesClasses();
    RegisterInputDialogsTexts();
    RegisterStatisticViewSettingsFrameTexts();
    RegisterAddStatisticViewFormTexts();
    RegisterStatisticViewSettingsFormTexts();
    RegisterAutoreportFormatsFrameTexts();
    RegisterAutoreportSettingsFormTexts();
    // The monitoring window sits below this library: it reaches the choosers through these.
    MonitoringPickers() = {[](const std::string& aTitle, const std::string& aFilter, const std::string& aFolder) {
                             // Saving passes the overwrite prompt option; opening below passes the
                             // sizing one instead.
                             return ExecuteSaveDialog(aTitle, aFilter, aFolder, {}, fdoOverwritePrompt);
                           },
                           [](const std::string& aTitle, const std::string& aFilter, const std::string& aFolder) {
                             return ExecuteOpenDialog(aTitle, aFilter, aFolder, {}, fdoEnableSizing);
                           },
                           [](const std::string& aPrompt, uint32_t& aColor) { return PickColor(aPrompt, aColor); }};
    RegisterStatisticTableViewTexts();
    RegisterStatisticFrameViewTexts();
    RegisterJournalFrameView();
    RegisterGridStatisticFrameView();
    RegisterChartStatisticFrameView();
    RegisterSummaryStatisticFrameView();
    // Stores the function itself in the hook, without calling it.
    ListOrderingDialog() = ExecuteListBoxOrdering;
  });
}

}  // namespace km
