/*
 * Keeps one process-wide copy of the arguments behind a lock and searches it for switches and
 * values. The overloads that take a list hold the matching rules; the shorter ones run them over
 * the stored list under the lock. Searches start at index 1, past the program's name, and the
 * first match wins.
 */
#include "platform/CommandLine.h"

#include <mutex>
#include <strings.h>

namespace km {
namespace {
std::mutex gCommandLineLock;
std::vector<std::string>& Args() {
  static std::vector<std::string> args;
  return args;
}
}  // namespace

void SetCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> args;
  // A null entry becomes an empty string, as a std::string may not be built from null.
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  SetCommandLine(std::move(args));
}

void SetCommandLine(std::vector<std::string> args) {
  std::lock_guard lock(gCommandLineLock);
  Args() = std::move(args);
}

const std::vector<std::string>& CommandLineArguments() {
  std::lock_guard lock(gCommandLineLock);
  return Args();
}

bool FindCmdLineSwitch(const std::vector<std::string>& args, const std::string& name) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // One leading mark is dropped, so "--portable" is compared as "-portable" and does not match
    // "portable".
    if (a.size() < 2 || (a[0] != '-' && a[0] != '/')) continue;
    if (strcasecmp(a.c_str() + 1, name.c_str()) == 0) return true;
  }
  return false;
}

bool FindCmdLineSwitch(const std::string& name) {
  std::lock_guard lock(gCommandLineLock);
  return FindCmdLineSwitch(Args(), name);
}

std::optional<std::string> FindCmdLineValue(const std::vector<std::string>& args, const std::string& aLongName) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // For "--port", "--port=80" gives "80" and "--port=" an empty string; "--portable=1" fails the
    // '=' check.
    if (a.size() > aLongName.size() && a.compare(0, aLongName.size(), aLongName) == 0 && a[aLongName.size()] == '=')
      return a.substr(aLongName.size() + 1);
    // The next argument is taken even when it starts with a dash.
    if (a == aLongName && i + 1 < args.size()) return args[i + 1];
  }
  return std::nullopt;
}

std::optional<std::string> FindCmdLineValue(const std::string& aLongName) {
  std::lock_guard lock(gCommandLineLock);
  return FindCmdLineValue(Args(), aLongName);
}

}  // namespace km
