// Starting and stopping the service from the desktop program against a fake service manager and
// an injected clock: the order of standing aside, the 30 s limit, cancelling, and taking back
// what was stopped whenever the service did not take over.
#include "comm/KavexPassiveJSONUDPServerUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "platform/Clock.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/ServiceUtilityUnit.h"
#include "servers/TCPServerUnit.h"
#include "servers/WebServerUnit.h"
#include "service/ServiceDaemonControlUnit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace km {
namespace {

using TSteps = std::vector<std::string>;

class TFakeServiceManager : public IServiceManager {
 public:
  explicit TFakeServiceManager(TSteps& aSteps) : FSteps(aSteps) {}
  bool ServiceInstalled(const std::string&) override { return true; }
  int ServiceState(const std::string&) override { return State(); }
  bool StartService(const std::string&) override {
    FSteps.push_back("start");
    if (OnStart) OnStart();
    if (!StartError.empty()) throw std::runtime_error(StartError);
    return true;
  }
  bool StopService(const std::string&) override {
    FSteps.push_back("stop");
    return true;
  }
  std::function<int()> State = [] { return ssStopped; };
  std::string StartError;
  std::function<void()> OnStart;

 private:
  TSteps& FSteps;
};

class ServiceDaemonControl : public ::testing::Test {
 protected:
  void SetUp() override {
    // This thread is the main thread, whatever an earlier test of the program left installed.
    SetMainThreadDispatcher(std::make_shared<THeadlessDispatcher>());
    SetClock(FClock);
    SetServiceManager(FManager);
  }
  void TearDown() override {
    SetServiceManager(nullptr);
    SetClock(nullptr);
    SetMainThreadDispatcher(nullptr);
  }
  TServiceDaemonControl Control() {
    TServiceDaemonControl::THooks hooks;
    hooks.StopOwnPolling = [this] { FSteps.push_back("stop own polling"); };
    hooks.StartOwnPolling = [this] { FSteps.push_back("start own polling"); };
    hooks.DeactivateTCPServer = [this] { FSteps.push_back("TCP off"); };
    hooks.DeactivateWebServer = [this] { FSteps.push_back("web off"); };
    hooks.ActivateTCPServer = [this] { FSteps.push_back("TCP on"); };
    hooks.ActivateWebServer = [this] { FSteps.push_back("web on"); };
    hooks.DeactivatePushedJSONServer = [this] { FSteps.push_back("JSON off"); };
    hooks.ReactivatePushedJSONServer = [this] { FSteps.push_back("JSON on"); };
    hooks.Sleep = [this](std::chrono::milliseconds aPause) {
      ++FWaits;
      if (FSteps.empty() || FSteps.back() != "wait") FSteps.push_back("wait");
      if (FOnWait) FOnWait();
      FClock->Advance(aPause.count());
    };
    return TServiceDaemonControl(std::move(hooks));
  }
  std::string StartFailure(const std::shared_ptr<IProgressForm>& aProgress) {
    try {
      Control().StartService(aProgress);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  TSteps FSteps;
  int FWaits = 0;
  std::function<void()> FOnWait;
  std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>(1700000000000);
  std::shared_ptr<TFakeServiceManager> FManager = std::make_shared<TFakeServiceManager>(FSteps);
  std::shared_ptr<THeadlessProgressForm> FProgress = std::make_shared<THeadlessProgressForm>();
};

TEST_F(ServiceDaemonControl, AStartStandsAsideThenStartsAndWaits) {
  FManager->State = [this] { return FWaits >= 2 ? ssRunning : ssStartPending; };
  EXPECT_EQ(StartFailure(FProgress), "");
  EXPECT_EQ(FSteps, (TSteps{"stop own polling", "TCP off", "web off", "JSON off", "start", "wait"}));
  EXPECT_EQ(FWaits, 3);
  const auto labels = FProgress->Labels();
  ASSERT_GE(labels.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 4),
            (std::vector<std::string>{"Остановка автозапускаемых приборов...", "Закрытие сетевых портов...",
                                      "Запуск службы...", "Запуск службы (30)..."}));
}

// The service never comes up: after 30 s on the injected clock the failure, and the desktop
// program takes its polling and servers back.
TEST_F(ServiceDaemonControl, ATimeOutShowsTheFailureAndTakesBackWhatWasStopped) {
  FManager->State = [] { return ssStartPending; };
  EXPECT_EQ(StartFailure(FProgress), "Не удалось запустить службу Kavex Merovia!");
  EXPECT_EQ(FSteps, (TSteps{"stop own polling", "TCP off", "web off", "JSON off", "start", "wait", "start own polling",
                            "TCP on", "web on", "JSON on"}));
  EXPECT_EQ(FWaits, 301);  // 30 s in steps of 100 ms, the last look past the limit
  EXPECT_EQ(FProgress->Labels().back(), "Открытие сетевых портов...");
}

TEST_F(ServiceDaemonControl, ACancelledOrRefusedStartTakesBackWhatWasStopped) {
  FManager->State = [] { return ssStartPending; };
  FOnWait = [this] {
    if (FWaits == 5) FProgress->Cancel();
  };
  EXPECT_EQ(StartFailure(FProgress), "Не удалось запустить службу Kavex Merovia!");
  EXPECT_EQ(FWaits, 5);
  EXPECT_EQ(FSteps.back(), "JSON on");

  FSteps.clear();
  FManager->StartError = "Request dismissed";  // the operator declined the elevation
  EXPECT_EQ(StartFailure(std::make_shared<THeadlessProgressForm>()), "Request dismissed");
  EXPECT_EQ(FSteps, (TSteps{"stop own polling", "TCP off", "web off", "JSON off", "start", "start own polling",
                            "TCP on", "web on", "JSON on"}));
}

TEST_F(ServiceDaemonControl, AStopTakesBackOnlyOnceTheServiceStopped) {
  FManager->State = [this] { return FWaits >= 1 ? ssStopped : ssStopPending; };
  Control().StopService(FProgress);
  EXPECT_EQ(FSteps, (TSteps{"stop", "wait", "start own polling", "TCP on", "web on", "JSON on"}));

  FSteps.clear();
  FManager->State = [] { return ssStopPending; };
  try {
    Control().StopService(FProgress);
    ADD_FAILURE() << "the stop went through";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Не удалось остановить службу Kavex Merovia!");
  }
  EXPECT_EQ(FSteps, (TSteps{"stop", "wait"}));
}

// The process's own pushed-JSON receiver with one device using it: closed while the service is
// asked to start (it needs the port), open again with its user after a refused start.
TEST_F(ServiceDaemonControl, ARefusedStartReopensThePushedJSONReceiverItClosed) {
  KavexPassiveJSONUDPServer = std::make_unique<TKavexPassiveJSONUDPServer>();
  KavexPassiveJSONUDPServer->SetDefaultPort(0);
  KavexPassiveJSONUDPServer->Activate();
  ASSERT_TRUE(KavexPassiveJSONUDPServer->Active());
  bool openAtStart = true;
  FManager->StartError = "Request dismissed";
  FManager->OnStart = [&] { openAtStart = KavexPassiveJSONUDPServer->Active(); };
  TServiceDaemonControl::THooks hooks;
  hooks.StopOwnPolling = [] {};
  hooks.StartOwnPolling = [] {};
  hooks.Sleep = [](std::chrono::milliseconds) {};
  EXPECT_THROW(TServiceDaemonControl(hooks).StartService(FProgress), std::runtime_error);
  EXPECT_FALSE(openAtStart);
  EXPECT_TRUE(KavexPassiveJSONUDPServer->Active());
  EXPECT_EQ(KavexPassiveJSONUDPServer->UsageCount(), 1);

  // Nobody uses it any more: taking back leaves it closed.
  KavexPassiveJSONUDPServer->Release();
  ASSERT_FALSE(KavexPassiveJSONUDPServer->Active());
  EXPECT_THROW(TServiceDaemonControl(hooks).StartService(FProgress), std::runtime_error);
  EXPECT_FALSE(KavexPassiveJSONUDPServer->Active());
  KavexPassiveJSONUDPServer.reset();
}

// The process's own TCP server belongs to the main thread while the start runs on a worker: it
// is closed there before the service is asked to start and listens again after a refusal.
TEST_F(ServiceDaemonControl, TheOwnTCPServerIsClosedOnTheMainThreadBeforeTheStartAndTakenBack) {
  auto dispatcher = std::make_shared<THeadlessDispatcher>();
  SetMainThreadDispatcher(dispatcher);
  GlobalTCPServer = std::make_unique<TTCPServer>(false, 0);
  GlobalTCPServer->SetShouldBeActive(true);
  GlobalTCPServer->Activate();
  ASSERT_TRUE(GlobalTCPServer->Listening());
  // The web server beside it, the same way.
  GlobalWebServer = std::make_unique<TWebServer>(*GlobalTCPServer);
  GlobalWebServer->SetPort(0);
  GlobalWebServer->SetShouldBeActive(true);
  GlobalWebServer->Activate();
  ASSERT_TRUE(GlobalWebServer->Listening());
  bool listeningAtStart = true, webListeningAtStart = true;
  FManager->StartError = "Request dismissed";
  FManager->OnStart = [&] {
    listeningAtStart = GlobalTCPServer->Listening();
    webListeningAtStart = GlobalWebServer->Listening();
  };
  TServiceDaemonControl::THooks hooks;
  hooks.StopOwnPolling = [] {};
  hooks.StartOwnPolling = [] {};
  hooks.DeactivatePushedJSONServer = [] {};
  hooks.ReactivatePushedJSONServer = [] {};
  hooks.Sleep = [](std::chrono::milliseconds) {};
  std::string failure;
  std::atomic<bool> ended{false};
  std::thread worker([&] {
    try {
      TServiceDaemonControl(hooks).StartService(FProgress);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    ended = true;
  });
  while (!ended) dispatcher->ProcessFor(std::chrono::milliseconds(10));
  worker.join();
  dispatcher->ProcessPending();
  EXPECT_EQ(failure, "Request dismissed");
  EXPECT_FALSE(listeningAtStart);
  EXPECT_FALSE(webListeningAtStart);
  EXPECT_TRUE(GlobalTCPServer->Listening());
  EXPECT_TRUE(GlobalWebServer->Listening());
  GlobalWebServer.reset();
  GlobalTCPServer.reset();
  SetMainThreadDispatcher(nullptr);
}

}  // namespace
}  // namespace km
