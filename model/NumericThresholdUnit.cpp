/*
 * Gives thresholds with a direction their display texts, their violation check, their storage and
 * the search for the tightest limit. The texts are built from the same few parts, the direction,
 * ValueText and the significance, and differ in wording and in whether units are shown. Proceed
 * asks IsViolatedBy for the verdict and hands it to ChangeViolated. The search is one template,
 * instantiated for double and for 64-bit integer thresholds.
 */
#include "model/NumericThresholdUnit.h"

#include "model/DoubleThresholdUnit.h"
#include "base/IniFilesClassHelperUnit.h"
#include "model/IntegerThresholdUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"
#include "base/StringUtils.h"

#include <cmath>
#include <limits>

namespace km {

KM_RESOURCESTRING(SDirectionDown, "Пренижение");
KM_RESOURCESTRING(SDirectionUp, "Превышение");

std::string DirectionName(TNumericThreshold::TDirection aDirection) {
  return LoadResString(aDirection == TNumericThreshold::TDirection::Up ? SDirectionUp : SDirectionDown);
}

std::string DirectionArrow(TNumericThreshold::TDirection aDirection) {
  return aDirection == TNumericThreshold::TDirection::Up ? "↑" : "↓";
}

std::string DirectionSign(TNumericThreshold::TDirection aDirection) {
  return aDirection == TNumericThreshold::TDirection::Up ? ">" : "<";
}

// Units come from the owner by a cast across to its numeric interface. With no owner, or one that
// is not numeric, the cast yields nullptr and the bare value text is returned; empty units add no
// trailing space.
std::string TNumericThreshold::ValueTextWithUnits() const {
  std::string text = ValueText();
  if (auto numeric = dynamic_cast<const INumericParameter*>(Owner())) {
    std::string units = numeric->GetUnits();
    if (!units.empty()) text += " " + units;
  }
  return text;
}

std::string TNumericThreshold::Description() const {
  // The temporary strings behind the c_str() pointers live until the end of this full expression,
  // so they outlast the Format call.
  return Format("%s %s (%s %s)", DirectionName(Direction()).c_str(), ValueTextWithUnits().c_str(),
                SignificanceName(Significance()).c_str(), LoadResString(SSignificanceWord).c_str());
}

std::string TNumericThreshold::SummaryDescription() const {
  return Format("%s %s (%s)", DirectionName(Direction()).c_str(), ValueTextWithUnits().c_str(),
                SignificanceMarks(Significance()).c_str());
}

std::string TNumericThreshold::SymbolicDescription() const {
  return Format("%s %s (%s)", DirectionArrow(Direction()).c_str(), ValueTextWithUnits().c_str(),
                SignificanceMarks(Significance()).c_str());
}

// The shortest form, without spaces or units: an upper limit of 25 starts with ">25", directly
// followed by the significance marks.
std::string TNumericThreshold::SMSDescription() const {
  return DirectionSign(Direction()) + ValueText() + SignificanceMarks(Significance());
}

// Laid out like ChartLabel, but with a plain ASCII sign in place of the arrow.
std::string TNumericThreshold::CommanLineDescription() const {
  return Format("%s %s (%s)", DirectionSign(Direction()).c_str(), ValueText().c_str(),
                SignificanceMarks(Significance()).c_str());
}

std::string TNumericThreshold::ChartLabel() const {
  return Format("%s %s (%s)", DirectionArrow(Direction()).c_str(), ValueText().c_str(),
                SignificanceMarks(Significance()).c_str());
}

// With no owner, or an owner in error or inactive, the violated state stays as it was. An inactive
// threshold does reach ChangeViolated, with false, and IsViolatedBy is then not called.
void TNumericThreshold::Proceed() {
  TParameter* parameter = Owner();
  if (!parameter || parameter->IsError() || !parameter->IsActive()) return;
  ChangeViolated(Active() && IsViolatedBy(*parameter));
}

void TNumericThreshold::SaveThreshold(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  TThreshold::SaveThreshold(aMemIniFile, aSection);
  aMemIniFile.WriteEnumeration(aSection, "Direction", Direction());
}

void TNumericThreshold::LoadThreshold(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  TThreshold::LoadThreshold(aMemIniFile, aSection);
  SetDirection(aMemIniFile.ReadEnumeration(aSection, "Direction", Direction(), TDirection::Up));
}

void TNumericThreshold::Assign(const TThreshold& aSource) {
  TThreshold::Assign(aSource);
  // A source that is not numeric leaves the direction unchanged.
  if (auto source = dynamic_cast<const TNumericThreshold*>(&aSource)) SetDirection(source->Direction());
}

namespace {

// The tightest limit: strict comparison, so the earliest of equal values wins and a limit equal
// to the starting value is never taken. A NaN limit is taken when met and replaced by the next
// qualifying one.
template <class TKind, class TValue>
TKind* Tightest(const TParameter& aParameter, TNumericThreshold::TDirection aDirection,
                TThreshold::TSignificance aSignificance) {
  const bool up = aDirection == TNumericThreshold::TDirection::Up;
  // For Up the smallest limit is the tightest, as a rising value meets it first, so the search
  // starts from the largest value; Down mirrors this. Up limits 30, 25, 25 take 30, then the first
  // 25, and the second 25 fails the strict test. lowest() is needed because min() of a double is a
  // tiny positive number.
  TValue best = up ? std::numeric_limits<TValue>::max() : std::numeric_limits<TValue>::lowest();
  bool bestIsNaN = false;
  TKind* result = nullptr;
  for (const auto& item : aParameter.Thresholds()) {
    // Thresholds of another kind fail the cast and are skipped like inactive ones.
    auto* threshold = dynamic_cast<TKind*>(item.get());
    if (!threshold || !threshold->Active() || threshold->Direction() != aDirection ||
        threshold->Significance() != aSignificance)
      continue;
    TValue value = threshold->Value();
    bool take;
    if constexpr (std::is_floating_point_v<TValue>)
      take = std::isnan(value) || bestIsNaN || (up ? value < best : value > best);
    else
      take = up ? value < best : value > best;
    if (!take) continue;
    result = threshold;
    best = value;
    // Comparisons with NaN are false, so without this flag no later limit could replace a NaN.
    if constexpr (std::is_floating_point_v<TValue>) bestIsNaN = std::isnan(value);
  }
  return result;
}

}  // namespace

// The result points into the parameter's own threshold list and is not the caller's to delete;
// nullptr means that no active limit qualified.
TDoubleThreshold* TightestDoubleThreshold(const TParameter& aParameter, TNumericThreshold::TDirection aDirection,
                                          TThreshold::TSignificance aSignificance) {
  return Tightest<TDoubleThreshold, double>(aParameter, aDirection, aSignificance);
}

TIntegerThreshold* TightestIntegerThreshold(const TParameter& aParameter, TNumericThreshold::TDirection aDirection,
                                            TThreshold::TSignificance aSignificance) {
  return Tightest<TIntegerThreshold, int64_t>(aParameter, aDirection, aSignificance);
}

// The English twins of this module's texts.
void RegisterNumericThresholdTexts() {
  AddEnglishResourceStrings({
      {&SDirectionDown, "Below"},
      {&SDirectionUp, "Above"},
  });
}

}  // namespace km
