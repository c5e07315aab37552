// Compiling and evaluating formulas as calculated parameters and views write them: compiling
// happens when a device starts polling or a window rebuilds its data, evaluation once per poll
// or per stored row. The race beside the reference parser runs ours both bare and through the
// product's own calls: a recalculated row, a downloaded record and a live calculation.
#include "model/CalculatedDoubleParameterUnit.h"
#include "model/CalculationUnit.h"
#include "model/ChannelUnit.h"
#include "model/DevicesUnit.h"
#include "model/FormulaUnit.h"
#include "tests/support/MeasurementDevice.h"

#include <benchmark/benchmark.h>

#include <cmath>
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
    "X0*2", "(X0+X1)/2-3.5*X2",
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

// A device of four measured parameters holding kRaceValues, in the global list and polled, with
// a calculated parameter of the race formula aIndex over them.
class TRaceDevice {
 public:
  explicit TRaceDevice(int64_t aIndex) : FDevice(km::MakeDeviceRef(km::test::MakeTestDevice(4))) {
    static char token;  // whether a polling thread holds the device is all a formula asks
    FDevice->SetDeviceCommunicationThread(reinterpret_cast<km::TDeviceCommunicationThread*>(&token));
    std::vector<km::TParameter*> measured;
    for (km::TParameter* parameter : FDevice->Parameters())
      if (dynamic_cast<km::IDoubleParameter*>(parameter)) measured.push_back(parameter);
    std::vector<const km::TParameter*> variables;
    for (size_t i = 0; i < 4; ++i) {
      dynamic_cast<km::IDoubleParameter&>(*measured[i]).SetValue(kRaceValues[i]);
      variables.push_back(measured[i]);
      FRecord.push_back({measured[i]->MeasureFieldName(), kRaceValues[i]});
    }
    km::TChannel& channel = *FDevice->Channels()[0];
    Calculated = static_cast<km::TCalculatedDoubleParameter*>(
        channel.AddParameter(std::make_unique<km::TCalculatedDoubleParameter>(&channel)));
    Calculated->InitializeParameter(variables, kRaceFormulas[aIndex]);
    km::Devices().Add(FDevice);
  }
  ~TRaceDevice() {
    FDevice->SetDeviceCommunicationThread(nullptr);
    km::Devices().Clear();
  }
  km::TDevice& Device() { return *FDevice; }
  const km::TFieldDataArray& Record() const { return FRecord; }
  // The record as stored rows: aRows copies of it, each column declared as the database does.
  km::TStatisticDataset Rows(size_t aRows) const {
    km::TSQLiteTable table;
    km::TSQLiteValues row;
    for (const km::TFieldData& field : FRecord) {
      table.Columns.push_back({field.FieldName, "DOUBLE"});
      row.push_back(field.Value);
    }
    table.Rows.assign(aRows, row);
    return km::TStatisticDataset(std::move(table));
  }
  km::TCalculatedDoubleParameter* Calculated = nullptr;

 private:
  km::TDeviceRef FDevice;
  km::TFieldDataArray FRecord;
};

// One row of a recalculation: the row's values of the bound columns, then the formula over them.
void BM_RecalculatedRow(benchmark::State& state) {
  TRaceDevice race(state.range(0));
  constexpr size_t kRows = 1024;
  km::TStatisticDataset rows = race.Rows(kRows);
  auto formula = km::CompileCalculatedFormula(race.Calculated->Formula(), "Squire");
  km::TCalculatedDoubleParameterSquire squire;
  squire.Prepare(&race.Device(), race.Calculated->Variables(), rows);
  std::vector<int> fields = squire.VariableFields(*formula);
  std::vector<double> values;
  size_t row = 0;
  for (auto _ : state) {
    rows.SetRecNo(row);
    row = (row + 1) % kRows;
    squire.ReadValues(fields, values);
    benchmark::DoNotOptimize(formula->Evaluate(values));
  }
  state.SetLabel(kRaceFormulas[state.range(0)]);
}

// The same row read through the provider at every read, as recalculation did before.
void BM_RecalculatedRowThroughProvider(benchmark::State& state) {
  TRaceDevice race(state.range(0));
  constexpr size_t kRows = 1024;
  km::TStatisticDataset rows = race.Rows(kRows);
  auto formula = km::CompileCalculatedFormula(race.Calculated->Formula(), "Squire");
  km::TCalculatedDoubleParameterSquire squire;
  squire.Prepare(&race.Device(), race.Calculated->Variables(), rows);
  size_t row = 0;
  for (auto _ : state) {
    rows.SetRecNo(row);
    row = (row + 1) % kRows;
    benchmark::DoNotOptimize(formula->Evaluate(squire));
  }
  state.SetLabel(kRaceFormulas[state.range(0)]);
}
BENCHMARK(BM_RecalculatedRowThroughProvider)->DenseRange(0, 2);

