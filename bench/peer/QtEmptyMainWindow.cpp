// The floor of the desktop benchmark: a minimal Qt program that shows an empty main window and
// reports its first paint as the desktop program does with KM_REPORT_FIRST_PAINT ("first paint
// <CLOCK_MONOTONIC nanoseconds>" on its standard error), then runs until it is ended. Only the
// benchmark starts it; it is no part of the product.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

class TFirstPaintReport : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override {
    if (aEvent->type() == QEvent::Paint) {
      aWatched->removeEventFilter(this);
      QTimer::singleShot(0, this, [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::fprintf(stderr, "first paint %lld\n",
                     static_cast<long long>(now.tv_sec) * 1000000000LL + static_cast<long long>(now.tv_nsec));
        std::fflush(stderr);
      });
    }
    return false;
  }
};

// "timer late <microseconds>" each time a 100 ms timer runs, as the desktop program with
// KM_REPORT_TIMER_LATENESS.
class TTimerLatenessReport : public QObject {
 public:
  explicit TTimerLatenessReport(QObject* aParent) : QObject(aParent) { Arm(); }

 private:
  static long long Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000LL + now.tv_nsec / 1000;
  }
  long long FDue = 0;
  void Arm() {
    FDue = Now() + 100000;
    QTimer::singleShot(100, Qt::PreciseTimer, this, [this] {
      const long long late = Now() - FDue;
      std::fprintf(stderr, "timer late %lld\n", late > 0 ? late : 0);
      std::fflush(stderr);
      Arm();
    });
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.resize(640, 480);
  window.installEventFilter(new TFirstPaintReport(&window));
  window.show();
  new TTimerLatenessReport(&window);
  return app.exec();
}
