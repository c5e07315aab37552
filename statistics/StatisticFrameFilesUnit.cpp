/*
 * Builds the path of one user's settings file for a window on one object, making the user's folder
 * on the way; the path is empty, and no folder is made, without both GUIDs' owners.
 */
#include "statistics/StatisticFrameFilesUnit.h"

#include "model/UserUnit.h"
#include "model/VisualDelegateUnit.h"
#include "platform/ConfigurationFolder.h"

#include <filesystem>

namespace km {

std::string NonPersistentFrameConfigFile(const std::string& aFolder, const TUser* aUser,
                                         const TVisualObject* aRootObject) {
  if (!aUser || !aRootObject || aRootObject->GetGUID().IsEmpty()) return {};
  const std::string folder = IncludeTrailingPathDelimiter(aFolder) + aUser->GUID().ToString();
  std::filesystem::create_directories(folder);
  return folder + "/" + aRootObject->GetGUID().ToString() + ".ini";
}

}  // namespace km
