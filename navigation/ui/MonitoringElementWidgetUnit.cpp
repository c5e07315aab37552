#include "navigation/ui/MonitoringElementWidgetUnit.h"

#include "pictures/ui/MonitoringElementPainterUnit.h"
#include "platform/Clock.h"

#include <QEvent>
#include <QMetaObject>
#include <QPainter>
#include <QThread>

#include <algorithm>

namespace km {

namespace {
// About 25 frames a second while a blink or a flash runs.
constexpr int AnimationFrameMs = 40;
}  // namespace

TMonitoringElementWidget::TMonitoringElementWidget(TMonitoringElement& aElement, QWidget* aParent)
    : QWidget(aParent), FElement(aElement) {
  FAnimationTimer.setInterval(AnimationFrameMs);
  connect(&FAnimationTimer, &QTimer::timeout, this, &TMonitoringElementWidget::AnimationTick);
  // A parameter destroyed on another thread unbinds the element there: the widget hears of it
  // on its own thread (a queued call is dropped with the widget).
  FElement.SetOnChange([this] {
    if (QThread::currentThread() == thread())
      ElementChanged();
    else
      QMetaObject::invokeMethod(
          this, [this] { ElementChanged(); }, Qt::QueuedConnection);
  });
  ElementChanged();
}

TMonitoringElementWidget::~TMonitoringElementWidget() { FElement.SetOnChange(nullptr); }

void TMonitoringElementWidget::RetranslateUi() {
  setToolTip(QString::fromStdString(FElement.HintString()));
  setAccessibleName(QString::fromStdString(FElement.AccessibleText()));
}

void TMonitoringElementWidget::ElementChanged() {
  setGeometry(PixelCoordinate(FElement.Left()), PixelCoordinate(FElement.Top()),
              std::max(PixelCoordinate(FElement.Width()), 0), std::max(PixelCoordinate(FElement.Height()), 0));
  RetranslateUi();
  if (FElement.Animating(MonotonicMs()) && !FAnimationTimer.isActive()) FAnimationTimer.start();
  update();
}

void TMonitoringElementWidget::AnimationTick() {
  if (!FElement.Animating(MonotonicMs())) FAnimationTimer.stop();
  update();
}

void TMonitoringElementWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintMonitoringElement(painter, FElement, MonotonicMs());
}

void TMonitoringElementWidget::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::LanguageChange) RetranslateUi();
  QWidget::changeEvent(aEvent);
}

}  // namespace km
