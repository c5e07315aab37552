/*
 * Reads both limits, writes the pair back with the soft one raised to the hard one and that one
 * unchanged, and reports a refused write as text.
 */
#include "platform/OpenFileLimit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace km {

std::string RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return {};
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &limit) == 0) return {};
  return "cannot raise the open file limit to " + std::to_string(static_cast<unsigned long long>(limit.rlim_max)) +
         ": " + std::strerror(errno);
}

}  // namespace km
