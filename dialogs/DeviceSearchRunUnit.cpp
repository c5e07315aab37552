/*
 * Runs a search on a worker thread and brings its progress and its end to the main thread as
 * queued calls. The thread and those calls share one TState, which outlives the run object for as
 * long as a queued call still holds it.
 */
#include "dialogs/DeviceSearchRunUnit.h"

#include "model/UserDialogsInterfaceUnit.h"
#include "platform/MainThreadDispatcher.h"

#include <exception>

namespace km {

struct TDeviceSearchRun::TState {
  std::shared_ptr<IProgressForm> Progress;  // main thread only
  std::atomic<bool> Stop{false};
  std::atomic<bool> Running{false};
  bool Alive = true;  // main thread only: false once the run is freed
};

TDeviceSearchRun::~TDeviceSearchRun() {
  if (FState) {
    FState->Alive = false;
    FState->Stop = true;
  }
  // Joining last matters: the worker uses this object through aRun, so it must have returned
  // before the members go.
  Join();
}

void TDeviceSearchRun::Join() {
  if (FThread.joinable()) FThread.join();
}

bool TDeviceSearchRun::Running() const { return FState && FState->Running; }

void TDeviceSearchRun::Start(std::shared_ptr<IProgressForm> aProgress, TWork aWork, std::function<void()> aEnded) {
  if (Running()) return;
  // A finished search leaves its thread joinable, and assigning over a joinable std::thread
  // terminates the program.
  Join();
  // A fresh state keeps an earlier stop request from ending the new search.
  FState = std::make_shared<TState>();
  FState->Progress = std::move(aProgress);
  FState->Running = true;
  FThread = std::thread([this, state = FState, work = std::move(aWork), ended = std::move(aEnded)] {
    // An exception leaving the thread function would terminate the program, so it travels to the
    // main thread as a pointer.
    std::exception_ptr failure;
    try {
      work(*this);
    } catch (...) {
      failure = std::current_exception();
    }
    MainThread().Queue([state, failure, ended] {
      state->Progress.reset();
      state->Running = false;
      if (!state->Alive) return;
      if (failure) UserDialogs().ShowException(failure);
      if (ended) ended();
    });
  });
}

void TDeviceSearchRun::UpdateProgress(const std::string& aLabel, int aPosition) {
  MainThread().Queue([state = FState, aLabel, aPosition] {
    if (state->Progress) state->Progress->UpdateProgress(aLabel, aPosition);
  });
}

void TDeviceSearchRun::UpdateIndicator(const std::string& aLabel) {
  MainThread().Queue([state = FState, aLabel] {
    if (state->Progress) state->Progress->UpdateIndicator(aLabel);
  });
}

bool TDeviceSearchRun::Stopped() const {
  // The window is only read here, never released: the main thread releases it after the
  // thread queued its end.
  return FState->Stop || (FState->Progress && FState->Progress->Cancelled());
}

void TDeviceSearchRun::Stop() {
  if (FState) FState->Stop = true;
}

}  // namespace km
