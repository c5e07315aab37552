#include "platform/MainThreadDispatcher.h"

#include <cstdio>
#include <exception>
#include <future>

namespace km {

void TMainThreadDispatcherBase::Synchronize(std::function<void()> aProc) {
  if (IsMainThread()) {
    aProc();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto result = done->get_future();
  Queue([proc = std::move(aProc), done] {
    try {
      proc();
      done->set_value();
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  result.get();
}

void TMainThreadDispatcherBase::SetErrorHandler(std::function<void(const std::exception&)> aHandler) {
  std::lock_guard lock(FHandlerLock);
  FErrorHandler = std::move(aHandler);
}

void TMainThreadDispatcherBase::RunQueued(const std::function<void()>& aProc) {
  try {
    aProc();
  } catch (const std::exception& e) {
    std::function<void(const std::exception&)> handler;
    {
      std::lock_guard lock(FHandlerLock);
      handler = FErrorHandler;
    }
    if (handler)
      handler(e);
    else
      std::fprintf(stderr, "main-thread call failed: %s\n", e.what());
  }
}

THeadlessDispatcher::THeadlessDispatcher() : FMainThread(std::this_thread::get_id()) {}

// Both notify under the lock: once it is let go, the main thread may end its loop and free the
// dispatcher, and a notify after that would touch a freed condition.
void THeadlessDispatcher::Queue(std::function<void()> aProc) {
  std::lock_guard lock(FLock);
  FQueue.push_back(std::move(aProc));
  FCondition.notify_all();
}

bool THeadlessDispatcher::IsMainThread() const { return std::this_thread::get_id() == FMainThread; }

size_t THeadlessDispatcher::ProcessPending() {
  size_t count = 0;
  for (;;) {
    std::function<void()> proc;
    {
      std::lock_guard lock(FLock);
      if (FQueue.empty()) break;
      proc = std::move(FQueue.front());
      FQueue.pop_front();
    }
    ++count;
    RunQueued(proc);
  }
  return count;
}

size_t THeadlessDispatcher::ProcessFor(std::chrono::milliseconds aTimeout) {
  {
    std::unique_lock lock(FLock);
    FCondition.wait_for(lock, aTimeout, [this] { return !FQueue.empty() || FWoken; });
    FWoken = false;
  }
  return ProcessPending();
}

void THeadlessDispatcher::Wake() {
  std::lock_guard lock(FLock);
  FWoken = true;
  FCondition.notify_all();
}

namespace {
std::mutex gDispatcherLock;
std::shared_ptr<IMainThreadDispatcher>& Installed() {
  static std::shared_ptr<IMainThreadDispatcher> dispatcher;
  return dispatcher;
}
}  // namespace

std::shared_ptr<IMainThreadDispatcher> MainThreadDispatcher() {
  std::lock_guard lock(gDispatcherLock);
  auto& d = Installed();
  if (!d) d = std::make_shared<THeadlessDispatcher>();
  return d;
}

IMainThreadDispatcher& MainThread() {
  // The installed dispatcher lives until the process ends or another replaces it; callers
  // must not keep the reference across SetMainThreadDispatcher.
  return *MainThreadDispatcher();
}

void SetMainThreadDispatcher(std::shared_ptr<IMainThreadDispatcher> aDispatcher) {
  std::lock_guard lock(gDispatcherLock);
  Installed() = std::move(aDispatcher);
}

}  // namespace km
