/*
 * Keeps a gauge bound to one numeric parameter and turns what it reports into a value, a colour,
 * zone limits and dial angles. Attach reads the limits and subscribes the gauge to the parameter's
 * visual delegates; Update then takes the value and starts or stops the alarm blink, and Deattach
 * undoes the binding. Loading and assigning set the pointer and GUID first and finish through
 * Adjust, which attaches again. The bar adds an orientation to this shared state, and the arrow
 * adds the geometry of its half-round dial.
 */
#include "navigation/GaugeMonitoringElementUnit.h"

#include "base/FormatSettingsUnit.h"
#include "base/IniFilesClassHelperUnit.h"
#include "base/NumberFormat.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cmath>

namespace km {

namespace {

constexpr int64_t GaugeAlarmAnimationDuration = 500;

// A low zone is entered by a falling value, so its limit comes from a Down threshold, and a high
// zone's from an Up one.
TNumericThreshold::TDirection ZoneDirection(TGaugeZone aZone) {
  return IsLowZone(aZone) ? TNumericThreshold::TDirection::Down : TNumericThreshold::TDirection::Up;
}

// An angle of the dial kept within [aLow, aHigh] whatever the scale made of it.
double BoundedAngle(double aAngle, double aLow, double aHigh) {
  // std::clamp would let NaN through, since its comparisons are false for it. A zone without a
  // threshold has a NaN limit and so gets the lowest angle.
  if (std::isnan(aAngle)) return aLow;
  return std::clamp(aAngle, aLow, aHigh);
}

}  // namespace

// Relies on the enumeration listing the three low zones first; ZoneSignificance and the index into
// FLimits depend on the same order.
bool IsLowZone(TGaugeZone aZone) { return static_cast<int>(aZone) < 3; }

TThreshold::TSignificance ZoneSignificance(TGaugeZone aZone) {
  // Both halves run yellow, orange, red, so the remainder is the significance: HighOrange is 4,
  // and 4 % 3 = 1, Medium.
  return static_cast<TThreshold::TSignificance>(static_cast<int>(aZone) % 3);
}

TGaugeMonitoringElement::~TGaugeMonitoringElement() {
  // Deattach ends in Changed, so the handler is cleared first to keep it from being called for an
  // element half destroyed.
  SetOnChange(nullptr);
  Deattach(FParameter);
}

TAlphaColor TGaugeMonitoringElement::ShownColor(int64_t aNow) const {
  // The time must come from the clock of MonotonicMs, which Update uses to start the blink.
  return FAlarmAnimation.ValueAt(aNow).value_or(FColor);
}

bool TGaugeMonitoringElement::Animating(int64_t aNow) const {
  return FAlarmAnimation.RunningAt(aNow) || TMonitoringElement::Animating(aNow);
}

// A value belongs to the most severe zone it reaches on its side. With low limits yellow 20,
// orange 10 and red 5, a value of 10 is orange only, and 4 is red only. Comparisons with NaN are
// false, so a missing limit neither matches nor hides a milder zone: without the orange limit, 10
// would be yellow.
bool TGaugeMonitoringElement::InZone(TGaugeZone aZone) const {
  const double v = FValue;
  auto low = [&](TGaugeZone aLimit) { return v <= Limit(aLimit); };
  auto high = [&](TGaugeZone aLimit) { return v >= Limit(aLimit); };
  switch (aZone) {
    case TGaugeZone::LowRed: return low(TGaugeZone::LowRed);
    case TGaugeZone::LowOrange: return low(TGaugeZone::LowOrange) && !low(TGaugeZone::LowRed);
    case TGaugeZone::LowYellow:
      return low(TGaugeZone::LowYellow) && !low(TGaugeZone::LowOrange) && !low(TGaugeZone::LowRed);
    case TGaugeZone::HighRed: return high(TGaugeZone::HighRed);
    case TGaugeZone::HighOrange: return high(TGaugeZone::HighOrange) && !high(TGaugeZone::HighRed);
    case TGaugeZone::HighYellow:
      return high(TGaugeZone::HighYellow) && !high(TGaugeZone::HighOrange) && !high(TGaugeZone::HighRed);
  }
  return false;
}

bool TGaugeMonitoringElement::InAnyZone() const {
  return std::any_of(GaugeZones.begin(), GaugeZones.end(), [this](TGaugeZone z) { return InZone(z); });
}

bool TGaugeMonitoringElement::ZoneDrawn(TGaugeZone aZone) const {
  const double limit = Limit(aZone);
  // This looks at the scale alone, not at the value; a missing limit fails both comparisons. With
  // both ends at their initial 0 no zone is drawn.
  return limit > FMinimum && limit < FMaximum;
}

void TGaugeMonitoringElement::SetParameter(TParameter* aParameter) { Attach(aParameter); }

void TGaugeMonitoringElement::ReadLimits(TParameter& aParameter) {
  for (TGaugeZone zone : GaugeZones) {
    // Starts as NaN for each zone, so a threshold removed since the last reading does not leave
    // its old limit behind.
    double limit = NaN;
    if (auto* d = dynamic_cast<IDoubleParameter*>(&aParameter)) {
      if (auto* t = d->TightestThreshold(ZoneDirection(zone), ZoneSignificance(zone))) limit = t->Value();
    } else if (auto* i = dynamic_cast<IIntegerParameter*>(&aParameter)) {
      if (auto* t = i->TightestThreshold(ZoneDirection(zone), ZoneSignificance(zone)))
        limit = static_cast<double>(t->Value());
    }
    FLimits[static_cast<size_t>(zone)] = limit;
  }
}

void TGaugeMonitoringElement::ClearLimits() { FLimits.fill(NaN); }

void TGaugeMonitoringElement::Attach(TVisualObject* aObject) {
  // Skipped when the same object is attached again, as Adjust does. Deattach would clear the GUID,
  // which loading and assigning have just set and which must survive for a parameter that is not
  // numeric.
  if (aObject != FParameter) Deattach(FParameter);
  auto* parameter = dynamic_cast<TParameter*>(aObject);
  if (!parameter || !dynamic_cast<INumericParameter*>(parameter)) {
    // Never followed; a reference read or copied before stays named by its GUID and is saved.
    FParameter = nullptr;
    Update(aObject);
    return;
  }
  ReadLimits(*parameter);
  FParameter = parameter;
  FParameterGUID = parameter->GUID();
  // Attaching may be repeated for the same parameter; the check keeps the gauge from being
  // registered twice.
  if (!parameter->VisualDelegates().Contains(this)) parameter->VisualDelegates().Add(this);
  Update(aObject);
}

void TGaugeMonitoringElement::Update(TVisualObject* aObject) {
  TDevice* device = FParameter ? FParameter->OwnerDevice() : nullptr;
  // While the device is being polled the last value and colour stay, so the gauge does not flicker
  // to empty in mid-poll. An update for any other object only signals the change.
  if (FParameter && aObject == FParameter && !(device && device->PollInProcess())) {
    // Cleared first, so the value stays NaN unless the parameter is active and without error and
    // its device is exchanging and has been polled at least once.
    FValue = NaN;
    if (FParameter->IsActive() && device && device->IsExchangeUp() && device->LastPoll() != 0 &&
        !FParameter->IsError()) {
      if (auto* d = dynamic_cast<IDoubleParameter*>(FParameter))
        FValue = d->GetValue();
      else if (auto* i = dynamic_cast<IIntegerParameter*>(FParameter))
        FValue = static_cast<double>(i->GetValue());
      if (TThreshold* violated = FParameter->MostSignificantViolatedThreshold()) {
        FAlarmAnimation.StartValue = MonitoringAlarmColor(violated->Significance());
        FAlarmAnimation.StopValue = MonitoringZoneColor(violated->Significance());
        FAlarmAnimation.Duration = GaugeAlarmAnimationDuration;
        FAlarmAnimation.Loop = true;
        // The colours above are renewed on each update, but a running blink is not started again;
        // otherwise frequent updates would keep throwing it back to its first colour.
        if (!FAlarmAnimation.Running) FAlarmAnimation.Start(MonotonicMs());
      } else {
        FAlarmAnimation.Stop();
        FColor = MonitoringNormalColor;
      }
    }
  }
  Changed();
}

void TGaugeMonitoringElement::Deattach(TVisualObject* aObject) {
  if (auto* parameter = dynamic_cast<TParameter*>(aObject)) parameter->VisualDelegates().Remove(this);
  FParameter = nullptr;
  FParameterGUID = TGUID::Empty();
  FValue = NaN;
  FColor = MonitoringNormalColor;
  ClearLimits();
  Changed();
}

void TGaugeMonitoringElement::Adjust() {
  // Stopping first lets Update start the blink afresh if a threshold is still violated.
  FAlarmAnimation.Stop();
  Attach(FParameter);
}

void TGaugeMonitoringElement::SaveMonitoringElement(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  TMonitoringElement::SaveMonitoringElement(aMemIniFile, aSection);
  // An empty GUID writes no key, and loading reads an absent key as empty.
  if (!FParameterGUID.IsEmpty()) aMemIniFile.WriteGUID(aSection, "Parameter", FParameterGUID);
  aMemIniFile.WriteFloat(aSection, "Minimum", FMinimum);
  // The key keeps the spelling window files have always had.
  aMemIniFile.WriteFloat(aSection, "Maxmimum", FMaximum);
}

void TGaugeMonitoringElement::LoadMonitoringElement(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  TMonitoringElement::LoadMonitoringElement(aMemIniFile, aSection);
  TParameter* parameter = FindParameter(aMemIniFile.ReadGUID(aSection, "Parameter", TGUID::Empty())).get();
  if (parameter != FParameter) Deattach(FParameter);
  // Set without subscribing; Adjust at the end does that, and drops the pointer but keeps the GUID
  // if the parameter is not numeric.
  FParameter = parameter;
  FParameterGUID = parameter ? parameter->GUID() : TGUID::Empty();
  // The current value is passed as the default, so a missing key leaves that end of the scale as
  // it was.
  FMinimum = aMemIniFile.ReadFloat(aSection, "Minimum", FMinimum);
  FMaximum = aMemIniFile.ReadFloat(aSection, "Maxmimum", FMaximum);
  Adjust();
}

void TGaugeMonitoringElement::Assign(const TMonitoringElement& aSource) {
  TMonitoringElement::Assign(aSource);
  // Equal kinds make the static cast valid. From an element of another kind only the base class's
  // settings are taken.
  if (aSource.Kind() == Kind()) {
    const auto& source = static_cast<const TGaugeMonitoringElement&>(aSource);
    if (source.FParameter != FParameter) Deattach(FParameter);
    FParameter = source.FParameter;
    // Copied apart from the pointer, because a source naming a parameter that is not numeric has a
    // GUID but no pointer.
    FParameterGUID = source.FParameterGUID;
    FMinimum = source.FMinimum;
    FMaximum = source.FMaximum;
  }
  Adjust();
}

std::string TGaugeMonitoringElement::HintString() const {
  if (!FParameter) return LoadResString(SParameterNotSet);
  const std::string text = FParameter->ShortPath() + FParameter->ShortName();
  // An integer parameter shows the ends of the scale without decimals; a double one uses its own
  // number of decimals.
  int decimals = 0;
  if (auto* d = dynamic_cast<IDoubleParameter*>(FParameter)) decimals = d->GetDecimal();
  return FormatFloatLocale(FMinimum, decimals) + " -- " + text + " -- " + FormatFloatLocale(FMaximum, decimals);
}

std::string TGaugeMonitoringElement::AccessibleText() const {
  return FParameter ? FParameter->Name() : LoadResString(SParameterNotSet);
}

TBarMonitoringElement::TBarMonitoringElement() : TGaugeMonitoringElement(180, 140) {}

TGUID TBarMonitoringElement::ClassIdentifier() { return StringToGUID("{BCB18E8A-197A-4361-8567-9305D164B056}"); }

std::unique_ptr<TMonitoringElement> TBarMonitoringElement::NewInstance() const {
  return std::make_unique<TBarMonitoringElement>();
}

void TBarMonitoringElement::SaveMonitoringElement(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  TGaugeMonitoringElement::SaveMonitoringElement(aMemIniFile, aSection);
  aMemIniFile.WriteEnumeration(aSection, "Orientation", FOrientation);
}

void TBarMonitoringElement::LoadMonitoringElement(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  TGaugeMonitoringElement::LoadMonitoringElement(aMemIniFile, aSection);
  // The low byte of what is stored, as every enumeration of a window file; absent, unchanged.
  if (aMemIniFile.ValueExists(aSection, "Orientation"))
    FOrientation = static_cast<TOrientation>(aMemIniFile.ReadInteger(aSection, "Orientation", -1) & 0xFF);
  // The base class has already signalled its change before the orientation was read, so it is
  // signalled once more.
  Changed();
}

void TBarMonitoringElement::Assign(const TMonitoringElement& aSource) {
  // Taken before the base call, which ends in Adjust and Changed, so whoever is notified already
  // sees the new orientation.
  if (auto* source = dynamic_cast<const TBarMonitoringElement*>(&aSource)) FOrientation = source->FOrientation;
  TGaugeMonitoringElement::Assign(aSource);
}

TArrowMonitoringElement::TArrowMonitoringElement() : TGaugeMonitoringElement(180, 100) {}

TGUID TArrowMonitoringElement::ClassIdentifier() { return StringToGUID("{429B4108-7417-4BD2-911E-B45FFEDF17CE}"); }

std::unique_ptr<TMonitoringElement> TArrowMonitoringElement::NewInstance() const {
  return std::make_unique<TArrowMonitoringElement>();
}

// Overwrites the stored value, so InZone judges the clamped one from then on, until Update reads
// the parameter again.
void TArrowMonitoringElement::ClampValueToScale() {
  double v = Value();
  if (std::isnan(v)) return;
  if (v > Maximum()) v = Maximum();
  if (v < Minimum()) v = Minimum();
  SetStoredValue(v);
}

double TArrowMonitoringElement::DialSpan() const {
  const double span = Maximum() - Minimum();
  // The substitute keeps the division defined when the ends coincide. The result may be enormous,
  // but it stays finite for such a small distance and BoundedAngle cuts it to the dial.
  return std::fabs(span) <= 0.0001 ? static_cast<double>(std::numeric_limits<float>::denorm_min()) : span;
}

// Maps the scale onto the upper half circle, from 180 at the minimum to 360 at the maximum. On a
// scale of 0 to 100, a value of 25 gives 25 * 180 / 100 + 180 = 225, and 150 is first cut to 100
// and gives 360. The stored value is not changed.
std::optional<double> TArrowMonitoringElement::NeedleAngle() const {
  double v = Value();
  if (std::isnan(v)) return std::nullopt;
  if (v > Maximum()) v = Maximum();
  if (v < Minimum()) v = Minimum();
  // Ends closer than the span divisor can tell would throw the needle round many turns.
  return BoundedAngle((v - Minimum()) * 180 / DialSpan() + 180, 180, 360);
}

double TArrowMonitoringElement::ZoneSweep(TGaugeZone aZone) const {
  // Measured from the minimum end without the needle's offset of 180: on a scale of 0 to 100 a
  // limit of 80 gives 144, leaving 36 degrees for a high zone.
  return BoundedAngle((Limit(aZone) - Minimum()) * 180 / DialSpan(), 0, 180);
}

}  // namespace km
