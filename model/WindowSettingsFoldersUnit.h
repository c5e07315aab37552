#pragma once
// The settings folders of the statistic windows and the per-user window files that model
// objects delete when they are deleted themselves.
#include "model/GUID.h"

#include <functional>
#include <string>
#include <vector>

namespace km {

// The configuration folder followed by "gridstatistics", "chartstatistics", "summarystatistics";
// created when missing.
std::string GridStatisticConfigDirectory();
std::string ChartStatisticConfigDirectory();
std::string SummaryStatisticConfigDirectory();

// The GUIDs of every user of the users list; the users module installs it at start.
using TUserGUIDsProvider = std::function<std::vector<TGUID>()>;
void SetUserGUIDsProvider(TUserGUIDsProvider aProvider);
std::vector<TGUID> UserGUIDs();

// For every user, deletes the file "{object GUID}.ini" in the user's subfolder (named by the
// user's braced GUID) of the grid, chart and summary settings folders. Missing files are no error.
void DeleteUsersConfigFiles(const TGUID& aObjectGUID);

}  // namespace km
