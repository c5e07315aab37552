#include "model/WindowSettingsFoldersUnit.h"

#include "platform/ConfigurationFolder.h"

#include <filesystem>
#include <mutex>

namespace km {

namespace {
std::mutex ProviderLock;
TUserGUIDsProvider& Provider() {
  static TUserGUIDsProvider provider;
  return provider;
}
}  // namespace

std::string GridStatisticConfigDirectory() { return ConfigurationSubdirectory("gridstatistics"); }
std::string ChartStatisticConfigDirectory() { return ConfigurationSubdirectory("chartstatistics"); }
std::string SummaryStatisticConfigDirectory() { return ConfigurationSubdirectory("summarystatistics"); }

void SetUserGUIDsProvider(TUserGUIDsProvider aProvider) {
  std::lock_guard lock(ProviderLock);
  Provider() = std::move(aProvider);
}

std::vector<TGUID> UserGUIDs() {
  TUserGUIDsProvider provider;
  {
    std::lock_guard lock(ProviderLock);
    provider = Provider();
  }
  return provider ? provider() : std::vector<TGUID>{};
}

void DeleteUsersConfigFiles(const TGUID& aObjectGUID) {
  std::vector<TGUID> users = UserGUIDs();
  if (users.empty()) return;
  const std::string fileName = aObjectGUID.ToString() + ".ini";
  for (const std::string& folder :
       {GridStatisticConfigDirectory(), ChartStatisticConfigDirectory(), SummaryStatisticConfigDirectory()}) {
    for (const TGUID& user : users) {
      // remove() reports no error for a file that is not there; anything else is a real failure.
      std::filesystem::path path = std::filesystem::path(folder) / user.ToString() / fileName;
      std::error_code error;
      std::filesystem::remove(path, error);
      if (error) throw std::filesystem::filesystem_error("cannot delete window settings", path, error);
    }
  }
}

}  // namespace km
