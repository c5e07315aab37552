#include "base/LanguageConfigUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "platform/CommandLine.h"
#include "platform/ConfigurationFolder.h"

namespace km {

std::string LanguageConfigFile() { return IncludeTrailingPathDelimiter(ConfigurationDirectory()) + "language.ini"; }

void SelectStartupLanguage() {
  auto& manager = TLanguageManager::GetInstance();
  if (FindCmdLineSwitch("english")) {
    manager.SetLanguage(TLanguageManager::TLanguage::English);
    return;
  }
  if (FindCmdLineSwitch("russian")) {
    manager.SetLanguage(TLanguageManager::TLanguage::Russian);
    return;
  }
  // The locale's language first: a folder or file that cannot be read is then reported in it.
  manager.SetSystemLanguage();
  // Only read: a folder not there yet is not made for it.
  TMemIniFile ini(IncludeTrailingPathDelimiter(ConfigurationDirectoryName()) + "language.ini");
  if (ini.ValueExists("LanguageManager", "Language")) {
    manager.SetLanguage(ini.ReadEnumeration("LanguageManager", "Language", TLanguageManager::TLanguage::Russian,
                                            TLanguageManager::TLanguage::English));
  }
}

void SaveLanguageChoice(int aLanguage) {
  TMemIniFile ini(LanguageConfigFile());
  ini.WriteInteger("LanguageManager", "Language", aLanguage);
  ini.UpdateFile();
}

}  // namespace km
