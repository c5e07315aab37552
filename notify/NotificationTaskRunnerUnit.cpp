/*
 * Runs queued tasks on a few threads that share one lock and one condition variable. Start queues
 * a task and may add a thread; each worker takes the first task whose key is idle, runs it
 * unlocked and then signals, which wakes workers held back by that key as well as WaitIdle. Stop
 * sets the flag and the token under the lock but joins outside it, because workers need the lock
 * to finish.
 */
#include "notify/NotificationTaskRunnerUnit.h"

#include <algorithm>

namespace km {

// At least one worker, or accepted tasks would wait forever.
TNotificationTaskRunner::TNotificationTaskRunner(size_t aWorkers, size_t aQueueLimit)
    : FWorkers(std::max<size_t>(aWorkers, 1)), FQueueLimit(aQueueLimit) {}

TNotificationTaskRunner::~TNotificationTaskRunner() { Stop(); }

bool TNotificationTaskRunner::Start(TTask aTask, const void* aKey) {
  std::lock_guard lock(FLock);
  if (FStopping || FQueue.size() >= FQueueLimit) return false;
  // With 2 threads and 1 task running, the new one makes 1 + 1, not above 2, so an idle thread
  // takes it; with both running, 2 + 1 calls for a third.
  FQueue.push_back({std::move(aTask), aKey});
  // A new worker only while every one there is busy.
  if (FThreads.size() < FWorkers && FRunning + FQueue.size() > FThreads.size())
    FThreads.emplace_back([this] { Work(); });
  // WaitIdle waits on the same condition, so waking just one waiter could miss the workers.
  FChanged.notify_all();
  return true;
}

void TNotificationTaskRunner::Work() {
  std::unique_lock lock(FLock);
  // The first waiting task whose key is not running.
  auto next = [this] {
    // With A1 running and A2, B1 waiting, where A1 and A2 share a key, a second worker passes over
    // A2 and takes B1. Tasks with a null key may overlap.
    return std::find_if(FQueue.begin(), FQueue.end(), [this](const TQueued& q) {
      return q.Key == nullptr || std::find(FRunningKeys.begin(), FRunningKeys.end(), q.Key) == FRunningKeys.end();
    });
  };
  for (;;) {
    FChanged.wait(lock, [&] { return next() != FQueue.end() || (FStopping && FQueue.empty()); });
    auto it = next();
    if (it == FQueue.end()) return;  // stopping and drained
    TQueued queued = std::move(*it);
    FQueue.erase(it);
    // Count and key are recorded before the unlock, so no other worker can start a task of the
    // same key in between.
    ++FRunning;
    FRunningKeys.push_back(queued.Key);
    lock.unlock();
    // An exception leaving the task would end the whole process.
    queued.Task(FStop.get_token());
    queued.Task = nullptr;  // what the task holds (its rule, its text) goes before the count drops
    lock.lock();
    --FRunning;
    // Takes out one entry only: several running tasks may have a null key.
    FRunningKeys.erase(std::find(FRunningKeys.begin(), FRunningKeys.end(), queued.Key));
    FChanged.notify_all();
  }
}

void TNotificationTaskRunner::Stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(FLock);
    FStopping = true;
    FStop.request_stop();
    // The swap leaves nothing to join for a later Stop, such as the destructor's.
    threads.swap(FThreads);
    FChanged.notify_all();
  }
  for (std::thread& thread : threads) thread.join();
}

size_t TNotificationTaskRunner::Pending() const {
  std::lock_guard lock(FLock);
  return FQueue.size() + FRunning;
}

bool TNotificationTaskRunner::WaitIdle(std::chrono::milliseconds aTimeout) const {
  std::unique_lock lock(FLock);
  return FChanged.wait_for(lock, aTimeout, [this] { return FQueue.empty() && FRunning == 0; });
}

namespace {
std::mutex gRunnerLock;
std::shared_ptr<TNotificationTaskRunner> gRunner;
}  // namespace

std::shared_ptr<TNotificationTaskRunner> GlobalNotificationTaskRunner() {
  // The returned copy keeps the runner alive for its user even if another is installed meanwhile.
  std::lock_guard lock(gRunnerLock);
  return gRunner;
}

void SetGlobalNotificationTaskRunner(std::shared_ptr<TNotificationTaskRunner> aRunner) {
  std::lock_guard lock(gRunnerLock);
  gRunner = std::move(aRunner);
}

}  // namespace km
