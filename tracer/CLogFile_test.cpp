// The log files as the library, loaded by the client, writes them.
#include "tracer/CLogFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/QvTracerClient.h"
#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"

namespace {

const std::regex kLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+:\d+\] (.*)\r)");
constexpr char kEndMarker[] = "\n\n       --------------> [ QVTRACER END ] <-------------------\n\n\n\n\n";

std::string AppLogPath() {
  return qvtest::LogFolder() + "/qvmeet-app." + std::to_string(getpid()) + ".log";
}

// The logs this program writes (two generations of the real-time log alone
// are over ten megabytes) go with it: the library holds the open ones and
// writes the end marker into them as it unloads, which an unlinked file takes.
// A child run of a disabled case keeps its logs for the test that reads them.
class RemoveOwnLogsAtEnd : public ::testing::Environment {
 public:
  void TearDown() override {
    if (GTEST_FLAG_GET(also_run_disabled_tests)) return;
    const std::string own = "." + std::to_string(getpid()) + ".log";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(qvtest::LogFolder(), error)) {
      if (entry.path().filename().string().find(own) != std::string::npos) std::filesystem::remove(entry.path(), error);
    }
  }
};
const auto* const kRemoveOwnLogs = ::testing::AddGlobalTestEnvironment(new RemoveOwnLogsAtEnd);

TEST(CLogFileTest, LinesFromEightThreadsAreNeitherLostNorMixed) {
  constexpr int kThreads = 8;
  constexpr int kLines = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        CQvtracerAddLogA("threaded t=%d i=%d %s", t, i, "padding-padding-padding");
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> seen;
  for (const std::string& line : qvtest::SplitLines(qvtest::ReadAppLog())) {
    if (line.find("threaded ") == std::string::npos) continue;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, kLine)) << line;
    EXPECT_TRUE(seen.insert(match[1]).second) << "twice: " << line;
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

