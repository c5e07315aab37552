#include "shell/QtMainThreadDispatcherUnit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <cstdio>
#include <future>
#include <mutex>

namespace km {

namespace {

const QEvent::Type kCallEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class TCallEvent : public QEvent {
 public:
  explicit TCallEvent(std::function<void()> aProc) : QEvent(kCallEvent), Proc(std::move(aProc)) {}
  std::function<void()> Proc;
};

}  // namespace

class TQtCallReceiver : public QObject {
 public:
  std::atomic<size_t> Ran{0};
  std::mutex HandlerLock;
  std::function<void(const std::exception&)> ErrorHandler;

  bool event(QEvent* aEvent) override {
    if (aEvent->type() != kCallEvent) return QObject::event(aEvent);
    ++Ran;
    try {
      static_cast<TCallEvent*>(aEvent)->Proc();
    } catch (const std::exception& e) {
      std::function<void(const std::exception&)> handler;
      {
        std::lock_guard lock(HandlerLock);
        handler = ErrorHandler;
      }
      if (handler)
        handler(e);
      else
        std::fprintf(stderr, "main-thread call failed: %s\n", e.what());
    }
    return true;
  }
};

TQtMainThreadDispatcher::TQtMainThreadDispatcher() : FReceiver(std::make_unique<TQtCallReceiver>()) {}

TQtMainThreadDispatcher::~TQtMainThreadDispatcher() = default;

void TQtMainThreadDispatcher::Queue(std::function<void()> aProc) {
  // postEvent is safe from any thread and takes the event over.
  QCoreApplication::postEvent(FReceiver.get(), new TCallEvent(std::move(aProc)));
}

void TQtMainThreadDispatcher::Synchronize(std::function<void()> aProc) {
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

bool TQtMainThreadDispatcher::IsMainThread() const { return QThread::currentThread() == FReceiver->thread(); }

size_t TQtMainThreadDispatcher::ProcessPending() {
  const size_t before = FReceiver->Ran.load();
  // A pass may leave the calls that the calls it ran queued for the next one; a call that
  // queues itself forever ends the loop by the bound.
  for (int pass = 0; pass < 1000; ++pass) {
    const size_t ran = FReceiver->Ran.load();
    QCoreApplication::sendPostedEvents(FReceiver.get(), kCallEvent);
    if (FReceiver->Ran.load() == ran) break;
  }
  return FReceiver->Ran.load() - before;
}

void TQtMainThreadDispatcher::SetErrorHandler(std::function<void(const std::exception&)> aHandler) {
  std::lock_guard lock(FReceiver->HandlerLock);
  FReceiver->ErrorHandler = std::move(aHandler);
}

}  // namespace km
