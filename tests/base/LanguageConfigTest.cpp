/*
 * Checks how the startup language is chosen: a command-line switch wins over language.ini, which
 * wins over the system's locale, and a saved choice is picked up by the next selection. Each case
 * prepares these sources first, then runs the selection and reads the result from the shared
 * language manager.
 */
#include "base/LanguageConfigUnit.h"
#include "base/LanguageManagerUnit.h"
#include "platform/CommandLine.h"
#include "tests/support/ConfigurationScope.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace km {
namespace {

using TLanguage = TLanguageManager::TLanguage;

TEST(LanguageConfig, SwitchesThenFileThenSystem) {
  test::TConfigurationScope configuration;
  setenv("LANG", "ru_RU.UTF-8", 1);
  // LC_ALL and LC_MESSAGES take precedence over LANG, so either one left set could override the
  // locale under test.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  struct {
    std::vector<std::string> args;
    const char* file;  // contents of language.ini, nullptr for none
    TLanguage expected;
  } cases[] = {
      {{"p", "-english"}, "[LanguageManager]\nLanguage=0\n", TLanguage::English},
      {{"p", "/RUSSIAN"}, "[LanguageManager]\nLanguage=1\n", TLanguage::Russian},
      {{"p", "-russian", "-english"}, nullptr, TLanguage::English},
      {{"p"}, "[LanguageManager]\nLanguage=1\n", TLanguage::English},
      {{"p"}, "[LanguageManager]\nLanguage=0\n", TLanguage::Russian},
      {{"p"}, "[LanguageManager]\nLanguage=7\n", TLanguage::Russian},
      {{"p"}, nullptr, TLanguage::Russian},  // the system's: LANG=ru_RU
  };
  auto& manager = TLanguageManager::GetInstance();
  for (const auto& c : cases) {
    SetCommandLine(c.args);
    std::filesystem::remove(LanguageConfigFile());
    if (c.file) std::ofstream(LanguageConfigFile()) << c.file;
    // Starts from the opposite language, so a selection that changed nothing would fail.
    manager.SetLanguage(c.expected == TLanguage::English ? TLanguage::Russian : TLanguage::English);
    SelectStartupLanguage();
    EXPECT_EQ(manager.Language(), c.expected) << (c.file ? c.file : "no file") << " " << c.args.size();
  }
  SetCommandLine({"p"});
  SaveLanguageChoice(1);
  SelectStartupLanguage();
  EXPECT_EQ(manager.Language(), TLanguage::English);
  manager.SetLanguage(TLanguage::Russian);
  unsetenv("LANG");
}

}  // namespace
}  // namespace km
