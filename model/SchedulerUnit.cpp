#include "model/SchedulerUnit.h"

#include "model/AutobackupUnit.h"
#include "model/AutoreportUnit.h"
#include "model/BackupThreadUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/Monitor.h"
#include "platform/SideBySide.h"
#include "platform/StopRequest.h"

#include <algorithm>
#include <cmath>

namespace km {

std::unique_ptr<TScheduler> Scheduler;

namespace {

bool Live(const TAutoreport* aAutoreport) {
  auto live = Autoreports();
  return std::find(live.begin(), live.end(), aAutoreport) != live.end();
}

bool Due(const TSchedule& aSchedule) {
  return aSchedule.Active && !std::isnan(aSchedule.Upcoming) && aSchedule.Upcoming < Now();
}

// Moves a schedule on to its next moment when the handling of its due moment ends, however it ends.
class TAdvanceSchedule {
 public:
  explicit TAdvanceSchedule(TSchedule& aSchedule) : FSchedule(aSchedule) {}
  ~TAdvanceSchedule() { FSchedule.SetNextUpcoming(); }
  TAdvanceSchedule(const TAdvanceSchedule&) = delete;
  TAdvanceSchedule& operator=(const TAdvanceSchedule&) = delete;

 private:
  TSchedule& FSchedule;
};

}  // namespace

TScheduler::TScheduler(TAutobackup& aAutobackup, std::function<bool()> aServiceRunning, bool aEnabled)
    : FAutobackup(aAutobackup),
      FServiceRunning(std::move(aServiceRunning)),
      FTickPending(std::make_shared<std::atomic<bool>>(false)),
      FSelf(std::make_shared<TScheduler*>(this)) {
  SetEnabled(aEnabled);
}

TScheduler::~TScheduler() {
  SetEnabled(false);
  FSelf.reset();
  FBackupThread.reset();
}

void TScheduler::SetEnabled(bool aEnabled) {
  if (aEnabled == Enabled()) return;
  if (aEnabled) {
    FTimerStop = std::make_unique<TEvent>(true);
    FTimerThread = StartNeededThread([this, interval = FInterval] { TimerProc(interval); });
  } else {
    FTimerStop->SetEvent();
    FTimerThread.join();
    FTimerStop.reset();
  }
}

void TScheduler::TimerProc(int aInterval) {
  std::weak_ptr<TScheduler*> self = FSelf;
  while (FTimerStop->WaitFor(std::chrono::milliseconds(std::max(aInterval, 1))) == TWaitResult::wrTimeout) {
    if (FTickPending->exchange(true)) continue;
    MainThread().Queue([self, pending = FTickPending] {
      pending->store(false);
      if (auto scheduler = self.lock()) (*scheduler)->SchedulerTimer();
    });
  }
}

void TScheduler::SchedulerTimer() {
  // The desktop program lets a running service do the work and only moves its schedules on.
  auto standAside = [this] { return FServiceRunning && FServiceRunning(); };
  // Once the program's stop has begun nothing new starts; the schedules stay due.
  if (ProcessStopRequested()) return;
  try {
    if (FAutobackup.Active) {
      for (size_t i = 0; i < FAutobackup.Schedules.size(); ++i) {
        TSchedule& schedule = *FAutobackup.Schedules[i];
        if (!Due(schedule)) continue;
        // One backup at a time: the schedule stays due until the running one has ended.
        if (FBackupThread && !FBackupThread->Finished()) continue;
        TAdvanceSchedule advance(schedule);
        if (standAside()) return;
        FBackupThread.reset();
        FBackupThread = FAutobackup.StartThread();
      }
    }
    for (TAutoreport* autoreport : Autoreports()) {
      // An autoreport run before may have closed a window.
      if (!Live(autoreport) || !autoreport->Active()) continue;
      TSchedules& schedules = autoreport->Schedules();
      for (size_t i = 0; i < schedules.size(); ++i) {
        TSchedule& schedule = *schedules[i];
        if (!Due(schedule)) continue;
        if (ProcessStopRequested()) return;
        TAdvanceSchedule advance(schedule);
        if (standAside()) return;
        autoreport->Execute(schedule);
      }
    }
  } catch (const std::exception& e) {
    BackupHost()->JournalSchedulerException(e.what());
  }
}

}  // namespace km
