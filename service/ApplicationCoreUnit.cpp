#include "service/ApplicationCoreUnit.h"

#include "comm/DeviceCommunicationThreadUnit.h"
#include "comm/KavexPassiveJSONUDPServerUnit.h"
#include "model/AutobackupUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/DevicesUnit.h"
#include "model/JournalUnit.h"
#include "model/SchedulerUnit.h"
#include "model/UserUnit.h"
#include "notify/GSMClientUnit.h"
#include "notify/NotificationTaskRunnerUnit.h"
#include "notify/SMTPClientUnit.h"
#include "notify/SoundClientUnit.h"
#include "notify/TelegramClientUnit.h"
#include "notify/ViberClientUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "servers/TCPServerUnit.h"
#include "servers/WebServerUnit.h"
#include "platform/XMVServiceUtilityUnit.h"
#include "servers/MQTTExporterUnit.h"

namespace km {

TApplicationCore::TApplicationCore(TOptions aOptions) : FOptions(std::move(aOptions)) {}

TApplicationCore::~TApplicationCore() {
  if (FInitialized) Finalize();
}

void TApplicationCore::Initialize() {
  FInitialized = true;
  try {
    StartSequence();
  } catch (const std::exception& e) {
    // Journalled before the stop, so the reason stands between the start and stop entries; the
    // caller reports it where the journal cannot (it may be what failed to open).
    if (Reached(TPart::Journal) && Journal) Journal->AddEntry(e.what(), TJournalEntry::TSeverity::Error, nullptr);
    Finalize();
    throw;
  }
}

void TApplicationCore::StartSequence() {
  Start(TPart::Users, "Users");
  Users = std::make_unique<TUsers>();
  LoadUsers();

  // Before any device can poll and notify.
  Start(TPart::NotificationClients, "NotificationClients");
  SetGlobalNotificationTaskRunner(std::make_shared<TNotificationTaskRunner>());
  auto soundClient = std::make_shared<TSoundClient>();
  soundClient->SetNotificationInProcessCallback(FOptions.SoundInProcess);
  SetGlobalSoundClient(std::move(soundClient));
  auto smtpClient = std::make_shared<TSMTPClient>();
  smtpClient->LoadSMTPClient();
  smtpClient->SetNotificationInProcessCallback(FOptions.EmailInProcess);
  SetGlobalSMTPClient(std::move(smtpClient));
  auto gsmClient = std::make_shared<TGSMClient>();
  gsmClient->LoadGSMClient();
  gsmClient->SetNotificationInProcessCallback(FOptions.SMSInProcess);
  SetGlobalGSMClient(std::move(gsmClient));
  auto telegramClient = std::make_shared<TTelegramClient>();
  telegramClient->LoadTelegramClient();
  telegramClient->SetNotificationInProcessCallback(FOptions.TelegramInProcess);
  SetGlobalTelegramClient(std::move(telegramClient));
  auto viberClient = std::make_shared<TViberClient>();
  viberClient->LoadViberClient();
  viberClient->SetNotificationInProcessCallback(FOptions.ViberInProcess);
  SetGlobalViberClient(std::move(viberClient));

  Start(TPart::MQTTExporter, "MQTTExporter");
  auto exporter = std::make_shared<TMQTTExporter>();
  exporter->LoadMQTTExporter();
  SetGlobalMQTTExporter(std::move(exporter));

  Start(TPart::PollingThreads, "PollingThreads");
  DeviceCommunicationThreadOnTerminate = FOptions.PollingThreadTerminated;
  CreateDeviceCommunicationThreads();

  Start(TPart::Journal, "Journal");
  Journal = std::make_unique<TJournal>();
  Journal->SetJournalEventCallback(FOptions.JournalEventCallback);
  Journal->SetJournalSink(FOptions.JournalSink);
  try {
    Journal->InitializeJournal();
  } catch (const std::exception& e) {
    if (FOptions.JournalInitializationFailed) FOptions.JournalInitializationFailed(e.what());
  }
  if (FOptions.Service)
    Journal->JournalServiceStarted();
  else
    Journal->JournalApplicationStarted(nullptr);

  // Before the devices: their pushed-JSON terminals open it as they load. The desktop program
  // leaves the port to the service while the service runs.
  Start(TPart::KavexPassiveJSONUDPServer, "KavexPassiveJSONUDPServer");
  KavexPassiveJSONUDPServer = std::make_unique<TKavexPassiveJSONUDPServer>(!FOptions.Service);
  KavexPassiveJSONUDPServer->SetOnTaskStart(FOptions.PushedJSONTaskStart);
  KavexPassiveJSONUDPServer->SetOnTaskEnd(FOptions.PushedJSONTaskEnd);

  Start(TPart::Devices, "Devices");
  LoadDevices();
  if (!FOptions.SkipAutostart && (FOptions.Service || !ServiceDaemonRunning())) StartAutostartDevices();

  // Headless: they name who may reach which device, and the desktop's views show them.
  Start(TPart::Windows, "Windows");
  LoadDevicesTreeFrames();

  Start(TPart::DocumentWindows, "DocumentWindows");
  if (FOptions.LoadDocumentWindows) FOptions.LoadDocumentWindows();

  Start(TPart::Autobackup, "Autobackup");
  Autobackup = std::make_unique<TAutobackup>();
  if (auto inProcess = FOptions.AutobackupInProcess) {
    Autobackup->OnThreadStart = [inProcess](TBackupThread&) { inProcess(true); };
    Autobackup->OnThreadEnd = [inProcess](TBackupThread&) { inProcess(false); };
  }
  Autobackup->LoadAutobackup();

  Start(TPart::Scheduler, "Scheduler");
  // The desktop program lets due backups and autoreports pass while the service runs them.
  std::function<bool()> serviceRunning;
  if (!FOptions.Service) serviceRunning = [] { return ServiceDaemonRunning(); };
  Scheduler = std::make_unique<TScheduler>(*Autobackup, serviceRunning);

  // Loading listens when the settings say so (the desktop's not while the service runs).
  Start(TPart::TCPServer, "TCPServer");
  GlobalTCPServer = std::make_unique<TTCPServer>(FOptions.Service);
  if (FOptions.TCPServerTaskStart) GlobalTCPServer->SetOnTaskStart([start = FOptions.TCPServerTaskStart](TTCPServer&) { start(); });
  if (FOptions.TCPServerTaskEnd) GlobalTCPServer->SetOnTaskEnd([end = FOptions.TCPServerTaskEnd](TTCPServer&) { end(); });
  GlobalTCPServer->LoadTCPServer();

  // After the TCP server, whose request handler and access settings answer its POST requests.
  Start(TPart::WebServer, "WebServer");
  GlobalWebServer = std::make_unique<TWebServer>(*GlobalTCPServer, FOptions.Service);
  GlobalWebServer->LoadWebServer();

  // Last, so that every device is reachable through some window.
  Start(TPart::LostAndFound, "LostAndFound");
  CreateLostAndFoundDevicesTree();
}

void TApplicationCore::Finalize() {
  if (!FInitialized) return;
  FInitialized = false;

  // The scheduler goes first: freeing it waits for a backup under way.
  if (Reached(TPart::Scheduler)) {
    Stop("Scheduler");
    Scheduler.reset();
    PumpMainThread();
  }
  if (Reached(TPart::DocumentWindows)) {
    Stop("DocumentWindows");
    if (FOptions.FreeDocumentWindows) FOptions.FreeDocumentWindows();
  }
  // No request reaches a device from here on: the connections are closed and joined, the web
  // server's first, as they use the TCP server.
  if (Reached(TPart::WebServer)) {
    Stop("WebServer");
    GlobalWebServer.reset();
  }
  if (Reached(TPart::TCPServer)) {
    Stop("TCPServer");
    GlobalTCPServer.reset();
  }

  // Polling stops device by device and the threads are joined before any device is freed, so
  // no turn can run on a device that is going away.
  if (Reached(TPart::Devices)) {
    Stop("Devices");
    // No database is opened any more; those under way are finished, not left half made.
    StopOpeningDatabases();
    // The threads stop taking turns first: otherwise, while the devices stop one by one, every
    // thread keeps starting turns of the devices still in its list, each of which may wait
    // seconds for an instrument that does not answer.
    if (DeviceCommunicationThreads) DeviceCommunicationThreads->StopTurns();
    for (const auto& device : Devices().Snapshot()) device->StopPolling();
  }
  if (Reached(TPart::PollingThreads)) {
    Stop("PollingThreads");
    FreeDeviceCommunicationThreads();
    // Updates the polling threads queued for the main thread run while their devices live.
    PumpMainThread();
  }
  // Every device has left the exporter by now, so its client is back in the pool.
  if (Reached(TPart::MQTTExporter)) {
    Stop("MQTTExporter");
    SetGlobalMQTTExporter(nullptr);
  }
  // No poll can hand a notice over any more: those handed over get a moment to go out, then the
  // sends under way are cancelled and the waiting ones journal that they were not delivered. The
  // devices they held are then freed here, not on a delivery thread.
  if (Reached(TPart::NotificationClients)) {
    Stop("NotificationClients");
    if (auto runner = GlobalNotificationTaskRunner()) {
      runner->WaitIdle(FOptions.NotificationsGrace);
      runner->Stop();
    }
  }
  if (Reached(TPart::Devices)) {
    // No device polls any more: their databases close side by side before the devices go.
    std::vector<TDevice*> devices;
    const auto snapshot = Devices().Snapshot();
    for (const auto& device : snapshot) devices.push_back(device.get());
    CloseDatabases(devices);
    Devices().Clear();
  }
  // The windows outlive the devices: each device leaves them as it is freed.
  if (Reached(TPart::Windows)) {
    Stop("Windows");
    FreeDevicesTreeFrames();
  }
  if (Reached(TPart::NotificationClients)) {
    SetGlobalNotificationTaskRunner(nullptr);
    SetGlobalSoundClient(nullptr);
    SetGlobalSMTPClient(nullptr);
    SetGlobalGSMClient(nullptr);
    SetGlobalTelegramClient(nullptr);
    SetGlobalViberClient(nullptr);
  }

  // The devices' terminals have let it go; closed here in any case, with its stop journalled.
  if (Reached(TPart::KavexPassiveJSONUDPServer)) {
    Stop("KavexPassiveJSONUDPServer");
    if (KavexPassiveJSONUDPServer) KavexPassiveJSONUDPServer->Deactivate();
    KavexPassiveJSONUDPServer.reset();
  }

  if (Reached(TPart::Journal)) Stop("Journal");
  if (Reached(TPart::Journal) && Journal) {
    if (FOptions.Service)
      Journal->JournalServiceStopped();
    else
      Journal->JournalApplicationStopped(nullptr);
    Journal.reset();  // writes what is still queued
  }
  if (Reached(TPart::Users)) {
    Stop("Users");
    Users.reset();
  }
  FReached = TPart::None;
}

void TApplicationCore::PumpMainThread() {
  IMainThreadDispatcher& main = MainThread();
  if (main.IsMainThread()) main.ProcessPending();
}

void TApplicationCore::Start(TPart aPart, const char* aName) {
  FReached = aPart;
  if (FOptions.OnStep) FOptions.OnStep(std::string("start ") + aName);
}

void TApplicationCore::Stop(const char* aName) {
  if (FOptions.OnStep) FOptions.OnStep(std::string("stop ") + aName);
}

}  // namespace km
