#pragma once
// The start picture: shown for at least a second, then faded out over one; its end hands over
// to the main window through the main thread's queue.
#include <QElapsedTimer>
#include <QWidget>

#include <functional>

class QTimer;

namespace km {

class TLoaderSplashForm : public QWidget {
 public:
  // aOnFinished runs on the main thread, queued, once the fade has ended; the splash then closes.
  explicit TLoaderSplashForm(std::function<void()> aOnFinished);

 protected:
  void showEvent(QShowEvent* aEvent) override;
  void paintEvent(QPaintEvent* aEvent) override;

 private:
  void TimerTimer();
  void FadeOutFinished();

  std::function<void()> FOnFinished;
  QTimer* FTimer;
  QElapsedTimer FShown;
};

}  // namespace km
