/*
 * Rewrites the typed text into provider members, compiles it without evaluating it, and looks up
 * the compiled variable names among the bound ones.
 */
#include "model/FormulaCheckUnit.h"

#include "model/CalculationUnit.h"
#include "model/FormulaUnit.h"

#include <algorithm>

namespace km {

bool FormulaValid(std::string_view aFormula, const std::vector<std::string>& aBoundVariables, TFormulaCheckKind aKind) {
  const bool view = aKind == TFormulaCheckKind::View;
  std::string source = TCommonCalculationFunctions::PrepareExpression(aFormula);
  if (view) source = RewriteViewProperties(source);
  source = RewriteVariableReads(source, "Self");
  auto formula = TCompiledFormula::TryCompile(source, {"Self", view});
  if (!formula) return false;
  // With no names to test the result is true, so a formula of constants passes with an empty bound
  // list.
  return std::ranges::all_of(formula->VariableNames(), [&](const std::string& aName) {
    return std::ranges::find(aBoundVariables, aName) != aBoundVariables.end();
  });
}

}  // namespace km
