// Paired runs of the transport program: our client and its anchor (a client
// we did not write) do the same work alternately in one run, and a client
// that only counts bytes shows whether the server sets the pace.
//
// QV_TRANSPORT_BENCH_FULL=1 gives the full sizes and eleven runs of each pair;
// QV_TRANSPORT_BENCH_RUNS=n sets the number of runs. Without them every pair
// runs once at a small size, as CI does. QV_TRANSPORT_BENCH_SERVER_CPUS and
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
int Runs();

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

// Runs the pair Runs() times, alternating which side goes first, and sets the
// counters: "ratio" (the anchor's time over ours: above 1 we are faster),
// "cpu" (our CPU time over the anchor's), "headroom" (the faster client's
// time over the counting client's: near 1 the server is the bottleneck). Each
// pair also leaves one line for the summary printed at the end.
void RunPair(benchmark::State& state, const Pair& pair);

// A pair whose sides are processes of their own, this program in a mode that
// prints "RESULT <seconds> <cpu seconds>" once its work is done. Each run
// starts one process of each side, alternating which goes first; the
// counters are the medians of each side's MB/s and CPU seconds, "ratio" and
// "cpu" as for RunPair.
struct ProcessPair {
  std::string name;
  std::vector<std::string> ours;
  std::vector<std::string> anchor;
  double megabytes = 0;  // what one side receives in one run
};
void RunProcessPair(benchmark::State& state, const ProcessPair& pair);

// The summary lines, with the machine's load before and after.
void PrintSummary();

}  // namespace transportbench
