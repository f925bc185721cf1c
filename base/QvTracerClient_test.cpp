/*
 * Checks the tracing client by logging through it and reading the log back. LoggedMessage finds
 * one line by its end, and CollectedLines records what the sink is handed. Since a process tries
 * to load the library only once, the cases without it run in child processes: the parent copies
 * the test program into a temporary folder, starts a disabled child test there and judges its exit
 * status and, where the library is present, its log. The child tests depend on the folder and
 * environment the parent sets up.
 */
#include "base/QvTracerClient.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "base/ITracerCollectSink.h"
#include "testing/DynamicLoader.h"
#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"

namespace fs = std::filesystem;

namespace {

// The one line of this process's log that ends with suffix, without its time,
// ids and CR LF; "" when there is not exactly one.
std::string LoggedMessage(const std::string& suffix) {
  // Group 1 is compared with the process id and group 3 is the message. The space after the ids is
  // optional because a message may follow the bracket directly, as in "]sig child wide".
  static const std::regex kLine(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[(\d+):(\d+)\] ?(?:\[ *-?\d+: *-?\d+\] )?(.*)\r)");
  std::vector<std::string> found;
  for (const std::string& line : qvtest::SplitLines(qvtest::ReadAppLog())) {
    std::smatch match;
    // The id is converted only after the line has matched, and lines of other processes are passed
    // over.
    if (!std::regex_match(line, match, kLine) || std::stoi(match[1]) != getpid()) continue;
    std::string message = match[3];
    if (message.size() >= suffix.size() &&
        message.compare(message.size() - suffix.size(), suffix.size(), suffix) == 0)
      found.push_back(message);
  }
  // Two lines with the same end also give "", so each suffix looked for must occur once in this
  // process's log.
  return found.size() == 1 ? found[0] : "";
}

// Builds the end of a long-form line: At(12, ">info 1") gives " [line# 12] : >info 1".
std::string At(int line, const std::string& rest) {
  return " [line# " + std::to_string(line) + "] : " + rest;
}

// Keeps copies of the lines, so they can be compared after the sink has been unregistered.
struct CollectedLines : ITracerCollectSink {
  void OnCollectLog(const char* line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

TEST(QvTracerClientTest, MacrosWriteTheLineForms) {
  // The upper half is filled so that cutting it off shows: 0x1234567890ABCDEF must be logged as
  // 0x90ABCDEF. The pointer is never dereferenced.
  auto* object = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1234567890ABCDEFULL));
  struct Form {
    std::function<void()> log;
    // Holds only the end, since the macros put the calling function's name in front. In the
    // CQvtracerAddLogC case the width counts bytes: "é" has two, so "%-3s" adds one space.
    std::string suffix;
  };
  // Each log call and its expected end sit on one line, so __LINE__ agrees.
  const Form forms[] = {
      {[] { QV_LOG_INFO("info %d", 1); }, At(__LINE__, ">info 1")},
      {[] { QV_LOG_WARN("warn %s", "w"); }, At(__LINE__, "*** WARN ******* >warn w< *************")},
      {[] { QV_LOG_ERROR("error"); }, At(__LINE__, "*** ERROR ****** >error< *************")},
      {[&] { QV_LOG_INFO_OBJ(object, "object"); }, At(__LINE__, "[0x90ABCDEF] >object")},
      {[] { QV_SLOG_INFO("short %d", 2); }, " [#" + std::to_string(__LINE__) + "]: INFO >short 2"},
      {[] { QV_SLOG_WARN("short"); }, " [#" + std::to_string(__LINE__) + "]: WARN >short"},
      {[] { QV_SLOG_ERROR("short"); }, " [#" + std::to_string(__LINE__) + "]: ERROR >short"},
      {[] { CQvtracerAddLogC("formatted %05.1f|%-3s|", 2.5, "é"); }, "formatted 002.5|é |"},
      {[] { CQvtracerAddLogW(L"%s wide %ls %d", "sig", L"Über", 3); }, "sig wide Über 3"},
  };
  for (const Form& form : forms) {
    form.log();
    std::string message = LoggedMessage(form.suffix);
    EXPECT_FALSE(message.empty()) << form.suffix;
    // Both families name the calling function (here a lambda) before the line.
    if (message.find("[line# ") != std::string::npos) {
      EXPECT_NE(message.find("lambda"), std::string::npos) << message;
    }
    if (message.find(" [#") != std::string::npos) {
      // rfind from position 0 tests for a beginning. The short forms use __func__, which is the
      // bare "operator()" inside a lambda.
      EXPECT_EQ(message.rfind("operator()", 0), 0u) << message;
    }
  }
}

TEST(QvTracerClientTest, CollectLinesReachTheSinkAndTheLogOnlyWhileOneIsRegistered) {
  CollectedLines sink;
  QV_COLLECT_INFO("before the sink");
  CTracerCollectEnabled(&sink);
  QV_COLLECT_INFO("collected %d", 1);
  QV_COLLECT_WARN("collected warning");
  QV_COLLECT_ERROR("collected error");
  // Unregistering comes before the first ASSERT, which can leave the function early: the sink
  // lives on this stack and must not stay registered once it is gone.
  CTracerCollectEnabled(nullptr);
  QV_COLLECT_INFO("after the sink");
  // Five lines were logged, but the first and the last fall outside the registration, so three
  // remain.
  ASSERT_EQ(sink.lines.size(), 3u);
  EXPECT_NE(sink.lines[0].find(": >collected 1"), std::string::npos);
  EXPECT_NE(sink.lines[1].find(": *** WARN ******* >collected warning< *************"), std::string::npos);
  EXPECT_NE(sink.lines[2].find(": *** ERROR ****** >collected error< *************"), std::string::npos);
  // The sink gets the line without the CR that ends it in the log file.
  for (const auto& line : sink.lines) EXPECT_EQ(line.find('\r'), std::string::npos);
  EXPECT_FALSE(LoggedMessage(">collected 1").empty());
  std::string log = qvtest::ReadAppLog();
  EXPECT_EQ(log.find("before the sink"), std::string::npos);
  EXPECT_EQ(log.find("after the sink"), std::string::npos);
}

TEST(QvTracerClientTest, WideSubstringSearch) {
  const wchar_t* text = L"abcabc";
  struct Case {
    const wchar_t* part;
    const wchar_t* expected;
  };
  // The pointers themselves are compared, so L"ca" must give the address of index 2 in L"abcabc",
  // and a part longer than the text gives null.
  const Case cases[] = {
      {L"", text}, {L"ca", text + 2}, {L"abcabcd", nullptr}, {L"x", nullptr}, {nullptr, nullptr}};
  for (const Case& c : cases) EXPECT_EQ(wwcsstr(text, c.part), c.expected);
  EXPECT_EQ(wwcsstr(nullptr, L"a"), nullptr);
}

// Run in a child, from a copy of this program in a folder of its own.
TEST(QvTracerClientChild, DISABLED_LogsThroughWhatItFinds) {
  // The lines are not checked here, because the parent reads this process's log afterwards.
  // Without the library the test shows that each call still returns.
  CQvtracerAddLogA("child line %d", 1);
  CQvtracerAddLogW(L"%s child wide", "sig");
  CQvtracerAddLogC("child text");
  CTracerCollectLogA("child collect");
  CQvtracerWebRTCBinaryData(3, "abc");
  CQvtracerWebRTCLogA();
  CQvtracerModelVersion("model", "1.0");
  CQvtracerMeetInfo("meet", "roster");
  CTracerCollectEnabled(nullptr);
  // The parent sets this variable; when it is absent the check is skipped.
  if (const char* expect = std::getenv("QV_EXPECT_LIBRARY"); expect && std::string(expect) == "0") {
    EXPECT_EQ(CQvtracerCrashReport(), nullptr);
  }
}

// Also through the dynamic loader, where /proc/self/exe names the loader's
// file and not the program's.
TEST(QvTracerClientTest, FindsTheLibraryBesideTheProgramOrDropsLinesWithoutIt) {
  fs::path library = fs::path(qvtest::SelfPath()).parent_path() / ".." / "lib" / "quorvel" / "libqvtracer.so";
  ASSERT_TRUE(fs::exists(library));
  const std::string loader = qvtest::DynamicLoader();
  ASSERT_FALSE(loader.empty());
  // Four runs cover both ways of starting the program, each with and without the library beside
  // it.
  for (bool throughLoader : {false, true}) {
    for (bool beside : {false, true}) {
      SCOPED_TRACE(std::string(throughLoader ? "through the loader, " : "") + (beside ? "beside" : "none"));
      fs::path dir = qvtest::MakeTempDir(beside ? "beside" : "none");
      fs::path program = dir / "bin" / "QvTracerClient_test";
      fs::create_directories(program.parent_path());
      fs::copy_file(qvtest::SelfPath(), program);
      // canonical gives an absolute target, because a relative one would be resolved from the
      // folder that holds the link.
      if (beside) fs::create_symlink(fs::canonical(library), program.parent_path() / "libqvtracer.so");
      fs::path state = dir / "state";
      // A state folder of its own keeps this run's log apart, and its absence proves that nothing
      // was written.
      const qvtest::EnvOverrides environment = {{"XDG_STATE_HOME", state.string()},
                                                {"QV_EXPECT_LIBRARY", beside ? "1" : "0"}};
      const std::vector<std::string> test = {
          "--gtest_filter=QvTracerClientChild.DISABLED_LogsThroughWhatItFinds",
          "--gtest_also_run_disabled_tests"};
      std::vector<std::string> arguments = test;
      // The loader expects the program to run as its first argument, ahead of the program's own
      // options.
      if (throughLoader) arguments.insert(arguments.begin(), program.string());
      qvtest::ChildResult child =
          qvtest::RunChild(throughLoader ? loader : program.string(), arguments, environment);
      // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first.
      ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
      std::string log = qvtest::ReadAppLog(child.pid, qvtest::LogFolder(state.string()));
      if (beside) {
        EXPECT_NE(log.find("child line 1\r\n"), std::string::npos);
        EXPECT_NE(log.find("]sig child wide\r\n"), std::string::npos);
      } else {
        // Without the library nothing is written anywhere, not even the folder.
        EXPECT_FALSE(fs::exists(state));
      }
    }
  }
}

// What the start shows when the library cannot be loaded: the place it was
// looked for, and what the dynamic loader said of it.
TEST(QvTracerClientChild, DISABLED_SaysWhyThereIsNoLibrary) {
  const char* failure = CQvtracerLoadFailure();
  ASSERT_NE(failure, nullptr);
  const std::string folder = fs::path(qvtest::SelfPath()).parent_path().string();
  EXPECT_EQ(std::string(failure), "libqvtracer.so could not be loaded: " + folder +
                                      "/libqvtracer.so: cannot open shared object file: No such file or directory");
}

TEST(QvTracerClientTest, SaysWhyThereIsNoLibraryAndNothingWhenThereIsOne) {
  // This process has the library, so there is no reason to report; the copy started below has none
  // beside it.
  EXPECT_EQ(CQvtracerLoadFailure(), nullptr);
  fs::path dir = qvtest::MakeTempDir("no-library");
  fs::path program = dir / "bin" / "QvTracerClient_test";
  fs::create_directories(program.parent_path());
  fs::copy_file(qvtest::SelfPath(), program);
  qvtest::ChildResult child =
      qvtest::RunChildTest("QvTracerClientChild.DISABLED_SaysWhyThereIsNoLibrary",
                           {{"XDG_STATE_HOME", (dir / "state").string()}}, program.string());
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
}

}  // namespace
