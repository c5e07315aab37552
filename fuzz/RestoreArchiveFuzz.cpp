// Any bytes as an archive to restore: checking it either refuses it with a runtime error or
// accepts entries that all stay inside the configuration folder and keep clear of the service's
// lock and the restore's work folders; reading its settings files for stored secrets and its
// secrets key raises nothing else; nothing is ever unpacked by the check, and it never crashes.
#include "FuzzConfigurationFolder.h"
#include "service/BackupRestoreUnit.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  km::fuzz::UsePrivateConfigurationFolder();
  static const std::string file = "/tmp/km-fuzz-restore-" + std::to_string(getpid()) + ".xmvzip";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    km::TBackupRestore restore(file);
    for (const std::string& path : restore.EntryPaths())
      if (path.empty() || path.front() == '/' || path == ".." || path.rfind("../", 0) == 0 ||
          path.find("/../") != std::string::npos || path == "XMVService.lock" || path.rfind(".restore-", 0) == 0)
        std::abort();
    (void)restore.SecretsToEnterAgain();
  } catch (const std::runtime_error&) {
    // a refused archive is reported, which is all that is asked of it
  }
  return 0;
}
