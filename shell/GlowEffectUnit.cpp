/*
 * A drop shadow with no offset serves as a halo whose blur radius follows a looping animation. The
 * constructor wires everything up but leaves the effect off. SetGlowing then switches the effect
 * and its animation together, and each animation value updates the softness and the radius at
 * once.
 */
#include "shell/GlowEffectUnit.h"

#include <QAbstractAnimation>
#include <QVariantAnimation>
#include <QWidget>

namespace km {

namespace {

// Forest green.
const QColor kGlowColor(0x22, 0x8B, 0x22);
// Blur radius in pixels at softness 0 and 1.
constexpr double kSoftRadius = 4;
constexpr double kFullRadius = 16;

}  // namespace

TGlowEffect::TGlowEffect(QWidget* aWidget, const char* aName)
    : QGraphicsDropShadowEffect(aWidget), FAnimation(new QVariantAnimation(this)) {
  setObjectName(aName);
  setColor(kGlowColor);
  setOffset(0, 0);
  setBlurRadius(kSoftRadius);
  setEnabled(false);
  aWidget->setGraphicsEffect(this);
  FAnimation->setObjectName(QString::fromLatin1(aName) + "FloatAnimation");
  // 0 → 1 in two seconds, then back: one loop is four seconds.
  FAnimation->setDuration(4000);
  FAnimation->setKeyValueAt(0, 0.0);
  FAnimation->setKeyValueAt(0.5, 1.0);
  FAnimation->setKeyValueAt(1, 0.0);
  FAnimation->setLoopCount(-1);
  connect(FAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& aValue) {
    FSoftness = aValue.toDouble();
    // Linear between the two radii: softness 0 gives 4 pixels, 0.5 gives 4 + 12 * 0.5 = 10, and 1
    // gives 16.
    setBlurRadius(kSoftRadius + (kFullRadius - kSoftRadius) * FSoftness);
  });
}

void TGlowEffect::SetGlowing(bool aGlowing) {
  // Repeating the current state changes nothing, so a caller may set it on every refresh without
  // restarting the breathing.
  if (aGlowing == isEnabled()) return;
  setEnabled(aGlowing);
  if (aGlowing) {
    FAnimation->start();
  } else {
    FAnimation->stop();
    FSoftness = 0;
  }
}

bool TGlowEffect::Glowing() const { return isEnabled() && FAnimation->state() == QAbstractAnimation::Running; }

double TGlowEffect::Softness() const { return FSoftness; }

}  // namespace km
