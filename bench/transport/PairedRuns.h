// Paired runs of the transport program: our client and its anchor (a client
// we did not write) do the same work alternately in one run, and a client
// that only counts bytes shows whether the server sets the pace.
//
// Each repetition of a benchmark is one run of its pair, the side that goes
// first alternating from run to run: --benchmark_repetitions=N runs each pair
// N times (3 unless given, as CTest runs the program; 11 in the full run).
// QV_TRANSPORT_BENCH_FULL=1 gives the full sizes; without it every pair runs
// at a small size, as CI does. QV_TRANSPORT_BENCH_SERVER_CPUS and
// QV_TRANSPORT_BENCH_CLIENT_CPUS (taskset lists, such as "2" or "4-5") keep
// the servers and the client processes apart on a loaded machine.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qvtest {
class QvPeerProcess;
}

namespace transportbench {

bool Full();

// Notes the machine's load at the start of the run and gives the program's
// arguments for benchmark::Initialize, the default repetitions in front of the
// caller's own flags (the last of a flag given twice wins). The strings stay
// valid for the program's life.
std::vector<char*> StartRun(int argc, char** argv);

// CPU seconds of this process so far, user and system, all its threads.
double CpuSeconds();

// argv run under taskset with the CPU list in the environment variable, or as
// it is when the variable is unset.
std::vector<std::string> Pinned(const char* variable, std::vector<std::string> argv);

// One side of a pair: does the work once; false when it failed.
using Work = std::function<bool()>;

// The wall and CPU seconds of one piece of work.
struct Cost {
  double wall = 0;
  double cpu = 0;
};

// Zero wall time when the work failed.
Cost Measure(const Work& work);

struct Pair {
  std::string name;
  Work ours;
  Work anchor;
  // Reads what the server sends and only counts it; null when the anchor is
  // such a client itself.
  Work counter;
  // Also compares the CPU time of this process (the server runs in another).
  bool cpu = false;
};

// Runs the pair once and sets the run's counters: "ratio" (the anchor's time
// over ours: above 1 we are faster), "cpu" (our CPU time over the anchor's),
// "headroom" (the faster client's time over the counting client's: near 1
// the server is the bottleneck). The summary gives each pair's median and
// range over its runs.
void RunPair(benchmark::State& state, const Pair& pair);

// A pair whose sides are processes of their own, this program in a mode that
// prints "RESULT <seconds> <cpu seconds>" once its work is done. Each run
// starts one process of each side; the counters are "ratio" and "cpu" as for
// RunPair and each side's MB/s and CPU seconds.
struct ProcessPair {
  std::string name;
  std::vector<std::string> ours;
  std::vector<std::string> anchor;
  double megabytes = 0;  // what one side receives in one run
};
void RunProcessPair(benchmark::State& state, const ProcessPair& pair);

// The summary: the cores and the machine's load at the start and the end of
// the run, then a line per pair with the median and the range of each figure
// over its runs and the load before its first run and after its last.
void PrintSummary();

}  // namespace transportbench
