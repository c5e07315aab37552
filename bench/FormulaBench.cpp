// Compiling and evaluating formulas as calculated parameters and views write them: compiling
// happens when a device starts polling or a window rebuilds its data, evaluation once per poll
// or per stored row.
#include "model/CalculationUnit.h"
#include "model/FormulaUnit.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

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

}  // namespace
