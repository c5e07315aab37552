#pragma once
// Whether a formula an operator typed will calculate: it compiles after the same rewriting the
// calculation applies, and every variable it reads is one the caller has bound. The editors of
// calculated views and of calculated parameters colour their formula edits with it.
#include <string>
#include <string_view>
#include <vector>

namespace km {

enum class TFormulaCheckKind {
  // A calculated parameter's formula: functions and variables only.
  Parameter,
  // A calculated view's formula: also LastValidValue, LastValidTimestamp and Timestamp.
  View
};

// Names are resolved whole, after compiling: with X1 bound and X10 not, X10 is unbound (no
// prefix of it counts). The formula is not evaluated, so a division that fails for some values
// (X0/(X1-X2)) is no reason to refuse it.
bool FormulaValid(std::string_view aFormula, const std::vector<std::string>& aBoundVariables, TFormulaCheckKind aKind);

}  // namespace km
