#include "dialogs/ui/DialogsUiRegistrationUnit.h"

#include "dialogs/DialogsRegistrationUnit.h"
#include "shell/ShellRegistrationUnit.h"

#include <mutex>

namespace km {

// Defined by the modules whose English texts they register.
void RegisterAutobackupSettingsFormTexts();
void RegisterScheduleSettingsFormTexts();
void RegisterSchedulesSettingsFormTexts();
void RegisterSchedulesSettingsFrameTexts();
void RegisterRecipientsNotificationSettingsFrames();
void RegisterCommandLineNotificationSettingsFrame();
void RegisterNotificationSettingsFormTexts();
void RegisterNotificationsFormTexts();
void RegisterRecipientsFormTexts();

void RegisterDialogsUiClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterShellClasses();
    RegisterDialogsClasses();
    RegisterAutobackupSettingsFormTexts();
    RegisterScheduleSettingsFormTexts();
    RegisterSchedulesSettingsFormTexts();
    RegisterSchedulesSettingsFrameTexts();
    RegisterRecipientsNotificationSettingsFrames();
    RegisterCommandLineNotificationSettingsFrame();
    RegisterNotificationSettingsFormTexts();
    RegisterNotificationsFormTexts();
    RegisterRecipientsFormTexts();
  });
}

}  // namespace km
