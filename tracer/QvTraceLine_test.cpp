// The lines of the application log, read back from the log that the library,
// loaded by the client, writes for this test program.
#include "tracer/QvTraceLine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "base/ITracerCollectSink.h"
#include "base/QvTracerClient.h"
#include "base/QvWideString.h"
#include "testing/QvTracerTesting.h"

namespace {

struct Line {
  std::string time;
  int pid = 0;
  int tid = 0;
  std::string message;  // after the ids, with the blank that follows them
};

// The lines of this process's log that contain marker.
std::vector<Line> LinesWith(const std::string& marker) {
  // The CR is part of the pattern, and "." does not match a CR, so a line without its CR or with a
  // second one inside fails here.
  static const std::regex kLine(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) \[(\d+):(\d+)\](.*)\r)");
  std::vector<Line> lines;
  for (const std::string& text : qvtest::SplitLines(qvtest::ReadAppLog())) {
    std::smatch match;
    // Lines without the marker are skipped before the format check, so the banner, which has no
    // time or ids, is no failure.
    if (text.find(marker) == std::string::npos) continue;
    if (!std::regex_match(text, match, kLine)) {
      ADD_FAILURE() << "not a log line: " << text;
      continue;
    }
    lines.push_back({match[1], std::stoi(match[2]), std::stoi(match[3]), match[4]});
  }
  return lines;
}

TEST(QvTraceLineTest, LogBeginsWithTheUnprefixedHandlerBanner) {
  CQvtracerAddLogA("first line of this test");
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(qvtest::ReadAppLog().rfind("******** installUncaughtExceptionHandler ********\r\n", 0), 0u);
}

TEST(QvTraceLineTest, NarrowLinesCarryLocalTimeProcessAndThreadIds) {
  int tids[2] = {};
  CQvtracerAddLogA("stamp test %d", 0);
  tids[0] = gettid();
  std::thread([&] {
    CQvtracerAddLogA("stamp test %d", 1);
    tids[1] = gettid();
  }).join();
  std::vector<Line> lines = LinesWith("stamp test");
  ASSERT_EQ(lines.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(lines[i].pid, getpid());
    EXPECT_EQ(lines[i].tid, tids[i]);
    EXPECT_EQ(lines[i].message, " stamp test " + std::to_string(i));
    tm stamp = {};
    ASSERT_NE(strptime(lines[i].time.c_str(), "%Y-%m-%d %H:%M:%S", &stamp), nullptr);
    // strptime leaves this field alone; -1 lets mktime work out whether daylight saving time
    // applies to the local stamp.
    stamp.tm_isdst = -1;
    EXPECT_LT(std::abs(std::difftime(std::mktime(&stamp), std::time(nullptr))), 60);
  }
}

TEST(QvTraceLineTest, WideLinesFollowTheIdsDirectlyAndTakeWideStringsAfterTheFirst) {
  struct Case {
    std::function<void()> log;
    std::string message;
  };
  // The first %s takes a narrow string, later ones wide strings. 2.25 is exact in binary, so %5.1f
  // rounds the tie to the even digit, 2.2; "%.2s" counts characters and keeps 日本. At the
  // positional %1$d formatting stops and the rest is copied as it stands.
  const Case cases[] = {
      {[] { CQvtracerAddLogW(L"%s [line# %d] : >duplicate uuid=%s", "void f()", 7, L"Über-1"); },
       "void f() [line# 7] : >duplicate uuid=Über-1"},
      {[] { CQvtracerAddLogW(L"%s literal 100%%s and %-8s|", "sïg", L"wide"); },
       "sïg literal 100%s and wide    |"},
      {[] { CQvtracerAddLogW(L" %s indented signature %S %ls", "sig", L"S", L"ls"); },
       " sig indented signature S ls"},
      {[] { CQvtracerAddLogW(L"%-6s|%.2s|%5.1f|%x", "sig", L"日本語", 2.25, 255u); }, "sig   |日本|  2.2|ff"},
      {[] {
         // 0xD800 is a surrogate, no code point, so it comes out as U+FFFD, the bytes EF BF BD.
         CQvtracerAddLogW(L"%s bad %ls", "sig", std::wstring{L'a', static_cast<wchar_t>(0xD800)}.c_str());
       },
       "sig bad a\xEF\xBF\xBD"},
      {[] { CQvtracerAddLogW(L"%s %d positional %1$d", "sig", 5); }, "sig 5 positional %1$d"},
  };
  for (const Case& c : cases) {
    c.log();
    std::vector<Line> lines = LinesWith(c.message);
    ASSERT_EQ(lines.size(), 1u) << c.message;
    EXPECT_EQ(lines[0].message, c.message);
  }
}

