// Any bytes as an INI file: parsing and writing back must not crash, and the text written
// must parse to the same sections and values.
#include "base/BaseRegistrationUnit.h"
#include "base/IniFilesClassHelperUnit.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterBaseClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  km::TMemIniFile ini;
  ini.SetStrings(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string once = ini.GetStrings();
  km::TMemIniFile again;
  again.SetStrings(once);
  if (again.GetStrings() != once) std::abort();
  for (const auto& s : ini.ReadSections())
    for (const auto& k : ini.ReadSection(s)) {
      (void)ini.ReadFloat(s, k, 0);
      (void)ini.ReadInt64(s, k, 0);
      (void)ini.ReadGUID(s, k, km::TGUID{});
    }
  return 0;
}
