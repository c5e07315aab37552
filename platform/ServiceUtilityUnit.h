#pragma once
// Queries and control of system services by name, through the service manager (systemd).
#include <memory>
#include <string>

namespace km {

// The platform's numeric service states: 0 unknown, 1 stopped, 2 start pending, 3 stop pending,
// 4 running, 5 continue pending, 6 pause pending, 7 paused.
enum TServiceState : int {
  ssUnknown = 0,
  ssStopped = 1,
  ssStartPending = 2,
  ssStopPending = 3,
  ssRunning = 4,
  ssContinuePending = 5,
  ssPausePending = 6,
  ssPaused = 7
};

class IServiceManager {
 public:
  virtual ~IServiceManager() = default;
  virtual bool ServiceInstalled(const std::string& aServiceName) = 0;
  virtual int ServiceState(const std::string& aServiceName) = 0;
  // Hands a start or stop request over; throws when the request could not be made.
  virtual bool StartService(const std::string& aServiceName) = 0;
  virtual bool StopService(const std::string& aServiceName) = 0;
  // Empty while the service manager runs; else what it said of itself (why no service can be had).
  virtual std::string Missing() { return {}; }
};

// systemd: "systemctl show" for the state, "systemctl start/stop" (through pkexec when not root).
// Whether systemd runs is asked once, at the first question; without it (a container, a system
// with another init) nothing is asked again and every service reads as not installed.
class TSystemdServiceManager : public IServiceManager {
 public:
  std::string Missing() override;
  bool ServiceInstalled(const std::string& aServiceName) override;
  int ServiceState(const std::string& aServiceName) override;
  bool StartService(const std::string& aServiceName) override;
  bool StopService(const std::string& aServiceName) override;
};

IServiceManager& ServiceManager();
// Tests install a fake; nullptr restores systemd.
void SetServiceManager(std::shared_ptr<IServiceManager> aManager);

// Empty while the service manager runs; else the reason no service can be had. Never raises.
std::string ServiceManagerMissing();

// Never raise: any failure reads as "not installed" / state 0.
bool ServiceInstalled(const std::string& aServiceName);
int ServiceState(const std::string& aServiceName);

}  // namespace km
