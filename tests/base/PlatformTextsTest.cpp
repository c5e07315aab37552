// Texts raised by the platform layer reach the user in the chosen language.
#include "base/LanguageManagerUnit.h"
#include "platform/CommandLine.h"
#include "platform/ConfigurationFolder.h"
#include "platform/ResourceString.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace km {
namespace {

namespace fs = std::filesystem;

class PlatformTexts : public ::testing::Test {
 protected:
  void TearDown() override {
    TLanguageManager::GetInstance().SetRussianLanguage();
    SetCommandLine({"test"});
  }
};

std::string FolderErrorWithDataHomeAt(const fs::path& aDataHome) {
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", aDataHome.c_str(), 1);
  std::string message;
  try {
    ConfigurationDirectory();
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1); else unsetenv("XDG_DATA_HOME");
  return message;
}

TEST_F(PlatformTexts, AnUncreatableConfigurationFolderIsReportedInTheChosenLanguage) {
  // A plain file where the data folder should be: nothing can be created under it.
  const fs::path file = fs::temp_directory_path() / ("km_cfg_file_" + std::to_string(getpid()));
  std::ofstream(file) << "x";
  SetCommandLine({"test"});

  TLanguageManager::GetInstance().SetEnglishLanguage();
  const std::string english = FolderErrorWithDataHomeAt(file);
  TLanguageManager::GetInstance().SetRussianLanguage();
  const std::string russian = FolderErrorWithDataHomeAt(file);
  fs::remove(file);

  std::string folder = "\"";
  folder.append((file / "kavexmerovia").string()).append("\"");
  EXPECT_EQ(english.rfind("Failed to create folder " + folder + ": ", 0), 0u) << english;
  EXPECT_EQ(russian.rfind("Не удалось создать папку " + folder + ": ", 0), 0u) << russian;
}

TEST_F(PlatformTexts, FormatsFillEachPlaceholderInOrderAndLeaveTheRestAsWritten) {
  static const TResourceString kText{"%s и %s, 100%, %d"};
  EXPECT_EQ(LoadResStringFormat(kText, {"a", "b"}), "a и b, 100%, %d");
  EXPECT_EQ(LoadResStringFormat(kText, {"only"}), "only и %s, 100%, %d");
}

// A user without a home and without write access to /var/lib has no folder of their own: the
// folder is refused rather than put where another local user could have prepared it.
TEST_F(PlatformTexts, NoHomeAndNoDataHomeIsRefusedForAnOrdinaryUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    TLanguageManager::GetInstance().SetEnglishLanguage();
    try {
      CommonAppDataFolder();
    } catch (const std::runtime_error& e) {
      _exit(std::string(e.what()).find("neither XDG_DATA_HOME nor HOME") != std::string::npos ? 0 : 2);
    }
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a folder was chosen, 2: another message, 3: could not change user";
}

}  // namespace
}  // namespace km
