#include "platform/XMVServiceUtilityUnit.h"

#include "platform/ServiceUtilityUnit.h"

namespace km {

bool ServiceDaemonInstalled() { return ServiceInstalled(XMVServiceName); }
bool ServiceDaemonRunning() { return ServiceDaemonInstalled() && ServiceState(XMVServiceName) == ssRunning; }
bool ServiceDaemonStopped() { return ServiceDaemonInstalled() && ServiceState(XMVServiceName) == ssStopped; }
bool StartServiceDaemon() { return ServiceManager().StartService(XMVServiceName); }
bool StopServiceDaemon() { return ServiceManager().StopService(XMVServiceName); }

}  // namespace km
