#include "navigation/ui/MonitoringElementWidgetUnit.h"

#include "navigation/ui/MonitoringElementPainterUnit.h"
#include "platform/Clock.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace km {

namespace {
// About 25 frames a second while a blink or a flash runs.
constexpr int AnimationFrameMs = 40;
}  // namespace

TMonitoringElementWidget::TMonitoringElementWidget(TMonitoringElement& aElement, QWidget* aParent)
    : QWidget(aParent), FElement(aElement) {
  FAnimationTimer.setInterval(AnimationFrameMs);
  connect(&FAnimationTimer, &QTimer::timeout, this, &TMonitoringElementWidget::AnimationTick);
  FElement.SetOnChange([this] { ElementChanged(); });
  ElementChanged();
}

TMonitoringElementWidget::~TMonitoringElementWidget() { FElement.SetOnChange(nullptr); }

void TMonitoringElementWidget::RetranslateUi() {
  setToolTip(QString::fromStdString(FElement.HintString()));
  setAccessibleName(QString::fromStdString(FElement.AccessibleText()));
}

void TMonitoringElementWidget::ElementChanged() {
  setGeometry(static_cast<int>(std::lround(FElement.Left())), static_cast<int>(std::lround(FElement.Top())),
              static_cast<int>(std::lround(FElement.Width())), static_cast<int>(std::lround(FElement.Height())));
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
