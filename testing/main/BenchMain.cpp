// The main of every bench program without one of its own: the benchmark
// library's, in a TMPDIR and a runtime folder of the program's own (see
// PrivateTestFolders.h) as the test programs have.
#include <benchmark/benchmark.h>

#include "testing/PrivateTestFolders.h"

int main(int argc, char** argv) {
  qvtest::UsePrivateTestFolders();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
