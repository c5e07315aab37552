#include "service/ApplicationCoreUnit.h"

#include "comm/DeviceCommunicationThreadUnit.h"
#include "comm/KavexPassiveJSONUDPServerUnit.h"
#include "model/AutobackupUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/DevicesUnit.h"
#include "model/JournalUnit.h"
#include "model/ScheduleHandoverUnit.h"
#include "model/SchedulerUnit.h"
#include "model/UserUnit.h"
#include "notify/GSMClientUnit.h"
#include "notify/NotificationTaskRunnerUnit.h"
#include "notify/SMTPClientUnit.h"
#include "notify/SoundClientUnit.h"
#include "notify/TelegramClientUnit.h"
#include "notify/ViberClientUnit.h"
#include "navigation/MonitoringFrameUnit.h"
#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "platform/ConfigurationFolder.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/NamedMutex.h"
#include "platform/SideBySide.h"
#include "platform/StopRequest.h"
#include "servers/TCPServerUnit.h"
#include "servers/WebServerUnit.h"
#include "platform/XMVServiceUtilityUnit.h"
#include "servers/MQTTExporterUnit.h"
#include "servers/OPCServerSettingsUnit.h"
#include "servers/XMVOPCCOMServerUnit.h"
#include "service/BackupRestoreUnit.h"
#include "statistics/GridStatisticFrameUnit.h"
#include "statistics/JournalFrameUnit.h"
#include "statistics/ChartStatisticFrameUnit.h"
#include "statistics/SummaryStatisticFrameUnit.h"

#include <algorithm>
#include <sstream>
#include <string_view>

namespace km {

namespace {

KM_RESOURCESTRING(SLinkLockRefused, "Блокировка линий связи отклонена (%s): линии блокируются в личной папке \"%s\"");
KM_RESOURCESTRING(SLinkLocksInProcessOnly, "Линии связи блокируются только внутри программы: %s");
KM_RESOURCESTRING(SLinkLocksBack, "Линии связи снова блокируются файлами блокировки");
KM_RESOURCESTRING(SHelperThreadRefused,
                  "Система не дала запустить ещё один поток (%s): работа идёт в тех потоках, что есть");

// A refused or lost link lock, once each, and its end.
void JournalLinkLockEvent(TNamedMutexEvent aEvent, const std::string& aText) {
  if (!Journal) return;
  switch (aEvent) {
    case TNamedMutexEvent::neRefused:
      Journal->AddEntry(LoadResStringFormat(SLinkLockRefused, {aText, NamedMutexPrivateFolder()}),
                        TJournalEntry::TSeverity::Warning, nullptr);
      break;
    case TNamedMutexEvent::neInProcessOnly:
      Journal->AddEntry(LoadResStringFormat(SLinkLocksInProcessOnly, {aText}), TJournalEntry::TSeverity::Error,
                        nullptr);
      break;
    case TNamedMutexEvent::neFileLocksBack:
      Journal->AddEntry(LoadResString(SLinkLocksBack), TJournalEntry::TSeverity::Info, nullptr);
      break;
  }
}

// The first thread the system refused, once.
void JournalHelperThreadRefused(const std::string& aReason) {
  if (Journal)
    Journal->AddEntry(LoadResStringFormat(SHelperThreadRefused, {aReason}), TJournalEntry::TSeverity::Warning, nullptr);
}

}  // namespace

// The English twins of this module's texts.
void RegisterApplicationCoreTexts() {
  AddEnglishResourceStrings({
      {&SLinkLockRefused, "Link lock refused (%s): links are locked in the private folder \"%s\""},
      {&SLinkLocksInProcessOnly, "Links are locked within the program only: %s"},
      {&SLinkLocksBack, "Links are locked through lock files again"},
      {&SHelperThreadRefused, "The system refused one more thread (%s): the work goes on in the threads there are"},
  });
}

// Who runs a step: the desktop program, the service, or both.
enum class TRunBy { Desktop, Service, Both };

// The stop walks the table backwards once per stage, in this order: those who hear of the stop
// first are told (connected OPC clients); scheduled work ends (the scheduler, then the windows
// whose autoreports it ran); then nothing reaches or leaves a device any more (servers, polling,
// export, notices); then the devices close and the clients go; then the rest, the journal and the
// users last.
enum TStopStage { ssAnnounce, ssScheduledWork, ssTraffic, ssClose, ssFree, ssCount };
const char* const kStopStageNames[ssCount] = {"announce", "scheduled work", "traffic", "close", "free"};

struct TApplicationCore::TStep {
  using TAction = void (TApplicationCore::*)();
  const char* Name;
  TRunBy RunBy;
  TAction Start;
  // The step's stop, stage by stage; "stop <name>" is told before the first of them that runs.
  TAction Announce = nullptr;
  TAction EndScheduledWork = nullptr;
  TAction EndTraffic = nullptr;
  TAction Close = nullptr;
  TAction Free = nullptr;

