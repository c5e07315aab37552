#pragma once
// The once-a-second check of due schedules: it starts automatic backups and the autoreports of
// the statistics and journal windows. Everything here runs on the main thread; the timer only
// hands its ticks over to it.
#include "model/ScheduleUnit.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace km {

class TAutobackup;
class TBackupThread;
class TEvent;

class TScheduler {
 public:
  static constexpr int DefaultInterval = 1000;

  // aServiceRunning: given by the desktop program, which stands aside while the service runs;
  // the service itself gives none. With aEnabled the timer ticks at once.
  explicit TScheduler(TAutobackup& aAutobackup, std::function<bool()> aServiceRunning = {}, bool aEnabled = true);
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

 private:
  void TimerProc(int aInterval);

  TAutobackup& FAutobackup;
  std::function<bool()> FServiceRunning;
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