// A downloaded record's calculated value, as the download computes it for every record.
void BM_DownloadedRecord(benchmark::State& state) {
  TRaceDevice race(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(race.Calculated->CalculateRecordValue(race.Record()));
  state.SetLabel(kRaceFormulas[state.range(0)]);
}

// A live calculation at a poll: the variables' parameters found again and read, then the formula.
void BM_LiveCalculation(benchmark::State& state) {
  TRaceDevice race(state.range(0));
  for (auto _ : state) {
    race.Calculated->CalculateValue();
    benchmark::DoNotOptimize(race.Calculated->Value());
  }
  if (race.Calculated->Error()) state.SkipWithError(race.Calculated->ErrorString().c_str());
  state.SetLabel(kRaceFormulas[state.range(0)]);
}

// The reference parser through the same calls: its variables, bound to doubles, are filled the
// way the product reads them (the row's columns, the record's provider, the live variables) and
// then it evaluates; so the difference between the pairs is the evaluation alone.
const std::string kNames[] = {"X0", "X1", "X2", "X3"};

class TMuRace {
 public:
  explicit TMuRace(int64_t aIndex) {
    for (int i = 0; i < 4; ++i) FParser.DefineVar("X" + std::to_string(i), &Values[i]);
    FParser.SetExpr(kRaceFormulas[aIndex]);
    FParser.Eval();  // compiles to the parser's byte code
    // Only the variables the expression reads are filled, as ours reads only those.
    for (const auto& used : FParser.GetUsedVar()) Used.push_back(std::stoi(used.first.substr(1)));
  }
  double Eval() { return FParser.Eval(); }
  double Values[4] = {};
  std::vector<int> Used;

 private:
  mu::Parser FParser;
};

void BM_RecalculatedRowMuParser(benchmark::State& state) {
  TRaceDevice race(state.range(0));
  constexpr size_t kRows = 1024;
  km::TStatisticDataset rows = race.Rows(kRows);
  TMuRace parser(state.range(0));
  std::vector<int> fields;
  for (const km::TFieldData& field : race.Record()) fields.push_back(rows.FloatFieldIndex(field.FieldName));
  size_t row = 0;
  for (auto _ : state) {
    rows.SetRecNo(row);
    row = (row + 1) % kRows;
    for (int i : parser.Used) parser.Values[i] = rows.FloatValue(fields[static_cast<size_t>(i)]);
    benchmark::DoNotOptimize(parser.Eval());
  }
  state.SetLabel(kRaceFormulas[state.range(0)]);
}

void BM_DownloadedRecordMuParser(benchmark::State& state) {
  TRaceDevice race(state.range(0));
  TMuRace parser(state.range(0));
  for (auto _ : state) {
    km::TCalculatedParameterSquire squire;
    squire.Prepare(race.Calculated->Variables(), race.Record());
    for (int i : parser.Used) parser.Values[i] = squire.GetVariableValue(kNames[i]);
    benchmark::DoNotOptimize(parser.Eval());
  }
  state.SetLabel(kRaceFormulas[state.range(0)]);
}

void BM_LiveCalculationMuParser(benchmark::State& state) {
  TRaceDevice race(state.range(0));
  TMuRace parser(state.range(0));
  for (auto _ : state) {
    for (int i : parser.Used) parser.Values[i] = race.Calculated->GetVariableValue(kNames[i]);
    // Kept as the parameter keeps its own result, so that only the evaluation differs.
    const double value = parser.Eval();
    race.Calculated->SetValue(value);
    race.Calculated->SetErrorFlag(!std::isfinite(value));
    benchmark::DoNotOptimize(race.Calculated->Value());
  }
  state.SetLabel(kRaceFormulas[state.range(0)]);
}

// Ours and the reference parser's through the same calls, each pair run one after the other, so
// that a machine whose speed drifts moves both sides of a pair alike.
const bool kPairsRegistered = [] {
  const std::pair<const char*, void (*)(benchmark::State&)> pairs[] = {
      {"BM_RecalculatedRow", BM_RecalculatedRow},   {"BM_RecalculatedRowMuParser", BM_RecalculatedRowMuParser},
      {"BM_DownloadedRecord", BM_DownloadedRecord}, {"BM_DownloadedRecordMuParser", BM_DownloadedRecordMuParser},
      {"BM_LiveCalculation", BM_LiveCalculation},   {"BM_LiveCalculationMuParser", BM_LiveCalculationMuParser},
  };
  for (int64_t expression = 0; expression <= 2; ++expression)
    for (const auto& [name, function] : pairs) benchmark::RegisterBenchmark(name, function)->Arg(expression);
  return true;
}();

}  // namespace
