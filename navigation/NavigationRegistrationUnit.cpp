/*
 * Runs the registration functions of the model and navigation units in one fixed sequence, once
 * per process, however many callers or threads ask for it.
 */
#include "navigation/NavigationRegistrationUnit.h"

#include "model/ModelRegistrationUnit.h"
#include "navigation/MonitoringElementUnit.h"
#include "navigation/MonitoringFrameUnit.h"
#include "navigation/DevicesTreeNodePresentationUnit.h"
#include "navigation/WebNavigationPagesUnit.h"
#include "navigation/DeviceCommandsModelUnit.h"
#include "navigation/DevicesTreeSDCardImportUnit.h"
#include "navigation/WebNavigationFilesUnit.h"
#include "navigation/DevicesTreeNodeMenusUnit.h"
#include "navigation/MonitoringElementSettingsModelUnit.h"
#include "navigation/SelectDeviceTreeElementUnit.h"

#include <mutex>

namespace km {

void RegisterNavigationClasses() {
  static std::once_flag once;
  // Concurrent callers wait here until the first has finished. If a registration throws, the flag
  // stays unset and the next call runs the list again from the top. Nothing in the list may call
  // this function, as it would wait on itself.
  std::call_once(once, [] {
    RegisterModelClasses();
    RegisterMonitoringElementClasses();
    RegisterDevicesTreeNodePresentationTexts();
    RegisterDevicesTreeSDCardImportTexts();
    RegisterMonitoringFrames();
    RegisterWebNavigationPages();
    RegisterDeviceCommandsModelTexts();
    RegisterWebNavigationFiles();
    RegisterDevicesTreeNodeMenusTexts();
    RegisterMonitoringElementSettingsModelTexts();
    RegisterSelectDeviceTreeElementTexts();
  });
}

}  // namespace km
