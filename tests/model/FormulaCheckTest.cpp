#include "model/FormulaCheckUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace km {
namespace {

TEST(FormulaCheck, CompilesAndResolvesWholeVariableNames) {
  using enum TFormulaCheckKind;
  const std::vector<std::string> bound{"X0", "X1", "X2"};
  struct TCase {
    const char* Formula;
    TFormulaCheckKind Kind;
    bool Valid;
  } cases[] = {
      {"X1+X2", View, true},
      {"X1+X3", View, false},   // X3 is no variable
      {"X1+X10", View, false},  // X1 is bound, X10 is not: no prefix counts
      {"X10", Parameter, false},
      {"X0/(X1-X2)", View, true},        // fails only where X1 equals X2
      {"1/0", Parameter, true},          // arithmetic is no compile error
      {"RHUMTODP(X1, X2)", View, true},  // function names ignore case
      {"min(X0, MAX(X1, X2))", Parameter, true},
      {"RHUMTODP(X1)", View, false},  // one argument short
      {"LASTVALIDVALUE+1", View, true},
      {"(Timestamp - LastValidTimestamp) / 1000", View, true},
      {"LastValidValue+1", Parameter, false},  // views only
      {"X1+", View, false},
      {"", View, false},
      {"X1 X2", View, false},
      {"CCF.SWVP(X0)", View, false},  // the prefix is the program's to add
  };
  for (const TCase& c : cases) EXPECT_EQ(FormulaValid(c.Formula, bound, c.Kind), c.Valid) << c.Formula;
}

TEST(FormulaCheck, AVariableOfAnUnavailableParameterIsUnbound) {
  EXPECT_TRUE(FormulaValid("X7*2", {"X7"}, TFormulaCheckKind::Parameter));
  EXPECT_FALSE(FormulaValid("X7*2", {}, TFormulaCheckKind::Parameter));
  EXPECT_TRUE(FormulaValid("2*3", {}, TFormulaCheckKind::View));
}

}  // namespace
}  // namespace km
