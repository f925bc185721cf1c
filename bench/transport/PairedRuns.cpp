/*
 * Runs two sides of a pair one after the other, turns their wall and CPU times into ratios and
 * keeps them for a closing summary. RunPair measures work done in this process, RunProcessPair
 * reads the times that child processes print. Both look up the pair's record by name, take the two
 * costs through RunBoth and append to the record only once the whole run has succeeded. A wall
 * time of zero is the sign of failure throughout. The records are one unlocked static store, so
 * runs belong on one thread, with StartRun before them and PrintSummary after.
 */
#include "bench/transport/PairedRuns.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>

#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"

namespace transportbench {
namespace {

using Clock = std::chrono::steady_clock;

// The median of a figure over a pair's runs; of an even count, the mean of the
// middle two, as the benchmark library's.
double Median(std::vector<double> values) {
  // The argument is a copy, so sorting leaves the record in run order. For 4, 1, 3, 2 the middle
  // two are 2 and 3, giving 2.5.
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "median (lowest-highest)".
std::string Spread(const std::vector<double>& values) {
  // A pair without a successful run has no lowest or highest to dereference.
  if (values.empty()) return "-";
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  char text[64];
  std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", Median(values), *low, *high);
  return text;
}

// The load averages of the last 1, 5 and 15 minutes, as uptime shows them.
std::string LoadAverages() {
  // If the file cannot be read the three strings stay empty and only the spaces between them are
  // returned.
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The one-minute load average.
std::string Load() {
  const std::string averages = LoadAverages();
  return averages.substr(0, averages.find(' '));
}

// The CPUs this process may run on, as a taskset list.
std::string OwnCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return "?";
  std::string list;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    // Extends the range as far as neighbouring CPUs are allowed, then resumes after it: CPUs 0, 1,
    // 2 and 5 give "0-2,5".
    int last = cpu;
    while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
    if (!list.empty()) list += ",";
    list += last == cpu ? std::to_string(cpu) : std::to_string(cpu) + "-" + std::to_string(last);
    cpu = last;
  }
  return list;
}

std::string CpusOf(const char* variable) {
  const char* cpus = std::getenv(variable);
  // An empty value counts as unset, as it does in Pinned.
  return cpus && *cpus ? cpus : "any";
}

// Every run of one pair.
struct PairRuns {
  std::string name;
  bool process = false, cpu = false, headroom = false;
  // ratio gets one entry per successful run, so its size is also the number of runs and decides
  // the order. With none yet ours goes first, with one the anchor does; a failed run leaves the
  // turn unchanged.
  std::vector<double> ratio, cpu_ratio, headroom_ratio;
  // Process pairs: each side's MB/s and CPU seconds.
  std::vector<double> ours_rate, anchor_rate, ours_cpu, anchor_cpu;
  std::string load_before, load_after;

