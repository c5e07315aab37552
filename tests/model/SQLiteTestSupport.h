#pragma once
// A private folder per test and the sqlite3 command-line shell as an outside reader.
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace km::test {

class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "km-storage-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
  }
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::string& Path() const { return FPath; }
  std::string File(const std::string& aName) const { return FPath + "/" + aName; }

 private:
  std::string FPath;
};

// Points the configuration folder into a private folder for the life of the scope.
class TConfigurationScope {
 public:
  TConfigurationScope() {
    const char* old = std::getenv("XDG_DATA_HOME");
    FHadOld = old != nullptr;
    if (old) FOld = old;
    setenv("XDG_DATA_HOME", FFolder.Path().c_str(), 1);
  }
  ~TConfigurationScope() {
    if (FHadOld)
      setenv("XDG_DATA_HOME", FOld.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  std::string ConfigurationFolder() const { return FFolder.Path() + "/kavexmerovia"; }

 private:
  TTempFolder FFolder;
  bool FHadOld = false;
  std::string FOld;
};

// Output of the sqlite3 shell for one or more statements on a file (list mode, "|" between
// columns, one line per row); a failing shell fails the test.
inline std::string Sqlite3(const std::string& aFile, const std::string& aSQL) {
  auto result = RunProcess({"sqlite3", "-batch", aFile, aSQL}, true);
  EXPECT_EQ(result.ExitCode, 0) << aSQL << "\n" << result.Output;
  if (!result.Output.empty() && result.Output.back() == '\n') result.Output.pop_back();
  return result.Output;
}

// The same, for a statement that may fail: exit code and output. aOptions go before the file.
inline TProcessResult Sqlite3Raw(const std::string& aFile, const std::string& aSQL,
                                 const std::vector<std::string>& aOptions = {}) {
  std::vector<std::string> args{"sqlite3", "-batch"};
  args.insert(args.end(), aOptions.begin(), aOptions.end());
  args.push_back(aFile);
  args.push_back(aSQL);
  return RunProcess(args, true);
}

}  // namespace km::test
