#pragma once
// A smoke run (bench/support/smoke_run.py, with the tests) sets KM_BENCH_SMOKE=1 and runs each
// benchmark once at its smallest size, to show that it still runs; no figure of it means anything.
// Benchmarks that run for a set time or repeat themselves take the smoke run's figure instead.
// Read when the benchmarks are registered, so it may size their arguments.
#include <cstdlib>

namespace km::bench {

inline bool SmokeRun() {
  const char* value = std::getenv("KM_BENCH_SMOKE");
  return value != nullptr && *value != '\0' && *value != '0';
}

template <class T>
T SmokeOr(T aFull, T aSmoke) {
  return SmokeRun() ? aSmoke : aFull;
}

}  // namespace km::bench
