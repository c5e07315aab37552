// Compiling and evaluating formulas as calculated parameters and views write them: compiling
// happens when a device starts polling or a window rebuilds its data, evaluation once per poll
// or per stored row.
#include "model/CalculationUnit.h"
#include "model/FormulaUnit.h"

#include <benchmark/benchmark.h>
#include <muParser.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

const char* const kFormulas[] = {
    "X0 * 2",
    "100-X0-X1",
    "rhumtodp(X0, X1)",
    "TL1(X0, X1, X2, X3*1.3332)",
    "MIN(X0, MAX(X1, X2)) / (X3 - 1.5) + RHumToGM3(X0, X1) * 0.001",
};

class TVariables : public km::IFormulaVariableProvider {
 public:
  double GetVariableValue(const std::string& aName) override {
    auto it = FValues.find(aName);
    return it == FValues.end() ? 0 : it->second;
  }

 private:
  std::unordered_map<std::string, double> FValues{{"X0", 21.5}, {"X1", 48.0}, {"X2", 27.0}, {"X3", 745.0}};
};

std::string Rewritten(const char* aFormula) {
  return km::RewriteVariableReads(km::TCommonCalculationFunctions::PrepareExpression(aFormula), "Self");
}

void BM_Compile(benchmark::State& state) {
  const std::string source = Rewritten(kFormulas[state.range(0)]);
  for (auto _ : state) benchmark::DoNotOptimize(km::TCompiledFormula::Compile(source, {"Self", false}));
  state.SetLabel(kFormulas[state.range(0)]);
}
BENCHMARK(BM_Compile)->DenseRange(0, 4);

void BM_PrepareAndCompile(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(km::TCompiledFormula::Compile(Rewritten(kFormulas[state.range(0)]), {"Self", false}));
  state.SetLabel(kFormulas[state.range(0)]);
}
BENCHMARK(BM_PrepareAndCompile)->DenseRange(0, 4);

void BM_Evaluate(benchmark::State& state) {
  auto formula = km::TCompiledFormula::Compile(Rewritten(kFormulas[state.range(0)]), {"Self", false});
  TVariables variables;
  for (auto _ : state) benchmark::DoNotOptimize(formula->Evaluate(variables));
  state.SetLabel(kFormulas[state.range(0)]);
}
BENCHMARK(BM_Evaluate)->DenseRange(0, 4);

// Beside the reference parser on the same expressions and values: its variables are bound to
// doubles, ours come as the values of the formula's variable names, as a recalculation hands
// them over per row.
const char* const kRaceFormulas[] = {
    "X0*2",
    "(X0+X1)/2-3.5*X2",
    "((((X0+1.5)*X1-2)/(X2+3)+4)*X3-5)/6",  // five levels of nesting
};
constexpr double kRaceValues[] = {21.5, 48.0, 27.0, 745.0};

void BM_EvaluateValues(benchmark::State& state) {
  auto formula = km::TCompiledFormula::Compile(Rewritten(kRaceFormulas[state.range(0)]), {"Self", false});
  std::vector<double> values;
  for (const std::string& name : formula->VariableNames()) values.push_back(kRaceValues[std::stoi(name.substr(1))]);
  for (auto _ : state) {
    benchmark::DoNotOptimize(values.data());
    benchmark::DoNotOptimize(formula->Evaluate(values));
  }
  state.SetLabel(kRaceFormulas[state.range(0)]);
}
BENCHMARK(BM_EvaluateValues)->DenseRange(0, 2);

void BM_EvaluateProvider(benchmark::State& state) {
  auto formula = km::TCompiledFormula::Compile(Rewritten(kRaceFormulas[state.range(0)]), {"Self", false});
  TVariables variables;
  for (auto _ : state) benchmark::DoNotOptimize(formula->Evaluate(variables));
  state.SetLabel(kRaceFormulas[state.range(0)]);
}
BENCHMARK(BM_EvaluateProvider)->DenseRange(0, 2);

void BM_MuParserBaseline(benchmark::State& state) {
  double values[4] = {kRaceValues[0], kRaceValues[1], kRaceValues[2], kRaceValues[3]};
  mu::Parser parser;
  for (int i = 0; i < 4; ++i) parser.DefineVar("X" + std::to_string(i), &values[i]);
  parser.SetExpr(kRaceFormulas[state.range(0)]);
  parser.Eval();  // the first evaluation compiles to the parser's byte code
  for (auto _ : state) {
    benchmark::DoNotOptimize(values);
    benchmark::DoNotOptimize(parser.Eval());
  }
  state.SetLabel(kRaceFormulas[state.range(0)]);
}
BENCHMARK(BM_MuParserBaseline)->DenseRange(0, 2);

}  // namespace