  // Our side goes first in every other run.
  bool OursFirst() const { return ratio.size() % 2 == 0; }
};

// Notes the load after the pair's last run so far, however the run ends.
struct LoadAfter {
  PairRuns& runs;
  ~LoadAfter() { runs.load_after = Load(); }
};

struct RunNotes {
  std::string load_at_start;
  // A deque, because callers hold references to a record and adding another at the end must not
  // move it.
  std::deque<PairRuns> pairs;  // in the order they first ran
};

RunNotes& Notes() {
  static RunNotes notes;
  return notes;
}

// The runs of the pair so named, noting the load before its first run.
PairRuns& RunsOf(const std::string& name) {
  for (PairRuns& runs : Notes().pairs) {
    // Repetitions find their record by name alone, so two different pairs with the same name would
    // be merged into one line.
    if (runs.name == name) return runs;
  }
  PairRuns& runs = Notes().pairs.emplace_back();
  runs.name = name;
  runs.load_before = Load();
  return runs;
}

// One run of both sides, ours first or the anchor; the reason when either
// failed, else null.
const char* RunBoth(bool ours_first, const std::function<Cost()>& ours_side,
                    const std::function<Cost()>& anchor_side, Cost& ours, Cost& anchor) {
  if (ours_first) {
    ours = ours_side();
    anchor = anchor_side();
  } else {
    anchor = anchor_side();
    ours = ours_side();
  }
  // Both sides have run by now even if the first failed; when both did, ours is the one reported.
  if (ours.wall == 0) return "our client failed";
  if (anchor.wall == 0) return "the anchor failed";
  return nullptr;
}

}  // namespace

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Joins whole seconds and microseconds: 2 s and 500,000 us give 2.5. Child processes are not
  // included in RUSAGE_SELF.
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Cost Measure(const Work& work) {
  // The CPU time is read before the clock starts and again after it stops, so neither reading adds
  // to the wall time.
  const double cpu = CpuSeconds();
  const auto start = Clock::now();
  if (!work()) return {};
  return {std::chrono::duration<double>(Clock::now() - start).count(), CpuSeconds() - cpu};
}

std::vector<std::string> Pinned(const char* variable, std::vector<std::string> argv) {
  const char* cpus = std::getenv(variable);
  if (!cpus || !*cpus) return argv;
  // With the list "2", a server's argv becomes taskset -c 2, then the program and its mode.
  argv.insert(argv.begin(), {"taskset", "-c", cpus});
  return argv;
}

bool Full() {
  const char* full = std::getenv("QV_TRANSPORT_BENCH_FULL");
  // Only the first character is looked at; unset, empty or "0" means the small sizes.
  return full && *full == '1';
}

std::vector<char*> StartRun(int argc, char** argv) {
  Notes().load_at_start = LoadAverages();
  // Static, since the returned vector holds pointers into these strings.
  static std::string repetitions = "--benchmark_repetitions=" + std::to_string(Full() ? 11 : 3);
  // The single runs are in the summary; the table shows their aggregates.
  static std::string aggregates = "--benchmark_display_aggregates_only=true";
  std::vector<char*> args = {argv[0], repetitions.data(), aggregates.data()};
  args.insert(args.end(), argv + 1, argv + argc);
  // The closing null is counted in the vector's size, so the argument count is one less than that.
  args.push_back(nullptr);
  return args;
}

void RunPair(benchmark::State& state, const Pair& pair) {
  PairRuns& runs = RunsOf(pair.name);
  runs.cpu = pair.cpu;
  runs.headroom = static_cast<bool>(pair.counter);
  const LoadAfter load_after{runs};
  for (auto _ : state) {
    Cost ours, anchor;
    const auto ours_side = [&] { return Measure(pair.ours); };
    const auto anchor_side = [&] { return Measure(pair.anchor); };
    if (const char* failed = RunBoth(runs.OursFirst(), ours_side, anchor_side, ours, anchor)) {
      return state.SkipWithError(failed);
    }
    Cost counted;
    // The counting client goes last in each run. Its failure ends the run before anything is
    // recorded, which keeps the figures of a pair equal in number.
    if (pair.counter && (counted = Measure(pair.counter)).wall == 0) {
      return state.SkipWithError("the counting client failed");
    }
    // With ours at 2 s and the anchor at 3 s the ratio is 1.5.
    runs.ratio.push_back(anchor.wall / ours.wall);
    state.counters["ratio"] = runs.ratio.back();
    if (pair.cpu) {
      // Records 0 instead of dividing by zero when the anchor used no measurable CPU time.
      runs.cpu_ratio.push_back(anchor.cpu > 0 ? ours.cpu / anchor.cpu : 0);
      state.counters["cpu"] = runs.cpu_ratio.back();
    }
    if (pair.counter) {
      // With sides of 2 s and 3 s and a counting client of 1.6 s this is 2 / 1.6 = 1.25.
      runs.headroom_ratio.push_back(std::min(ours.wall, anchor.wall) / counted.wall);
      state.counters["headroom"] = runs.headroom_ratio.back();
    }
  }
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
  // Returns a fresh Cost because the wall time may already have been read when the CPU figure is
  // missing, and that would pass for success.
  if (!(result >> cost.wall >> cost.cpu)) return {};
  return cost;
}

}  // namespace

