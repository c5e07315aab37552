// The main of every benchmark program: the programs' allocator settings, the classes and texts of
// the libraries the program links (km_registration names the call), then the benchmarks.
#include "platform/AllocatorSettings.h"

#include <benchmark/benchmark.h>

#ifdef KM_REGISTRATION_HEADER
#include KM_REGISTRATION_HEADER
#endif

int main(int argc, char** argv) {
  // What the programs run with.
  ::km::ApplyProgramAllocatorSettings();
#ifdef KM_REGISTRATION_CALL
  ::km::KM_REGISTRATION_CALL();
#endif
  ::benchmark::Initialize(&argc, argv);
  if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}
