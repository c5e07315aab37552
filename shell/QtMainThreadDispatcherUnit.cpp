#include "shell/QtMainThreadDispatcherUnit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>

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
  explicit TQtCallReceiver(TQtMainThreadDispatcher& aDispatcher) : FDispatcher(aDispatcher) {}

  std::atomic<size_t> Ran{0};

  bool event(QEvent* aEvent) override {
    if (aEvent->type() != kCallEvent) return QObject::event(aEvent);
    ++Ran;
    FDispatcher.RunQueued(static_cast<TCallEvent*>(aEvent)->Proc);
    return true;
  }

 private:
  TQtMainThreadDispatcher& FDispatcher;
};

TQtMainThreadDispatcher::TQtMainThreadDispatcher() : FReceiver(std::make_unique<TQtCallReceiver>(*this)) {}

TQtMainThreadDispatcher::~TQtMainThreadDispatcher() = default;

void TQtMainThreadDispatcher::Queue(std::function<void()> aProc) {
  // postEvent is safe from any thread and takes the event over.
  QCoreApplication::postEvent(FReceiver.get(), new TCallEvent(std::move(aProc)));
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

}  // namespace km
