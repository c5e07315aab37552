#include "service/ServiceDaemonControlUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "comm/KavexPassiveJSONUDPServerUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "platform/Clock.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/XMVServiceUtilityUnit.h"
#include "servers/TCPServerUnit.h"
#include "servers/WebServerUnit.h"

#include <future>
#include <stdexcept>
#include <thread>

namespace km {

namespace {

KM_RESOURCESTRING(SStartCaption, "Запуск службы");
KM_RESOURCESTRING(SStopAutostart, "Остановка автозапускаемых приборов...");
KM_RESOURCESTRING(SClosePorts, "Закрытие сетевых портов...");
KM_RESOURCESTRING(SStarting, "Запуск службы...");
KM_RESOURCESTRING(SStartingWait, "Запуск службы (%d)...");
KM_RESOURCESTRING(SStartFailed, "Не удалось запустить службу Kavex Merovia!");
KM_RESOURCESTRING(SStopCaption, "Остановка службы");
KM_RESOURCESTRING(SStopping, "Остановка службы...");
KM_RESOURCESTRING(SStoppingWait, "Остановка службы (%d)...");
KM_RESOURCESTRING(SStopFailed, "Не удалось остановить службу Kavex Merovia!");
KM_RESOURCESTRING(SStartAutostart, "Запуск автозапускаемых приборов...");
KM_RESOURCESTRING(SOpenPorts, "Открытие сетевых портов...");

void Run(const std::function<void()>& aHook) {
  if (aHook) aHook();
}

// The desktop program's TCP server is changed on the main thread only. It must be closed before
// the service is asked to start (the service needs its port), so the worker waits for the main
// thread, but not for ever: on exit the main thread may itself be waiting for the worker.
constexpr std::chrono::milliseconds MainThreadWaitLimit{5000};

void OnMainThreadAndWait(std::function<void()> aProc) {
  IMainThreadDispatcher& main = MainThread();
  if (main.IsMainThread()) {
    aProc();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> result = done->get_future();
  main.Queue([proc = std::move(aProc), done] {
    try {
      proc();
      done->set_value();
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  if (result.wait_for(MainThreadWaitLimit) != std::future_status::ready)
    throw std::runtime_error(LoadResString(SStartFailed));
  result.get();
}

// The form's calls belong to the main thread; a worker hands them over and goes on.
void Indicate(const std::shared_ptr<IProgressForm>& aProgress, const std::string& aText) {
  IMainThreadDispatcher& main = MainThread();
  if (main.IsMainThread()) {
    aProgress->UpdateIndicator(aText);
    return;
  }
  main.Queue([form = std::weak_ptr<IProgressForm>(aProgress), aText] {
    if (auto shown = form.lock()) shown->UpdateIndicator(aText);
  });
}

}  // namespace

TServiceDaemonControl::TServiceDaemonControl(THooks aHooks) : FHooks(std::move(aHooks)) {
  if (!FHooks.StopOwnPolling)
    FHooks.StopOwnPolling = [] {
      for (const TDeviceRef& device : Devices().Snapshot())
        if (device->Autostart()) device->StopPolling();
    };
  if (!FHooks.StartOwnPolling) FHooks.StartOwnPolling = [] { StartAutostartDevices(); };
  if (!FHooks.DeactivatePushedJSONServer)
    FHooks.DeactivatePushedJSONServer = [] {
      if (KavexPassiveJSONUDPServer) KavexPassiveJSONUDPServer->Deactivate();
    };
  if (!FHooks.ReactivatePushedJSONServer)
    FHooks.ReactivatePushedJSONServer = [] {
      if (!KavexPassiveJSONUDPServer) return;
      try {
        KavexPassiveJSONUDPServer->Reopen();
      } catch (const std::exception&) {
        // Already journalled by the receiver; the devices that use it try again at their polls,
        // and the TCP and web servers are still to be taken back.
      }
    };
  if (!FHooks.DeactivateTCPServer)
    FHooks.DeactivateTCPServer = [] {
      OnMainThreadAndWait([] {
        if (GlobalTCPServer) GlobalTCPServer->Deactivate();
      });
    };
  // Queued: a take-back never waits, and it runs after a close still on its way.
  if (!FHooks.ActivateTCPServer)
    FHooks.ActivateTCPServer = [] {
      MainThread().Queue([] {
        if (GlobalTCPServer) GlobalTCPServer->Activate();
      });
    };
  // The web server the same way, after the TCP server.
  if (!FHooks.DeactivateWebServer)
    FHooks.DeactivateWebServer = [] {
      OnMainThreadAndWait([] {
        if (GlobalWebServer) GlobalWebServer->Deactivate();
      });
    };
  if (!FHooks.ActivateWebServer)
    FHooks.ActivateWebServer = [] {
      MainThread().Queue([] {
        if (GlobalWebServer) GlobalWebServer->Activate();
      });
    };
  if (!FHooks.Sleep) FHooks.Sleep = [](std::chrono::milliseconds aPause) { std::this_thread::sleep_for(aPause); };
}

std::string TServiceDaemonControl::StartCaption() { return LoadResString(SStartCaption); }
std::string TServiceDaemonControl::StopCaption() { return LoadResString(SStopCaption); }

bool TServiceDaemonControl::WaitFor(const std::shared_ptr<IProgressForm>& aProgress, bool (*aState)(),
                                    const TResourceString& aWaitText) {
  const int64_t deadline = Clock().MonotonicMs() + WaitLimit.count();
  for (;;) {
    const bool reached = aState();
    const int64_t left = std::max<int64_t>(deadline - Clock().MonotonicMs(), 0);
    Indicate(aProgress, LoadResStringFormat(aWaitText, {static_cast<int>(left / 1000)}));
    FHooks.Sleep(WaitStep);
    if (reached) return true;
    if (Clock().MonotonicMs() > deadline || aProgress->Cancelled()) return false;
  }
}

void TServiceDaemonControl::TakeBack(const std::shared_ptr<IProgressForm>& aProgress) {
  Indicate(aProgress, LoadResString(SStartAutostart));
  FHooks.StartOwnPolling();
  Indicate(aProgress, LoadResString(SOpenPorts));
  Run(FHooks.ActivateTCPServer);
  Run(FHooks.ActivateWebServer);
  FHooks.ReactivatePushedJSONServer();
}

void TServiceDaemonControl::StartService(const std::shared_ptr<IProgressForm>& aProgress) {
  Indicate(aProgress, LoadResString(SStopAutostart));
  FHooks.StopOwnPolling();
  bool running = false;
  try {
    Indicate(aProgress, LoadResString(SClosePorts));
    Run(FHooks.DeactivateTCPServer);
    Run(FHooks.DeactivateWebServer);
    FHooks.DeactivatePushedJSONServer();
    Indicate(aProgress, LoadResString(SStarting));
    StartServiceDaemon();
    running = WaitFor(aProgress, &ServiceDaemonRunning, SStartingWait);
  } catch (...) {
    // The service did not take over: the desktop program goes on with its own work.
    TakeBack(aProgress);
    throw;
  }
  if (!running) {
    TakeBack(aProgress);
    throw std::runtime_error(LoadResString(SStartFailed));
  }
}

void TServiceDaemonControl::StopService(const std::shared_ptr<IProgressForm>& aProgress) {
  Indicate(aProgress, LoadResString(SStopping));
  StopServiceDaemon();
  if (!WaitFor(aProgress, &ServiceDaemonStopped, SStoppingWait)) throw std::runtime_error(LoadResString(SStopFailed));
  TakeBack(aProgress);
}

void RegisterServiceDaemonControlTexts() {
  AddEnglishResourceStrings({
      {&SStartCaption, "Start the service"},
      {&SStopAutostart, "Stopping auto-start devices..."},
      {&SClosePorts, "Closing network ports..."},
      {&SStarting, "Starting service..."},
      {&SStartingWait, "Starting service (%d)..."},
      {&SStartFailed, "Could not start Kavex Merovia service!"},
      {&SStopCaption, "Stop the service"},
      {&SStopping, "Stopping service..."},
      {&SStoppingWait, "Stopping the service (%d)..."},
      {&SStopFailed, "Could not stop Kavex Merovia service!"},
      // "Запуск автозапускаемых приборов..." has no English twin: shown in Russian in both.
      {&SOpenPorts, "Opening network ports..."},
  });
}

}  // namespace km
