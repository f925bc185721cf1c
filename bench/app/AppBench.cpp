// The whole client as a user runs it, on the acceptance harness: the
// installed program under a private X server and session bus with a tray
// host of its own, against the test server with a generated account of N
// binders, each unread, in one of two shapes: with members and a last
// comment (users.py --timeline), or without either (--timeline --bare). For
// each N and shape it prints, as the median of its runs: the first window
// after the start, sign-in to online, the tray popup's first open and a
// second open, the main process's resident memory before and after the
// popup, and the wake-ups per second of each thread (voluntary and
// involuntary context switches, threads of one name summed) while it idles
// signed in, once the main-loop probe's own timer has stopped (see
// IdleWakeups). An open is timed from the tray host's Activate call in three
// ways: to the popup's log line that its rows are drawn (in the process), and
// as the X server sees it, to the popup's window mapped and to the first
// drawing into its frame after that (its first frame). The machine's load
// average is printed with each N and shape.
// The program runs with its main-loop probe (QV_MAIN_LOOP_PROBE), and a first
// search follows the first open: the search field takes the keyboard (Tab)
// and "Alpha" is typed, a key every 100 ms. For each stretch (sign-in to
// online, the sign-in's work after it, the popup's preparation at idle
// moments up to the first open, the first open, the search, the idle count)
// it prints the main thread's longest task by wall
// and by thread CPU time, the tasks over 50 ms, the 10 ms timer's longest
// lateness and the longest delay of a key or click, and for the search the
// time from the last key to the binders' answer. The tasks of the web windows
// are reported apart. It fails when a task took more than 250 ms of the main
// thread's CPU time, which load stretches less than wall time, except
// in the web windows (see kStretches).
//
//   app_bench            N = 2 and 5,000, one run each, the members' shape, 10 s
//                        of idle (as CI runs it)
//   app_bench --full     N = 2 and 5,000, both shapes, five runs each, 30 s of
//                        idle from 10 s after the popup closed (also with
//                        QV_APP_BENCH_FULL set)
// It fails when a figure could not be measured. With QV_APP_BENCH_PERF set to
// a folder, each first open is recorded by perf (call graphs) into
// perf-<N>-<shape>-<run>.data there, for "perf report -i". QV_APP_BENCH_PROGRAM
// names an installed quorvel to run in place of this build's (an earlier
// build, to compare with). QV_APP_BENCH_BINDERS (one count, such as 2),
// QV_APP_BENCH_SHAPE ("members" or "bare") and QV_APP_BENCH_RUNS narrow
// either form to that count, shape and number of runs;
// QV_APP_BENCH_IDLE_AFTER sets the seconds before the idle count.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/app/XServerFrames.h"
#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"
#include "testing/acceptance/QuorvelRun.h"
#include "testing/acceptance/TrayHost.h"

