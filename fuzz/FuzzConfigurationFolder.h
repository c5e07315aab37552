#pragma once
// Fuzz targets that load a settings file by its fixed name get a private configuration folder:
// XDG_DATA_HOME points at a new temporary folder for the whole run.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/IniFilesClassHelperUnit.h"
#include "platform/ConfigurationFolder.h"

namespace km::fuzz {

inline void UsePrivateConfigurationFolder() {
  static const bool once = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "km-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    setenv("XDG_DATA_HOME", pattern.c_str(), 1);
    return true;
  }();
  (void)once;
}

// Writes aData as the settings file aName of the configuration folder.
inline std::string WriteSettingsFile(const std::string& aName, std::string_view aData) {
  UsePrivateConfigurationFolder();
  std::string file = IncludeTrailingPathDelimiter(ConfigurationDirectory()) + aName;
  WriteFileAtomically(file, aData);
  return file;
}

}  // namespace km::fuzz
