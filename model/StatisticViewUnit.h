#pragma once
// Calculated views of the statistics windows: a formula over the stored values of other
// parameters, evaluated row by row (grid, summary) or along chart lines (chart), which may also
// read the time being calculated (Timestamp), the previous finite result (LastValidValue) and
// its time (LastValidTimestamp). Views belong to one window and are used on its thread.
#include "model/CalculatedDoubleParameterUnit.h"
#include "model/ChartLineSeriesUnit.h"
#include "base/DateUtils.h"
#include "base/IniFilesClassHelperUnit.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace km {

class TStatisticView : public IFormulaViewProvider {
 public:
  // A new GUID, no variables, no formula, nothing compiled.
  TStatisticView();
  virtual ~TStatisticView() = default;
  TStatisticView(const TStatisticView&) = delete;
  TStatisticView& operator=(const TStatisticView&) = delete;

  TGUID GUID() const { return FGUID; }
  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string aCaption) { FCaption = std::move(aCaption); }
  TFormulaVariables& Variables() { return FVariables; }
  const TFormulaVariables& Variables() const { return FVariables; }
  const std::string& Formula() const { return FFormula; }
  void SetFormula(std::string aFormula) { FFormula = std::move(aFormula); }

  // The time (Unix ms) of the value being calculated, the time of the last finite result, and
  // that result (0 until the first one after Prepare).
  int64_t T() const override { return FTimestamp; }
  int64_t LVT() const override { return FLastValidTimestamp; }
  double LVV() const override { return FLastValidValue; }
  double LastValidValue() const { return FLastValidValue; }
  // What a calculation carries from one time to the next: a long series calculated in pieces
  // takes it up again where a piece began.
  struct TCarry {
    int64_t Timestamp = 0;
    int64_t LastValidTimestamp = 0;
    double LastValidValue = 0;
  };
  TCarry Carry() const { return {FTimestamp, FLastValidTimestamp, FLastValidValue}; }
  void SetCarry(const TCarry& aCarry) {
    FTimestamp = aCarry.Timestamp;
    FLastValidTimestamp = aCarry.LastValidTimestamp;
    FLastValidValue = aCarry.LastValidValue;
  }

  // Some variable bound to aGUID has a name that occurs in the formula text.
  bool FormulaVariable(const TGUID& aGUID) const;
  // The formula reads no variable (no "X" followed by digits, in any case): windows evaluate
  // such a view also at times where no stored value exists.
  bool VariablelessFormula() const;

  // Writes "Identifier", "GUID", "Caption", the variables and "Formula" into aSection.
  virtual void SaveStatisticView(TMemIniFile& aMemIniFile, const std::string& aSection) const;
  // Reads them back, the current values serving as defaults; "Identifier" is the window's to read.
  virtual void LoadStatisticView(const TMemIniFile& aMemIniFile, const std::string& aSection);
  // The virtual constructor.
  virtual std::unique_ptr<TStatisticView> NewInstance() const = 0;
  virtual TGUID StatisticViewIdentifier() const = 0;

 protected:
  // The end of every Prepare: the last valid time and value reset and the formula rewritten
  // and compiled (a formula that does not compile stays uncompiled without an error).
  void CompileFormula();
  // T := aTimestamp and evaluation; a finite result becomes the last valid value at that time.
  // False, with aValue untouched, when the formula is not compiled; false with NaN when the
  // evaluation fails or its result is not finite.
  bool CalculateViewValue(int64_t aTimestamp, double& aValue);

 private:
  TGUID FGUID;
  std::string FCaption;
  std::shared_ptr<const TCompiledFormula> FBindingExpression;
  TFormulaVariables FVariables;
  std::string FFormula;
  int64_t FTimestamp = 0;
  int64_t FLastValidTimestamp = 0;
  double FLastValidValue = 0;
};

// Views over a table of stored rows positioned on the row being calculated.
class TStatisticDatasetView : public TStatisticView {
 public:
  // The column of the window's table that holds the view's values: the braced GUID and "__view".
  std::string ViewFieldName() const;
  // Binds each variable whose parameter exists to the dataset's column of that parameter (absent
  // when the dataset lacks it) and compiles. The dataset must outlive the calculations. Raises
  // EStatisticDatasetTypeError when a bound column does not hold floating-point values.
  virtual void Prepare(const TStatisticDataset& aDataset);
  // The bound column's value on the current row; NaN when unbound, absent or null.
  double GetVariableValue(const std::string& aName) override;

 private:
  TCalculatedDoubleParameterSquire FSquire;
};

class TStatisticViewGrid : public TStatisticDatasetView {};
class TStatisticViewSummary : public TStatisticDatasetView {};

