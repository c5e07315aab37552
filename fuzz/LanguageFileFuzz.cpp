// Any bytes as language.ini: choosing the start language must not crash, and it ends in one
// of the two languages.
#include "FuzzConfigurationFolder.h"
#include "base/LanguageConfigUnit.h"
#include "base/LanguageManagerUnit.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  km::fuzz::WriteSettingsFile("language.ini", std::string_view(reinterpret_cast<const char*>(data), size));
  km::SelectStartupLanguage();
  const auto language = km::TLanguageManager::GetInstance().Language();
  if (language != km::TLanguageManager::TLanguage::Russian && language != km::TLanguageManager::TLanguage::English)
    std::abort();
  return 0;
}
