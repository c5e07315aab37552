// One pushed datagram handled by the receiver (decode, parse, store under its number, reply
// text), beside a baseline that only parses the same text with the JSON library: how much the
// store and its bounds cost over the parse every receiver must make. Under a flood of distinct
// numbers the store is full and each datagram also evicts the number heard from longest ago.
#include "base/StringUtils.h"
#include "comm/KavexPassiveJSONUDPServerUnit.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace km {
namespace {

std::vector<std::string> Documents(size_t aNumbers) {
  std::vector<std::string> documents;
  for (size_t i = 0; i < aNumbers; ++i)
    documents.push_back(Format(R"({"techNumber":"%zu","deviceName":"DOLM","timestamp":%zu,"configs":2317,)"
                               R"("errors":0,"temperature":21.5,"humidity":45.2,"battery":87,"signal":-67})",
                               10000000 + i, 1700000000 + i));
  return documents;
}

void BM_ParseOnly(benchmark::State& aState) {
  const auto documents = Documents(static_cast<size_t>(aState.range(0)));
  size_t i = 0;
  for (auto _ : aState) {
    benchmark::DoNotOptimize(nlohmann::json::parse(documents[i++ % documents.size()], nullptr, false));
  }
}

void BM_HandleDatagram(benchmark::State& aState) {
  const auto documents = Documents(static_cast<size_t>(aState.range(0)));
  TKavexPassiveJSONStore store;
  TKavexPassiveJSONUDPServer server(false, store);
  size_t i = 0;
  for (auto _ : aState) benchmark::DoNotOptimize(server.HandleDatagram(documents[i++ % documents.size()], "10.0.0.5"));
  aState.counters["numbers"] = static_cast<double>(store.TechNumberCount());
}

// 10 instruments; a flood of 100,000 distinct numbers.
BENCHMARK(BM_ParseOnly)->Arg(10)->Arg(100000);
BENCHMARK(BM_HandleDatagram)->Arg(10)->Arg(100000);

}  // namespace
}  // namespace km
