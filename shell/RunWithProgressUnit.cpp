#include "shell/RunWithProgressUnit.h"

#include "model/UserDialogsInterfaceUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "shell/ProgressFormUnit.h"

namespace km {

// Shared with the queued end: Busy until the end ran on the main thread, Alive while the owner is.
struct TProgressRun::TState {
  std::atomic<bool> Busy{false};
  std::atomic<bool> Stop{false};
  bool Alive = true;
};

TProgressRun::TProgressRun() : FState(std::make_shared<TState>()) {}

TProgressRun::~TProgressRun() {
  FState->Stop.store(true);
  FState->Alive = false;
  if (auto progress = FProgress.lock()) {
    if (auto* form = dynamic_cast<TProgressForm*>(progress.get())) form->Cancel();
    if (auto* headless = dynamic_cast<THeadlessProgressForm*>(progress.get())) headless->Cancel();
  }
  if (FThread.joinable()) FThread.join();
}

bool TProgressRun::Running() const { return FState->Busy.load(); }

void TProgressRun::Join() {
  // The thread has handed its end over: it is leaving, the join is short.
  if (FThread.joinable() && !FState->Busy.load()) FThread.join();
}

void TProgressRun::RunWithProgress(const std::string& aCaption, const std::string& aLabel, TProgressWork aWork,
                                   std::function<void()> aEnded) {
  Join();
  if (FThread.joinable()) return;
  std::shared_ptr<IProgressForm> progress = CreateProgressForm(aCaption, aLabel, -1, true);
  FProgress = progress;
  FState->Busy.store(true);
  FThread = std::thread([progress, work = std::move(aWork), ended = std::move(aEnded), state = FState]() mutable {
    std::function<void()> then;
    std::string failure;
    try {
      then = work(progress, state->Stop);
    } catch (const EAbort&) {
      then = nullptr;
    } catch (const std::exception& e) {
      failure = e.what();
    }
    progress.reset();  // the window goes on the main thread
    MainThread().Queue([state, ended = std::move(ended), then = std::move(then), failure] {
      state->Busy.store(false);
      if (!state->Alive) return;
      try {
        if (ended) ended();
        if (!failure.empty()) throw std::runtime_error(failure);
        if (then) then();
      } catch (const EAbort&) {
      } catch (const std::exception& e) {
        UserDialogs().ShowMessage(e.what());
      }
    });
  });
}

}  // namespace km
