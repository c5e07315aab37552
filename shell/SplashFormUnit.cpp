#include "shell/SplashFormUnit.h"

#include "base/VersionUnit.h"
#include "platform/MainThreadDispatcher.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

namespace km {

namespace {
constexpr int kMinimumShowMs = 1000;
constexpr int kFadeMs = 1000;

// Only X11 sets a window's opacity among Qt's Linux platforms: the others (offscreen, Wayland,
// the frame buffers) print a complaint at each step of a fade.
bool PlatformFades() { return QGuiApplication::platformName() == "xcb"; }
}  // namespace

TLoaderSplashForm::TLoaderSplashForm(std::function<void()> aOnFinished)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      FOnFinished(std::move(aOnFinished)),
      FTimer(new QTimer(this)) {
  setObjectName("TLoaderSplashForm");
  setWindowTitle("Kavex Merovia");
  setFixedSize(640, 480);
  if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
  FTimer->setInterval(100);
  connect(FTimer, &QTimer::timeout, this, [this] { TimerTimer(); });
}

void TLoaderSplashForm::showEvent(QShowEvent* aEvent) {
  QWidget::showEvent(aEvent);
  FShown.start();
  FTimer->start();
}

void TLoaderSplashForm::TimerTimer() {
  if (FShown.elapsed() < kMinimumShowMs) return;
  FTimer->stop();
  if (!PlatformFades()) {
    // The same time on the screen, without the fade.
    QTimer::singleShot(kFadeMs, this, [this] { FadeOutFinished(); });
    return;
  }
  auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
  fade->setDuration(kFadeMs);
  fade->setEndValue(0.0);
  connect(fade, &QPropertyAnimation::finished, this, [this] { FadeOutFinished(); });
  fade->start();
}

void TLoaderSplashForm::FadeOutFinished() {
  // Queued, so that the main window's start runs outside the animation's handler.
  MainThread().Queue([this, onFinished = FOnFinished] {
    close();
    deleteLater();
    if (onFinished) onFinished();
  });
}

void TLoaderSplashForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0, QColor(0x1f, 0x6f, 0xb2));
  gradient.setColorAt(1, QColor(0x0b, 0x2e, 0x4f));
  painter.fillRect(rect(), gradient);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(48);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(rect().adjusted(0, -40, 0, -40), Qt::AlignCenter, "Kavex Merovia");
  font.setPixelSize(18);
  font.setBold(false);
  painter.setFont(font);
  painter.drawText(rect().adjusted(0, 60, 0, 60), Qt::AlignCenter, QString::fromStdString(VersionString()));
}

}  // namespace km
