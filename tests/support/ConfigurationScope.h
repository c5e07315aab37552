#pragma once
// The configuration folder in a temporary folder of the test's own: XDG_DATA_HOME points there
// for the life of the scope and is put back after. The configuration folder itself is made at
// once, as the programs make it at start.
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace km::test {

class TConfigurationScope {
 public:
  TConfigurationScope() {
    if (const char* old = std::getenv("XDG_DATA_HOME")) FOld = old;
    setenv("XDG_DATA_HOME", FRoot.Path().c_str(), 1);
    std::filesystem::create_directories(ConfigurationFolder());
  }
  ~TConfigurationScope() {
    if (FOld)
      setenv("XDG_DATA_HOME", FOld->c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  TConfigurationScope(const TConfigurationScope&) = delete;
  TConfigurationScope& operator=(const TConfigurationScope&) = delete;

  // What XDG_DATA_HOME names: the folder a service process of the test is given.
  const std::string& DataHome() const { return FRoot.Path(); }
  std::string ConfigurationFolder() const { return FRoot.Path() + "/kavexmerovia"; }
  std::string File(const std::string& aRelative) const { return ConfigurationFolder() + "/" + aRelative; }
  // Writes a file under the configuration folder, making its folders.
  void Write(const std::string& aRelative, const std::string& aText) const {
    std::filesystem::path path = File(aRelative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << aText;
  }

 private:
  TTempFolder FRoot;
  std::optional<std::string> FOld;
};

}  // namespace km::test
