#pragma once
// The settings folders of the statistic windows and the per-user window files that model
// objects delete when they are deleted themselves.
#include "base/GUID.h"

#include <string>

namespace km {

// The configuration folder followed by "gridstatistics", "chartstatistics", "summarystatistics";
// created when missing.
std::string GridStatisticConfigDirectory();
std::string ChartStatisticConfigDirectory();
std::string SummaryStatisticConfigDirectory();

// For every user of the users list, deletes the file "{object GUID}.ini" in the user's subfolder (named by the
// user's braced GUID) of the grid, chart and summary settings folders. Missing files are no error.
void DeleteUsersConfigFiles(const TGUID& aObjectGUID);

}  // namespace km