namespace {

using Clock = std::chrono::system_clock;
using std::chrono::milliseconds;

constexpr char kEmail[] = "many@example.test";
constexpr char kPassword[] = "many-boards-5000";
// What the popup logs once its rows are on screen after it showed.
constexpr char kDrawn[] = "timeline rows drawn";
constexpr char kSearchText[] = "Alpha";
constexpr auto kKeyEvery = std::chrono::milliseconds(100);
// The longest task's thread CPU time that fails the run.
constexpr double kLongestCpuMs = 250;
constexpr double kLongTaskMs = 50;
constexpr uint32_t kTab = 0xff09;  // XK_Tab

// The generated account's binders: with members and a last comment each, or
// bare.
struct Shape {
  const char* name;
  const char* title;
  const char* options;
};
constexpr Shape kMembers = {"members", "members and last comments", "--timeline"};
constexpr Shape kBare = {"bare", "without members or last comments", "--timeline --bare"};

struct Settings {
  std::vector<int> binders;
  std::vector<Shape> shapes;
  int runs;
  int idleSeconds;
  // Seconds between closing the popup and the idle count: the web engine
  // goes on collecting and trimming for some seconds after its page loaded
  // at sign-in, which a client left alone is past.
  int idleAfterSeconds;
};

// One open of the popup, from the tray host's Activate call.
struct Open {
  std::optional<double> drawnMs;   // to the popup's log line that its rows are drawn
  std::optional<double> mappedMs;  // to its window mapped, as the X server tells
  std::optional<double> frameMs;   // to the first drawing into its frame after that
};

// What the main thread did in one stretch of a run, from the probe's lines
// (tasks and lateness of 10 ms and more, every press): 0 where none came.
struct Stalls {
  double longestWallMs = 0, longestCpuMs = 0;
  std::string longestEvent;  // the longest event of the longest task by CPU time
  int over50 = 0;
  double lateMs = 0, inputDelayMs = 0;
  int inputs = 0;
};

// The stretches in the order they come. After online, until the popup's
// preparation starts at an idle moment, the core finishes its sign-in: the
// user object of every binder made in one task, their records copied and the
// user saved over later turns. The preparation's first step reads the binder
// list: the core's answer and the binders made of it, one task within the
// limit at 5,000 binders. The tasks of
// the web windows (the web engine's own events, the drawing of the windows'
// widgets, and the task that opens a page, which starts the web engine the
// first time) are reported apart, from sign-in to the end of the search, and
// not held to the limit.
const char* const kStretches[] = {"sign-in to online", "sign-in's work after online", "popup preparation",
                                  "first popup open", "first search", "idle", "web windows"};
bool Unlimited(const char* stretch) { return std::strcmp(stretch, kStretches[6]) == 0; }
// Whether a task's longest event was the web engine's own or went to a widget
// of a web window. The probe names an event's window by its meta-object: the
// web content window, the application's only main window, declares none of
// its own and is named "QMainWindow".
bool WebWindowEvent(const std::string& event) {
  return event.rfind("QtWebEngine", 0) == 0 || event.find(" in QMainWindow") != std::string::npos;
}
// What the client logs as a web window goes to a page: the task that logs it
// is the web window's, which the first time starts the web engine.
constexpr char kPageOpened[] = "redirect to ";
// What the client logs as its popup's preparation starts.
constexpr char kPreparing[] = "popup preparation: binder list";

// One run's figures; a figure left out could not be measured.
struct Figures {
  std::optional<double> firstWindowMs, onlineMs, rssBeforeMb, rssAfterMb, searchAnsweredMs;
  Open firstOpen, secondOpen;
  std::map<std::string, double> wakeups;  // per second, by thread name; "all" for the process
  std::map<std::string, Stalls> stalls;   // by stretch
};

std::string FixtureOf(int binders, const Shape& shape) {
  const char* home = std::getenv("QV_TEST_HOME");
  const std::filesystem::path folder = std::filesystem::path(home ? home : "/tmp") / "app-bench";
  std::filesystem::create_directories(folder);
  const std::string path =
      (folder / ("timeline-" + std::to_string(binders) + "-" + shape.name + ".textproto")).string();
  const auto made =
      qvtest::RunTool(std::string(qvtest::kPython) + " " + QV_SOURCE_DIR "/testing/server/users.py --build " +
                      qvtest::ShellQuote(QV_BINARY_DIR) + " " + shape.options + " --boards " +
                      std::to_string(binders) + " --out " + qvtest::ShellQuote(path));
  if (made.status != 0) {
    std::fprintf(stderr, "users.py failed:\n%s\n", made.output.c_str());
    return {};
  }
  return path;
}

// The time a log line was written ("YYYY-MM-DD HH:MM:SS.mmm" in local time).
std::optional<Clock::time_point> StampOf(const std::string& line) {
  std::tm local{};
  int milliseconds = 0;
  if (std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d.%d", &local.tm_year, &local.tm_mon, &local.tm_mday,
                  &local.tm_hour, &local.tm_min, &local.tm_sec, &milliseconds) != 7)
    return std::nullopt;
  local.tm_year -= 1900;
  local.tm_mon -= 1;
  local.tm_isdst = -1;
  return Clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(milliseconds);
}

// How many log lines hold the text.
int LinesWith(const std::string& log, const std::string& text) {
  int lines = 0;
  for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; at += text.size()) ++lines;
  return lines;
}

