/*
 * Finds the running program's path from the /proc/self/exe link, else from the first argument made
 * absolute, else returns an empty string.
 */
#include "platform/ApplicationClassHelperUnit.h"

#include "platform/CommandLine.h"

#include <filesystem>
#include <system_error>

namespace km {

std::string ExeFileName() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && !p.empty()) return p.string();
  const auto& args = CommandLineArguments();
  if (!args.empty()) return std::filesystem::absolute(args[0], ec).string();
  return {};
}

}  // namespace km
