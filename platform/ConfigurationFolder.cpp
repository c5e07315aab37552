#include "platform/ConfigurationFolder.h"

#include "platform/ApplicationClassHelperUnit.h"
#include "platform/CommandLine.h"
#include "platform/ResourceString.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace km {

namespace fs = std::filesystem;

std::string CommonAppDataFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
  if (access("/var/lib", W_OK) == 0) return "/var/lib";
  // Without a home there is no folder of this user's own: a shared fallback such as /tmp could be
  // prepared by another local user first.
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') throw std::runtime_error(LoadResString(SNoConfigurationFolder));
  return std::string(home) + "/.local/share";
}

std::string UserAppDataFolder() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') throw std::runtime_error(LoadResString(SNoConfigurationFolder));
  return std::string(home) + "/.config";
}

void ForceDirectories(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec && !fs::is_directory(path))
    throw std::runtime_error(LoadResStringFormat(SFolderCreateError, {path, ec.message()}));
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
