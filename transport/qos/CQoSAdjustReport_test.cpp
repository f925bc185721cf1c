// The estimator's adjustment report file: its columns and lines.
#include "transport/qos/CQoSAdjustReport.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "transport/qos/QvQosTypes.h"

namespace fs = std::filesystem;

namespace {

std::string TempFolder() {
  std::string folder = (fs::temp_directory_path() / "qv-qos-report-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so "folder" holds the real name afterwards. A
  // failure gives the empty text that the test asserts against.
  return mkdtemp(folder.data()) ? folder : "";
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CQoSAdjustReportTest, ColumnsAndLines) {
  const std::string folder = TempFolder();
  ASSERT_FALSE(folder.empty());
  const std::string name = folder + "/report.txt";
  {
    // The inner scope destroys the report, and so closes the file, before it is read back.
    CQoSAdjustReport report(name.c_str());
    ASSERT_TRUE(report.IsOpen());
    report << 'A' << "|" << static_cast<unsigned char>(7) << "|" << static_cast<short>(-3) << "|"
           << static_cast<unsigned short>(9) << "|" << 12 << "|" << 13u << "|" << -14L << "|" << 15UL << "|"
           << -1234567890123LL << "|" << 1.5f << "|" << 0.0625 << "|" << std::string("text") << "|"
           << static_cast<const char*>(nullptr);
    EXPECT_EQ(report.flush(true), kQosOk);
    report << "no line end";
    EXPECT_EQ(report.flush(false), kQosOk);
    EXPECT_EQ(report.flush(false), kQosFailure) << "an empty line";
  }
  // 'A' shows as 65 because a char is formatted as an integer. 0.0625 lies exactly between two
  // values of three decimals and goes to the even one, 0.062. The null text adds nothing after the
  // last bar.
  EXPECT_EQ(ReadAll(name),
            "   65|    7|   -3|    9|   12|   13|  -14|   15|-1234567890123|1.500|0.062|text|\nno line end");
  CQoSAdjustReport unnamed(nullptr);
  EXPECT_FALSE(unnamed.IsOpen());
  unnamed << 1;
  // The line holds text here, so the failure comes from the missing file alone.
  EXPECT_EQ(unnamed.flush(true), kQosFailure) << "no file";
  // Opening for writing creates a file but not its folder, so this open fails.
  CQoSAdjustReport unwritable((folder + "/missing/report.txt").c_str());
  EXPECT_FALSE(unwritable.IsOpen());
  fs::remove_all(folder);
}

}  // namespace
