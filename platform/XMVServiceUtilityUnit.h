#pragma once
// The system's own service "KavexMeroviaService".
#include <chrono>
#include <string>

namespace km {

inline constexpr const char* XMVServiceName = "KavexMeroviaService";
// The file of the configuration folder that every service process locks while it runs on that
// folder, whoever started it (the service manager or an administrator by hand).
inline constexpr const char* XMVServiceLockFileName = "XMVService.lock";
// How long a start waits for that lock while another process holds it: a program that only asks
// whether a service holds it (ServiceDaemonHoldsFolder) holds it for an instant.
inline constexpr std::chrono::milliseconds XMVServiceLockPatience{1000};

bool ServiceDaemonInstalled();
// Installed and running, as the service manager says (the service panel shows this).
bool ServiceDaemonRunning();
bool ServiceDaemonStopped();
// A service process holds the lock of aConfigFolder now, also one the service manager knows
// nothing of. Asking makes no lock file (without one, no service has locked the folder), but it
// takes the lock for an instant, which a service starting then waits out.
bool ServiceDaemonHoldsFolder(const std::string& aConfigFolder);
// The one question of every place where the desktop program stands aside for the service
// (autostart polling, the scheduler's autoreports and autobackups, the TCP, web and pushed-JSON
// servers, restores): the service manager runs the service, or a service process holds the lock
// of this program's configuration folder (one started by hand, in a container, or by another
// user of the folder), which no service manager knows of.
bool ServiceDaemonAtWork();
// Hand a start/stop request to the service manager with administrator rights; raise on failure.
bool StartServiceDaemon();
bool StopServiceDaemon();

}  // namespace km