void RunProcessPair(benchmark::State& state, const ProcessPair& pair) {
  PairRuns& runs = RunsOf(pair.name);
  runs.process = runs.cpu = true;
  const LoadAfter load_after{runs};
  for (auto _ : state) {
    Cost ours, anchor;
    const auto ours_side = [&] { return RunProcess(pair.ours); };
    const auto anchor_side = [&] { return RunProcess(pair.anchor); };
    if (const char* failed = RunBoth(runs.OursFirst(), ours_side, anchor_side, ours, anchor)) {
      return state.SkipWithError(failed);
    }
    // The times are those each child printed, not taken with a clock here.
    runs.ratio.push_back(anchor.wall / ours.wall);
    runs.cpu_ratio.push_back(anchor.cpu > 0 ? ours.cpu / anchor.cpu : 0);
    // 1,024 MB in 2 s is 512 MB/s.
    runs.ours_rate.push_back(pair.megabytes / ours.wall);
    runs.anchor_rate.push_back(pair.megabytes / anchor.wall);
    runs.ours_cpu.push_back(ours.cpu);
    runs.anchor_cpu.push_back(anchor.cpu);
    state.counters["ratio"] = runs.ratio.back();
    state.counters["cpu"] = runs.cpu_ratio.back();
    state.counters["ours_MBps"] = runs.ours_rate.back();
    state.counters["anchor_MBps"] = runs.anchor_rate.back();
    state.counters["ours_cpu_s"] = ours.cpu;
    state.counters["anchor_cpu_s"] = anchor.cpu;
  }
}

void PrintSummary() {
  if (Notes().pairs.empty()) return;
  std::printf("\nTransport against its anchors, the median (lowest-highest) of each pair's runs: "
              "ratio above 1, ours is faster; cpu below 1, ours uses less\n");
  std::printf("  cores: this program %s, servers %s, client processes %s; "
              "load (1, 5, 15 min) %s at the start, %s at the end\n",
              OwnCpus().c_str(), CpusOf("QV_TRANSPORT_BENCH_SERVER_CPUS").c_str(),
              CpusOf("QV_TRANSPORT_BENCH_CLIENT_CPUS").c_str(), Notes().load_at_start.c_str(),
              LoadAverages().c_str());
  for (const PairRuns& runs : Notes().pairs) {
    std::string line = runs.name;
    // Pads names to 32 columns, and a name of 32 characters or more still gets one space after it.
    line.resize(std::max<size_t>(line.size() + 1, 32), ' ');
    line += " ratio " + Spread(runs.ratio);
    if (runs.cpu) line += "  cpu " + Spread(runs.cpu_ratio);
    if (runs.headroom) {
      line += "  headroom " + Spread(runs.headroom_ratio);
      // Below 1.25 the faster side took less than a quarter longer than merely counting the bytes,
      // so the ratio may say more about the server than about the clients.
      if (Median(runs.headroom_ratio) < 1.25) line += " (the server may set the pace)";
    }
    char tail[256];
    if (runs.process) {
      std::snprintf(tail, sizeof tail, "  ours %.0f MB/s %.3f cpu s, anchor %.0f MB/s %.3f cpu s",
                    Median(runs.ours_rate), Median(runs.ours_cpu), Median(runs.anchor_rate), Median(runs.anchor_cpu));
      line += tail;
    }
    // Reuses the buffer, whose process figures are already in the line.
    std::snprintf(tail, sizeof tail, "  %zu runs, load %s -> %s", runs.ratio.size(), runs.load_before.c_str(),
                  runs.load_after.c_str());
    line += tail;
    std::printf("  %s\n", line.c_str());
  }
  std::fflush(stdout);
}

}  // namespace transportbench
