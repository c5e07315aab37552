#pragma once
// One instrument search of a settings frame in a thread of its own behind a progress window:
// the window is made on the main thread before the thread starts, the thread reports to it
// through queued calls, and once the thread ended the window goes and what found the search is
// offered on the main thread, after a failure's message too. The frame holds the run: freeing
// it stops the search and waits for it, and nothing of it runs afterwards.
#include "model/ProgressInterfaceUnit.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace km {

class TDeviceSearchRun {
 public:
  // In the thread; reads the stop request (the window's Cancel or the frame going) between
  // requests through Stopped.
  using TWork = std::function<void(TDeviceSearchRun& aRun)>;

  TDeviceSearchRun() = default;
  ~TDeviceSearchRun();
  TDeviceSearchRun(const TDeviceSearchRun&) = delete;
  TDeviceSearchRun& operator=(const TDeviceSearchRun&) = delete;

  // Main thread. Nothing happens while a search runs. aEnded runs on the main thread once the
  // window is gone, after the failure of aWork (if any) was shown.
  void Start(std::shared_ptr<IProgressForm> aProgress, TWork aWork, std::function<void()> aEnded);
  bool Running() const;

  // From the thread: hand a step to the window.
  void UpdateProgress(const std::string& aLabel, int aPosition);
  void UpdateIndicator(const std::string& aLabel);
  bool Stopped() const;
  // Asks the search to end early, as the window's Cancel does.
  void Stop();

 private:
  struct TState;
  void Join();
  std::shared_ptr<TState> FState;
  std::thread FThread;
};

}  // namespace km
