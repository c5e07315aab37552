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
#include <utility>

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

// Moves a schedule on to its next moment when the handling of its due moment ends, however it
// ends, and marks that the tick moved one on.
class TAdvanceSchedule {
 public:
  TAdvanceSchedule(TSchedule& aSchedule, bool& aAdvanced) : FSchedule(aSchedule), FAdvanced(aAdvanced) {}
  ~TAdvanceSchedule() {
    FSchedule.SetNextUpcoming();
    FAdvanced = true;
  }
  TAdvanceSchedule(const TAdvanceSchedule&) = delete;
  TAdvanceSchedule& operator=(const TAdvanceSchedule&) = delete;

 private:
  TSchedule& FSchedule;
  bool& FAdvanced;
};

std::string AutobackupScheduleKey(size_t aPlace) { return "autobackup#" + std::to_string(aPlace); }

std::string AutoreportScheduleKey(const TAutoreport& aAutoreport, size_t aPlace) {
  const IAttachableFrame* window = aAutoreport.AttachableFrame();
  return (window ? window->GetGUID() : TGUID::Empty()).ToString() + "#" + std::to_string(aPlace);
}

bool Takes(const TSchedule& aSchedule) { return aSchedule.Active && !std::isnan(aSchedule.Upcoming); }

}  // namespace

TScheduler::TScheduler(TAutobackup& aAutobackup, TScheduleTurnQuestion aTurn, bool aEnabled)
    : FAutobackup(aAutobackup),
      FTurn(std::move(aTurn)),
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

TScheduleTurn TScheduler::Turn(const std::string& aKey, const TSchedule& aSchedule) const {
  if (!FTurn) return TScheduleTurn::Run;
  try {
    return FTurn(aKey, aSchedule.Upcoming);
  } catch (const std::exception& e) {
    BackupHost()->JournalSchedulerException(e.what());
    return TScheduleTurn::Later;
  }
}

std::vector<TScheduleMoment> TScheduler::Moments() const {
  std::vector<TScheduleMoment> moments;
  if (FAutobackup.Active)
    for (size_t i = 0; i < FAutobackup.Schedules.size(); ++i)
      if (Takes(*FAutobackup.Schedules[i]))
        moments.push_back({AutobackupScheduleKey(i), FAutobackup.Schedules[i]->Upcoming});
  for (TAutoreport* autoreport : Autoreports()) {
    if (!autoreport->Active()) continue;
    const TSchedules& schedules = autoreport->Schedules();
    for (size_t i = 0; i < schedules.size(); ++i)
      if (Takes(*schedules[i])) moments.push_back({AutoreportScheduleKey(*autoreport, i), schedules[i]->Upcoming});
  }
  return moments;
}

void TScheduler::StartAfter(TDateTime aSince) {
  // The first moment after aSince: a moment at aSince itself was before the service's time.
  const TDateTime after = UnixMsToDateTime(DateTimeToUnixMs(aSince) + 1);
  auto start = [after](TSchedules& aSchedules) {
    for (auto& schedule : aSchedules)
      if (schedule->Active) schedule->Upcoming = schedule->Next(after);
  };
  start(FAutobackup.Schedules);
  for (TAutoreport* autoreport : Autoreports()) start(autoreport->Schedules());
}

void TScheduler::SchedulerTimer() {
  // Once the program's stop has begun nothing new starts; the schedules stay due.
  if (ProcessStopRequested()) return;
  try {
    RunDueSchedules();
  } catch (const std::exception& e) {
    BackupHost()->JournalSchedulerException(e.what());
  }
  if (!std::exchange(FAdvanced, false) || !FOnAdvanced) return;
  // Whoever keeps count of the schedules hears of every tick that moved one on; a failure to
  // hear it is journalled once, until it hears one again.
  try {
    FOnAdvanced();
    FOnAdvancedFailed = false;
  } catch (const std::exception& e) {
    if (!std::exchange(FOnAdvancedFailed, true)) BackupHost()->JournalSchedulerException(e.what());
  }
}

void TScheduler::RunDueSchedules() {
  if (FAutobackup.Active) {
    for (size_t i = 0; i < FAutobackup.Schedules.size(); ++i) {
      TSchedule& schedule = *FAutobackup.Schedules[i];
      if (!Due(schedule)) continue;
      // One backup at a time: the schedule stays due until the running one has ended.
      if (FBackupThread && !FBackupThread->Finished()) continue;
      const TScheduleTurn turn = Turn(AutobackupScheduleKey(i), schedule);
      if (turn == TScheduleTurn::Later) continue;
      TAdvanceSchedule advance(schedule, FAdvanced);
      // The desktop program lets the service do the work and only moves its schedule on.
      if (turn == TScheduleTurn::StandAside) return;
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
      const TScheduleTurn turn = Turn(AutoreportScheduleKey(*autoreport, i), schedule);
      if (turn == TScheduleTurn::Later) continue;
      TAdvanceSchedule advance(schedule, FAdvanced);
      if (turn == TScheduleTurn::StandAside) return;
      autoreport->Execute(schedule);
    }
  }
}

}  // namespace km
