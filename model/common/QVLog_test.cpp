// The model layer's log ring: its layout, wrapping at 800 lines, the calendar
// year in its dates, the line forms of model code, the notification of
// QVLogToServer, and lines from several threads.
#include "model/common/QVLog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/common/QVNotificationCenter.h"
#include "testing/ScopedEnvironment.h"

namespace {

// Splits at line breaks, so a message holding one would count as several lines; the tests here log
// single-line messages.
std::vector<std::string> DumpedLines() {
  std::vector<std::string> lines;
  std::istringstream dump(QVLogDump());
  for (std::string line; std::getline(dump, line);) lines.push_back(line);
  return lines;
}

// The message of a line: what follows "] ".
std::string MessageOf(const std::string& line) { return line.substr(line.find("] ") + 2); }

// Logs count lines "tag n" (n from 1) and returns the messages the dump ends with.
std::vector<std::string> LogAndDump(const std::string& tag, int count) {
  for (int n = 1; n <= count; ++n) QVLog("%s %d", tag.c_str(), n);
  std::vector<std::string> messages;
  for (const std::string& line : DumpedLines()) messages.push_back(MessageOf(line));
  return messages;
}

TEST(QVLog, LineLayout) {
  QVLog("layout %s %d%%", "check", 42);
  const std::string line = DumpedLines().back();
  const std::regex form(R"((\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\.\d{3})\[(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\.\d{3}) pid=(\d+), tid=([0-9a-f]+)\] layout check 42%)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(line, match, form)) << line;
  // Append formats the time once and writes it twice, so the two dates agree to the millisecond.
  EXPECT_EQ(match[1], match[2]);
  EXPECT_EQ(std::stoi(match[3]), getpid());
  EXPECT_EQ(std::stoul(match[4], nullptr, 16), static_cast<unsigned long>(gettid()));
}

// The ring outlives each test, so every case logs at least 800 lines to push out what came before,
// and its own tag would expose a leftover. With 805 lines, 1 to 5 are overwritten and the dump
// runs from 6 to 805.
TEST(QVLog, TheRingKeepsTheNewest800Lines) {
  struct Case {
    int count;
    int first;  // the oldest line the dump holds
  } const cases[] = {{800, 1}, {801, 2}, {805, 6}};
  for (const Case& c : cases) {
    const std::string tag = "wrap" + std::to_string(c.count);
    const std::vector<std::string> messages = LogAndDump(tag, c.count);
    ASSERT_EQ(messages.size(), 800u) << tag;
    for (int i = 0; i < 800; ++i) ASSERT_EQ(messages[i], tag + " " + std::to_string(c.first + i));
  }
  // Just the end is compared: the other 797 lines still come from the last case above.
  const std::vector<std::string> three = LogAndDump("three", 3);
  EXPECT_EQ(std::vector<std::string>(three.end() - 3, three.end()),
            (std::vector<std::string>{"three 1", "three 2", "three 3"}));
  EXPECT_EQ(QVLogDump().back(), '\n');
}

// Comparing whole dumps also catches a blank line stored in the ring, which QVLogDump would skip:
// it would have taken the place of the oldest line.
TEST(QVLog, AnEmptyMessageAppendsNothing) {
  QVLog("before empty");
  const std::string dump = QVLogDump();
  QVLog("%s", "");
  EXPECT_EQ(QVLogDump(), dump);
}

TEST(QVLog, DatesCarryTheCalendarYear) {
  // QVLogDateText writes local time, so the expected texts hold only with the zone fixed.
  qvtest::ScopedEnvironment zone;
  zone.Set("TZ", "UTC");
  using std::chrono::milliseconds;
  using std::chrono::system_clock;
  // 30 December 2024 falls in week 1 of 2025; 1 January 2021 in week 53 of 2020.
  EXPECT_EQ(QVLogDateText(system_clock::time_point(milliseconds(1735563845123))), "12-30-2024 13:04:05.123");
  // Seven milliseconds check the padding to three digits; without it the text would end in ".7".
  EXPECT_EQ(QVLogDateText(system_clock::time_point(milliseconds(1609459200007))), "01-01-2021 00:00:00.007");
}

TEST(QVLog, ModelLineForms) {
  QVMODEL_LOG_INFO("value=%d", 7);
  // MessageOf cuts at the first "] ", the one after the thread id, so the "[line# n] " inside the
  // message stays whole.
  const std::string info = MessageOf(DumpedLines().back());
  EXPECT_TRUE(std::regex_match(info, std::regex(R"(.*ModelLineForms.* \[line# \d+\] MEM\[\d+\.\d\dM\] : >value=7)")))
      << info;
  QVMODEL_LOG_FAILED("failed, error=%d, msg=%s", 404, "object not found");
  const std::string failed = MessageOf(DumpedLines().back());
  EXPECT_TRUE(std::regex_match(
      failed,
      std::regex(R"(.* \[line# \d+\] MEM\[\d+\.\d\dM\] : \*{13} >failed, error=404, msg=object not found< \*{13})")))
      << failed;
  EXPECT_GT(QVGetFreeMemory().bytes, 0);
  // The two calls sample the memory at different moments, so the values may differ by up to 64
  // megabytes.
  EXPECT_NEAR(QVGetFreeMemory().megabytes, QVGetFreeMemory().bytes / 1024 / 1024, 64);
}

TEST(QVLog, ToServerStoresTheMessageAsWrittenAndPostsIt) {
  std::vector<std::string> posted;
  QVNotificationCenter& center = QVNotificationCenter::defaultCenter();
  // The observer writes into a local vector, so it is removed before the test ends.
  const auto observer = center.addObserver(kQVAddLog2ServerNotification, [&](const std::any& object) {
    posted.push_back(std::any_cast<std::string>(object));
  });
  QVLogToServer("Network reachable = [%s]", "QVM_NETWORK_STATE_WIFI");
  // The message itself holds conversions: used as a format a second time, it would ask for
  // arguments that nobody passed.
  QVLogToServer("%s", "100%s done %d");
  center.removeObserver(observer);
  QVLogToServer("not observed");
  // No waiting is needed, as the notification is posted on the calling thread before QVLogToServer
  // returns. The message logged after the removal must be missing here.
  EXPECT_EQ(posted, (std::vector<std::string>{"Network reachable = [QVM_NETWORK_STATE_WIFI]", "100%s done %d"}));
  const std::vector<std::string> lines = DumpedLines();
  ASSERT_GE(lines.size(), 3u);
  // "not observed" was still logged and is the last line, so the two posted messages sit third and
  // second from the end.
  EXPECT_EQ(MessageOf(lines[lines.size() - 3]), "Network reachable = [QVM_NETWORK_STATE_WIFI]");
  EXPECT_EQ(MessageOf(lines[lines.size() - 2]), "100%s done %d");
}

// Four threads with 200 lines each fill the 800 slots exactly: more would overwrite some of their
// own lines, fewer would leave older ones in the dump.
TEST(QVLog, LinesFromFourThreadsAreAllKept) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int n = 0; n < kLines; ++n) QVLog("thread %d line %d", t, n);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The number expected next from each thread. Lines of different threads may mix freely, but
  // within one thread a gap, a repeat or a swap fails at once.
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : DumpedLines()) {
    int t = 0, n = 0;
    if (std::sscanf(MessageOf(line).c_str(), "thread %d line %d", &t, &n) != 2) continue;
    ASSERT_EQ(n, next[t]) << "thread " << t;  // each thread's lines in its order
    ++next[t];
  }
  // Catches lines missing at a thread's end, which the order check in the loop cannot notice.
  EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

}  // namespace
