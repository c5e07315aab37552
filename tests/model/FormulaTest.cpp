/*
 * Compiles short formula texts and compares their results, or their refusal, with numbers worked
 * out by hand or returned by the functions object. Formulas with variables run against fake
 * providers that record the reads, so order and number of reads can be checked as well as the
 * value. Text as an operator types it goes through PrepareExpression, for views then
 * RewriteViewProperties, and last RewriteVariableReads; a bare X0 does not compile without that
 * step. Other tests cover the nesting limit, very long flat formulas and one compiled formula
 * shared by several threads.
 */
#include "model/CalculationUnit.h"
#include "model/FormulaUnit.h"
#include "TestValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace km {
namespace {

using test::kInf;

// What a formula may name: the object in front of .V, and whether that object also has the view
// properties LVV, LVT and T. With kNoObjects even Self.V["X0"] is refused; with kParameter it
// compiles but Self.LVV does not; with kView both do.
const TFormulaObjects kNoObjects{};
const TFormulaObjects kParameter{"Self", false};
const TFormulaObjects kSquire{"Squire", false};
const TFormulaObjects kView{"Self", true};

// Variables by exact name; every read is recorded. Unknown names read NaN, as a calculated
// parameter reads a variable whose parameter is gone.
class TFakeVariables : public IFormulaVariableProvider {
 public:
  explicit TFakeVariables(std::map<std::string, double> aValues = {}) : FValues(std::move(aValues)) {}
  double GetVariableValue(const std::string& aName) override {
    // Recorded before the lookup, so a name without a value is listed too; the test of unknown
    // variables expects X9 here although it reads NaN.
    Reads.push_back(aName);
    auto it = FValues.find(aName);
    return it == FValues.end() ? kNaN : it->second;
  }
  // Keeps order and repeats, and is not cleared between evaluations: a second Evaluate on the same
  // object appends to the list of the first.
  std::vector<std::string> Reads;

