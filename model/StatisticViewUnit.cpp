/*
 * Turns a view's formula text into numbers. Prepare binds the variable names to dataset columns or
 * chart lines and compiles the formula; each later calculation evaluates it at one time, with the
 * view itself supplying the variable values, the time and the last finite result. That result is
 * carried from call to call, so Prepare comes first and the times follow in ascending order. The
 * chart functions at the end locate points by bisection, and the chart views read their variables
 * through them. A registry maps class identifiers to view classes.
 */
#include "model/StatisticViewUnit.h"

#include "model/CalculationUnit.h"
#include "base/ClassRegistry.h"
#include "base/DateUtils.h"
#include "model/DevicesUnit.h"
#include "base/NumberFormat.h"
#include "model/ParameterUnit.h"
#include "base/WholeSecondsUnit.h"

#include <bit>
#include <cctype>
#include <cmath>
#include <limits>

namespace km {

namespace {

// The registry is constructed on the first call, so a registration made while another unit's
// statics are being initialised still finds it ready.
TClassRegistry<TStatisticViewClass, &TStatisticViewClass::Identifier>& Registry() {
  static TClassRegistry<TStatisticViewClass, &TStatisticViewClass::Identifier> registry;
  return registry;
}

}  // namespace

void RegisterStatisticViewClass(const TStatisticViewClass& aClass) { Registry().Register(aClass); }

const TStatisticViewClass* FindStatisticViewClass(const TGUID& aIdentifier) { return Registry().Find(aIdentifier); }

std::vector<const TStatisticViewClass*> StatisticViewClasses() { return Registry().Entries(); }

// SaveStatisticView writes this value under "Identifier", so with another literal here the views
// already saved would no longer match their class.
TGUID TStatisticDoubleViewGrid::ClassIdentifier() {
  static const TGUID identifier = StringToGUID("{0D2FE77B-A89D-4EC3-8C1B-40D84458037F}");
  return identifier;
}

TGUID TStatisticDoubleViewChart::ClassIdentifier() {
  static const TGUID identifier = StringToGUID("{A73EF8BB-09A4-4FF5-B362-B4424D7435AC}");
  return identifier;
}

TGUID TStatisticDoubleViewSummary::ClassIdentifier() {
  static const TGUID identifier = StringToGUID("{127518AF-F460-457A-910C-CC5BF0A4843C}");
  return identifier;
}

// ---- TStatisticView ----

TStatisticView::TStatisticView() : FGUID(TGUID::NewGUID()) {}

bool TStatisticView::FormulaVariable(const TGUID& aGUID) const {
  for (const TFormulaVariable& variable : FVariables)
    if (variable.GUID == aGUID && FFormula.find(variable.Name) != std::string::npos) return true;
  return false;
}

bool TStatisticView::VariablelessFormula() const {
  // The bound is i + 1 < size() because size() - 1 would wrap round on an empty formula. "X1 + 2"
  // ends the scan at once with false; "MAX(2)" passes, as a bracket and not a digit follows its X.
  for (size_t i = 0; i + 1 < FFormula.size(); ++i)
    if ((FFormula[i] == 'X' || FFormula[i] == 'x') && std::isdigit(static_cast<unsigned char>(FFormula[i + 1])))
      return false;
  return true;
}

void TStatisticView::SaveStatisticView(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  aMemIniFile.WriteGUID(aSection, "Identifier", StatisticViewIdentifier());
  aMemIniFile.WriteGUID(aSection, "GUID", FGUID);
  aMemIniFile.WriteString(aSection, "Caption", FCaption);
  // The keys are numbered from 0 without gaps, which LoadStatisticView relies on to find the end
  // of the list.
  for (size_t i = 0; i < FVariables.size(); ++i) {
    aMemIniFile.WriteString(aSection, "VariableName" + std::to_string(i), FVariables[i].Name);
    aMemIniFile.WriteGUID(aSection, "VariableGUID" + std::to_string(i), FVariables[i].GUID);
  }
  aMemIniFile.WriteString(aSection, "Formula", FFormula);
}

void TStatisticView::LoadStatisticView(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  FGUID = aMemIniFile.ReadGUID(aSection, "GUID", FGUID);
  FCaption = aMemIniFile.ReadString(aSection, "Caption", FCaption);
  for (size_t i = 0;; ++i) {
    std::string nameKey = "VariableName" + std::to_string(i);
    // The first missing name ends the list: with VariableName0 and VariableName2 stored, only the
    // first is read.
    if (!aMemIniFile.ValueExists(aSection, nameKey)) break;
    FVariables.push_back({aMemIniFile.ReadString(aSection, nameKey, ""),
                          aMemIniFile.ReadGUID(aSection, "VariableGUID" + std::to_string(i), TGUID::Empty())});
  }
  FFormula = aMemIniFile.ReadString(aSection, "Formula", FFormula);
}

void TStatisticView::CompileFormula() {
  // Zero marks "no time yet" for CalculateViewValue, so a fresh Prepare carries nothing over from
  // an earlier run.
  FLastValidTimestamp = 0;
  FLastValidValue = 0;
  std::string source = TCommonCalculationFunctions::PrepareExpression(FFormula);
  // The variable reads are rewritten against "Self", the same name that TryCompile is given below;
  // the two must stay equal.
  source = RewriteVariableReads(RewriteViewProperties(source), "Self");
  FBindingExpression = TCompiledFormula::TryCompile(source, {"Self", true});
}

bool TStatisticView::CalculateViewValue(int64_t aTimestamp, double& aValue) {
  if (!FBindingExpression) return false;
  FTimestamp = aTimestamp;
  // At the first time after Prepare the last valid time is the current one, so a formula using
  // Timestamp - LastValidTimestamp gets 0 and not the span since 1970. With finite results at 1000
  // and then 2000 the differences are 0 and 1000.
  if (FLastValidTimestamp == 0) FLastValidTimestamp = aTimestamp;
  try {
    aValue = FBindingExpression->Evaluate(static_cast<IFormulaViewProvider&>(*this));
  } catch (const std::exception&) {
    // A row the formula cannot be evaluated on has no value; the caller shows a gap.
    aValue = kNaN;
  }
  // A NaN or infinite result, such as a division by zero, leaves the last valid time and value
  // alone, so the next row continues from the last finite one.
  if (!std::isfinite(aValue)) return false;
  FLastValidTimestamp = aTimestamp;
  FLastValidValue = aValue;
  return true;
}

// ---- Views over stored rows ----

std::string TStatisticDatasetView::ViewFieldName() const { return GUID().ToString() + "__view"; }

void TStatisticDatasetView::Prepare(const TStatisticDataset& aDataset) {
  // When a column has the wrong type this raises before CompileFormula is reached, so the formula
  // compiled earlier and its carried values stay as they were.
  FSquire.Prepare(nullptr, Variables(), aDataset);
  CompileFormula();
}

double TStatisticDatasetView::GetVariableValue(const std::string& aName) { return FSquire.GetVariableValue(aName); }

// ---- Views over chart lines ----

void TStatisticViewChart::Prepare(const std::vector<const TChartLineSeries*>& aSeries) {
  FPreparedVariables.clear();
  for (const TFormulaVariable& variable : Variables()) {
    std::shared_ptr<TParameter> parameter = FindParameter(variable.GUID);
    // A variable without a parameter, or without a matching series below, stays unbound and reads
    // as NaN, which lets the rest of the formula still compile.
    if (!parameter) continue;
    for (const TChartLineSeries* series : aSeries)
      if (series && series->Tag() == parameter->GUID()) {
        // When two variables share a name, emplace keeps the first binding.
        FPreparedVariables.emplace(variable.Name, series);
        break;
      }
  }
  FZone = TLocalTimeZone();
  CompileFormula();
}

double TStatisticViewChart::GetVariableValue(const std::string& aName) {
  auto it = FPreparedVariables.find(aName);
  if (it == FPreparedVariables.end()) return kNaN;
  // The X values of the series are compared with this local date-time, so they must be on the same
  // scale.
  return InterpolateSeriesValue(*it->second, FZone.UnixMsToLocalDateTime(RoundMsToWholeSecondMs(T())));
}

// ---- Chart lines ----

bool FindSeriesBracket(const TChartLineSeries& aSeries, size_t& aLow, size_t& aHigh, double aX) {
  // The emptiness test comes first because X(0) and Count() - 1 need a point. NaN needs its own
  // test, since both range comparisons are false for it and would let it through.
  if (aSeries.Empty() || std::isnan(aX) || aX < aSeries.X(0) || aX > aSeries.X(aSeries.Count() - 1)) return false;
  size_t low = 0;
  size_t high = aSeries.Count() - 1;
  // Needs X in ascending order. For X = 0, 10, 20, 30 and aX = 20 the pair goes from (0, 3) to (1,
  // 3) to (1, 2): an exact hit on an inner point ends up as the high index.
  while (high - low > 1) {
    size_t mid = (low + high) / 2;
    if (aX > aSeries.X(mid)) {
      low = mid;
    } else {
      high = mid;
    }
  }
  aLow = low;
  aHigh = high;
  return true;
}

int FindNearestSeriesIndex(const TChartLineSeries& aSeries, double aX) {
  size_t low, high;
  if (!FindSeriesBracket(aSeries, low, high, aX)) return -1;
  auto same = [](double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); };
  if (same(aSeries.X(low), aX)) return static_cast<int>(low);
  if (same(aSeries.X(high), aX)) return static_cast<int>(high);
  // Between X = 10 and X = 20, 15 is a tie and gives the low index, while 16 is 6 from the low
  // point and 4 from the high one and gives the high index.
  return static_cast<int>(aX - aSeries.X(low) > aSeries.X(high) - aX ? high : low);
}

double InterpolateSeriesValue(const TChartLineSeries& aSeries, double aX) {
  size_t low, high;
  // A null point at either end makes a gap: the line is not drawn across it from the remaining
  // point.
  if (!FindSeriesBracket(aSeries, low, high, aX) || aSeries.IsNull(low) || aSeries.IsNull(high)) return kNaN;
  // Two points at the same time (one index, or equal X) give the lower one's value instead of 0/0.
  if (low == high || aSeries.X(high) == aSeries.X(low)) return aSeries.Y(low);
  double xLow = aSeries.X(low), yLow = aSeries.Y(low);
  // Between the points (10, 2) and (20, 6), aX = 15 gives 2 + 4 / 10 * 5 = 4.
  return yLow + (aSeries.Y(high) - yLow) / (aSeries.X(high) - xLow) * (aX - xLow);
}

void SetSeriesPointWhite(TChartLineSeries& aSeries, size_t aIndex, double aY) {
  aSeries.SetPoint(aIndex, aY, clChartWhite);
}

void SetSeriesPointBlack(TChartLineSeries& aSeries, size_t aIndex, double aY) {
  aSeries.SetPoint(aIndex, aY, clChartBlack);
}

}  // namespace km
