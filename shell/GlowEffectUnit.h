#pragma once
// The one glow of the program: the forest-green halo around the button an operator should press
// next (an empty window's add buttons, an update that would show something new, the first page's
// Next of the add-device wizard). While it is on, its softness breathes from nothing to full over
// two seconds and back, looping.
#include <QGraphicsDropShadowEffect>

class QVariantAnimation;
class QWidget;

namespace km {

class TGlowEffect : public QGraphicsDropShadowEffect {
 public:
  // Becomes aWidget's graphics effect, off; its animation is named aName + "FloatAnimation".
  explicit TGlowEffect(QWidget* aWidget, const char* aName = "GlowEffect");
  void SetGlowing(bool aGlowing);
  // On and breathing.
  bool Glowing() const;
  // The softness now, from 0 to 1.
  double Softness() const;

 private:
  QVariantAnimation* FAnimation;
  double FSoftness = 0;
};

}  // namespace km