TEST(CLogFileTest, FolderIsPrivateAndLogsAreOwnerOnly) {
  CQvtracerAddLogA("mode test");
  struct stat info;
  ASSERT_EQ(stat(qvtest::LogFolder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  for (const char* kind : {"app", "rtc"}) {
    std::string path = qvtest::LogFolder() + "/qvmeet-" + kind + "." + std::to_string(getpid()) + ".log";
    ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
  }
}

TEST(CLogFileTest, FullApplicationLogRotatesAndKeepsThePreviousGenerationWhole) {
  std::string text(200, 'r');
  int written = 0;
  while (!std::filesystem::exists(AppLogPath() + ".1") && written < 10000)
    CQvtracerAddLogA("rotation %d %s", written++, text.c_str());
  ASSERT_TRUE(std::filesystem::exists(AppLogPath() + ".1"));
  CQvtracerAddLogA("rotation %d %s", written++, text.c_str());
  std::string previous = qvtest::ReadFile(AppLogPath() + ".1");
  std::string current = qvtest::ReadFile(AppLogPath());
  // The previous generation alone holds as much as a crash report returns.
  EXPECT_GT(previous.size(), static_cast<size_t>(CLogFile::kAppLogLimit));
  EXPECT_LT(previous.size(), static_cast<size_t>(CLogFile::kAppLogLimit) + 4096);
  EXPECT_EQ(previous.substr(previous.size() - 2), "\r\n");
  // The new file starts with the next line: nothing is lost, overwritten or torn.
  std::smatch last, first;
  std::vector<std::string> previousLines = qvtest::SplitLines(previous);
  std::vector<std::string> currentLines = qvtest::SplitLines(current);
  ASSERT_FALSE(currentLines.empty());
  ASSERT_TRUE(std::regex_match(previousLines.back(), last, kLine));
  ASSERT_TRUE(std::regex_match(currentLines.front(), first, kLine));
  EXPECT_EQ(std::stoi(last.str(1).substr(9)) + 1, std::stoi(first.str(1).substr(9)));
  EXPECT_EQ(currentLines.size(), 2u);
}

// Splits a real-time data log into its records; false when the last one is cut.
bool ParseRecords(const std::string& log, std::vector<std::string>& records) {
  size_t at = 0;
  while (at + 4 <= log.size()) {
    int32_t length;
    std::memcpy(&length, log.data() + at, 4);
    if (length < 0 || at + 4 + static_cast<size_t>(length) > log.size()) return false;
    records.push_back(log.substr(at + 4, static_cast<size_t>(length)));
    at += 4 + static_cast<size_t>(length);
  }
  return at == log.size();
}

TEST(CLogFileTest, RealTimeRecordsAreLengthPrefixedAndRotatedOnlyBetweenRecords) {
  std::string path = qvtest::LogFolder() + "/qvmeet-rtc." + std::to_string(getpid()) + ".log";
  std::vector<std::string> written = {"", "abc", std::string("\0\1\2", 3)};
  for (int i = 0; static_cast<off_t>(i) * 999983 <= CLogFile::kRtcLogLimit + 999983; ++i)
    written.push_back(std::string(999983, static_cast<char>('a' + i % 26)));
  written.push_back("last");
  for (const std::string& record : written)
    CQvtracerWebRTCBinaryData(static_cast<uint32_t>(record.size()), record.data());
  // A record without its bytes is refused; an empty one keeps only its length.
  CQvtracerWebRTCBinaryData(5, nullptr);
  std::vector<std::string> records;
  ASSERT_TRUE(ParseRecords(qvtest::ReadFile(path + ".1"), records));
  size_t inPrevious = records.size();
  ASSERT_TRUE(ParseRecords(qvtest::ReadFile(path), records));
  EXPECT_GT(inPrevious, 0u);
  EXPECT_LT(inPrevious, records.size());
  EXPECT_EQ(records, written);
  EXPECT_EQ(qvtest::ReadFile(path + ".1").substr(0, 4), std::string(4, '\0'));
}

// Destroyed after the library has closed its logs (it was loaded later):
// writes then do nothing, and nothing fails.
struct LogsAfterClose {
  ~LogsAfterClose() {
    CQvtracerAddLogA("after close");
    CQvtracerWebRTCBinaryData(3, "abc");
  }
} g_logsAfterClose;

TEST(CLogFileChild, DISABLED_LogsAndExits) {
  CQvtracerAddLogA("child says goodbye");
}

// The crash sequence begins while another thread writes full tilt, rotating
// the log every few dozen lines: once BeginCrash has returned nothing more may
// land in the file, and its descriptor stays the one the crash texts go to.
TEST(CLogFileChild, DISABLED_CrashBeginsWhileAnotherThreadWrites) {
  for (int round = 0; round < 20; ++round) {
    // Never destroyed: the crash keeps the lock, and the writer never ends.
    auto* log = new CLogFile();
    log->Open();
    auto* written = new std::atomic<int>(0);
    std::thread([log, written] {
      const std::string line = std::string(4000, 'w') + "\r\n";
      for (;;) {
        log->WriteText(line.data(), line.size());
        ++*written;
      }
    }).detach();
    while (written->load() < 100) std::this_thread::yield();
    int fd = log->BeginCrash();
    struct stat before, after;
    ASSERT_EQ(fstat(fd, &before), 0) << "round " << round;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(fstat(fd, &after), 0) << "round " << round;
    ASSERT_EQ(before.st_size, after.st_size) << "round " << round;
  }
}

TEST(CLogFileTest, NothingIsWrittenOnceTheCrashHasBegun) {
  qvtest::ChildResult child =
      qvtest::RunChildTest("CLogFileChild.DISABLED_CrashBeginsWhileAnotherThreadWrites",
                           {{"XDG_STATE_HOME", qvtest::MakeTempDir("crash-begins")}});
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
}

TEST(CLogFileTest, ExitClosesTheLogWithTheEndMarker) {
  std::string state = qvtest::MakeTempDir("exit");
  qvtest::ChildResult child =
      qvtest::RunChildTest("CLogFileChild.DISABLED_LogsAndExits", {{"XDG_STATE_HOME", state}});
  ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0);
  std::string log = qvtest::ReadAppLog(child.pid, qvtest::LogFolder(state));
  EXPECT_EQ(log.rfind("******** installUncaughtExceptionHandler ********\r\n", 0), 0u);
  std::string ending = std::string(" child says goodbye\r\n") + kEndMarker;
  ASSERT_GE(log.size(), ending.size());
  EXPECT_EQ(log.substr(log.size() - ending.size()), ending);
  std::string rtc = qvtest::LogFolder(state) + "/qvmeet-rtc." + std::to_string(child.pid) + ".log";
  EXPECT_TRUE(std::filesystem::exists(rtc));
  EXPECT_EQ(std::filesystem::file_size(rtc), 0u);
}

}  // namespace
