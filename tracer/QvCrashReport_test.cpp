// Crash reports read back through the client from this process's log folder.
#include "tracer/QvCrashReport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/CQVBinaryData.h"
#include "base/QvTracerClient.h"
#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"

namespace fs = std::filesystem;

namespace {

// The modification time is set back by ageSeconds because the search orders files by that time and
// not by the date in their names.
void WriteCrashFile(const std::string& name, const std::string& content, int ageSeconds) {
  std::string path = qvtest::LogFolder() + "/" + name;
  std::ofstream(path, std::ios::binary) << content;
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
}

// Checks report against the layout of a crash report for file name and content.
void ExpectReport(CQVBinaryData* report, const std::string& name, const std::string& content) {
  // A fatal assertion leaves only this helper; the calling test carries on with its next check.
  ASSERT_NE(report, nullptr);
  // The size is compared first because the unsigned subtraction would wrap for content shorter
  // than the limit.
  std::string tail =
      content.substr(content.size() > kCrashReportTail ? content.size() - kCrashReportTail : 0);
  ASSERT_EQ(report->m_nLength, name.size() + 1 + tail.size() + 129);
  std::string data(reinterpret_cast<const char*>(report->m_pData), report->m_nLength);
  EXPECT_EQ(data.substr(0, name.size() + 1 + tail.size()), name + "*" + tail);
  EXPECT_EQ(data.substr(name.size() + 1 + tail.size()), std::string(129, '\0'));
  report->Release();
  EXPECT_FALSE(fs::exists(qvtest::LogFolder() + "/" + name));
}

// Runs in a child process, since the signal ends the process that raises it.
TEST(CrashReportChild, DISABLED_Segfault) {
  CQvtracerModelVersion("R", "2.0");
  CQvtracerAddLogA("the line before the crash");
  raise(SIGSEGV);
}

// The child sets no model before asking. A failed expectation here reaches the parent test as a
// non-zero exit status.
TEST(CrashReportChild, DISABLED_ReportWithoutModel) {
  EXPECT_EQ(CQvtracerCrashReport(), nullptr);
}

TEST(QvCrashReportTest, ReportOfARealCrashReturnsNameStarTailAndRemovesTheFile) {
  CQvtracerAddLogA("load the library");
  std::string state = qvtest::StateHome();
  // The child gets the parent's state folder, so its crash file lands where this process looks for
  // reports.
  qvtest::ChildResult child =
      qvtest::RunChildTest("CrashReportChild.DISABLED_Segfault", {{"XDG_STATE_HOME", state}});
  // The child must die by a signal; an ordinary exit, even with an error status, does not pass.
  ASSERT_TRUE(WIFSIGNALED(child.status));
  std::string name;
  for (const std::string& entry : qvtest::ListFolder(qvtest::LogFolder()))
    if (entry.rfind("native.crash.mac.R.2.0.", 0) == 0) name = entry;
  ASSERT_FALSE(name.empty());
  // Read now, because fetching the report deletes the file.
  std::string content = qvtest::ReadFile(qvtest::LogFolder() + "/" + name);
  EXPECT_NE(content.find("the line before the crash"), std::string::npos);

  // Another process without a model gets no report.
  child = qvtest::RunChildTest("CrashReportChild.DISABLED_ReportWithoutModel", {{"XDG_STATE_HOME", state}});
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0);

  // The search matches on the model alone, so the file of version 2.0 is found without naming a
  // version.
  CQvtracerModelVersion("R", nullptr);
  ExpectReport(CQvtracerCrashReport(), name, content);
  // The only crash file of model R went with the first report, so a second request finds nothing.
  EXPECT_EQ(CQvtracerCrashReport(), nullptr);
}

TEST(QvCrashReportTest, OnlyCrashFilesOfTheExactModelAreReportedNewestFirst) {
  CQvtracerModelVersion("A", "1");
  std::string large(300000, 'x');
  // Puts a changing letter at every thousandth byte, so a tail cut at the wrong offset shows up.
  // The tail starts at 42,976, and its first marker, 24 bytes in, is 'r' (43 % 26 = 17).
  for (size_t i = 0; i < large.size(); i += 1000) large[i] = static_cast<char>('a' + i / 1000 % 26);
  const std::string others[] = {"native.crash.mac.AB.1.2020-01-01.00.00.00.exception",
                                "native.crash.mac.A.1.2020-01-01.00.00.00.exception.tmp",
                                "qvmeet-native.crash.mac.A.1.exception"};
  // Written with age 0, so that these are refused for their names and not for being old.
  for (const std::string& other : others) WriteCrashFile(other, "not this one", 0);
  WriteCrashFile("native.crash.mac.A.1.2020-01-01.00.00.01.exception", "older crash", 100);
  // Its name carries the earlier date but its file time is the later one, so it must be reported
  // first.
  WriteCrashFile("native.crash.mac.A.1.2019-12-31.23.59.59.exception", large, 0);

  ExpectReport(CQvtracerCrashReport(), "native.crash.mac.A.1.2019-12-31.23.59.59.exception", large);
  ExpectReport(CQvtracerCrashReport(), "native.crash.mac.A.1.2020-01-01.00.00.01.exception", "older crash");
  EXPECT_EQ(CQvtracerCrashReport(), nullptr);
  for (const std::string& other : others) EXPECT_TRUE(fs::exists(qvtest::LogFolder() + "/" + other)) << other;
}

}  // namespace
