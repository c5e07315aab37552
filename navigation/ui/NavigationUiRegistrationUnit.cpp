/*
 * Runs the start-up registrations of the shell, the headless navigation side, the pictures and the
 * navigation views as one list behind a once flag. Repeated calls do nothing more, and a call made
 * from another thread meanwhile waits until the list is done. If a registration throws, the flag
 * stays unset and the next call starts again from the top.
 */
#include "navigation/ui/NavigationUiRegistrationUnit.h"

#include "navigation/NavigationRegistrationUnit.h"
#include "navigation/ui/DevicesTreeClipboardKeysUnit.h"
#include "navigation/ui/DevicesTreeFrameViewUnit.h"
#include "navigation/ui/DevicesTreeRootMenuUnit.h"
#include "navigation/ui/MonitoringElementSettingsFormUnit.h"
#include "navigation/ui/MonitoringFrameBackgroundSettingsFormUnit.h"
#include "navigation/ui/MonitoringFrameViewUnit.h"
#include "navigation/ui/SelectDeviceTreeElementFormUnit.h"
#include "pictures/ui/PicturesRegistrationUnit.h"
#include "shell/ShellRegistrationUnit.h"

#include <mutex>

namespace km {

void RegisterNavigationUiClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterShellClasses();
    RegisterNavigationClasses();
    RegisterPicturesClasses();
    RegisterDevicesTreeFrameView();
    RegisterSelectDeviceTreeElementFormTexts();
    RegisterMonitoringFrameView();
    RegisterMonitoringElementSettingsFormTexts();
    RegisterMonitoringFrameBackgroundSettingsFormTexts();
    RegisterDevicesTreeClipboardTexts();
    RegisterDevicesTreeRootMenuTexts();
  });
}

}  // namespace km
