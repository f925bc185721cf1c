// The main of every bench program without one of its own: the benchmark
// library's, in a runtime folder of the program's own (see
// PrivateRuntimeFolder.h) as the test programs have.
#include <benchmark/benchmark.h>

#include "../PrivateRuntimeFolder.h"

int main(int argc, char** argv) {
  qvtest::UsePrivateRuntimeFolder();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
