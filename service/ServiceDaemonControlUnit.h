#pragma once
// Starting and stopping the installed service from the desktop program. Both programs work on
// the same configuration, so the desktop program stands aside first: it stops polling its
// autostart devices and closes its TCP and web servers and its pushed-JSON receiver, then asks the service manager to
// start the service and waits up to 30 s for it to run. A start that fails, times out or is cancelled takes back what
// it stopped. After the service stopped the desktop program takes them back too. Runs on a worker thread; the progress
// form's reporting calls are queued to the main thread.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace km {

class IProgressForm;
struct TResourceString;

class TServiceDaemonControl {
 public:
  struct THooks {
    // What the desktop program stops and takes back; polling defaults to the device list's
    // autostart devices, the TCP and web servers to the process's own (changed on the main
    // thread).
    std::function<void()> StopOwnPolling;
    std::function<void()> StartOwnPolling;
    std::function<void()> DeactivateTCPServer;
    std::function<void()> DeactivateWebServer;
    std::function<void()> ActivateTCPServer;
    std::function<void()> ActivateWebServer;
    // The receiver of pushed JSON documents: closed while the service runs (it receives them
    // then), opened again for the devices that still use it; defaults to the process's receiver.
    std::function<void()> DeactivatePushedJSONServer;
    std::function<void()> ReactivatePushedJSONServer;
    // The pause between two looks at the service state (100 ms); tests advance a fake clock.
    std::function<void(std::chrono::milliseconds)> Sleep;
  };

  static constexpr std::chrono::milliseconds WaitLimit{30000};
  static constexpr std::chrono::milliseconds WaitStep{100};

  explicit TServiceDaemonControl(THooks aHooks = {});

  // Raises "Не удалось запустить службу Kavex Merovia!" when the service is not running within
  // the limit or the operator cancelled; what was stopped for it has been started again then.
  void StartService(const std::shared_ptr<IProgressForm>& aProgress);
  // Raises "Не удалось остановить службу Kavex Merovia!" likewise (nothing is taken back then).
  void StopService(const std::shared_ptr<IProgressForm>& aProgress);

  // The progress captions.
  static std::string StartCaption();
  static std::string StopCaption();

 private:
  bool WaitFor(const std::shared_ptr<IProgressForm>& aProgress, bool (*aState)(), const TResourceString& aWaitText);
  void TakeBack(const std::shared_ptr<IProgressForm>& aProgress);
  THooks FHooks;
};

}  // namespace km
