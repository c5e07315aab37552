#include "service/ApplicationCoreUnit.h"

#include "comm/DeviceCommunicationThreadUnit.h"
#include "model/AutobackupUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/JournalUnit.h"
#include "model/SchedulerUnit.h"
#include "model/UserUnit.h"
#include "platform/XMVServiceUtilityUnit.h"

namespace km {

TApplicationCore::TApplicationCore(TOptions aOptions) : FOptions(std::move(aOptions)) {}

TApplicationCore::~TApplicationCore() {
  if (FInitialized) Finalize();
}

void TApplicationCore::Initialize() {
  FInitialized = true;  // whatever a failed step leaves made, Finalize releases

  Users = std::make_unique<TUsers>();
  LoadUsers();

  DeviceCommunicationThreadOnTerminate = FOptions.PollingThreadTerminated;
  CreateDeviceCommunicationThreads();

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

  LoadDevices();
  if (FOptions.Service || !ServiceDaemonRunning()) StartAutostartDevices();

  Autobackup = std::make_unique<TAutobackup>();
  Autobackup->LoadAutobackup();
  // The desktop program lets due backups and autoreports pass while the service runs them.
  std::function<bool()> serviceRunning;
  if (!FOptions.Service) serviceRunning = [] { return ServiceDaemonRunning(); };
  Scheduler = std::make_unique<TScheduler>(*Autobackup, serviceRunning);
}

void TApplicationCore::Finalize() {
  if (!FInitialized) return;
  FInitialized = false;

  // The scheduler goes first: freeing it waits for a backup under way.
  Scheduler.reset();

  // Polling stops device by device and the threads are joined before any device is freed, so
  // no turn can run on a device that is going away.
  for (const auto& device : Devices().Snapshot()) device->StopPolling();
  FreeDeviceCommunicationThreads();
  Devices().Clear();

  if (Journal) {
    if (FOptions.Service)
      Journal->JournalServiceStopped();
    else
      Journal->JournalApplicationStopped(nullptr);
    Journal.reset();  // writes what is still queued
  }
  Users.reset();
}

}  // namespace km
