#pragma once
// The two gauges that show a numeric parameter on a scale: the bar, lying or standing, and the
// half-round arrow dial. Both colour the parameter's thresholds as zones of the scale, show the
// value green while it is normal and blink it in the threshold's colours while one is violated.
#include "navigation/MonitoringElementUnit.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace km {

// The six threshold zones of a scale, in drawing order.
enum class TGaugeZone { LowYellow = 0, LowOrange, LowRed, HighYellow, HighOrange, HighRed };
inline constexpr std::array<TGaugeZone, 6> GaugeZones = {TGaugeZone::LowYellow,  TGaugeZone::LowOrange,
                                                         TGaugeZone::LowRed,     TGaugeZone::HighYellow,
                                                         TGaugeZone::HighOrange, TGaugeZone::HighRed};
bool IsLowZone(TGaugeZone aZone);
TThreshold::TSignificance ZoneSignificance(TGaugeZone aZone);

// What the bar and the arrow share: value, colour, limits, scale and the bound parameter.
class TGaugeMonitoringElement : public TMonitoringElement {
 public:
  using TMonitoringElement::TMonitoringElement;
  ~TGaugeMonitoringElement() override;

  double Value() const { return FValue; }
  // The value colour at rest (green, or where the last blink left it).
  TAlphaColor Color() const { return FColor; }
  // The value colour at aNow: the alarm blink while it runs, else Color.
  TAlphaColor ShownColor(int64_t aNow) const;
  const TColorAnimation& AlarmAnimation() const { return FAlarmAnimation; }
  // The limit of a zone; NaN when the parameter has no such threshold.
  double Limit(TGaugeZone aZone) const { return FLimits[static_cast<size_t>(aZone)]; }
  // Whether the value lies in the zone (ends inclusive); never for a NaN value or limit.
  bool InZone(TGaugeZone aZone) const;
  bool InAnyZone() const;
  // Whether the zone is drawn: its limit lies strictly between the ends of the scale.
  bool ZoneDrawn(TGaugeZone aZone) const;

  double Minimum() const { return FMinimum; }
  void SetMinimum(double aValue) { FMinimum = aValue; }
  double Maximum() const { return FMaximum; }
  void SetMaximum(double aValue) { FMaximum = aValue; }
  // The bound numeric parameter.
  TParameter* Parameter() const { return FParameter; }
  // The parameter the settings name: the bound one, or one read or copied that is not numeric
  // (kept and saved again, never followed).
  const TGUID& ParameterGUID() const { return FParameterGUID; }
  // Binds through Attach.
  void SetParameter(TParameter* aParameter);

  void Attach(TVisualObject* aObject) override;
  void Update(TVisualObject* aObject) override;
  void Deattach(TVisualObject* aObject) override;
  void RemoveForever(TVisualObject* aObject) override { Deattach(aObject); }
  // Stops the blink and binds the parameter again (its limits are read anew).
  void Adjust() override;
  void SaveMonitoringElement(TMemIniFile& aMemIniFile, const std::string& aSection) const override;
  void LoadMonitoringElement(const TMemIniFile& aMemIniFile, const std::string& aSection) override;
  void Assign(const TMonitoringElement& aSource) override;

  std::string HintString() const override;
  // The parameter's name; empty when none is bound.
  std::string AccessibleText() const override;
  bool Animating(int64_t aNow) const override;

 protected:
  // The arrow keeps its needle on the dial: the value is clamped where it is stored.
  void SetStoredValue(double aValue) { FValue = aValue; }

 private:
  static constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  void ReadLimits(TParameter& aParameter);
  void ClearLimits();

  double FValue = NaN;
  TAlphaColor FColor = MonitoringNormalColor;
  std::array<double, 6> FLimits{NaN, NaN, NaN, NaN, NaN, NaN};
  TParameter* FParameter = nullptr;
  TGUID FParameterGUID;
  TColorAnimation FAlarmAnimation;
  double FMinimum = 0;
  double FMaximum = 0;
};

class TBarMonitoringElement : public TGaugeMonitoringElement {
 public:
  enum class TOrientation : uint8_t { Horizontal = 0, Vertical = 1 };

  // 180 × 140, horizontal.
  TBarMonitoringElement();
  static TGUID ClassIdentifier();
  TMonitoringElementKind Kind() const override { return TMonitoringElementKind::Bar; }
  TGUID Identifier() const override { return ClassIdentifier(); }
  std::unique_ptr<TMonitoringElement> NewInstance() const override;

  // Any value read from a file but Horizontal stands the bar up.
  TOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TOrientation aValue) { FOrientation = aValue; }
  bool Horizontal() const { return FOrientation == TOrientation::Horizontal; }

  void SaveMonitoringElement(TMemIniFile& aMemIniFile, const std::string& aSection) const override;
  void LoadMonitoringElement(const TMemIniFile& aMemIniFile, const std::string& aSection) override;
  void Assign(const TMonitoringElement& aSource) override;

 private:
  TOrientation FOrientation = TOrientation::Horizontal;
};

class TArrowMonitoringElement : public TGaugeMonitoringElement {
 public:
  // 180 × 100.
  TArrowMonitoringElement();
  static TGUID ClassIdentifier();
  TMonitoringElementKind Kind() const override { return TMonitoringElementKind::Arrow; }
  TGUID Identifier() const override { return ClassIdentifier(); }
  std::unique_ptr<TMonitoringElement> NewInstance() const override;

  // A value beyond an end of the scale becomes that end (as the dial is drawn).
  void ClampValueToScale();
  // The span the dial divides by: the smallest positive single-precision value when the ends
  // are 0.0001 or closer.
  double DialSpan() const;
  // The needle's angle in degrees, clockwise on the screen from the positive x axis, within
  // [180, 360] however close the ends of the scale are; nothing without a value.
  std::optional<double> NeedleAngle() const;
  // The sweep of a Low zone (a High zone starts there and sweeps the rest), within [0, 180].
  double ZoneSweep(TGaugeZone aZone) const;
};

}  // namespace km