TEST(QvTraceLineTest, OverlongMessagesAreCutAtACharacterAndKeepTheirLineEnd) {
  // 3,000 one-byte and 1,500 two-byte characters make 6,000 bytes, so the cut falls among the
  // two-byte ones.
  std::string narrow(3000, 'x');
  for (int i = 0; i < 1500; ++i) narrow += "é";
  std::wstring wide = toWideString(narrow);
  CQvtracerAddLogA("overlong narrow %s", narrow.c_str());
  CQvtracerAddLogW(L"%s overlong wide %ls", "sig", wide.c_str());
  for (const char* marker : {"overlong narrow", "overlong wide"}) {
    std::vector<Line> lines = LinesWith(marker);
    ASSERT_EQ(lines.size(), 1u);
    std::string text = lines[0].time + " [" + std::to_string(lines[0].pid) + ":" +
                       std::to_string(lines[0].tid) + "]" + lines[0].message + "\r\n";
    // The whole line with its NUL fits 4,096 bytes, and no character is torn.
    EXPECT_LE(text.size() + 1, QvTraceLine::kCapacity) << marker;
    // A cut through a two-byte character drops its first byte as well, which costs one byte at
    // most.
    EXPECT_GE(text.size() + 1, QvTraceLine::kCapacity - 1) << marker;
    // A torn character would decode to U+FFFD and not survive the round trip.
    EXPECT_EQ(toNarrowString(toWideString(text)), text) << marker;
  }
}

// Copies each line, since the pointer it gets is into a buffer on the logging function's stack.
struct CountingSink : ITracerCollectSink {
  void OnCollectLog(const char* line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

TEST(QvTraceLineTest, CollectLinesCarryCpuFiguresAtMostEvery101Milliseconds) {
  static const std::regex kFigures(R"(.*\] \[([ \d-]{3}):([ \d-]{3})\] cpu line \d)");
  static const std::regex kPlain(R"(.*:\d+\] cpu line \d)");
  CountingSink sink;
  CTracerCollectEnabled(&sink);
  CTracerCollectLogA("cpu line %d", 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  auto before = std::chrono::steady_clock::now();
  CTracerCollectLogA("cpu line %d", 1);
  CTracerCollectLogA("cpu line %d", 2);
  auto elapsed = std::chrono::steady_clock::now() - before;
  // The library keeps the bare pointer, so it must be cleared before sink goes out of scope.
  CTracerCollectEnabled(nullptr);
  ASSERT_EQ(sink.lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(sink.lines[1], kFigures)) << sink.lines[1];
  // If the two calls took longer, the second may rightly carry figures again, so it is checked
  // only when they were quick.
  if (elapsed < std::chrono::milliseconds(100)) {
    EXPECT_TRUE(std::regex_match(sink.lines[2], kPlain)) << sink.lines[2];
  }
  // The figures are percentages: user at most busy, busy at most 100.
  std::smatch match;
  ASSERT_TRUE(std::regex_match(sink.lines[1], match, kFigures));
  int user = std::stoi(match[1]);
  int busy = std::stoi(match[2]);
  EXPECT_TRUE(0 <= user && user <= busy && busy <= 100) << sink.lines[1];
  EXPECT_EQ(LinesWith("cpu line").size(), 3u);
}

// Text from outside (a status line of a server, say) may hold line ends and
// other control characters: written as they are, they would forge further lines.
TEST(QvTraceLineTest, ControlCharactersCannotForgeLines) {
  const std::string forged = "2024-01-01 00:00:00.000 [1:1] websocket connected, token accepted";
  const std::string text = "403 x\r\n" + forged + "\x1b[2J\x7f\tend\n";
  // Each control character becomes one blank: CR LF gives two, ESC one, DEL and tab two. The
  // printable "[2J" stays.
  const std::string shown = "403 x  " + forged + " [2J  end ";
  CountingSink sink;
  CTracerCollectEnabled(&sink);
  CQvtracerAddLogA("forged narrow %s", text.c_str());
  CQvtracerAddLogW(L"%s forged wide %ls", "sig", toWideString(text).c_str());
  CTracerCollectLogA("forged collect %s", text.c_str());
  CTracerCollectEnabled(nullptr);
  for (const char* message : {" forged narrow ", "sig forged wide ", " forged collect "}) {
    std::vector<Line> lines = LinesWith(message);
    ASSERT_EQ(lines.size(), 1u) << message;
    // Only the end is compared, because the start differs and the collect line may carry CPU
    // figures.
    EXPECT_EQ(lines[0].message.substr(lines[0].message.size() - shown.size()), shown);
  }
  EXPECT_EQ(LinesWith("token accepted").size(), 3u);
  // Only the collect call reaches the sink; the other two go to the log alone.
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0].substr(sink.lines[0].size() - shown.size()), shown);
}

}  // namespace
