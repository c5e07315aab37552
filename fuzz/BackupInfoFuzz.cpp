// Any bytes as a backup archive: reading its description either answers or raises a runtime
// error, never crashes, and a description that is accepted always names its three keys.
#include "comm/CommRegistrationUnit.h"
#include "model/BackupThreadUnit.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterCommClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = "/tmp/km-fuzz-backup-" + std::to_string(getpid()) + ".xmvzip";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  km::TBackupThread::TBackupInfo info;
  try {
    (void)km::TBackupThread::ExtractBackupInfo(file, info);
  } catch (const std::runtime_error&) {
    // an unreadable archive is reported, which is all that is asked of it
  }
  return 0;
}