// The stamp of the log line that holds the position at.
std::optional<Clock::time_point> StampOfLineAt(const std::string& log, size_t at) {
  const size_t start = log.rfind('\n', at);
  return StampOf(log.substr(start == std::string::npos ? 0 : start + 1, 32));
}

// The stamps of the log lines that hold the text.
std::vector<Clock::time_point> StampsOf(const std::string& log, const std::string& text) {
  std::vector<Clock::time_point> stamps;
  for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; at += text.size()) {
    if (const auto stamp = StampOfLineAt(log, at)) stamps.push_back(*stamp);
  }
  return stamps;
}

// The stamp of the nth (from 1) log line that holds the text.
std::optional<Clock::time_point> NthLine(const std::string& log, const std::string& text, int nth) {
  size_t at = 0;
  for (int seen = 0; (at = log.find(text, at)) != std::string::npos; at += text.size()) {
    if (++seen >= nth) return StampOfLineAt(log, at);
  }
  return std::nullopt;
}

std::optional<Clock::time_point> WaitForLine(qvtest::QuorvelRun& run, const std::string& text, int nth,
                                             std::chrono::seconds timeout) {
  std::optional<Clock::time_point> stamp;
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!(stamp = NthLine(run.Log(), text, nth)) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(milliseconds(10));
  return stamp;
}

template <typename Duration>
double Milliseconds(Duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// The machine's load average over the last minute, 5 and 15 minutes.
std::string LoadAverage() {
  const std::string load = qvtest::ReadFile("/proc/loadavg");
  size_t end = 0;
  for (int field = 0; field < 3 && end != std::string::npos; ++field) end = load.find(' ', end + 1);
  return load.substr(0, end);
}

// A "Name: value" field of a /proc status file.
long long StatusField(const std::string& status, const std::string& name) {
  const size_t at = status.find("\n" + name + ":");
  return at == std::string::npos ? -1 : std::atoll(status.c_str() + at + name.size() + 2);
}

std::optional<double> ResidentMb(int pid) {
  const long long kb = StatusField("\n" + qvtest::ReadFile("/proc/" + std::to_string(pid) + "/status"), "VmRSS");
  if (kb < 0) return std::nullopt;
  return kb / 1024.0;
}

// The process's CPU time so far, in clock ticks.
long long CpuTicks(int pid) {
  const std::string stat = qvtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = stat.rfind(") ");
  if (end == std::string::npos) return -1;
  // utime and stime: the 12th and 13th fields after the name.
  const char* at = stat.c_str() + end + 2;
  long long utime = 0, stime = 0;
  for (int field = 1; field < 12 && at; ++field) at = std::strchr(at + 1, ' ');
  if (!at || std::sscanf(at, " %lld %lld", &utime, &stime) != 2) return -1;
  return utime + stime;
}

// Waits (at most the time) until the process used at most 20 ms of CPU in
// half a second: start-up, sign-in and pictures have settled.
void Settle(int pid, std::chrono::seconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  long long before = CpuTicks(pid);
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(milliseconds(500));
    const long long now = CpuTicks(pid);
    if (now >= 0 && now - before <= 2 * sysconf(_SC_CLK_TCK) / 100) return;
    before = now;
  }
}

// Context switches of each live thread, by thread id: its name and count.
std::map<std::string, std::pair<std::string, long long>> Switches(int pid) {
  std::map<std::string, std::pair<std::string, long long>> threads;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    const std::string status = "\n" + qvtest::ReadFile(task.path().string() + "/status");
    const long long voluntary = StatusField(status, "voluntary_ctxt_switches");
    const long long involuntary = StatusField(status, "nonvoluntary_ctxt_switches");
    if (voluntary < 0 || involuntary < 0) continue;
    const size_t name = status.find("\nName:\t");
    const size_t end = status.find('\n', name + 1);
    threads[task.path().filename().string()] = {
        name == std::string::npos ? "?" : status.substr(name + 7, end - name - 7), voluntary + involuntary};
  }
  return threads;
}

