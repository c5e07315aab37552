#pragma once
// The desktop program's main-thread dispatcher: calls from any thread are posted as events to
// an object of the GUI thread and run by the Qt event loop.
#include "platform/MainThreadDispatcher.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

namespace km {

class TQtCallReceiver;

class TQtMainThreadDispatcher : public IMainThreadDispatcher {
 public:
  // Made on the GUI thread, after the application object.
  TQtMainThreadDispatcher();
  ~TQtMainThreadDispatcher() override;

  void Queue(std::function<void()> aProc) override;
  void Synchronize(std::function<void()> aProc) override;
  bool IsMainThread() const override;
  size_t ProcessPending() override;

  // Where an exception of a queued call goes (the application's exception handler).
  void SetErrorHandler(std::function<void(const std::exception&)> aHandler);

 private:
  std::unique_ptr<TQtCallReceiver> FReceiver;
};

}  // namespace km
