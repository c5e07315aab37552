#pragma once
// The once-a-second check of due schedules: it starts automatic backups and the autoreports of
// the statistics and journal windows. Everything here runs on the main thread; the timer only
// hands its ticks over to it.
#include "model/ScheduleHandoverUnit.h"
#include "model/ScheduleUnit.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace km {

class TAutobackup;
class TBackupThread;
class TEvent;

// Whose turn the due moment (local) of the schedule named by the key is.
using TScheduleTurnQuestion = std::function<TScheduleTurn(const std::string& aKey, TDateTime aMoment)>;

class TScheduler {
 public:
  static constexpr int DefaultInterval = 1000;

  // aTurn: asked by the desktop program for every due moment, since a service may run it; the
  // service itself gives none and runs them all. With aEnabled the timer ticks at once.
  explicit TScheduler(TAutobackup& aAutobackup, TScheduleTurnQuestion aTurn = {}, bool aEnabled = true);
  // Stops the timer, then frees the last backup thread, waiting for a running backup.
  ~TScheduler();
  TScheduler(const TScheduler&) = delete;
  TScheduler& operator=(const TScheduler&) = delete;

  bool Enabled() const { return FTimerThread.joinable(); }
  void SetEnabled(bool aEnabled);
  int Interval() const { return FInterval; }
  // Takes effect when the timer is next enabled.
  void SetInterval(int aInterval) { FInterval = aInterval; }

  // One tick: starts due automatic backups and the due autoreports of the live windows
  // (Autoreports(), in the order the windows were made).
  void SchedulerTimer();
  // The last backup thread the scheduler started, or null.
  TBackupThread* BackupThread() const { return FBackupThread.get(); }

  // The active schedules of the autobackup (when it is active) and of the live active
  // autoreports, each named by a key both programs give it ("autobackup#<place>", or the window's
  // braced GUID, "#" and the place), with its next due moment.
  std::vector<TScheduleMoment> Moments() const;
  // Every active schedule set to its first moment after aSince (local), which may be due
  // already: the service runs from its first tick what fell due since it took over.
  void StartAfter(TDateTime aSince);
  // Called at the end of every tick that moved a schedule on (run or not).
  void SetOnAdvanced(std::function<void()> aOnAdvanced) { FOnAdvanced = std::move(aOnAdvanced); }

 private:
  void TimerProc(int aInterval);

  // Asks aTurn for a due moment; a question that fails leaves the moment due.
  TScheduleTurn Turn(const std::string& aKey, const TSchedule& aSchedule) const;
  // The tick's work: due backups, then due autoreports; raises what a run raises.
  void RunDueSchedules();

  TAutobackup& FAutobackup;
  TScheduleTurnQuestion FTurn;
  std::function<void()> FOnAdvanced;
  // A schedule moved on in the tick under way; the last OnAdvanced raised.
  bool FAdvanced = false;
  bool FOnAdvancedFailed = false;
  std::unique_ptr<TBackupThread> FBackupThread;

  int FInterval = DefaultInterval;
  std::thread FTimerThread;
  std::unique_ptr<TEvent> FTimerStop;
  // A tick handed to the main thread and not yet run: the timer never piles ticks up.
  std::shared_ptr<std::atomic<bool>> FTickPending;
  // Dropped by the destructor so that a tick queued to the main thread never reaches a freed object.
  std::shared_ptr<TScheduler*> FSelf;
};

// The process-wide scheduler, made by the program right after the autobackup.
extern std::unique_ptr<TScheduler> Scheduler;

}  // namespace km
