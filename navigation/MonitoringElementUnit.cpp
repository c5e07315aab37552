/*
 * Holds what monitoring elements share: identity, geometry, copy glow and common settings keys,
 * along with the registry of kinds and the colour arithmetic for blinking. Nothing runs on a
 * timer: the caller passes the present time, and colours and glow are worked out from stored start
 * times. Moving, resizing, loading and assigning end in Changed, which tells the listener.
 * RegisterMonitoringElementClasses fills the registry, and later lookups by identifier yield the
 * Create function that builds an element.
 */
#include "navigation/MonitoringElementUnit.h"

#include "base/ClassRegistry.h"
#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "navigation/GaugeMonitoringElementUnit.h"
#include "navigation/TextMonitoringElementUnit.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace km {

KM_RESOURCESTRING(SParameterNotSet, "<параметр не задан>");

namespace {

constexpr int64_t CopyAnimationDuration = 200;

TClassRegistry<TMonitoringElementClass, &TMonitoringElementClass::Identifier>& Registry() {
  static TClassRegistry<TMonitoringElementClass, &TMonitoringElementClass::Identifier> registry;
  return registry;
}

// Keeps the index inside the three-colour tables: a significance numbered above 2 takes the last
// colour.
size_t SignificanceIndex(TThreshold::TSignificance aSignificance) {
  return std::min<size_t>(static_cast<size_t>(aSignificance), 2);
}

}  // namespace

TAlphaColor MonitoringAlarmColor(TThreshold::TSignificance aSignificance) {
  static constexpr TAlphaColor colors[] = {0xFFFFFF00, 0xFFFFA500, 0xFFFF0000};
  return colors[SignificanceIndex(aSignificance)];
}

TAlphaColor MonitoringZoneColor(TThreshold::TSignificance aSignificance) {
  static constexpr TAlphaColor colors[] = {0xFFF7F784, 0xFFF7CE84, 0xFFF78484};
  return colors[SignificanceIndex(aSignificance)];
}

// Works byte by byte so that no channel carries into its neighbour; alpha is mixed too. Halfway
// from 0xFF000000 to 0xFFFF0000, red is 127.5, rounded to 128, giving 0xFF800000.
TAlphaColor InterpolateColor(TAlphaColor aFrom, TAlphaColor aTo, double aFraction) {
  const double t = std::clamp(aFraction, 0.0, 1.0);
  TAlphaColor result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const double from = (aFrom >> shift) & 0xFF, to = (aTo >> shift) & 0xFF;
    result |= static_cast<TAlphaColor>(std::lround(from + (to - from) * t)) << shift;
  }
  return result;
}

// Running stays true after a single run ends, so the time decides: started at 1000 with Duration
// 500, it runs at 1499 and not at 1500.
bool TColorAnimation::RunningAt(int64_t aNow) const { return Running && (Loop || aNow - StartedAt < Duration); }

std::optional<TAlphaColor> TColorAnimation::ValueAt(int64_t aNow) const {
  if (!RunningAt(aNow)) return std::nullopt;
  // A loop of zero duration passes the check above; leaving here avoids a division by zero below.
  if (Duration <= 0) return StopValue;
  const int64_t elapsed = std::max<int64_t>(aNow - StartedAt, 0);
  // A loop jumps back to StartValue at each period's end: with Duration 500, an elapsed 1250 gives
  // phase 250, the halfway colour.
  const int64_t phase = Loop ? elapsed % Duration : elapsed;
  return InterpolateColor(StartValue, StopValue, static_cast<double>(phase) / static_cast<double>(Duration));
}

TMonitoringElement::TMonitoringElement(double aWidth, double aHeight)
    : FGUID(TGUID::NewGUID()), FWidth(aWidth), FHeight(aHeight) {}

void TMonitoringElement::SetPosition(double aLeft, double aTop) {
  FLeft = aLeft;
  FTop = aTop;
  Changed();
}

void TMonitoringElement::SetSize(double aWidth, double aHeight) {
  FWidth = aWidth;
  FHeight = aHeight;
  Changed();
}

void TMonitoringElement::StartCopyAnimation(int64_t aNow) {
  FCopyStartedAt = aNow;
  Changed();
}

// At 50 ms the softness is 1 - 50/200 = 0.75, and from 200 ms on it is 0. The start time is not
// cleared afterwards; the range check alone ends the glow.
double TMonitoringElement::CopyGlowSoftness(int64_t aNow) const {
  if (!FCopyStartedAt) return 0;
  const int64_t elapsed = aNow - *FCopyStartedAt;
  if (elapsed < 0 || elapsed >= CopyAnimationDuration) return 0;
  return 1.0 - static_cast<double>(elapsed) / CopyAnimationDuration;
}

bool TMonitoringElement::Animating(int64_t aNow) const { return CopyGlowSoftness(aNow) > 0; }

void TMonitoringElement::Changed() const {
  if (FOnChange) FOnChange();
}

void TMonitoringElement::SaveMonitoringElement(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  aMemIniFile.WriteGUID(aSection, "Identifier", Identifier());
  aMemIniFile.WriteGUID(aSection, "GUID", FGUID);
  aMemIniFile.WriteFloat(aSection, "Left", FLeft);
  aMemIniFile.WriteFloat(aSection, "Top", FTop);
  aMemIniFile.WriteFloat(aSection, "Width", FWidth);
  aMemIniFile.WriteFloat(aSection, "Height", FHeight);
}

void TMonitoringElement::LoadMonitoringElement(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  FGUID = aMemIniFile.ReadGUID(aSection, "GUID", FGUID);
  FLeft = aMemIniFile.ReadFloat(aSection, "Left", FLeft);
  FTop = aMemIniFile.ReadFloat(aSection, "Top", FTop);
  FWidth = aMemIniFile.ReadFloat(aSection, "Width", FWidth);
  FHeight = aMemIniFile.ReadFloat(aSection, "Height", FHeight);
  Changed();
}

// The GUID is left out so that the copy remains an element of its own, which lookups by GUID
// depend on.
void TMonitoringElement::Assign(const TMonitoringElement& aSource) {
  FLeft = aSource.FLeft;
  FTop = aSource.FTop;
  FWidth = aSource.FWidth;
  FHeight = aSource.FHeight;
  Changed();
}

void RegisterMonitoringElementClass(const TMonitoringElementClass& aClass) { Registry().Register(aClass); }

const TMonitoringElementClass* FindMonitoringElementClass(const TGUID& aIdentifier) {
  return Registry().Find(aIdentifier);
}

std::vector<const TMonitoringElementClass*> MonitoringElementClasses() { return Registry().Entries(); }

// Registering does not look for duplicates, so call_once keeps a second call from listing the
// kinds twice.
void RegisterMonitoringElementClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    AddEnglishResourceStrings({{&SParameterNotSet, "<parameter not set>"},
                               {&SConstantText, "<constant text>"},
                               {&STextMonitoringElementDefaultText, "text monitoring element"}});
    RegisterMonitoringElementClass<TTextMonitoringElement>("TTextMonitoringElement");
    RegisterMonitoringElementClass<TBarMonitoringElement>("TBarMonitoringElement");
    RegisterMonitoringElementClass<TArrowMonitoringElement>("TArrowMonitoringElement");
  });
}

}  // namespace km
