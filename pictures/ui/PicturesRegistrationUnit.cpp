/*
 * Registers the picture renderers along with the statistics and navigation classes, once per
 * process: a second thread calling meanwhile waits until the first is done.
 */
#include "pictures/ui/PicturesRegistrationUnit.h"

#include "navigation/NavigationRegistrationUnit.h"
#include "pictures/ui/ChartPictureUnit.h"
#include "pictures/ui/MonitoringFramePainterUnit.h"
#include "statistics/StatisticsRegistrationUnit.h"

#include <mutex>

namespace km {

void RegisterPicturesClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterStatisticsClasses();
    RegisterNavigationClasses();
    RegisterChartPictureRenderer();
    RegisterMonitoringFramePainter();
  });
}

}  // namespace km
