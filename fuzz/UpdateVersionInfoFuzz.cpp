// Any bytes as the update site's version file and as "update.ini": the version is read or the
// incomplete-file message raised, the site's settings are read whatever they hold, and nothing
// crashes.
#include "FuzzConfigurationFolder.h"
#include "shell/UpdateCheckUnit.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int major = 0, minor = 0, micro = 0;
  try {
    km::ReadSiteVersion(text, major, minor, micro);
  } catch (const std::runtime_error&) {
    // the incomplete-file message, which is what the check shows
  }
  km::fuzz::WriteSettingsFile("update.ini", text);
  const km::TUpdateSite site = km::LoadUpdateSite();
  if (!site.BaseAddress.empty() && site.BaseAddress.back() == '/') std::abort();
  (void)km::UpdateResourceURL(site, km::TUpdateResource::Installer, "ru");
  return 0;
}