  TAction Stop(int aStage) const {
    switch (aStage) {
      case ssAnnounce: return Announce;
      case ssScheduledWork: return EndScheduledWork;
      case ssTraffic: return EndTraffic;
      case ssClose: return Close;
      default: return Free;
    }
  }
};

namespace {

using TInProcess = std::function<void(bool)>;
using TOptions = TApplicationCore::TOptions;

// One notification client: made, loaded from its settings file where it has one, told whom to
// tell of its sends, and published; released again when the stop frees the clients.
struct TNotificationClientRow {
  TInProcess TOptions::*InProcess;
  void (*Make)(TInProcess aInProcess);
  void (*Release)();
};

// Load is the client's settings loader; a client without settings names none. (A pack rather
// than a member pointer defaulted to nullptr: g++ refuses to compare a member pointer with nullptr
// in a constant expression when null checks are instrumented, -fsanitize=null.)
template <class TClient, void (*SetGlobal)(std::shared_ptr<TClient>), void (TClient::*... Load)()>
constexpr TNotificationClientRow ClientRow(TInProcess TOptions::*aInProcess) {
  return {aInProcess,
          [](TInProcess aCallback) {
            auto client = std::make_shared<TClient>();
            ((client.get()->*Load)(), ...);
            client->SetNotificationInProcessCallback(std::move(aCallback));
            SetGlobal(std::move(client));
          },
          [] { SetGlobal(nullptr); }};
}

const TNotificationClientRow kNotificationClients[] = {
    ClientRow<TSoundClient, SetGlobalSoundClient>(&TOptions::SoundInProcess),
    ClientRow<TSMTPClient, SetGlobalSMTPClient, &TSMTPClient::LoadSMTPClient>(&TOptions::EmailInProcess),
    ClientRow<TGSMClient, SetGlobalGSMClient, &TGSMClient::LoadGSMClient>(&TOptions::SMSInProcess),
    ClientRow<TTelegramClient, SetGlobalTelegramClient, &TTelegramClient::LoadTelegramClient>(
        &TOptions::TelegramInProcess),
    ClientRow<TViberClient, SetGlobalViberClient, &TViberClient::LoadViberClient>(&TOptions::ViberInProcess),
};

bool RunsIn(TRunBy aRunBy, bool aService) { return aRunBy == TRunBy::Both || (aRunBy == TRunBy::Service) == aService; }

// Calls aVisit(step index, stage) for every stop of aSteps up to aReached that aRuns accepts, in
// the order the stop runs them.
template <class TSteps, class TRuns, class TVisit>
void WalkStops(const TSteps& aSteps, int aReached, TRuns&& aRuns, TVisit&& aVisit) {
  for (int stage = 0; stage < ssCount; ++stage)
    for (int i = aReached; i >= 0; --i) {
      const auto& step = aSteps[static_cast<size_t>(i)];
      if (aRuns(step) && step.Stop(stage) != nullptr) aVisit(i, stage);
    }
}

}  // namespace

// The order of the start, top to bottom; each stop in the stage that places it. A new
// process-wide object is one row, at the place its start belongs.
const std::vector<TApplicationCore::TStep>& TApplicationCore::Steps() {
  using C = TApplicationCore;
  constexpr TRunBy both = TRunBy::Both;
  static const std::vector<TStep> steps = {
      // Before anything saves: what writers killed on the way left in the configuration folder
      // goes, while a save under way (the other program's) keeps its own.
      {.Name = "LeftoverFiles", .RunBy = both, .Start = &C::RemoveLeftoverFiles},
      {.Name = "Users", .RunBy = both, .Start = &C::StartUsers, .Free = &C::FreeUsers},
      // Before any device can poll and notify.
      {.Name = "NotificationClients",
       .RunBy = both,
       .Start = &C::StartNotificationClients,
       .EndTraffic = &C::EndNotifications,
       .Close = &C::FreeNotificationClients},
      {.Name = "MQTTExporter", .RunBy = both, .Start = &C::StartMQTTExporter, .EndTraffic = &C::FreeMQTTExporter},
      {.Name = "PollingThreads", .RunBy = both, .Start = &C::StartPollingThreads, .EndTraffic = &C::FreePollingThreads},
      {.Name = "Journal", .RunBy = both, .Start = &C::StartJournal, .Free = &C::FreeJournal},
      {.Name = "KavexPassiveJSONUDPServer",
       .RunBy = both,
       .Start = &C::StartKavexPassiveJSONUDPServer,
       .Free = &C::FreeKavexPassiveJSONUDPServer},
      // The switches before the devices start: the program's own OPC server is the one an OPC
      // device started at once can reach, and it refuses every call while they are off. Connected
      // clients hear of the stop first.
      {.Name = "OPCServer", .RunBy = both, .Start = &C::StartOPCServer, .Announce = &C::NotifyOPCClients},
      {.Name = "Devices",
       .RunBy = both,
       .Start = &C::StartDevices,
       .EndTraffic = &C::StopPolling,
       .Close = &C::FreeDevices},
      {.Name = "Windows", .RunBy = both, .Start = &C::StartWindows, .Free = &C::FreeWindows},
      {.Name = "DocumentWindows",
       .RunBy = both,
       .Start = &C::StartDocumentWindows,
       .EndScheduledWork = &C::FreeDocumentWindows},
      {.Name = "Autobackup", .RunBy = both, .Start = &C::StartAutobackup},
      {.Name = "Scheduler", .RunBy = both, .Start = &C::StartScheduler, .EndScheduledWork = &C::FreeScheduler},
      {.Name = "TCPServer", .RunBy = both, .Start = &C::StartTCPServer, .EndTraffic = &C::FreeTCPServer},
      {.Name = "WebServer", .RunBy = both, .Start = &C::StartWebServer, .EndTraffic = &C::FreeWebServer},
      {.Name = "LostAndFound", .RunBy = both, .Start = &C::StartLostAndFound},
      // Last: the service's schedules, loaded with its windows, take over from the desktop program
      // once all of it is up; they are given back when the stop begins.
      {.Name = "ScheduleHandover",
       .RunBy = TRunBy::Service,
       .Start = &C::HandOverSchedules,
       .EndScheduledWork = &C::EndScheduleHandover},
  };
  return steps;
}

TApplicationCore::TApplicationCore(TOptions aOptions) : FOptions(std::move(aOptions)) {}

TApplicationCore::~TApplicationCore() {
  if (FInitialized) Finalize();
}

bool TApplicationCore::Runs(const TStep& aStep) const { return RunsIn(aStep.RunBy, FOptions.Service); }

bool TApplicationCore::Reached(const char* aName) const {
  const auto& steps = Steps();
  for (int i = 0; i <= FReached; ++i)
    if (std::string_view(steps[static_cast<size_t>(i)].Name) == aName) return Runs(steps[static_cast<size_t>(i)]);
  return false;
}

void TApplicationCore::Initialize() {
  FInitialized = true;
  try {
    const auto& steps = Steps();
    // A stop asked during the start ends it after the step under way: the stop then releases
    // what was started.
    for (size_t i = 0; i < steps.size() && !ProcessStopRequested(); ++i) {
      if (!Runs(steps[i])) continue;
      FReached = static_cast<int>(i);
      if (FOptions.OnStep) FOptions.OnStep(std::string("start ") + steps[i].Name);
      (this->*steps[i].Start)();
    }
  } catch (const std::exception& e) {
    // Journalled before the stop, so the reason stands between the start and stop entries; the
    // caller reports it where the journal cannot (it may be what failed to open).
    if (Reached("Journal") && Journal) Journal->AddEntry(e.what(), TJournalEntry::TSeverity::Error, nullptr);
    Finalize();
    throw;
  }
}

void TApplicationCore::Finalize() {
  if (!FInitialized) return;
  FInitialized = false;
  // A stop signal may have come a moment before the main thread got here.
  FStopBegan = std::chrono::steady_clock::now();
  const bool signalled = ProcessStopRequested();
  if (signalled) FStopBegan = std::min(FStopBegan, ProcessStopRequestTime());
  // While the stop runs the program is stopping, however the stop was asked for (the desktop's
  // window closed): waits that end on a stop end, and work queued for the main thread, which the
  // stop runs, gives up instead of drawing pictures nobody waits for any more.
  struct TStopping {
    bool Signalled;
    ~TStopping() {
      if (!Signalled) ResetProcessStop();
    }
  } stopping{signalled};
  if (!signalled) RequestProcessStop();
  const auto& steps = Steps();
  std::vector<bool> told(steps.size(), false);
  WalkStops(
      steps, FReached, [this](const TStep& aStep) { return Runs(aStep); },
      [&](int aIndex, int aStage) {
        const TStep& step = steps[static_cast<size_t>(aIndex)];
        if (!told[static_cast<size_t>(aIndex)] && FOptions.OnStep) FOptions.OnStep(std::string("stop ") + step.Name);
        told[static_cast<size_t>(aIndex)] = true;
        (this->*step.Stop(aStage))();
      });
  FReached = -1;
}

std::vector<std::string> TApplicationCore::StepOrder(bool aService) {
  const auto& steps = Steps();
  std::vector<std::string> order;
  for (const TStep& step : steps)
    if (RunsIn(step.RunBy, aService)) order.push_back(std::string("start ") + step.Name);
  std::vector<bool> told(steps.size(), false);
  WalkStops(
      steps, static_cast<int>(steps.size()) - 1,
      [aService](const TStep& aStep) { return RunsIn(aStep.RunBy, aService); },
      [&](int aIndex, int) {
        if (!told[static_cast<size_t>(aIndex)])
          order.push_back(std::string("stop ") + steps[static_cast<size_t>(aIndex)].Name);
        told[static_cast<size_t>(aIndex)] = true;
      });
  return order;
}

std::string TApplicationCore::StepTable() {
  static const char* const kRunBy[] = {"desktop", "service", "both"};
  std::ostringstream text;
  text << "step                          runs in  stops in\n";
  for (const TStep& step : Steps()) {
    std::string name = step.Name;
    name.resize(std::max<size_t>(name.size(), 30), ' ');
    std::string runBy = kRunBy[static_cast<int>(step.RunBy)];
    runBy.resize(9, ' ');
    std::string stages;
    for (int stage = 0; stage < ssCount; ++stage)
      if (step.Stop(stage) != nullptr) stages += std::string(stages.empty() ? "" : ", ") + kStopStageNames[stage];
    text << name << runBy << (stages.empty() ? "-" : stages) << "\n";
  }
  text << "the start walks the steps down; the stop walks them up once per stage:";
  for (int stage = 0; stage < ssCount; ++stage) text << (stage == 0 ? " " : ", ") << kStopStageNames[stage];
  text << "\n";
  return text.str();
}

void TApplicationCore::RemoveLeftoverFiles() { RemoveLeftoverTemporaryFiles(ConfigurationDirectory()); }

void TApplicationCore::StartUsers() {
  Users = std::make_unique<TUsers>();
  LoadUsers();
}

void TApplicationCore::FreeUsers() { Users.reset(); }

void TApplicationCore::StartNotificationClients() {
  SetGlobalNotificationTaskRunner(std::make_shared<TNotificationTaskRunner>());
  for (const TNotificationClientRow& client : kNotificationClients) client.Make(FOptions.*client.InProcess);
}

// No poll can hand a notice over any more: those handed over get the rest of the grace to go
// out, then the sends under way are cancelled and the waiting ones journal that they were not
// delivered. The devices they held are then freed by the stop, not on a delivery thread.
void TApplicationCore::EndNotifications() {
  if (auto runner = GlobalNotificationTaskRunner()) {
    const auto left = FStopBegan + FOptions.NotificationsGrace - std::chrono::steady_clock::now();
    runner->WaitIdle(
        std::max(std::chrono::duration_cast<std::chrono::milliseconds>(left), std::chrono::milliseconds(0)));
    runner->Stop();
  }
}

void TApplicationCore::FreeNotificationClients() {
  SetGlobalNotificationTaskRunner(nullptr);
  for (const TNotificationClientRow& client : kNotificationClients) client.Release();
}

void TApplicationCore::StartMQTTExporter() {
  auto exporter = std::make_shared<TMQTTExporter>();
  exporter->LoadMQTTExporter();
  SetGlobalMQTTExporter(std::move(exporter));
}

// Every device has left the exporter by now, so its client is back in the pool.
void TApplicationCore::FreeMQTTExporter() { SetGlobalMQTTExporter(nullptr); }

void TApplicationCore::StartPollingThreads() {
  DeviceCommunicationThreadOnTerminate = FOptions.PollingThreadTerminated;
  CreateDeviceCommunicationThreads();
}

void TApplicationCore::FreePollingThreads() {
  FreeDeviceCommunicationThreads();
  // Updates the polling threads queued for the main thread run while their devices live.
  PumpMainThread();
}

void TApplicationCore::StartJournal() {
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
  // What this start did about a restore cut short, before anything else of the folder was opened.
  JournalRestoreRecovery();
  // A link lock that another user could hold or spoil is not used: polling goes on with a lock
  // of this program's own, and the journal says so once.
  SetNamedMutexReport(JournalLinkLockEvent);
  // Work shared out to threads goes on with fewer when the system refuses one (a task limit).
  SetHelperThreadReport(JournalHelperThreadRefused);
}

void TApplicationCore::FreeJournal() {
  SetHelperThreadReport(nullptr);
  SetNamedMutexReport(nullptr);
  if (!Journal) return;
  if (FOptions.Service)
    Journal->JournalServiceStopped();
  else
    Journal->JournalApplicationStopped(nullptr);
  Journal.reset();  // writes what is still queued
}

// Before the devices: their pushed-JSON terminals open it as they load. The desktop program
// leaves the port to the service while the service runs.
void TApplicationCore::StartKavexPassiveJSONUDPServer() {
  KavexPassiveJSONUDPServer = std::make_unique<TKavexPassiveJSONUDPServer>(!FOptions.Service);
  KavexPassiveJSONUDPServer->SetOnTaskStart(FOptions.PushedJSONTaskStart);
  KavexPassiveJSONUDPServer->SetOnTaskEnd(FOptions.PushedJSONTaskEnd);
}

// The devices' terminals have let it go; closed here in any case, with its stop journalled.
void TApplicationCore::FreeKavexPassiveJSONUDPServer() {
  if (KavexPassiveJSONUDPServer) KavexPassiveJSONUDPServer->Deactivate();
  KavexPassiveJSONUDPServer.reset();
}

void TApplicationCore::StartDevices() {
  LoadDevices();
  if (!FOptions.SkipAutostart && (FOptions.Service || !ServiceDaemonAtWork())) StartAutostartDevices();
}

// Polling stops device by device and the threads are joined before any device is freed, so no
// turn can run on a device that is going away.
void TApplicationCore::StopPolling() {
  // No database is opened any more; those under way are finished, not left half made.
  StopOpeningDatabases();
  // The threads stop taking turns first: otherwise, while the devices stop one by one, every
  // thread keeps starting turns of the devices still in its list, each of which may wait
  // seconds for an instrument that does not answer.
  if (DeviceCommunicationThreads) DeviceCommunicationThreads->StopTurns();
  for (const auto& device : Devices().Snapshot()) device->StopPolling();
}

// No device polls any more: their databases close side by side, each file left holding all its
// rows, before the devices go.
void TApplicationCore::FreeDevices() { Devices().Clear(); }

// Headless: they name who may reach which device, and the desktop's views show them.
void TApplicationCore::StartWindows() {
  LoadDevicesTreeFrames();
  LoadMonitoringFrames();
  LoadGridStatisticFrames();
  LoadJournalFrames();
  LoadChartStatisticFrames();
  LoadSummaryStatisticFrames();
}

// The windows outlive the devices: each device leaves them as it is freed.
void TApplicationCore::FreeWindows() {
  FreeJournalFrames();
  FreeGridStatisticFrames();
  FreeChartStatisticFrames();
  FreeSummaryStatisticFrames();
  FreeMonitoringFrames();
  FreeDevicesTreeFrames();
}

void TApplicationCore::StartDocumentWindows() {
  if (FOptions.LoadDocumentWindows) FOptions.LoadDocumentWindows();
}

void TApplicationCore::FreeDocumentWindows() {
  if (FOptions.FreeDocumentWindows) FOptions.FreeDocumentWindows();
}

void TApplicationCore::StartAutobackup() {
  Autobackup = std::make_unique<TAutobackup>();
  if (auto inProcess = FOptions.AutobackupInProcess) {
    Autobackup->OnThreadStart = [inProcess](TBackupThread&) { inProcess(true); };
    Autobackup->OnThreadEnd = [inProcess](TBackupThread&) { inProcess(false); };
  }
  Autobackup->LoadAutobackup();
}

void TApplicationCore::StartScheduler() {
  // The desktop program leaves due backups and autoreports to a service that takes them; the
  // service's scheduler waits for the handover.
  TScheduleTurnQuestion turn;
  if (!FOptions.Service)
    turn = [folder = ConfigurationDirectory()](const std::string& aKey, TDateTime aMoment) {
      return DesktopScheduleTurn(folder, aKey, aMoment);
    };
  Scheduler = std::make_unique<TScheduler>(*Autobackup, std::move(turn), !FOptions.ScheduleHandover);
}

// The scheduler goes first: freeing it waits for a backup under way.
void TApplicationCore::FreeScheduler() {
  Scheduler.reset();
  PumpMainThread();
}

// Loading listens when the settings say so (the desktop's not while the service runs).
void TApplicationCore::StartTCPServer() {
  GlobalTCPServer = std::make_unique<TTCPServer>(FOptions.Service);
  if (FOptions.TCPServerTaskStart)
    GlobalTCPServer->SetOnTaskStart([start = FOptions.TCPServerTaskStart](TTCPServer&) { start(); });
  if (FOptions.TCPServerTaskEnd)
    GlobalTCPServer->SetOnTaskEnd([end = FOptions.TCPServerTaskEnd](TTCPServer&) { end(); });
  GlobalTCPServer->LoadTCPServer();
}

// No request reaches a device from here on: the connections are closed and joined, the web
// server's first, as they use the TCP server.
void TApplicationCore::FreeTCPServer() { GlobalTCPServer.reset(); }

// After the TCP server, whose request handler and access settings answer its POST requests.
void TApplicationCore::StartWebServer() {
  GlobalWebServer = std::make_unique<TWebServer>(*GlobalTCPServer, FOptions.Service);
  // Before it can listen: no request goes unmarked.
  GlobalWebServer->OnSynchronizeStart = FOptions.WebServerSynchronizeStart;
  GlobalWebServer->OnSynchronizeEnd = FOptions.WebServerSynchronizeEnd;
  GlobalWebServer->LoadWebServer();
}

void TApplicationCore::FreeWebServer() { GlobalWebServer.reset(); }

void TApplicationCore::StartOPCServer() { LoadOPCServerSettings(); }

// The server objects live on until their clients let them go.
void TApplicationCore::NotifyOPCClients() {
  RequestOPCClientsShutdown(FOptions.Service ? OPCShutdownServiceStopped : OPCShutdownClosedByUser);
}

// Last, so that every device is reachable through some window. A window that cannot be saved
// (no file left to open, a full disk) still holds its devices for this run, and the next start
// gathers them again: the failure is journalled and the start goes on.
void TApplicationCore::StartLostAndFound() {
  try {
    CreateLostAndFoundDevicesTree();
  } catch (const std::exception& e) {
    if (Journal) Journal->AddEntry(e.what(), TJournalEntry::TSeverity::Error, nullptr);
  }
}

void TApplicationCore::HandOverSchedules() {
  TScheduleHandoverWriter* handover = FOptions.ScheduleHandover;
  if (!handover || !Scheduler) return;
  Scheduler->StartAfter(handover->TakeOver());
  handover->Publish(TScheduleHandover::TState::Ready, Scheduler->Moments());
  Scheduler->SetOnAdvanced([handover] {
    if (Scheduler) handover->Publish(TScheduleHandover::TState::Ready, Scheduler->Moments());
  });
  Scheduler->SetEnabled(true);
}

// The stop has been asked for, so the scheduler starts nothing more: what it has not run is the
// desktop program's from now on.
void TApplicationCore::EndScheduleHandover() {
  TScheduleHandoverWriter* handover = FOptions.ScheduleHandover;
  if (!handover || !Scheduler) return;
  Scheduler->SetOnAdvanced(nullptr);
  try {
    handover->Publish(TScheduleHandover::TState::Stopped, Scheduler->Moments());
  } catch (const std::exception& e) {
    if (Journal) Journal->JournalSchedulerException(e.what());
  }
}

void TApplicationCore::PumpMainThread() {
  IMainThreadDispatcher& main = MainThread();
  if (main.IsMainThread()) main.ProcessPending();
}

}  // namespace km
