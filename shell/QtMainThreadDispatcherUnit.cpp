#include "shell/QtMainThreadDispatcherUnit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>

// Qt's event queue hands an event from the posting thread to the main thread under Qt's own
// locks, which a ThreadSanitizer build cannot see (Qt is not built for it): the hand-over is told
// to it here, so the call's captures are known to be published before the call runs.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* aAddress);
extern "C" void __tsan_release(void* aAddress);
#define KM_TSAN_RELEASE(a) __tsan_release(a)
#define KM_TSAN_ACQUIRE(a) __tsan_acquire(a)
#else
#define KM_TSAN_RELEASE(a) ((void)(a))
#define KM_TSAN_ACQUIRE(a) ((void)(a))
#endif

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
    KM_TSAN_ACQUIRE(aEvent);  // before anything of the event is read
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
  auto* event = new TCallEvent(std::move(aProc));
  KM_TSAN_RELEASE(event);
  QCoreApplication::postEvent(FReceiver.get(), event);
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
