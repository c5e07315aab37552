// The main of every benchmark program: registers the classes and texts of the libraries the
// program links (km_registration names the call), then runs the benchmarks.
#include <benchmark/benchmark.h>

#ifdef KM_REGISTRATION_HEADER
#include KM_REGISTRATION_HEADER
#endif

int main(int argc, char** argv) {
#ifdef KM_REGISTRATION_CALL
  ::km::KM_REGISTRATION_CALL();
#endif
  ::benchmark::Initialize(&argc, argv);
  if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}
