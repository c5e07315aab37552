#pragma once
// A monitoring element on screen: a widget over the element's data that paints it with the
// element's own paint routine, follows its place and size, and repaints while it animates.
// Its accessible name is what the element shows (a gauge: its parameter's name) and its tool
// tip the element's hint, both in the current language.
#include "navigation/MonitoringElementUnit.h"

#include <QTimer>
#include <QWidget>

namespace km {

class TMonitoringElementWidget : public QWidget {
 public:
  // The element outlives the widget (the window holds both and frees the widget first).
  explicit TMonitoringElementWidget(TMonitoringElement& aElement, QWidget* aParent = nullptr);
  ~TMonitoringElementWidget() override;

  TMonitoringElement& Element() const { return FElement; }
  // Hint and accessible name again, in the current language.
  void RetranslateUi();

 protected:
  void paintEvent(QPaintEvent* aEvent) override;
  void changeEvent(QEvent* aEvent) override;

 private:
  void ElementChanged();
  void AnimationTick();

  TMonitoringElement& FElement;
  QTimer FAnimationTimer;
};

}  // namespace km
