// Any bytes as a formula, both as written by an operator (through every rewriting step) and as
// already rewritten text: compiling must raise EFormulaError or give a program that evaluates
// without crashing, and whatever compiles must compile again to the same value.
#include "comm/CommRegistrationUnit.h"
#include "model/CalculationUnit.h"
#include "model/FormulaCheckUnit.h"
#include "model/FormulaUnit.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class TView : public km::IFormulaViewProvider {
 public:
  double GetVariableValue(const std::string& aName) override {
    // Unknown names read NaN as they do for a missing parameter.
    return aName.size() == 2 && aName[0] == 'X' ? aName[1] - '0' : NAN;
  }
  double LVV() const override { return 1.5; }
  int64_t LVT() const override { return 1700000000000; }
  int64_t T() const override { return 1700000001000; }
};

bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

void CheckCompiledFormula(const std::string& aSource, const km::TFormulaObjects& aObjects) {
  auto formula = km::TCompiledFormula::TryCompile(aSource, aObjects);
  if (!formula) return;
  TView view;
  const double value = formula->Evaluate(view);
  auto again = km::TCompiledFormula::Compile(formula->Source(), aObjects);
  if (!Same(again->Evaluate(view), value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterCommClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckCompiledFormula(text, {"Self", true});
  CheckCompiledFormula(text, {});
  const std::string prepared = km::TCommonCalculationFunctions::PrepareExpression(text);
  CheckCompiledFormula(km::RewriteVariableReads(km::RewriteViewProperties(prepared), "Self"), {"Self", true});
  CheckCompiledFormula(km::RewriteVariableReads(prepared, "Squire"), {"Squire", false});
  // What the editors accept is what a view compiles.
  const std::string view = km::RewriteVariableReads(km::RewriteViewProperties(prepared), "Self");
  if (km::FormulaValid(text, {"X0", "X1"}, km::TFormulaCheckKind::View) &&
      !km::TCompiledFormula::TryCompile(view, {"Self", true}))
    std::abort();
  km::FormulaValid(text, {"X0"}, km::TFormulaCheckKind::Parameter);
  return 0;
}
