#pragma once
// The formula language of calculated parameters and calculated views: a rewritten formula is
// compiled once into an immutable program and evaluated many times, from any thread.
//
// Accepted, and nothing else:
//   decimal literals with "." (12, 1013.25), + - * / with the usual precedence, parentheses,
//   unary minus, CCF.<function>(a, b, ...) with the function's own number of arguments, and,
//   under the provider's name (e.g. "Self" or "Squire"), the variable read <name>.V["X0"] and,
//   for views, <name>.LVV, <name>.LVT and <name>.T.
// Names of objects, functions and properties ignore letter case; variable names inside the
// quotes are passed to the provider as written. Arithmetic follows IEEE: 1/0 is +INF, 0/0 NaN.
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace km {

// A formula that does not compile, or one evaluated without the objects it reads.
class EFormulaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a formula reads through <provider>.V["name"]. Whether a name is known is the provider's
// business and is found only when the formula runs: it returns NaN or raises.
class IFormulaVariableProvider {
 public:
  virtual double GetVariableValue(const std::string& aName) = 0;

 protected:
  ~IFormulaVariableProvider() = default;
};

// A calculated view: the previous finite result, its time and the time being calculated
// (Unix ms), read as <provider>.LVV, .LVT and .T.
class IFormulaViewProvider : public IFormulaVariableProvider {
 public:
  virtual double LVV() const = 0;
  virtual int64_t LVT() const = 0;
  virtual int64_t T() const = 0;

 protected:
  ~IFormulaViewProvider() = default;
};

// The named objects a formula is compiled against besides "CCF".
struct TFormulaObjects {
  // Name of the variable provider; empty when the formula may read no variables.
  std::string Provider;
  // The provider is a view and offers LVV, LVT and T.
  bool ViewProperties = false;
};

// Parentheses, unary minus and function arguments deeper than this do not compile, so no
// formula can exhaust the stack of the parser; evaluation itself does not recurse.
inline constexpr int kMaxFormulaDepth = 100;

namespace detail {
class TFormulaParser;
}

class TCompiledFormula {
 public:
  // Raises EFormulaError with the position and the reason.
  static std::shared_ptr<const TCompiledFormula> Compile(std::string_view aSource,
                                                         const TFormulaObjects& aObjects = {});
  // Null when the formula does not compile: callers keep "not compiled" rather than an error.
  static std::shared_ptr<const TCompiledFormula> TryCompile(std::string_view aSource,
                                                            const TFormulaObjects& aObjects = {});

  const std::string& Source() const { return FSource; }
  // The names read through <provider>.V["name"], each once, in the order they first appear.
  const std::vector<std::string>& VariableNames() const { return FVariableNames; }

  // Exceptions of the provider pass through; reading an object that was not given raises
  // EFormulaError. The provider is asked for every read the formula writes, left to right.
  double Evaluate() const;
  double Evaluate(IFormulaVariableProvider& aProvider) const;
  double Evaluate(IFormulaViewProvider& aView) const;
  // With the variables' values already at hand, aValues[i] being that of VariableNames()[i]
  // (a recalculation reads them once per row); fewer values than names raises EFormulaError.
  double Evaluate(std::span<const double> aValues) const {
    // One operation on two operands in place (X0*2, X1/X2) is the most common formula: it runs
    // here, without a call.
    if (FSingle.Operation >= 0 && aValues.size() >= FVariableCount) [[likely]] {
      const double left = FSingle.LeftVariable ? aValues[FSingle.LeftIndex] : FSingle.LeftValue;
      const double right = FSingle.RightVariable ? aValues[FSingle.RightIndex] : FSingle.RightValue;
      return Apply(FSingle.Operation, left, right);
    }
    return EvaluateValues(aValues);
  }
  // Two formulas compiled from the same source (both absent counts as the same): compiling is
  // deterministic, so one may stand for the other.
  static bool SameSource(const TCompiledFormula* aLeft, const TCompiledFormula* aRight) {
    return aLeft && aRight ? aLeft->FSource == aRight->FSource : aLeft == aRight;
  }

 private:
  friend class detail::TFormulaParser;
  enum class TOperation : uint8_t {
    Push,
    LastValidValue,
    LastValidTime,
    Time,
    Negate,
    Add,
    Subtract,
    Multiply,
    Divide,
    Call
  };
  // Where an operand is: on the stack, in the instruction (a constant), or among the variables.
  enum class TPlace : uint8_t { Stack, Constant, Variable };
  struct TOperand {
    TPlace Place = TPlace::Stack;
    uint32_t Index = 0;  // Variable: index into FVariableNames
    uint32_t Read = 0;   // Variable: index into FReads
    double Value = 0;    // Constant
  };
  // Postfix order, with the operands of arithmetic in place where they are constants or
  // variables, so a formula like X0*2 is one instruction and no stack traffic.
  struct TInstruction {
    uint8_t Code = 0;  // what Run dispatches on: made from the operation and the operands' places
    TOperation Operation = TOperation::Push;
    TOperand Left, Right;   // Push: Left only
    uint32_t Function = 0;  // Call: index of the function
  };

  // A formula of one arithmetic operation on constants or variables, kept apart from FCode so
  // that Evaluate reads it without following a pointer.
  struct TSingleOperation {
    int8_t Operation = -1;  // as Apply takes it; -1: not a single operation
    bool LeftVariable = false, RightVariable = false;
    uint32_t LeftIndex = 0, RightIndex = 0;  // into the values, by name
    double LeftValue = 0, RightValue = 0;
  };

  // Arithmetic operation aOperation (0 to 3: + - * /) on two values.
  static double Apply(int aOperation, double aLeft, double aRight) {
    switch (aOperation) {
      case 0: return aLeft + aRight;
      case 1: return aLeft - aRight;
      case 2: return aLeft * aRight;
      default: return aLeft / aRight;
    }
  }

  TCompiledFormula() = default;
  double EvaluateValues(std::span<const double> aValues) const;
  double Run(const double* aValues, IFormulaViewProvider* aView) const;
  double Execute(double* aStack, const double* aValues, IFormulaViewProvider* aView) const;
  double RunWith(IFormulaVariableProvider* aProvider, IFormulaViewProvider* aView) const;
  // aValues by name (VariableNames order).
  double RunByName(const double* aValues) const;

  std::string FSource;
  std::vector<TInstruction> FCode;
  std::vector<std::string> FVariableNames;
  // Every variable read as written, left to right: the index of its name. Run finds the value
  // of read k at k.
  std::vector<uint32_t> FReads;
  bool FReadsAreNames = false;  // FReads is 0, 1, 2 ...
  size_t FStackSize = 0;
  size_t FVariableCount = 0;  // FVariableNames.size()
  TSingleOperation FSingle;
};

// The rewriting steps that come after TCommonCalculationFunctions::PrepareExpression. Both ignore
// letter case and word boundaries.
// Views: "LastValidValue" -> "Self.LVV", "LastValidTimestamp" -> "Self.LVT", "Timestamp" -> "Self.T".
std::string RewriteViewProperties(std::string_view aExpression);
// Every "X" followed by digits -> <aProvider>.V["<the match as written>"].
std::string RewriteVariableReads(std::string_view aExpression, std::string_view aProvider);

}  // namespace km
