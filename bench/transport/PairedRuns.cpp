#include "bench/transport/PairedRuns.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"

namespace transportbench {
namespace {

using Clock = std::chrono::steady_clock;

struct Spread {
  double median = 0, low = 0, high = 0;
};

Spread Of(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}

// The one-minute load average, as uptime shows it.
std::string Load() {
  std::ifstream file("/proc/loadavg");
  std::string one;
  file >> one;
  return one;
}

std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}

}  // namespace

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Cost Measure(const Work& work) {
  const double cpu = CpuSeconds();
  const auto start = Clock::now();
  if (!work()) return {};
  return {std::chrono::duration<double>(Clock::now() - start).count(), CpuSeconds() - cpu};
}

std::vector<std::string> Pinned(const char* variable, std::vector<std::string> argv) {
  const char* cpus = std::getenv(variable);
  if (!cpus || !*cpus) return argv;
  argv.insert(argv.begin(), {"taskset", "-c", cpus});
  return argv;
}

bool Full() {
  const char* full = std::getenv("QV_TRANSPORT_BENCH_FULL");
  return full && *full == '1';
}

int Runs() {
  if (const char* runs = std::getenv("QV_TRANSPORT_BENCH_RUNS")) return std::max(1, std::atoi(runs));
  return Full() ? 11 : 1;
}

void RunPair(benchmark::State& state, const Pair& pair) {
  const std::string load_before = Load();
  std::vector<double> ratio, cpu, headroom;
  for (auto _ : state) {
    for (int run = 0; run < Runs(); ++run) {
      Cost ours, anchor;
      if (run % 2 == 0) {
        ours = Measure(pair.ours);
        anchor = Measure(pair.anchor);
      } else {
        anchor = Measure(pair.anchor);
        ours = Measure(pair.ours);
      }
      if (ours.wall == 0) return state.SkipWithError("our client failed");
      if (anchor.wall == 0) return state.SkipWithError("the anchor failed");
      ratio.push_back(anchor.wall / ours.wall);
      cpu.push_back(anchor.cpu > 0 ? ours.cpu / anchor.cpu : 0);
      if (pair.counter) {
        const Cost counted = Measure(pair.counter);
        if (counted.wall == 0) return state.SkipWithError("the counting client failed");
        headroom.push_back(std::min(ours.wall, anchor.wall) / counted.wall);
      }
    }
  }
  const Spread r = Of(ratio), c = Of(cpu), h = Of(headroom);
  state.counters["ratio"] = r.median;
  if (pair.cpu) state.counters["cpu"] = c.median;
  if (pair.counter) state.counters["headroom"] = h.median;

  char line[512];
  int n = std::snprintf(line, sizeof line, "%-32s ratio %.2f (%.2f-%.2f)", pair.name.c_str(), r.median, r.low,
                        r.high);
  if (pair.cpu) n += std::snprintf(line + n, sizeof line - n, "  cpu %.2f (%.2f-%.2f)", c.median, c.low, c.high);
  if (pair.counter) {
    n += std::snprintf(line + n, sizeof line - n, "  headroom %.1f%s", h.median,
                       h.median < 1.25 ? " (the server may set the pace)" : "");
  }
  std::snprintf(line + n, sizeof line - n, "  %zu runs, load %s -> %s", ratio.size(), load_before.c_str(),
                Load().c_str());
  Lines().push_back(line);
}

namespace {

// One run of a process side: its wall and CPU seconds, zero wall time when it
// printed no result.
Cost RunProcess(const std::vector<std::string>& mode) {
  std::vector<std::string> argv = {qvtest::SelfPath()};
  argv.insert(argv.end(), mode.begin(), mode.end());
  qvtest::QvPeerProcess process;
  if (!process.Start(Pinned("QV_TRANSPORT_BENCH_CLIENT_CPUS", argv))) return {};
  std::istringstream result(process.WaitForLine("RESULT ", std::chrono::seconds(300)));
  Cost cost;
  if (!(result >> cost.wall >> cost.cpu)) return {};
  return cost;
}

}  // namespace

void RunProcessPair(benchmark::State& state, const ProcessPair& pair) {
  const std::string load_before = Load();
  std::vector<double> ratio, cpu, ours_rate, anchor_rate, ours_cpu, anchor_cpu;
  for (auto _ : state) {
    for (int run = 0; run < Runs(); ++run) {
      Cost ours, anchor;
      if (run % 2 == 0) {
        ours = RunProcess(pair.ours);
        anchor = RunProcess(pair.anchor);
      } else {
        anchor = RunProcess(pair.anchor);
        ours = RunProcess(pair.ours);
      }
      if (ours.wall == 0) return state.SkipWithError("our client failed");
      if (anchor.wall == 0) return state.SkipWithError("the anchor failed");
      ratio.push_back(anchor.wall / ours.wall);
      cpu.push_back(anchor.cpu > 0 ? ours.cpu / anchor.cpu : 0);
      ours_rate.push_back(pair.megabytes / ours.wall);
      anchor_rate.push_back(pair.megabytes / anchor.wall);
      ours_cpu.push_back(ours.cpu);
      anchor_cpu.push_back(anchor.cpu);
    }
  }
  const Spread r = Of(ratio), c = Of(cpu), orate = Of(ours_rate), arate = Of(anchor_rate), ocpu = Of(ours_cpu),
               acpu = Of(anchor_cpu);
  state.counters["ratio"] = r.median;
  state.counters["cpu"] = c.median;
  state.counters["ours_MBps"] = orate.median;
  state.counters["anchor_MBps"] = arate.median;
  state.counters["ours_cpu_s"] = ocpu.median;
  state.counters["anchor_cpu_s"] = acpu.median;

  char line[512];
  std::snprintf(line, sizeof line,
                "%-32s ratio %.2f (%.2f-%.2f)  cpu %.2f (%.2f-%.2f)  ours %.0f MB/s %.3f cpu s, anchor %.0f MB/s "
                "%.3f cpu s  %zu runs, load %s -> %s",
                pair.name.c_str(), r.median, r.low, r.high, c.median, c.low, c.high, orate.median, ocpu.median,
                arate.median, acpu.median, ratio.size(), load_before.c_str(), Load().c_str());
  Lines().push_back(line);
}

void PrintSummary() {
  if (Lines().empty()) return;
  std::printf("\nTransport against its anchors (ratio above 1: ours is faster; cpu below 1: ours uses less)\n");
  for (const std::string& line : Lines()) std::printf("  %s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace transportbench
