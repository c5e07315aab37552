// Texts raised by the platform layer reach the user in the chosen language.
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "platform/CommandLine.h"
#include "platform/ConfigurationFolder.h"
#include "platform/ResourceString.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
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
  if (old)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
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

// Where the kinds agree, a text is filled exactly as printf fills it; where they do not (a text
// translated with another conversion than the caller expects), the argument is written plainly
// and nothing is read from where no argument is.
TEST_F(PlatformTexts, FilledAsPrintfWhenTheKindsAgreeAndPlainlyWhereTheyDoNot) {
  EXPECT_EQ(FormatText("%d из %u, %.2f%%, [%-6s] [%5s] %5.1e %08x %.2x %02x %c %i",
                       {-5, 7u, 3.14159, "ab", std::string("cd"), 12345.678, uint32_t{0x80004005}, 10, uint8_t{255}, 65,
                        int64_t{-1}}),
            Format("%d из %u, %.2f%%, [%-6s] [%5s] %5.1e %08x %.2x %02x %c %lli", -5, 7u, 3.14159, "ab", "cd",
                   12345.678, 0x80004005u, 10, 255, 65, -1LL));
  EXPECT_EQ(FormatText("%x %d %u", {-1, uint32_t{4294967295u}, int16_t{-2}}), Format("%x %d %u", -1, -1, 4294967294u));
  EXPECT_EQ(FormatText("%.0f %%", {99.6}), "100 %");
  EXPECT_EQ(FormatText("%lld %zu", {int64_t{-9000000000}, size_t{18000000000u}}), "-9000000000 18000000000");

  struct {
    const char* format;
    const char* expected;
  } mismatched[] = {
      {"код %08x", "код 8000FFFF"},  // a code the caller wrote in upper-case digits
      {"%d!", "8000FFFF!"},
      {"%s и %s, %n %p 100% готово", "8000FFFF и %s, %n %p 100% готово"},
  };
  for (const auto& c : mismatched) EXPECT_EQ(FormatText(c.format, {"8000FFFF"}), c.expected) << c.format;
  EXPECT_EQ(FormatText("[%s] [%x] [%.1f]", {42, 2.5, 7}), "[42] [2.5] [7.0]");
  EXPECT_EQ(FormatText("%s", {}), "%s");
  EXPECT_EQ(FormatText("%s", {"a", "b"}), "a");
  EXPECT_EQ(FormatText("ends with %", {"a"}), "ends with %");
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