// What the probe logs of its tasks, and as its 10 ms timer stops once the
// loop has been quiet for a while (QVMainLoopProbe).
constexpr char kProbeTask[] = "main loop task ";
constexpr char kProbeStopped[] = "main loop timer stopped";

std::map<std::string, double> WakeupsOver(int pid, int seconds) {
  const auto before = Switches(pid);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto after = Switches(pid);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::map<std::string, double> rates;
  for (const auto& [tid, thread] : after) {
    const auto was = before.find(tid);
    if (was == before.end()) continue;
    const double rate = (thread.second - was->second.second) / elapsed;
    rates[thread.first] += rate;
    rates["all"] += rate;
  }
  return rates;
}

// The wake-ups per second over seconds, counted while the probe's timer is
// stopped, so that they are the client's own: the count starts once the
// probe's last task line is followed by its stop line, and is taken again
// when a task started the timer during it. Empty when no count of the
// client alone came in a few tries.
std::map<std::string, double> IdleWakeups(qvtest::QuorvelRun& run, int pid, int seconds) {
  const auto stopped = [&run] {
    const std::string log = run.Log();
    const size_t stop = log.rfind(kProbeStopped);
    return stop != std::string::npos && log.find(kProbeTask, stop) == std::string::npos;
  };
  for (int tries = 0; tries < 5; ++tries) {
    if (!qvtest::QuorvelRun::WaitFor(stopped, std::chrono::seconds(60))) break;
    const size_t before = run.Log().size();
    std::map<std::string, double> rates = WakeupsOver(pid, seconds);
    if (run.Log().find(kProbeTask, before) == std::string::npos) return rates;
    std::fprintf(stderr, "a task started the probe's timer during the idle count: counting again\n");
  }
  std::fprintf(stderr, "the probe's timer did not stay stopped for %d s\n", seconds);
  return {};
}

// Ends perf as Ctrl-C does and waits until it has written its file (it has
// ended, not yet reaped).
void EndPerf(qvtest::QvPeerProcess& perf) {
  if (perf.Pid() <= 0) return;
  kill(perf.Pid(), SIGINT);
  qvtest::QuorvelRun::WaitFor(
      [&] {
        const std::string stat = qvtest::ReadFile("/proc/" + std::to_string(perf.Pid()) + "/stat");
        const size_t end = stat.rfind(") ");
        return end == std::string::npos || stat.compare(end + 2, 1, "Z") == 0;
      },
      std::chrono::seconds(120));
  perf.Stop();
}

bool PopupShown(qvtest::QuorvelRun& run) {
  const auto windows = run.desktop().WindowsTitled("Quorvel");
  return std::any_of(windows.begin(), windows.end(), qvtest::QuorvelRun::IsPopup);
}

// A click on the item while the popup shows closes it (another window that
// came forward may have closed it already); true once it is closed.
bool ClosePopup(qvtest::QuorvelRun& run, qvtest::TrayHost& tray) {
  if (PopupShown(run) && !tray.Activate()) return false;
  return qvtest::QuorvelRun::WaitFor([&run] { return !PopupShown(run); }, std::chrono::seconds(10));
}

// Activates the tray item (a click) on the closed popup and times its open;
// a time left out did not come within the time. perfData: where perf
// records the open; none unrecorded.
Open OpenPopup(qvtest::QuorvelRun& run, qvtest::TrayHost& tray, XServerFrames& frames,
               const std::string& perfData = {}) {
  const int nth = LinesWith(run.Log(), kDrawn) + 1;
  qvtest::QvPeerProcess perf;
  if (!perfData.empty()) {
    perf.Start({"perf", "record", "-g", "-B", "-F", "999", "-o", perfData, "-p", std::to_string(run.Pid())});
    std::this_thread::sleep_for(milliseconds(500));  // attached
  }
  frames.Arm(360);
  const Clock::time_point clicked = Clock::now();
  const XServerFrames::Clock::time_point activated = XServerFrames::Clock::now();
  // The item answers the click once the popup is made, which can take longer
  // than the host waits: the popup's log line tells.
  tray.Activate();
  const auto drawn = WaitForLine(run, kDrawn, nth, std::chrono::seconds(60));
  // Drawn, and then nothing more for a while.
  const XServerFrames::Seen seen = frames.Wait(milliseconds(300), std::chrono::seconds(drawn ? 10 : 1));
  EndPerf(perf);
  Open open;
  if (drawn && *drawn >= clicked - milliseconds(1)) open.drawnMs = Milliseconds(*drawn - clicked);
  if (seen.mapped) open.mappedMs = Milliseconds(*seen.mapped - activated);
  if (seen.firstFrame) open.frameMs = Milliseconds(*seen.firstFrame - activated);
  return open;
}

