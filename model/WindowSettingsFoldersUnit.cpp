/*
 * Locates the three statistic settings folders and deletes one object's window file from each
 * user's subfolder in all of them.
 */
#include "model/WindowSettingsFoldersUnit.h"

#include "model/UserUnit.h"
#include "platform/ConfigurationFolder.h"

#include <filesystem>

namespace km {

std::string GridStatisticConfigDirectory() { return ConfigurationSubdirectory("gridstatistics"); }
std::string ChartStatisticConfigDirectory() { return ConfigurationSubdirectory("chartstatistics"); }
std::string SummaryStatisticConfigDirectory() { return ConfigurationSubdirectory("summarystatistics"); }

void DeleteUsersConfigFiles(const TGUID& aObjectGUID) {
  // Without a users list, or with an empty one, the folder functions are not called either, so no
  // settings folder is created for nothing.
  if (!Users) return;
  std::vector<TUserPtr> users = Users->Items();
  if (users.empty()) return;
  const std::string fileName = aObjectGUID.ToString() + ".ini";
  for (const std::string& folder :
       {GridStatisticConfigDirectory(), ChartStatisticConfigDirectory(), SummaryStatisticConfigDirectory()}) {
    for (const TUserPtr& user : users) {
      // remove() reports no error for a file that is not there; anything else is a real failure.
      std::filesystem::path path = std::filesystem::path(folder) / user->GUID().ToString() / fileName;
      std::error_code error;
      std::filesystem::remove(path, error);
      // The first real failure ends both loops: files deleted before it stay deleted, and the
      // remaining users and folders are not reached.
      if (error) throw std::filesystem::filesystem_error("cannot delete window settings", path, error);
    }
  }
}

}  // namespace km
