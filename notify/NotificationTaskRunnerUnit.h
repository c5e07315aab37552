#pragma once
// The background deliveries of notifications (e-mail and the other kinds that send over a
// network): a polling thread hands a built message over and goes on at once. A few worker
// threads, made when needed, run the tasks in the order given; tasks of one key (one rule) never
// overlap, so a return-to-normal notice cannot overtake the alarm it closes. The waiting tasks are
// bounded, so a dead mail server cannot pile up memory. Stop asks every task to end (its stop token), lets
// the waiting ones run with the stop already asked, so each can still report what it did not
// deliver, and joins the workers.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace km {

class TNotificationTaskRunner {
 public:
  using TTask = std::function<void(std::stop_token aStop)>;

  static constexpr size_t DefaultWorkers = 4;
  static constexpr size_t DefaultQueueLimit = 1000;

  explicit TNotificationTaskRunner(size_t aWorkers = DefaultWorkers, size_t aQueueLimit = DefaultQueueLimit);
  // Stops and joins.
  ~TNotificationTaskRunner();
  TNotificationTaskRunner(const TNotificationTaskRunner&) = delete;
  TNotificationTaskRunner& operator=(const TNotificationTaskRunner&) = delete;

  // Queues a task; false (the task is not kept) when the runner stops or the queue is full.
  // A task must not throw: it reports its own failures.
  bool Start(TTask aTask, const void* aKey = nullptr);
  // Asks the running tasks to stop, runs the waiting ones with the stop asked and joins the
  // workers. Later Start calls are refused. Never call it from a task.
  void Stop();
  // Tasks queued or running.
  size_t Pending() const;
  // Waits until no task is queued or running; false when the time ran out.
  bool WaitIdle(std::chrono::milliseconds aTimeout) const;

 private:
  struct TQueued {
    TTask Task;
    const void* Key;
  };
  void Work();

  const size_t FWorkers;
  const size_t FQueueLimit;
  mutable std::mutex FLock;
  mutable std::condition_variable FChanged;
  std::deque<TQueued> FQueue;
  std::vector<const void*> FRunningKeys;
  size_t FRunning = 0;
  bool FStopping = false;
  std::stop_source FStop;
  std::vector<std::thread> FThreads;
};

// The process-wide runner, installed by the start sequence; nullptr while none is installed.
std::shared_ptr<TNotificationTaskRunner> GlobalNotificationTaskRunner();
void SetGlobalNotificationTaskRunner(std::shared_ptr<TNotificationTaskRunner> aRunner);

}  // namespace km
