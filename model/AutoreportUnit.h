#pragma once
// The base of the autoreports that chart, grid, summary and journal windows own; the
// scheduler finds the live ones here and runs those whose schedules are due.
#include "model/AttachableFrameInterfaceUnit.h"
#include "model/ScheduleUnit.h"

#include <atomic>
#include <vector>

namespace km {

class TAutoreport {
 public:
  // Registers itself with the scheduler's list; aAttachableFrame is the owning window.
  explicit TAutoreport(IAttachableFrame* aAttachableFrame);
  virtual ~TAutoreport();
  TAutoreport(const TAutoreport&) = delete;
  TAutoreport& operator=(const TAutoreport&) = delete;

  IAttachableFrame* AttachableFrame() const { return FAttachableFrame; }
  bool Active() const { return FActive.load(); }
  void SetActive(bool aValue) { FActive.store(aValue); }
  // Owned schedules; changed on the main thread only.
  TSchedules& Schedules() { return FSchedules; }
  const TSchedules& Schedules() const { return FSchedules; }

  // Makes one report for the period ending at aSchedule's Upcoming.
  virtual void Execute(const TSchedule& aSchedule) = 0;

 private:
  IAttachableFrame* FAttachableFrame;
  std::atomic<bool> FActive{false};
  TSchedules FSchedules;
};

// The live autoreports in creation order.
std::vector<TAutoreport*> Autoreports();

}  // namespace km
