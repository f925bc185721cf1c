// Child processes that crash in the ways a process can, each with the library
// loaded by the client and a log folder of its own.
#include "tracer/CCrashHandler.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/QvTracerClient.h"
#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"

namespace {

constexpr char kEndMarker[] = "\n\n       --------------> [ QVTRACER END ] <-------------------\n\n\n\n\n";
constexpr char kInstalled[] = "******** installUncaughtExceptionHandler ********\r\n";
constexpr char kUninstalled[] = "******** uninstallUncaughtExceptionHandler ********\r\n";
constexpr char kException[] = "******** HandleException !!! ********\r\n";

void PrepareToCrash() {
  CQvtracerModelVersion("M", "1.0");
  CQvtracerMeetInfo("meet-1", "roster-1");
  CQvtracerAddLogA("child before crash");
}

volatile uintptr_t g_nowhere = 0;

void Segfault() {
  *reinterpret_cast<volatile int*>(g_nowhere) = 1;
}

int Recurse(int depth) {
  volatile char frame[4096];
  frame[depth % sizeof frame] = static_cast<char>(depth);
  if (depth < 0) return 0;
  return Recurse(depth + 1) + frame[0];
}

#if defined(__x86_64__)
// Faults with a frame pointer that leads nowhere: alloca makes the unwinder
// find this frame through rbp, so walking the call stack faults as well.
[[gnu::noinline]] void SegfaultWithCorruptFrame(size_t size) {
  volatile char* buffer = static_cast<char*>(__builtin_alloca(size));
  buffer[0] = 0;
  asm volatile("movq $16, %%rbp\n\tmovl $1, 0" ::: "memory");
}
#endif

[[noreturn]] void Throw() {
  throw std::runtime_error("boom");
}

TEST(CrashChild, DISABLED_Segfault) {
  PrepareToCrash();
  Segfault();
}

TEST(CrashChild, DISABLED_Abort) {
  PrepareToCrash();
  std::abort();
}

TEST(CrashChild, DISABLED_SegfaultWithCorruptStack) {
  PrepareToCrash();
#if defined(__x86_64__)
  SegfaultWithCorruptFrame(64);
#else
  Segfault();
#endif
}

TEST(CrashChild, DISABLED_UncaughtException) {
  PrepareToCrash();
  std::thread(Throw).join();
}

TEST(CrashChild, DISABLED_StackOverflowInAThread) {
  PrepareToCrash();
  std::thread([] {
    CQvtracerAddLogA("thread before overflow");
    Recurse(0);
  }).join();
}

TEST(CrashChild, DISABLED_SegfaultAfterRotation) {
  PrepareToCrash();
  // Enough for one rotation, not for two.
  std::string text(500, 'o');
  for (int i = 0; i < 600; ++i) CQvtracerAddLogA("older %d %s", i, text.c_str());
  CQvtracerAddLogA("last line before crash");
  Segfault();
}

TEST(CCrashHandlerTest, CrashLeavesOneCrashFileAndEndsTheProcessByItsSignal) {
  struct Case {
    const char* test;
    int signal;
    const char* description;  // in the crash dictionary
    bool rotated;
    const char* endOfDescription = "}\r\n\r\n\r\n";  // right before the crash header
  };
  const Case cases[] = {
      {"Segfault", SIGSEGV, "\"Signal Name\" = SIGSEGV;", false},
      {"Abort", SIGABRT, "\"Signal Name\" = SIGABRT;", false},
      {"UncaughtException", SIGABRT, "Exception = \"std::runtime_error: boom\";", false},
      {"StackOverflowInAThread", SIGSEGV, "\"Signal Name\" = SIGSEGV;", false},
      {"SegfaultAfterRotation", SIGSEGV, "\"Signal Name\" = SIGSEGV;", true},
      // Walking the corrupt call stack faults inside the handler: the crash
      // file still gets the header and the end marker behind what was written.
      {"SegfaultWithCorruptStack", SIGSEGV, "Callstack =", false, "    Callstack =     (\n"},
  };
  static const std::regex kName(
      R"(native\.crash\.mac\.M\.1\.0\.(\d{4}-\d\d-\d\d\.\d\d\.\d\d\.\d\d)\.exception)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.test);
    std::string state = qvtest::MakeTempDir(c.test);
    qvtest::ChildResult child =
        qvtest::RunChildTest(std::string("CrashChild.DISABLED_") + c.test, {{"XDG_STATE_HOME", state}});
    ASSERT_TRUE(WIFSIGNALED(child.status)) << child.status;
    EXPECT_EQ(WTERMSIG(child.status), c.signal);

    std::vector<std::string> names = qvtest::ListFolder(qvtest::LogFolder(state));
    std::string crashName;
    for (const std::string& name : names) {
      if (name.rfind("qvmeet-app", 0) == 0) ADD_FAILURE() << "left behind: " << name;
      if (name.rfind("native", 0) == 0) {
        EXPECT_TRUE(crashName.empty()) << "second crash file " << name;
        crashName = name;
      }
    }
    std::smatch match;
    ASSERT_TRUE(std::regex_match(crashName, match, kName)) << crashName;
    // The time in the name is the local time, computed without the C library.
    tm stamp = {};
    ASSERT_NE(strptime(match.str(1).c_str(), "%Y-%m-%d.%H.%M.%S", &stamp), nullptr);
    stamp.tm_isdst = -1;
    EXPECT_LT(std::abs(std::difftime(std::mktime(&stamp), std::time(nullptr))), 120);

    std::string crash = qvtest::ReadFile(qvtest::LogFolder(state) + "/" + crashName);
    EXPECT_EQ(crash.rfind(kInstalled, 0), 0u);
    EXPECT_NE(crash.find(" child before crash\r\n"), std::string::npos);
    bool exception = std::string(c.test) == "UncaughtException";
    EXPECT_EQ(crash.find(std::string(kException) + kUninstalled) != std::string::npos, exception);
    size_t dictionary = crash.find(std::string(kUninstalled) + "\r\n\r\n\r\n{\n    Callstack =");
    EXPECT_NE(dictionary, std::string::npos);
    EXPECT_NE(crash.find(c.description, dictionary), std::string::npos);
    std::string ending = c.endOfDescription +
                         std::string("[M] [1.0] \nMeetId: [meet-1] \nRosterId: [roster-1]\n\n") + kEndMarker;
    ASSERT_GE(crash.size(), ending.size());
    EXPECT_EQ(crash.substr(crash.size() - ending.size()), ending);
    if (c.rotated) {
      // The previous generation comes first, so the file holds more than a report returns.
      EXPECT_GT(crash.size(), 251u * 1024);
      EXPECT_LT(crash.find(" older 0 "), crash.find("last line before crash"));
    }
  }
}

TEST(CCrashHandlerTest, BrokenPipesAreIgnoredAndFaultsHandledOnAnAlternateStack) {
  CQvtracerAddLogA("load the library");
  struct sigaction action;
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &action), 0);
  EXPECT_EQ(action.sa_handler, SIG_IGN);
  for (int number : {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV}) {
    ASSERT_EQ(sigaction(number, nullptr, &action), 0);
    EXPECT_TRUE(action.sa_flags & SA_ONSTACK) << number;
    EXPECT_TRUE(action.sa_flags & SA_SIGINFO) << number;
  }
}

}  // namespace
