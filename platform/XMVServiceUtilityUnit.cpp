/*
 * Answers whether the service is installed, running, stopped or holding a folder, and passes start
 * and stop requests on. The answers come from two sources, the service manager and a lock file in
 * the configuration folder, and ServiceDaemonAtWork accepts either.
 */
#include "platform/XMVServiceUtilityUnit.h"

#include "platform/ConfigurationFolder.h"
#include "platform/InstanceLock.h"
#include "platform/ServiceUtilityUnit.h"

#include <unistd.h>

#include <cerrno>

namespace km {

bool ServiceDaemonInstalled() { return ServiceInstalled(XMVServiceName); }
bool ServiceDaemonRunning() { return ServiceDaemonInstalled() && ServiceState(XMVServiceName) == ssRunning; }
bool ServiceDaemonStopped() { return ServiceDaemonInstalled() && ServiceState(XMVServiceName) == ssStopped; }
bool ServiceDaemonHoldsFolder(const std::string& aConfigFolder) {
  const std::string file = IncludeTrailingPathDelimiter(aConfigFolder) + XMVServiceLockFileName;
  // A service makes its lock file before it locks it.
  if (access(file.c_str(), F_OK) != 0) return false;
  const TInstanceLock probe(file);
  // Only EWOULDBLOCK means that another holder has the lock. A probe that fails for a different
  // reason answers false, and so does one that gets the lock itself.
  return !probe.Locked() && probe.ErrorCode() == EWOULDBLOCK;
}
bool ServiceDaemonAtWork() {
  // The lock first: asking the service manager starts a program.
  return ServiceDaemonHoldsFolder(ConfigurationDirectoryName()) || ServiceDaemonRunning();
}
bool StartServiceDaemon() { return ServiceManager().StartService(XMVServiceName); }
bool StopServiceDaemon() { return ServiceManager().StopService(XMVServiceName); }

}  // namespace km