class TStatisticViewChart : public TStatisticView {
 public:
  // Binds each variable whose parameter exists to the first series tagged with that parameter,
  // then compiles. The series must outlive the calculations.
  virtual void Prepare(const std::vector<const TChartLineSeries*>& aSeries);
  // The bound series interpolated at T (rounded to whole seconds, as local time); NaN when
  // the name is not bound.
  double GetVariableValue(const std::string& aName) override;

 private:
  std::map<std::string, const TChartLineSeries*> FPreparedVariables;
  // The zone of the local times, read again at each Prepare: a calculation runs over many times.
  TLocalTimeZone FZone;
};

// The concrete views: a number of decimals for display and the row-by-row calculation.
template <class TKind>
class TStatisticDoubleView : public TKind {
 public:
  int32_t Decimal() const { return FDecimal; }
  void SetDecimal(int32_t aDecimal) { FDecimal = aDecimal; }
  // See CalculateViewValue; called in ascending time order after each Prepare.
  bool CalculateValue(int64_t aTimestamp, double& aValue) { return this->CalculateViewValue(aTimestamp, aValue); }

  void SaveStatisticView(TMemIniFile& aMemIniFile, const std::string& aSection) const override {
    TKind::SaveStatisticView(aMemIniFile, aSection);
    aMemIniFile.WriteInteger(aSection, "Decimal", FDecimal);
  }
  void LoadStatisticView(const TMemIniFile& aMemIniFile, const std::string& aSection) override {
    TKind::LoadStatisticView(aMemIniFile, aSection);
    FDecimal = aMemIniFile.ReadInteger(aSection, "Decimal", FDecimal);
  }

 private:
  int32_t FDecimal = 0;
};

class TStatisticDoubleViewGrid final : public TStatisticDoubleView<TStatisticViewGrid> {
 public:
  static TGUID ClassIdentifier();
  TGUID StatisticViewIdentifier() const override { return ClassIdentifier(); }
  std::unique_ptr<TStatisticView> NewInstance() const override { return std::make_unique<TStatisticDoubleViewGrid>(); }
};

class TStatisticDoubleViewChart final : public TStatisticDoubleView<TStatisticViewChart> {
 public:
  static TGUID ClassIdentifier();
  TGUID StatisticViewIdentifier() const override { return ClassIdentifier(); }
  std::unique_ptr<TStatisticView> NewInstance() const override { return std::make_unique<TStatisticDoubleViewChart>(); }
};

class TStatisticDoubleViewSummary final : public TStatisticDoubleView<TStatisticViewSummary> {
 public:
  static TGUID ClassIdentifier();
  TGUID StatisticViewIdentifier() const override { return ClassIdentifier(); }
  std::unique_ptr<TStatisticView> NewInstance() const override {
    return std::make_unique<TStatisticDoubleViewSummary>();
  }
};

// ---- Registry of view classes ----

struct TStatisticViewClass {
  TGUID Identifier;
  const char* ClassName;
  std::unique_ptr<TStatisticView> (*Create)();
};

void RegisterStatisticViewClass(const TStatisticViewClass& aClass);
// RegisterStatisticViewClass<TStatisticDoubleViewGrid>("TStatisticDoubleViewGrid").
template <class T>
void RegisterStatisticViewClass(const char* aClassName) {
  RegisterStatisticViewClass(
      {T::ClassIdentifier(), aClassName, []() -> std::unique_ptr<TStatisticView> { return std::make_unique<T>(); }});
}
// The first registered class with that identifier; nullptr if none.
const TStatisticViewClass* FindStatisticViewClass(const TGUID& aIdentifier);
// In registration order.
std::vector<const TStatisticViewClass*> StatisticViewClasses();

// ---- Chart lines ----

// The two points around aX: false when the series is empty or aX is NaN or outside its X range.
// With one point (or aX on a point found by the bisection's end) both may be the same index.
bool FindSeriesBracket(const TChartLineSeries& aSeries, size_t& aLow, size_t& aHigh, double aX);
// The index of the point nearest to aX (the lower one on a tie); -1 without a bracket.
int FindNearestSeriesIndex(const TChartLineSeries& aSeries, double aX);
// The line's value at aX, interpolated between the bracketing points; NaN without a bracket or
// when either point is null.
double InterpolateSeriesValue(const TChartLineSeries& aSeries, double aX);
void SetSeriesPointWhite(TChartLineSeries& aSeries, size_t aIndex, double aY);
void SetSeriesPointBlack(TChartLineSeries& aSeries, size_t aIndex, double aY);

}  // namespace km
