#pragma once
// Long operations of the main window's commands (service control, the update check and the
// installer download) run in a thread of their own behind a progress window. One runs at a time;
// its end is handed to the main thread and never waited for there, so the main thread may join
// the thread.
#include "model/ProgressInterfaceUnit.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace km {

// The operation, run in its thread: it returns what the main thread runs once it ended well (may
// be empty). aStop is set when its owner goes. An EAbort ends it quietly.
using TProgressWork = std::function<std::function<void()>(const std::shared_ptr<IProgressForm>& aProgress,
                                                          const std::atomic<bool>& aStop)>;

class TProgressRun {
 public:
  TProgressRun();
  // Asks the operation under way to give up (its window's Cancel and the stop flag) and waits
  // for it (its waits are bounded); nothing of it runs on the main thread afterwards.
  ~TProgressRun();
  TProgressRun(const TProgressRun&) = delete;
  TProgressRun& operator=(const TProgressRun&) = delete;

  // Starts aWork with an indeterminate, cancellable progress window unless an operation is under
  // way (that one has its window). aEnded runs on the main thread when it ended in any way, before
  // its failure is shown or what it returned runs.
  void RunWithProgress(const std::string& aCaption, const std::string& aLabel, TProgressWork aWork,
                       std::function<void()> aEnded = {});
  // Whether an operation is under way.
  bool Running() const;

 private:
  struct TState;
  void Join();
  std::shared_ptr<TState> FState;
  std::thread FThread;
  std::weak_ptr<IProgressForm> FProgress;
};

}  // namespace km
