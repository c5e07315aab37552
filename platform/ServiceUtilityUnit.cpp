/*
 * Asks systemctl about services and requests their start or stop, behind a service manager that
 * can be replaced at run time. The query functions at the end fetch the current manager and turn
 * its exceptions into plain answers. The systemd manager's queries pass through a probe made once,
 * while its start and stop requests go straight to systemctl and throw on failure. The installed
 * manager is shared state; its lock is held for fetching or replacing the pointer, not while
 * systemctl runs.
 */
#include "platform/ServiceUtilityUnit.h"
#include "platform/ResourceString.h"

#include "platform/Process.h"

#include <mutex>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace km {
namespace {

std::string UnitName(const std::string& aServiceName) { return aServiceName + ".service"; }

// "LoadState=loaded\nActiveState=active\n" -> value of one property.
std::string Property(const std::string& aText, const std::string& aName) {
  std::istringstream in(aText);
  std::string line;
  while (std::getline(in, line)) {
    // The "=" belongs to the match, so a property whose name merely begins with aName is passed
    // over. A property that is absent gives an empty text, which equals none of the states
    // compared later.
    if (line.rfind(aName + "=", 0) == 0) return line.substr(aName.size() + 1);
  }
  return {};
}

std::string Show(const std::string& aServiceName) {
  // Both properties come from one run, so they describe the same moment. systemctl show also
  // succeeds for a unit it does not know, reporting LoadState=not-found; the callers therefore
  // judge by LoadState.
  auto r = RunProcess({"systemctl", "show", "--property=LoadState,ActiveState", UnitName(aServiceName)});
  if (r.ExitCode != 0) return {};
  return r.Output;
}

bool Control(const std::string& aVerb, const std::string& aServiceName) {
  std::vector<std::string> args;
  // pkexec must come first, as it runs the rest of the line with root rights: "pkexec systemctl
  // --no-block start x.service".
  if (geteuid() != 0) args.push_back("pkexec");
  // With --no-block systemctl returns once the job is queued. True thus means the request was
  // accepted, not that the service has reached its new state.
  args.insert(args.end(), {"systemctl", "--no-block", aVerb, UnitName(aServiceName)});
  auto r = RunProcess(args, true);
  if (r.ExitCode != 0) throw std::runtime_error(LoadResStringFormat(SServiceCommandError, {aVerb, r.Output}));
  return true;
}

// "systemctl is-system-running" names the state of systemd itself: one of those below while it
// runs, "offline" (or an error) without it.
std::string ProbeSystemd() {
  TProcessResult r;
  try {
    r = RunProcess({"systemctl", "is-system-running"}, true);
  } catch (const std::exception& e) {
    return e.what();
  }
  // The printed word decides, not the exit code: systemctl exits with an error for "degraded" too,
  // although systemd is running then.
  std::string text = r.Output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  const std::string state = text.substr(0, text.find('\n'));
  for (const char* running : {"initializing", "starting", "running", "degraded", "maintenance", "stopping"})
    if (state == running) return {};
  // This text becomes the reason shown for the missing manager, such as "offline"; with no output
  // at all the exit code stands in, as in "systemctl: 1".
  return text.empty() ? "systemctl: " + std::to_string(r.ExitCode) : text;
}

std::mutex gServiceManagerLock;
// Returns a reference to the pointer itself, so callers must hold gServiceManagerLock while they
// use it.
std::shared_ptr<IServiceManager>& InstalledServiceManager() {
  static std::shared_ptr<IServiceManager> manager = std::make_shared<TSystemdServiceManager>();
  return manager;
}

// The returned copy shares ownership, so a manager stays alive through a running call even if
// SetServiceManager replaces it meanwhile.
std::shared_ptr<IServiceManager> Current() {
  std::lock_guard lock(gServiceManagerLock);
  return InstalledServiceManager();
}

}  // namespace

std::string TSystemdServiceManager::Missing() {
  // The static belongs to the function, not the object: each instance shares the one answer, and
  // threads arriving during the probe wait for it.
  static const std::string missing = ProbeSystemd();
  return missing;
}

bool TSystemdServiceManager::ServiceInstalled(const std::string& aServiceName) {
  if (!Missing().empty()) return false;
  return Property(Show(aServiceName), "LoadState") == "loaded";
}

int TSystemdServiceManager::ServiceState(const std::string& aServiceName) {
  if (!Missing().empty()) return ssUnknown;
  std::string text = Show(aServiceName);
  // An unknown unit also reports ActiveState=inactive, so without this test it would read as
  // stopped.
  if (Property(text, "LoadState") != "loaded") return ssUnknown;
  std::string state = Property(text, "ActiveState");
  // A reloading service still runs, and a failed one counts as stopped. A state not listed here
  // reads as unknown.
  if (state == "active" || state == "reloading") return ssRunning;
  if (state == "inactive" || state == "failed") return ssStopped;
  if (state == "activating") return ssStartPending;
  if (state == "deactivating") return ssStopPending;
  return ssUnknown;
}

bool TSystemdServiceManager::StartService(const std::string& aServiceName) { return Control("start", aServiceName); }
bool TSystemdServiceManager::StopService(const std::string& aServiceName) { return Control("stop", aServiceName); }

IServiceManager& ServiceManager() { return *Current(); }

void SetServiceManager(std::shared_ptr<IServiceManager> aManager) {
  std::lock_guard lock(gServiceManagerLock);
  InstalledServiceManager() = aManager ? std::move(aManager) : std::make_shared<TSystemdServiceManager>();
}

std::string ServiceManagerMissing() {
  try {
    return Current()->Missing();
  } catch (const std::exception& e) {
    return e.what();
  }
}

bool ServiceInstalled(const std::string& aServiceName) {
  try {
    return Current()->ServiceInstalled(aServiceName);
  } catch (const std::exception&) {
    return false;  // no service manager reachable reads as "not installed"
  }
}

int ServiceState(const std::string& aServiceName) {
  try {
    return Current()->ServiceState(aServiceName);
  } catch (const std::exception&) {
    return ssUnknown;
  }
}

}  // namespace km
