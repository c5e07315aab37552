#pragma once
// The desktop program's main-thread dispatcher: calls from any thread are posted as events to
// an object of the GUI thread and run by the Qt event loop.
#include "platform/MainThreadDispatcher.h"

#include <functional>
#include <memory>

namespace km {

class TQtCallReceiver;

class TQtMainThreadDispatcher : public TMainThreadDispatcherBase {
 public:
  // Made on the GUI thread, after the application object.
  TQtMainThreadDispatcher();
  ~TQtMainThreadDispatcher() override;

  void Queue(std::function<void()> aProc) override;
  bool IsMainThread() const override;
  size_t ProcessPending() override;

 private:
  friend class TQtCallReceiver;
  std::unique_ptr<TQtCallReceiver> FReceiver;
};

}  // namespace km