// The probe's lines stamped within [from, to] (a task is stamped at its end):
// the tasks of the web windows (see WebWindowEvent and kPageOpened) when
// webWindows, else the others and the timer and input lines.
Stalls StallsOf(const std::string& log, Clock::time_point from, Clock::time_point to, bool webWindows = false) {
  Stalls stalls;
  const std::vector<Clock::time_point> pages = StampsOf(log, kPageOpened);
  constexpr char kMark[] = "main loop ";
  for (size_t at = 0; (at = log.find(kMark, at)) != std::string::npos; at += sizeof kMark - 1) {
    const auto stamp = StampOfLineAt(log, at);
    if (!stamp || *stamp < from || *stamp > to) continue;
    const char* text = log.c_str() + at + sizeof kMark - 1;
    double wall = 0, cpu = 0, value = 0;
    if (std::sscanf(text, "task %lf ms (thread cpu %lf ms)", &wall, &cpu) == 2) {
      const char* event = std::strstr(text, "ms: ");
      const char* end = std::strchr(text, '\n');
      const std::string longest =
          event && (!end || event < end) ? std::string(event + 4, end ? end : event + 4) : std::string();
      // Stamps are whole milliseconds.
      const Clock::time_point began = *stamp - std::chrono::microseconds(static_cast<long long>(wall * 1e3)) -
                                      milliseconds(1);
      const bool opensPage = std::any_of(pages.begin(), pages.end(),
                                         [&](Clock::time_point page) { return page >= began && page <= *stamp; });
      if ((WebWindowEvent(longest) || opensPage) != webWindows) continue;
      if (wall > kLongTaskMs) ++stalls.over50;
      stalls.longestWallMs = std::max(stalls.longestWallMs, wall);
      if (cpu > stalls.longestCpuMs) {
        stalls.longestCpuMs = cpu;
        stalls.longestEvent = longest;
      }
    } else if (webWindows) {
      continue;
    } else if (std::sscanf(text, "timer late %lf ms", &value) == 1) {
      stalls.lateMs = std::max(stalls.lateMs, value);
    } else if (std::sscanf(text, "key delay %lf ms", &value) == 1 ||
               std::sscanf(text, "button delay %lf ms", &value) == 1) {
      ++stalls.inputs;
      stalls.inputDelayMs = std::max(stalls.inputDelayMs, value);
    }
  }
  return stalls;
}

// The first search, in the open popup: Tab until the search field has the
// keyboard (no window manager runs here to give the popup the keyboard), then
// the text a key every kKeyEvery. The time from the last key to the binders'
// answer; none when the field took no keyboard or no answer came.
std::optional<double> FirstSearch(qvtest::QuorvelRun& run) {
  constexpr char kFocused[] = "search field became first responder";
  constexpr char kAnswered[] = "binder search answered";
  const auto popup = run.WaitForWindow("Quorvel", qvtest::QuorvelRun::IsPopup, std::chrono::seconds(10));
  if (!popup) return std::nullopt;
  run.desktop().Focus(popup->window);
  const int focused = LinesWith(run.Log(), kFocused) + 1;
  for (int tabs = 0; tabs < 6 && !NthLine(run.Log(), kFocused, focused); ++tabs) {
    run.desktop().PressKey(kTab);
    WaitForLine(run, kFocused, focused, std::chrono::seconds(2));
  }
  if (!NthLine(run.Log(), kFocused, focused)) return std::nullopt;
  const int answers = LinesWith(run.Log(), kAnswered) + 1;
  auto next = std::chrono::steady_clock::now() + kKeyEvery;
  Clock::time_point last;
  for (const char key : std::string(kSearchText)) {
    std::this_thread::sleep_until(next);
    next += kKeyEvery;
    last = Clock::now();
    run.desktop().TypeText(std::string(1, key));
  }
  const auto answered = WaitForLine(run, kAnswered, answers, std::chrono::seconds(60));
  if (!answered || *answered < last - milliseconds(1)) return std::nullopt;
  return Milliseconds(*answered - last);
}

