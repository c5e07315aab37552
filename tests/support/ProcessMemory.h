#pragma once
// A process's memory as the kernel counts it in /proc/<pid>/status, for tests and benchmarks that
// bound or report it.
#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace km::test {

// The KiB a line of /proc/<aPid>/status gives for aKey ("VmRSS", "VmHWM"); aPid 0 is this
// process. 0 when it cannot be read.
inline int64_t StatusKiB(pid_t aPid, const std::string& aKey) {
  std::ifstream status(aPid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(aPid) + "/status");
  const std::string wanted = aKey + ":";
  std::string key;
  int64_t kib = 0;
  while (status >> key)
    if (key == wanted) {
      status >> kib;
      break;
    }
  return kib;
}

inline int64_t ResidentKiB(pid_t aPid = 0) { return StatusKiB(aPid, "VmRSS"); }

// The peak of the resident memory (VmHWM) starts again from what is resident now.
inline void ResetResidentPeak(pid_t aPid = 0) {
  std::ofstream(aPid == 0 ? std::string("/proc/self/clear_refs") : "/proc/" + std::to_string(aPid) + "/clear_refs")
      << "5";
}

}  // namespace km::test
