#include "platform/MainThreadDispatcher.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <future>
#include <utility>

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

size_t THeadlessDispatcher::ProcessPending() { return ProcessPending({}); }

size_t THeadlessDispatcher::ProcessPending(const std::function<bool()>& aEnough) {
  size_t count = 0;
  while (!(aEnough && aEnough())) {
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

size_t THeadlessDispatcher::ProcessFor(std::chrono::milliseconds aTimeout, const std::function<bool()>& aEnough) {
  {
    std::unique_lock lock(FLock);
    FCondition.wait_for(lock, aTimeout, [this] { return !FQueue.empty() || FWoken; });
    FWoken = false;
  }
  return ProcessPending(aEnough);
}

void THeadlessDispatcher::Wake() {
  std::lock_guard lock(FLock);
  FWoken = true;
  FCondition.notify_all();
}

namespace {
std::mutex gDispatcherLock;
std::shared_ptr<IMainThreadDispatcher>& InstalledDispatcher() {
  static std::shared_ptr<IMainThreadDispatcher> dispatcher;
  return dispatcher;
}
// The installed one, for MainThread: every poll of every polling thread asks for it, and the lock
// and the count of the shared pointer would be one cache line all those threads write.
std::atomic<IMainThreadDispatcher*> gCurrent{nullptr};
}  // namespace

std::shared_ptr<IMainThreadDispatcher> MainThreadDispatcher() {
  std::lock_guard lock(gDispatcherLock);
  auto& d = InstalledDispatcher();
  if (!d) {
    d = std::make_shared<THeadlessDispatcher>();
    gCurrent.store(d.get(), std::memory_order_release);
  }
  return d;
}

IMainThreadDispatcher& MainThread() {
  // The installed dispatcher lives until the process ends or another replaces it; callers
  // must not keep the reference across SetMainThreadDispatcher.
  if (IMainThreadDispatcher* current = gCurrent.load(std::memory_order_acquire)) return *current;
  return *MainThreadDispatcher();
}

void SetMainThreadDispatcher(std::shared_ptr<IMainThreadDispatcher> aDispatcher) {
  std::shared_ptr<IMainThreadDispatcher> replaced;
  std::lock_guard lock(gDispatcherLock);
  replaced = std::exchange(InstalledDispatcher(), std::move(aDispatcher));
  gCurrent.store(InstalledDispatcher().get(), std::memory_order_release);
}

}  // namespace km
