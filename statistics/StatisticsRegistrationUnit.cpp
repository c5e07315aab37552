/*
 * Runs the registration functions of the model, notify and statistics units once per process,
 * whichever caller comes first. Concurrent callers wait in std::call_once until the first run has
 * finished. A run that throws leaves the flag unset, so the next call starts again from the first
 * function.
 */
#include "statistics/StatisticsRegistrationUnit.h"

#include "model/ModelRegistrationUnit.h"
#include "notify/NotifyRegistrationUnit.h"
#include "statistics/WebStatisticsPagesUnit.h"
#include "statistics/WebStatisticFilesUnit.h"

#include <mutex>

namespace km {

// Defined by the modules whose English texts they register.
void RegisterInputDialogRulesTexts();
// These are declared by hand instead of through headers, so a name that no longer matches its
// definition shows up only when linking. A new function needs both a declaration here and a call
// in the lambda below.
void RegisterStatisticViewSettingsModelTexts();
void RegisterWindowAutoreportTexts();
void RegisterStatisticFrameTexts();
void RegisterJournalFrameTexts();
void RegisterJournalFrameWindows();
void RegisterGridStatisticFrameTexts();
void RegisterGridStatisticFrameWindows();
void RegisterGridFileExportTexts();
void RegisterChartStatisticFrameTexts();
void RegisterChartStatisticFrameWindows();
void RegisterSummaryReportTexts();
void RegisterSummaryStatisticFrameTexts();
void RegisterSummaryStatisticFrameWindows();

void RegisterStatisticsClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterModelClasses();
    RegisterNotifyClasses();
    RegisterInputDialogRulesTexts();
    RegisterStatisticViewSettingsModelTexts();
    RegisterWindowAutoreportTexts();
    RegisterStatisticFrameTexts();
    RegisterJournalFrameTexts();
    RegisterJournalFrameWindows();
    RegisterGridStatisticFrameTexts();
    RegisterGridStatisticFrameWindows();
    RegisterGridFileExportTexts();
    RegisterChartStatisticFrameTexts();
    RegisterChartStatisticFrameWindows();
    RegisterSummaryReportTexts();
    RegisterSummaryStatisticFrameTexts();
    RegisterSummaryStatisticFrameWindows();
    RegisterWebStatisticsPages();
    RegisterWebStatisticFiles();
  });
}

}  // namespace km