 private:
  std::map<std::string, double> FValues;
};

// Serves variable reads and view properties from plain fields that a test sets before evaluating.
// Reads of variables are passed on to the nested TFakeVariables, so they follow its rule for
// unknown names and are recorded there.
class TFakeView : public IFormulaViewProvider {
 public:
  double GetVariableValue(const std::string& aName) override { return Variables.GetVariableValue(aName); }
  double LVV() const override { return FLVV; }
  int64_t LVT() const override { return FLVT; }
  int64_t T() const override { return FT; }
  TFakeVariables Variables;
  double FLVV = 0;
  int64_t FLVT = 0;
  int64_t FT = 0;
};

// Suits formulas made of constants and CCF calls, since it gives the compiler no object names and
// the evaluation no provider. A source that does not compile throws EFormulaError into the calling
// test.
double Evaluated(const std::string& aSource) { return TCompiledFormula::Compile(aSource)->Evaluate(); }

// Chains of equal operators show the grouping: 10-4-3 is 3 and 12/4/3 is 1 only from the left,
// while grouping from the right would give 9 for both.
TEST(Formula, ArithmeticAndPrecedence) {
  struct {
    const char* Source;
    double Expected;
  } cases[] = {
      {"1+2*3", 7},         {"(1+2)*3", 9},       {"10-4-3", 3},
      {"12/4/3", 1},        {"100-2*3+4/2", 96},  {"-2*3", -6},
      {"--2", 2},           {"2--1", 3},          {"2*-3", -6},
      {"-(1+2)*2", -6},     {"2-(3-(4-5))", -2},  {" 1.5 +\t0.25\r\n", 1.75},
      {"1013.25", 1013.25}, {"007.50", 7.5},      {"0.1+0.2", 0.1 + 0.2},
      {"((((42))))", 42},   {"3*(2+1)/(4-1)", 3},
  };
  // The comparison is exact, without a tolerance. That is why 0.1+0.2 is expected as the C++ sum
  // 0.1 + 0.2 and not as 0.3, which is a different double.
  for (auto c : cases) EXPECT_EQ(Evaluated(c.Source), c.Expected) << c.Source;
}

TEST(Formula, DivisionByZeroGivesTheIEEEResult) {
  EXPECT_EQ(Evaluated("1/0"), kInf);
  EXPECT_EQ(Evaluated("-1/0"), -kInf);
  EXPECT_EQ(Evaluated("1/(0*-1)"), -kInf);  // negative zero keeps its sign
  EXPECT_TRUE(std::isnan(Evaluated("0/0")));
  // Infinity minus infinity is NaN. NaN is unequal to itself, so these two lines need isnan where
  // the others compare.
  EXPECT_TRUE(std::isnan(Evaluated("1/0-1/0")));
  // Variables too: X0 / X1 with X1 = 0 is not finite, and not an exception.
  TFakeVariables vars({{"X0", 5}, {"X1", 0}});
  // Here the zero arrives during evaluation, so the division cannot have been worked out while
  // compiling, as one between constants can.
  EXPECT_EQ(TCompiledFormula::Compile("Self.V[\"X0\"] / Self.V[\"X1\"]", kParameter)->Evaluate(vars), kInf);
}

// Every function is reachable with its own arguments in their own order.
TEST(Formula, CallsEveryFunctionOfTheFunctionsObject) {
  // Most expected values come from calling the same function directly, so a row proves that the
  // name, the number and the order of arguments get through, not that the physics is right.
  // Arguments within a call differ, so that swapped ones can show up in the result.
  const TCommonCalculationFunctions& f = CommonCalculationFunctions();
  struct {
    const char* Source;
    double Expected;
  } cases[] = {
      {"CCF.SWVP(20)", f.SWVP(20)},
      {"CCF.SWVT(12.5)", f.SWVT(12.5)},
      {"CCF.RHumToDP(20, 50)", 9.272003173828125},
      {"CCF.RHumToPPM(25, 40)", f.RHumToPPM(25, 40)},
      {"CCF.RHumToGM3(25, 40)", f.RHumToGM3(25, 40)},
      {"CCF.RHumToGKG(25, 40)", f.RHumToGKG(25, 40)},
      {"CCF.DPToRHum(25, 10)", f.DPToRHum(25, 10)},
      {"CCF.DPToPPM(25, 10)", f.DPToPPM(25, 10)},
      {"CCF.DPToMGM3(25, 10)", f.DPToMGM3(25, 10)},
      {"CCF.TL1(25, 30, 50, 1013.25)", f.TL1(25, 30, 50, 1013.25)},
      {"CCF.TL2(25, 30, 50, 1013.25)", f.TL2(25, 30, 50, 1013.25)},
      {"CCF.TL1(30, 25, 60, 990)", f.TL1(30, 25, 60, 990)},
      {"CCF.Min(3, 2)", 2},
      {"CCF.Max(3, 2)", 3},
      {"ccf.max(2, 3)", 3},
      {"CCF . Min ( 1 , CCF.Max(2, 3) )", 1},
      {"CCF.Min(1+1, 3*4) - CCF.Max(-1, -2)", 3},
  };
  for (auto c : cases) EXPECT_EQ(Evaluated(c.Source), c.Expected) << c.Source;
}

// Puts the NaN variable in one argument place at a time and 20 in the others; for TL1 with i = 2
// the source is CCF.TL1(20, 20, Self.V["X0"], 20). Min and Max need both places tried, because a
// plain comparison with NaN is false and would return the number for one of the two orders.
TEST(Formula, NaNReachesEveryFunctionArgument) {
  struct {
    const char* Name;
    int Arity;
  } functions[] = {{"SWVP", 1},      {"SWVT", 1},     {"RHumToDP", 2}, {"RHumToPPM", 2}, {"RHumToGM3", 2},
                   {"RHumToGKG", 2}, {"DPToRHum", 2}, {"DPToPPM", 2},  {"DPToMGM3", 2},  {"TL1", 4},
                   {"TL2", 4},       {"Min", 2},      {"Max", 2}};
  TFakeVariables vars({{"X0", kNaN}});
  for (auto fn : functions) {
    for (int i = 0; i < fn.Arity; ++i) {
      std::string source = std::string("CCF.") + fn.Name + "(";
      for (int k = 0; k < fn.Arity; ++k) source += std::string(k ? ", " : "") + (k == i ? "Self.V[\"X0\"]" : "20");
      source += ")";
      EXPECT_TRUE(std::isnan(TCompiledFormula::Compile(source, kParameter)->Evaluate(vars))) << source;
    }
  }
}

TEST(Formula, RejectsEverythingOutsideTheLanguage) {
  struct {
    const char* Source;
    // Each row brings its own names, because the same text can be valid under others: Self.V["X0"]
    // fails below only for want of a named object.
    const TFormulaObjects& Objects;
  } cases[] = {
      {"", kNoObjects},
      {"   ", kNoObjects},
      {"1+", kNoObjects},
      {"(1", kNoObjects},
      {"1)", kNoObjects},
      {"1 2", kNoObjects},
      {"1..2", kNoObjects},
      {"1.2.3", kNoObjects},
      {"1.", kNoObjects},
      {".5", kNoObjects},
      {"1e5", kNoObjects},
      {"1,5", kNoObjects},
      {"+1", kNoObjects},
      {"1+*2", kNoObjects},
      {"2^3", kNoObjects},
      {"7 mod 2", kNoObjects},
      {"1; 2", kNoObjects},
      {"NaN", kNoObjects},
      {"abs(1)", kNoObjects},
      {"Ω", kNoObjects},
      {"1 +\x01", kNoObjects},
      // Variables the rewriting did not reach.
      {"X0 * 2", kParameter},
      {"x0", kParameter},
      // Function names the functions object does not have, or the wrong number of arguments.
      {"SWVP(20)", kNoObjects},
      {"CCF.Foo(1)", kNoObjects},
      {"CCF.CCF.SWVP(20)", kNoObjects},
      {"CCF.SWVP", kNoObjects},
      {"CCF.SWVP()", kNoObjects},
      {"CCF.SWVP(1, 2)", kNoObjects},
      {"CCF.TL1(1, 2, 3)", kNoObjects},
      {"CCF.Min(1, 2, 3)", kNoObjects},
      {"CCF.Min(1,)", kNoObjects},
      {"CCF.Min(,1)", kNoObjects},
      {"CCF.Min(1 2)", kNoObjects},
      {"CCF.Max(1, 2", kNoObjects},
      {"CCF(1)", kNoObjects},
      {"CCF.SWVP(20)(1)", kNoObjects},
      // Variable reads in any other shape, or through a name that was not given.
      {"Self.V[\"X0\"]", kNoObjects},
      {"Squire.V[\"X0\"]", kParameter},
      {"Self.V[X0]", kParameter},
      {"Self.V[\"X0\"", kParameter},
      {"Self.V[\"X0]", kParameter},
      {"Self.V[\"X0\"]]", kParameter},
      {"Self.V(\"X0\")", kParameter},
      {"Self.V['X0']", kParameter},
      {"Self.V", kParameter},
      {"Self.W[\"X0\"]", kParameter},
      {"Self", kParameter},
      {"Self.V[\"X0\"].V[\"X1\"]", kParameter},
      {"\"X0\"", kParameter},
      // View properties only for views.
      {"Self.LVV", kParameter},
      {"Self.T", kSquire},
      {"Squire.LVT", kSquire},
      {"Self.LastValidValue", kView},
      {"Self.T(1)", kView},
  };
  for (const auto& c : cases) {
    // The two entry points must agree on every row: Compile reports a refusal by throwing,
    // TryCompile by returning null.
    EXPECT_THROW(TCompiledFormula::Compile(c.Source, c.Objects), EFormulaError) << c.Source;
    EXPECT_EQ(TCompiledFormula::TryCompile(c.Source, c.Objects), nullptr) << c.Source;
  }
}

TEST(Formula, CompileErrorNamesThePosition) {
  try {
    // Counting from 1, "1 + " takes places 1 to 4 and "CCF." 5 to 8, so Foo starts at 9. The
    // search text below begins with a space so that 19 or 29 would not match.
    TCompiledFormula::Compile("1 + CCF.Foo(2)");
    FAIL() << "compiled";
  } catch (const EFormulaError& e) {
    // Whatever the language, the message carries the 1-based position of the unknown name.
    EXPECT_NE(std::string(e.what()).find(" 9)"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Foo"), std::string::npos) << e.what();
  }
}

// The compiler does not know which variables exist; it stores the names and the provider decides
// at evaluation. X0 * 2 gives 43, adding the NaN of X9 makes the sum NaN, and both names have been
// asked for.
TEST(Formula, UnknownVariableIsFoundOnlyWhenEvaluated) {
  auto formula = TCompiledFormula::Compile("Self.V[\"X0\"] * 2 + Self.V[\"X9\"]", kParameter);
  ASSERT_NE(formula, nullptr);
  TFakeVariables vars({{"X0", 21.5}});
  EXPECT_TRUE(std::isnan(formula->Evaluate(vars)));
  EXPECT_EQ(vars.Reads, (std::vector<std::string>{"X0", "X9"}));

  // Names are passed as written: x0 is not X0.
  TFakeVariables lower({{"X0", 21.5}});
  EXPECT_TRUE(std::isnan(TCompiledFormula::Compile("Self.V[\"x0\"] * 2", kParameter)->Evaluate(lower)));
  // Checked before the next evaluation, which uses the same provider and would add X0 to the list.
  EXPECT_EQ(lower.Reads, (std::vector<std::string>{"x0"}));
  EXPECT_EQ(TCompiledFormula::Compile("Self.V[\"X0\"] * 2", kParameter)->Evaluate(lower), 43);
}

TEST(Formula, VariablesAreReadEachTimeLeftToRight) {
  TFakeVariables vars({{"X0", 3}, {"X1", 4}, {"X10", 5}});
  auto formula = TCompiledFormula::Compile("CCF.Max(Self.V[\"X1\"], Self.V[\"X0\"]) * Self.V[\"X0\"] - Self.V[\"X10\"]",
                                           kParameter);
  // Max(4, 3) is 4, times 3 is 12, minus 5 is 7. X0 stands twice in the formula and is read twice,
  // so a value is not kept from one place to the next.
  EXPECT_EQ(formula->Evaluate(vars), 4 * 3 - 5);
  EXPECT_EQ(vars.Reads, (std::vector<std::string>{"X1", "X0", "X0", "X10"}));
}

// Constants folded, operands taken in place on either side, results left on the stack: every
// shape gives the value written, read through a provider or handed over by name.
TEST(Formula, EveryOperandPlaceGivesTheSameValueByProviderAndByName) {
  const std::map<std::string, double> values{{"X0", 3}, {"X1", 4}, {"X2", 5}};
  std::string deep = "X0";
  // Each round puts one more X0 in front, which has to wait until the bracket after it is worked
  // out. Forty rounds give 41 terms of 3, hence 41 * 3 = 123.
  for (int i = 0; i < 40; ++i) deep = "X0+(" + deep + ")";  // more than the stack kept locally
  struct {
    std::string Source;
    double Expected;
  } cases[] = {
      {"X0*2", 6},
      {"2*X0", 6},
      {"X0-X1", -1},
      {"X1/X0", 4.0 / 3},
      {"X2+X1", 9},
      {"X0*X0", 9},
      {"8/2", 4},
      {"X0-(X1*X2)", -17},
      {"(X1*X2)-X0", 17},
      {"2-(X1*X2)", -18},
      {"(X1*X2)/2", 10},
      {"(X0+X1)*(X1-X2)", -7},
      {"-X0*X1", -12},
      {"-(X0-X1)", 1},
      {"X0/X0*X0", 3},
      {"2*3-X0", 3},
      {"X0-2*3", -3},
      {"CCF.Max(1, 2)*X0", 6},
      {"CCF.Max(X0, X1*X2)-1", 19},
      {"X0-X1-X2-X0", -9},
      {"1-(2-(3-(4-(5-(6-X0)))))", 0},
      {"((((X0+1.5)*X1-2)/(X2+3)+4)*X0-5)/6", ((((3 + 1.5) * 4 - 2) / (5 + 3.0) + 4) * 3 - 5) / 6},
      {deep, 41 * 3},
  };
  for (const auto& c : cases) {
    auto formula = TCompiledFormula::Compile(RewriteVariableReads(c.Source, "Self"), kParameter);
    TFakeVariables provider(values);
    EXPECT_EQ(formula->Evaluate(provider), c.Expected) << c.Source;
    std::vector<double> byName;
    // The vector form takes its values in the order of VariableNames, one for each distinct name,
    // so it is filled from that list and not from the order of the map.
    for (const std::string& name : formula->VariableNames()) byName.push_back(values.at(name));
    EXPECT_EQ(formula->Evaluate(byName), c.Expected) << c.Source;
    if (!byName.empty()) {
      // One value too few must throw and not read past the end of the vector. A formula without
      // variables, such as 8/2, has nothing to take away and is left out.
      byName.pop_back();
      EXPECT_THROW(formula->Evaluate(byName), EFormulaError) << c.Source;
    }
  }
  // Names once each, in the order they first appear; the provider still gets every read.
  auto twice = TCompiledFormula::Compile(RewriteVariableReads("X1*X0+X1", "Self"), kParameter);
  EXPECT_EQ(twice->VariableNames(), (std::vector<std::string>{"X1", "X0"}));
  TFakeVariables provider(values);
  EXPECT_EQ(twice->Evaluate(provider), 16);
  EXPECT_EQ(provider.Reads, (std::vector<std::string>{"X1", "X0", "X1"}));
  // The values follow the name order X1, X0, so this is 4*3+4 = 16; taken the other way round they
  // would give 3*4+3 = 15.
  EXPECT_EQ(twice->Evaluate(std::vector<double>{4, 3}), 16);
}

TEST(Formula, ProviderFailuresReachTheCaller) {
  struct TFailing : IFormulaVariableProvider {
    double GetVariableValue(const std::string&) override { throw std::runtime_error("no such field"); }
  } failing;
  auto formula = TCompiledFormula::Compile("1 + Squire.V[\"X0\"]", kSquire);
  EXPECT_THROW(formula->Evaluate(failing), std::runtime_error);
  // Reading objects that were not given is an evaluation error, not a crash.
  EXPECT_THROW(formula->Evaluate(), EFormulaError);
  // TFakeVariables offers variables but no view properties, so Self.LVV compiles under kView and
  // fails only when evaluated with this provider.
  TFakeVariables plain;
  EXPECT_THROW(TCompiledFormula::Compile("Self.LVV", kView)->Evaluate(plain), EFormulaError);
  // A formula that reads nothing needs nothing.
  EXPECT_EQ(TCompiledFormula::Compile("2*3", kView)->Evaluate(), 6);
}

TEST(Formula, ViewProperties) {
  TFakeView view;
  view.FLVV = 10;
  view.FLVT = 1700000000000;
  view.FT = 1700000002500;
  // Replaces the whole nested provider, its list of reads included. X0 - LVV is then 12 - 10 = 2,
  // and (T - LVT) / 1000 is 2500 / 1000 = 2.5.
  view.Variables = TFakeVariables({{"X0", 12}});
  struct {
    const char* Source;
    double Expected;
  } cases[] = {
      {"Self.V[\"X0\"] - Self.LVV", 2},
      {"(Self.T - Self.LVT) / 1000", 2.5},
      {"Self.T", 1700000002500.0},
      {"self.lvt + 1", 1700000000001.0},
  };
  for (auto c : cases) EXPECT_EQ(TCompiledFormula::Compile(c.Source, kView)->Evaluate(view), c.Expected) << c.Source;
}

TEST(Formula, RewritingProducesWhatTheParserAccepts) {
  EXPECT_EQ(RewriteViewProperties("(Timestamp - LastValidTimestamp) / 1000 + lastvalidvalue"),
            "(Self.T - Self.LVT) / 1000 + Self.LVV");
  // An X followed by digits is rewritten wherever it stands, without a look at the character
  // before it: XX1 becomes X and a read of X1. The X of Max is followed by a bracket and stays.
  // The case of the name is kept, so x10 is later looked up as x10.
  struct {
    const char* Source;
    const char* Expected;
  } reads[] = {
      {"X0 * 2", "P.V[\"X0\"] * 2"},
      {"x10+X1", "P.V[\"x10\"]+P.V[\"X1\"]"},
      {"XX1", "XP.V[\"X1\"]"},
      {"X", "X"},
      {"2X", "2X"},
      {"CCF.Max(X1,X2)", "CCF.Max(P.V[\"X1\"],P.V[\"X2\"])"},
  };
  for (auto c : reads) EXPECT_EQ(RewriteVariableReads(c.Source, "P"), c.Expected) << c.Source;

  // Whole chains as calculated parameters, stored-row providers and views prepare them.
  TFakeView view;
  view.FLVV = 4;
  view.FLVT = 1000;
  view.FT = 3000;
  view.Variables = TFakeVariables({{"X0", 20}, {"X1", 50}, {"X2", 30}, {"X3", 760}});
  struct {
    const char* Formula;
    double Expected;
  } formulas[] = {
      {"rhumtodp(X0, X1)", 9.272003173828125},
      {"100-X0-X1", 30},
      {"TL1(X0, X2, X1, 1013.25)", CommonCalculationFunctions().TL1(20, 30, 50, 1013.25)},
      {"TL2(X0, X2, X1, X3*1.3332)", CommonCalculationFunctions().TL2(20, 30, 50, 760 * 1.3332)},
      {"MIN(X0, MAX(X1, X2))", 20},
  };
  for (auto c : formulas) {
    // Adds the CCF prefix and accepts function names in any case. The prepared text is then
    // rewritten under each provider name and compiled with that same name; two different names
    // would be refused.
    const std::string prepared = TCommonCalculationFunctions::PrepareExpression(c.Formula);
    for (const std::string provider : {"Self", "Squire"}) {
      auto formula = TCompiledFormula::Compile(RewriteVariableReads(prepared, provider), {provider, false});
      EXPECT_EQ(formula->Evaluate(view), c.Expected) << c.Formula << " via " << provider;
    }
  }
  struct {
    const char* Formula;
    double Expected;
  } views[] = {
      {"X0 - LastValidValue", 16},
      {"(Timestamp - LastValidTimestamp) / 1000", 2},
      {"max(X0, LASTVALIDVALUE) + x1", kNaN},  // x1 is not a variable name
  };
  for (auto c : views) {
    // For views the inner calls run first: function names, then LastValidValue and its like, then
    // variable reads. With the values above, X0 - LastValidValue is 20 - 4 = 16 and the time
    // difference is (3000 - 1000) / 1000 = 2.
    const std::string source =
        RewriteVariableReads(RewriteViewProperties(TCommonCalculationFunctions::PrepareExpression(c.Formula)), "Self");
    const double value = TCompiledFormula::Compile(source, kView)->Evaluate(view);
    if (std::isnan(c.Expected))
      EXPECT_TRUE(std::isnan(value)) << c.Formula;
    else
      EXPECT_EQ(value, c.Expected) << c.Formula;
  }
  // An operator's formula that already names CCF becomes CCF.CCF and does not compile.
  EXPECT_EQ(TCompiledFormula::TryCompile(TCommonCalculationFunctions::PrepareExpression("CCF.SWVP(20)")), nullptr);
}

std::string Repeat(const std::string& aText, int aCount) {
  std::string result;
  for (int i = 0; i < aCount; ++i) result += aText;
  return result;
}

TEST(Formula, NestingIsBounded) {
  // The deepest accepted nesting still compiles and evaluates, with more intermediate values than
  // the evaluator keeps on its own stack.
  const int deepest = kMaxFormulaDepth;
  EXPECT_EQ(Evaluated(Repeat("(", deepest) + "1" + Repeat(")", deepest)), 1);
  // Every level leaves a 1 waiting for the bracket to its right, so the sum counts the levels plus
  // the innermost 1.
  EXPECT_EQ(Evaluated(Repeat("1+(", deepest) + "1" + Repeat(")", deepest)), deepest + 1);
  EXPECT_EQ(Evaluated(Repeat("CCF.Max(1, ", deepest) + "2" + Repeat(")", deepest)), 2);
  // The minus signs cancel in pairs, so 1 is the right answer only while kMaxFormulaDepth is even;
  // with an odd limit this line would have to expect -1.
  EXPECT_EQ(Evaluated(Repeat("-", deepest) + "1"), 1);

  // The first text is a single level too deep. The others are so deep that the limit has to stop
  // them early, with EFormulaError, before recursion could use up the call stack. The longest has
  // 600001 characters, so a failure prints the size and not the text.
  const std::string tooDeep[] = {
      Repeat("(", deepest + 1) + "1" + Repeat(")", deepest + 1),
      Repeat("(", 200000) + "1" + Repeat(")", 200000),
      Repeat("(", 200000),
      Repeat("-", 200000) + "1",
      Repeat("CCF.Min(1, ", 50000) + "1" + Repeat(")", 50000),
      Repeat("-(", 50000) + "1" + Repeat(")", 50000),
  };
  for (const auto& source : tooDeep) EXPECT_THROW(TCompiledFormula::Compile(source), EFormulaError) << source.size();
}

TEST(Formula, LongFlatFormulasNeedNoDepth) {
  const int terms = 100000;
  // The first 1 and 99999 further terms make 100000. A flat chain must not count towards the
  // nesting limit, however long it is.
  EXPECT_EQ(Evaluated("1" + Repeat("+1", terms - 1)), terms);
  EXPECT_EQ(Evaluated("2" + Repeat("*1", terms - 1)), 2);
}

TEST(Formula, OneCompiledFormulaServesManyThreads) {
  auto formula = TCompiledFormula::Compile("CCF.RHumToDP(Self.V[\"X0\"], 50) + Self.V[\"X0\"] * 2", kParameter);
  std::vector<std::thread> threads;
  // One counter for each thread, written by that thread alone and read after the joins, so no lock
  // is needed. The providers are separate too, because a read appends to their list; only the
  // compiled formula is shared. Each thread has another X0, so a value leaking across would change
  // a result.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      TFakeVariables vars({{"X0", 10.0 + t}});
      const double expected = CommonCalculationFunctions().RHumToDP(10.0 + t, 50) + (10.0 + t) * 2;
      for (int i = 0; i < 2000; ++i)
        if (formula->Evaluate(vars) != expected) ++failures[t];
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// Source returns the text handed to Compile, after any rewriting, with its spaces unchanged.
TEST(Formula, KeepsItsSource) {
  const std::string source = "CCF.Min(1, 2) * Self.V[\"X0\"]";
  EXPECT_EQ(TCompiledFormula::Compile(source, kParameter)->Source(), source);
}

}  // namespace
}  // namespace km