Figures RunOnce(const std::string& fixture, const Settings& settings, const std::string& perfData) {
  Figures figures;
  qvtest::QuorvelRun run;
  qvtest::TrayHost tray(run);
  const char* program = std::getenv("QV_APP_BENCH_PROGRAM");
  if (!tray.started() || !run.Start(fixture, program ? program : "")) {
    std::fprintf(stderr, "the application did not start:\n%s\n", run.Log().c_str());
    return figures;
  }
  XServerFrames frames(run.desktop().display());
  if (!frames.started()) {
    std::fprintf(stderr, "the X server's frames cannot be watched (no DAMAGE extension?)\n");
    return figures;
  }
  if (const auto first = run.FirstWindowAfterStart()) figures.firstWindowMs = static_cast<double>(first->count());
  const int pid = run.Pid();
  const Clock::time_point typed = Clock::now();
  run.TypeCredentials(kEmail, kPassword);
  const auto online = WaitForLine(run, "state = 2", 1, std::chrono::seconds(120));
  if (!online || tray.WaitForItem().empty()) {
    std::fprintf(stderr, "not online with a tray item:\n%s\n", run.Log().c_str());
    return figures;
  }
  figures.onlineMs = Milliseconds(*online - typed);
  // The stretches' starts, each ending where the next starts.
  std::vector<Clock::time_point> stretches = {typed, *online};
  // The first sign-in opens the timeline's web window, whose page goes on
  // loading after the process has calmed down; and the item takes no click
  // while it shows the first sync.
  WaitForLine(run, "page loaded", 1, std::chrono::seconds(60));
  Settle(pid, std::chrono::seconds(60));
  const auto preparing = WaitForLine(run, kPreparing, 1, std::chrono::seconds(60));
  if (!preparing) {
    std::fprintf(stderr, "the popup's preparation did not start:\n%s\n", run.Log().c_str());
    return figures;
  }
  // The line is stamped to the millisecond, after the step began.
  stretches.push_back(*preparing - milliseconds(1));
  figures.rssBeforeMb = ResidentMb(pid);
  stretches.push_back(Clock::now());
  figures.firstOpen = OpenPopup(run, tray, frames, perfData);
  if (!figures.firstOpen.drawnMs) return figures;
  Settle(pid, std::chrono::seconds(30));
  figures.rssAfterMb = ResidentMb(pid);
  stretches.push_back(Clock::now());
  figures.searchAnsweredMs = FirstSearch(run);
  Settle(pid, std::chrono::seconds(30));
  stretches.push_back(Clock::now());
  const std::string log = run.Log();
  for (size_t stretch = 0; stretch + 1 < stretches.size(); ++stretch)
    figures.stalls[kStretches[stretch]] = StallsOf(log, stretches[stretch], stretches[stretch + 1]);
  figures.stalls["web windows"] = StallsOf(log, stretches.front(), stretches.back(), true);
  if (ClosePopup(run, tray)) {
    Settle(pid, std::chrono::seconds(10));
    figures.secondOpen = OpenPopup(run, tray, frames);
  }
  if (ClosePopup(run, tray)) {
    Settle(pid, std::chrono::seconds(30));
    std::this_thread::sleep_for(std::chrono::seconds(settings.idleAfterSeconds));
    const Clock::time_point idle = Clock::now();
    figures.wakeups = IdleWakeups(run, pid, settings.idleSeconds);
    figures.stalls["idle"] = StallsOf(run.Log(), idle, Clock::now());
  }
  return figures;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Prints the median of the measured runs; false when no run measured it.
bool Print(const std::string& config, const char* what, const char* unit, const std::vector<Figures>& runs,
           const std::function<std::optional<double>(const Figures&)>& figure) {
  std::vector<double> values;
  for (const Figures& run : runs) {
    if (const std::optional<double> value = figure(run)) values.push_back(*value);
  }
  if (values.empty()) {
    std::printf("%s: %s: not measured\n", config.c_str(), what);
    return false;
  }
  std::printf("%s: %s: %.1f %s (median of %zu)\n", config.c_str(), what, Median(values), unit, values.size());
  return true;
}

bool PrintWakeups(const std::string& config, const Settings& settings, const std::vector<Figures>& runs) {
  std::map<std::string, std::vector<double>> byThread;
  size_t measured = 0;
  for (const Figures& run : runs) {
    if (run.wakeups.empty()) continue;
    ++measured;
    for (const auto& [name, rate] : run.wakeups) byThread[name].push_back(rate);
  }
  if (measured == 0) {
    std::printf("%s: wake-ups per second idle: not measured\n", config.c_str());
    return false;
  }
  std::printf("%s: wake-ups per second over %d s idle, the probe's timer stopped, from %d s after the popup closed "
              "at the soonest (median of %zu):",
              config.c_str(), settings.idleSeconds, settings.idleAfterSeconds, measured);
  // A thread missing from a run woke 0 times there; threads that hardly
  // woke are counted, not named.
  int quiet = 0;
  for (auto& [name, rates] : byThread) {
    rates.resize(measured, 0);
    const double median = Median(rates);
    if (median < 0.05) {
      ++quiet;
      continue;
    }
    std::printf(" %s %.1f;", name.c_str(), median);
  }
  std::printf(" %d other threads under 0.05\n", quiet);
  return true;
}

// Prints each stretch's main-thread figures, the median of the runs with the
// longest of any run; false when a task took more than kLongestCpuMs of the
// main thread's CPU time, or a stretch was not measured.
bool PrintStalls(const std::string& config, const std::vector<Figures>& runs) {
  bool held = true;
  for (const char* stretch : kStretches) {
    std::vector<const Stalls*> measured;
    for (const Figures& run : runs) {
      const auto found = run.stalls.find(stretch);
      if (found != run.stalls.end()) measured.push_back(&found->second);
    }
    if (measured.empty()) {
      std::printf("%s: main thread, %s: not measured\n", config.c_str(), stretch);
      held = false;
      continue;
    }
    const auto median = [&](auto figure) {
      std::vector<double> values;
      for (const Stalls* stalls : measured) values.push_back(figure(*stalls));
      return std::make_pair(Median(values), *std::max_element(values.begin(), values.end()));
    };
    const auto wall = median([](const Stalls& s) { return s.longestWallMs; });
    const auto cpu = median([](const Stalls& s) { return s.longestCpuMs; });
    const auto over = median([](const Stalls& s) { return static_cast<double>(s.over50); });
    const auto late = median([](const Stalls& s) { return s.lateMs; });
    const auto input = median([](const Stalls& s) { return s.inputDelayMs; });
    const Stalls* worst = *std::max_element(measured.begin(), measured.end(), [](const Stalls* a, const Stalls* b) {
      return a->longestCpuMs < b->longestCpuMs;
    });
    // Tasks under 10 ms are not logged: 0 stands for "under 10".
    std::printf(
        "%s: main thread, %s (median of %zu, longest of any run in brackets): longest task %.1f ms [%.1f], "
        "its thread CPU %.1f ms [%.1f] (%s); tasks over 50 ms %.0f [%.0f]; 10 ms timer late %.1f ms [%.1f]; "
        "input delay %.1f ms [%.1f] over %d presses\n",
        config.c_str(), stretch, measured.size(), wall.first, wall.second, cpu.first, cpu.second,
        worst->longestEvent.empty() ? "-" : worst->longestEvent.c_str(), over.first, over.second, late.first,
        late.second, input.first, input.second, worst->inputs);
    if (cpu.second > kLongestCpuMs && !Unlimited(stretch)) {
      std::printf("%s: main thread, %s: a task took %.1f ms of thread CPU, over the %.0f ms allowed\n",
                  config.c_str(), stretch, cpu.second, kLongestCpuMs);
      held = false;
    }
  }
  return held;
}

}  // namespace

