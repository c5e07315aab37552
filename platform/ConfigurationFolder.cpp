#include "platform/ConfigurationFolder.h"

#include "platform/ApplicationClassHelperUnit.h"
#include "platform/CommandLine.h"
#include "platform/FolderSharing.h"
#include "platform/ResourceString.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace km {

namespace fs = std::filesystem;

std::string ChooseCommonAppDataFolder(const TCommonAppDataFacts& aFacts) {
  if (!aFacts.XdgDataHome.empty()) return aFacts.XdgDataHome;
  // The shared folder itself decides, not /var/lib: an administrator who hands it to a group
  // (and only root may write /var/lib) means its members to work there.
  if (aFacts.SharedFolderExists ? aFacts.SharedFolderWritable : aFacts.VarLibWritable) return "/var/lib";
  // Without a home there is no folder of this user's own: a shared fallback such as /tmp could be
  // prepared by another local user first.
  if (aFacts.Home.empty() || aFacts.Home[0] != '/') throw std::runtime_error(LoadResString(SNoConfigurationFolder));
  return aFacts.Home + "/.local/share";
}

TCommonAppDataFacts CommonAppDataFacts() {
  TCommonAppDataFacts facts;
  if (const char* xdg = std::getenv("XDG_DATA_HOME")) facts.XdgDataHome = xdg;
  if (const char* home = std::getenv("HOME")) facts.Home = home;
  // Writing into a folder needs its search right too.
  const char* shared = "/var/lib/kavexmerovia";
  std::error_code ec;
  facts.SharedFolderExists = fs::is_directory(shared, ec);
  facts.SharedFolderWritable = facts.SharedFolderExists && access(shared, W_OK | X_OK) == 0;
  facts.VarLibWritable = access("/var/lib", W_OK | X_OK) == 0;
  return facts;
}

std::string CommonAppDataFolder() { return ChooseCommonAppDataFolder(CommonAppDataFacts()); }

std::string UserAppDataFolder() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') throw std::runtime_error(LoadResString(SNoConfigurationFolder));
  return std::string(home) + "/.config";
}

void ForceDirectories(const std::string& path) {
  std::error_code ec;
  if (!MakeSharedFolders(path, ec))
    throw std::runtime_error(LoadResStringFormat(SFolderCreateError, {path, ec.message()}));
}

std::string WriteAccessFault(const std::string& aPath) {
  std::error_code ec;
  const bool folder = fs::is_directory(aPath, ec);
  if (faccessat(AT_FDCWD, aPath.c_str(), W_OK | (folder ? X_OK : 0), AT_EACCESS) == 0 || errno == ENOENT) return {};
  return aPath + ": " + std::strerror(errno);
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  if (!path.empty() && path.back() == '/') return path;
  return path + "/";
}

std::string ConfigurationDirectoryName() {
  std::string base;
  if (FindCmdLineSwitch("portable"))
    base = fs::path(ExeFileName()).parent_path().string();
  else
    base = CommonAppDataFolder();
  return IncludeTrailingPathDelimiter(base) + "kavexmerovia";
}

std::string ConfigurationDirectory() {
  std::string dir = ConfigurationDirectoryName();
  ForceDirectories(dir);
  return dir;
}

std::string ConfigurationSubdirectory(const std::string& name) {
  std::string dir = IncludeTrailingPathDelimiter(ConfigurationDirectory()) + name;
  ForceDirectories(dir);
  return dir;
}

}  // namespace km
