#pragma once
// Hand-over of work to the main (UI) thread: the desktop program installs a Qt dispatcher,
// the service and the tests the headless one below, pumped by their main loop.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace km {

class IMainThreadDispatcher {
 public:
  virtual ~IMainThreadDispatcher() = default;
  // Runs aProc on the main thread later; returns at once.
  virtual void Queue(std::function<void()> aProc) = 0;
  // Runs aProc on the main thread and waits for it; runs it directly on the main thread.
  // An exception of aProc is rethrown in the caller.
  virtual void Synchronize(std::function<void()> aProc) = 0;
  virtual bool IsMainThread() const = 0;
  // Runs every call queued so far (and those they queue) now; main thread only. A stop calls it
  // after the threads that queue are joined and before what the calls refer to is freed.
  virtual size_t ProcessPending() = 0;
};

// What every dispatcher shares: Synchronize as a queued call that the caller waits for, and the
// handler of exceptions of queued calls. A dispatcher adds only how a call is queued and run.
class TMainThreadDispatcherBase : public IMainThreadDispatcher {
 public:
  void Synchronize(std::function<void()> aProc) final;
  // Where an exception of a queued call goes (the application's exception handler); without
  // one it is written to the standard error.
  void SetErrorHandler(std::function<void(const std::exception&)> aHandler);

 protected:
  // Runs one queued call on the main thread, its exception handed to the error handler.
  void RunQueued(const std::function<void()>& aProc);

 private:
  std::mutex FHandlerLock;
  std::function<void(const std::exception&)> FErrorHandler;
};

// Queue pumped by whoever owns the main loop; the thread that creates it is the main thread.
class THeadlessDispatcher : public TMainThreadDispatcherBase {
 public:
  THeadlessDispatcher();
  void Queue(std::function<void()> aProc) override;
  bool IsMainThread() const override;

  // Runs every queued call (also those queued meanwhile); returns how many ran.
  // Exceptions of queued calls go to the error handler.
  size_t ProcessPending() override;
  // Waits up to aTimeout for work and runs it; returns how many calls ran. With aEnough, no
  // further call starts once it says so (a stop that is to run next).
  size_t ProcessFor(std::chrono::milliseconds aTimeout, const std::function<bool()>& aEnough = {});
  // Wakes a ProcessFor that is waiting.
  void Wake();

 private:
  size_t ProcessPending(const std::function<bool()>& aEnough);

  std::thread::id FMainThread;
  mutable std::mutex FLock;
  std::condition_variable FCondition;
  std::deque<std::function<void()>> FQueue;
  bool FWoken = false;
};

// The process-wide dispatcher. Before one is installed, a headless dispatcher owned by the
// process is used, whose main thread is the first caller.
IMainThreadDispatcher& MainThread();
void SetMainThreadDispatcher(std::shared_ptr<IMainThreadDispatcher> aDispatcher);
std::shared_ptr<IMainThreadDispatcher> MainThreadDispatcher();

}  // namespace km
