#pragma once
// The system's own service "KavexMeroviaService".
#include <string>

namespace km {

inline constexpr const char* XMVServiceName = "KavexMeroviaService";

bool ServiceDaemonInstalled();
// Installed and running; the desktop program stands aside while this is true.
bool ServiceDaemonRunning();
bool ServiceDaemonStopped();
// Hand a start/stop request to the service manager with administrator rights; raise on failure.
bool StartServiceDaemon();
bool StopServiceDaemon();

}  // namespace km