int main(int argc, char** argv) {
  const bool full = std::getenv("QV_APP_BENCH_FULL") || (argc > 1 && std::strcmp(argv[1], "--full") == 0);
  Settings settings =
      full ? Settings{{2, 5000}, {kMembers, kBare}, 5, 30, 10} : Settings{{2, 5000}, {kMembers}, 1, 10, 0};
  // Every run logs its main thread's long tasks.
  setenv("QV_MAIN_LOOP_PROBE", "1", 1);
  if (const char* binders = std::getenv("QV_APP_BENCH_BINDERS")) settings.binders = {std::atoi(binders)};
  if (const char* shape = std::getenv("QV_APP_BENCH_SHAPE"))
    settings.shapes = {std::strcmp(shape, kBare.name) == 0 ? kBare : kMembers};
  if (const char* runs = std::getenv("QV_APP_BENCH_RUNS")) settings.runs = std::max(1, std::atoi(runs));
  if (const char* after = std::getenv("QV_APP_BENCH_IDLE_AFTER"))
    settings.idleAfterSeconds = std::max(0, std::atoi(after));
  bool complete = true;
  for (const int binders : settings.binders) {
    for (const Shape& shape : settings.shapes) {
      const std::string fixture = FixtureOf(binders, shape);
      if (fixture.empty()) return 1;
      const std::string loadBefore = LoadAverage();
      std::vector<Figures> runs;
      const char* perf = std::getenv("QV_APP_BENCH_PERF");
      for (int run = 0; run < settings.runs; ++run) {
        const std::string perfData = perf ? std::string(perf) + "/perf-" + std::to_string(binders) + "-" +
                                                shape.name + "-" + std::to_string(run) + ".data"
                                          : "";
        runs.push_back(RunOnce(fixture, settings, perfData));
      }
      const std::string config = "binders " + std::to_string(binders) + ", " + shape.title;
      std::printf("%s: load average %s before the runs, %s after\n", config.c_str(), loadBefore.c_str(),
                  LoadAverage().c_str());
      const auto print = [&](const char* what, const char* unit, auto figure) {
        complete = Print(config, what, unit, runs, figure) && complete;
      };
      print("first window after start", "ms", [](const Figures& f) { return f.firstWindowMs; });
      print("sign-in to online", "ms", [](const Figures& f) { return f.onlineMs; });
      print("popup first open, Activate to rows drawn (in process)", "ms",
            [](const Figures& f) { return f.firstOpen.drawnMs; });
      print("popup first open, Activate to its window mapped (X server)", "ms",
            [](const Figures& f) { return f.firstOpen.mappedMs; });
      print("popup first open, Activate to its first frame (X server)", "ms",
            [](const Figures& f) { return f.firstOpen.frameMs; });
      print("popup second open, Activate to rows drawn (in process)", "ms",
            [](const Figures& f) { return f.secondOpen.drawnMs; });
      print("popup second open, Activate to its window mapped (X server)", "ms",
            [](const Figures& f) { return f.secondOpen.mappedMs; });
      print("popup second open, Activate to its first frame (X server)", "ms",
            [](const Figures& f) { return f.secondOpen.frameMs; });
      print("resident memory before the popup", "MB", [](const Figures& f) { return f.rssBeforeMb; });
      print("resident memory after the popup", "MB", [](const Figures& f) { return f.rssAfterMb; });
      print("first search, last key to the binders' answer (in process)", "ms",
            [](const Figures& f) { return f.searchAnsweredMs; });
      complete = PrintWakeups(config, settings, runs) && complete;
      complete = PrintStalls(config, runs) && complete;
      std::fflush(stdout);
    }
  }
  return complete ? 0 : 1;
}
