/*
 * Runs the file stream against real files: progress, length and file mode when writing, exact
 * length and rewinding when reading, and the results when a file cannot be opened. A recorder
 * passed as the activity object keeps the calls it gets, so that counts and order can be checked
 * afterwards; tests that look at neither pass null. Ordinary standard streams prepare the sources
 * and change them behind the stream's back.
 */
#include "transport/http/CQvFileStream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <utility>
#include <vector>

#include "testing/QvPeerProcess.h"

namespace {

class Recorder : public QvBodyActivity {
 public:
  void UpdateTimeStamp() override { ++touches; }
  void OnProgress(uint64_t total, uint64_t done) override { reports.emplace_back(total, done); }
  int touches = 0;
  std::vector<std::pair<uint64_t, uint64_t>> reports;
};

TEST(CQvFileStream, DownloadReportsAtMostOncePerPercent) {
  std::string dir = qvtest::MakeTempDir("filestream-progress");
  Recorder rec;
  CQvFileStream target(&rec, dir + "/f.temp", false);
  ASSERT_TRUE(target.IsOpen());
  target.ReserveSize(1000);
  std::string piece(3, 'x');
  int error = 0;
  // 333 writes of 3 bytes give 999 and the single byte after the loop makes 1000. As 3 does not
  // divide the 10 bytes of one percent, the reports cannot simply fall on round counts.
  for (int i = 0; i < 333; ++i)
    ASSERT_EQ(target.Write(piece.data(), piece.size(), &error), QvBodyStream::kSuccess);
  ASSERT_EQ(target.Write("x", 1, &error), QvBodyStream::kSuccess);
  ASSERT_TRUE(target.Close());

  // 333 + 1 writes: neither ReserveSize nor Close may count as activity.
  EXPECT_EQ(rec.touches, 334);
  ASSERT_FALSE(rec.reports.empty());
  EXPECT_EQ(rec.reports.front(), std::make_pair(uint64_t{1000}, uint64_t{0}));
  EXPECT_GE(rec.reports.back().second, 990u);
  // Compares from the second and third report on, so the step from the opening (1000, 0) to the
  // first real report is left out. One percent of 1000 is 10 bytes.
  for (size_t i = 2; i < rec.reports.size(); ++i) {
    EXPECT_GE(rec.reports[i].second - rec.reports[i - 1].second, 10u);
  }
  // Opened at its end, so that tellg gives the file's length.
  std::ifstream in(dir + "/f.temp", std::ios::binary | std::ios::ate);
  EXPECT_EQ(in.tellg(), 1000);
}

TEST(CQvFileStream, ADownloadIsWrittenForItsOwnerOnly) {
  std::string dir = qvtest::MakeTempDir("filestream-private");
  // A file there already, readable by all, as a download of the same name before.
  std::ofstream(dir + "/old.temp") << "old";
  ASSERT_EQ(::chmod((dir + "/old.temp").c_str(), 0644), 0);
  // The usual umask would let others read a new file.
  const mode_t umask_before = ::umask(022);
  for (const char* name : {"/new.temp", "/old.temp"}) {
    SCOPED_TRACE(name);
    CQvFileStream target(nullptr, dir + name, false);
    int error = 0;
    ASSERT_EQ(target.Write("abc", 3, &error), QvBodyStream::kSuccess);
    ASSERT_TRUE(target.Close());
    struct stat status {};
    ASSERT_EQ(::stat((dir + name).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The old file held 3 bytes already; had the stream appended to it, the size would be 6.
    EXPECT_EQ(status.st_size, 3);
  }
  ::umask(umask_before);
}

// ReserveSize is not called here, so there is no expected size to take a percentage of.
TEST(CQvFileStream, UnknownLengthReportsNothing) {
  std::string dir = qvtest::MakeTempDir("filestream-unknown");
  Recorder rec;
  CQvFileStream target(&rec, dir + "/f.temp", false);
  int error = 0;
  ASSERT_EQ(target.Write("abc", 3, &error), QvBodyStream::kSuccess);
  EXPECT_TRUE(rec.reports.empty());
}

TEST(CQvFileStream, UploadSourceKnowsItsSizeAndCountsBeyondFourGigabytes) {
  std::string dir = qvtest::MakeTempDir("filestream-upload");
  std::string path = dir + "/src";
  {
    std::ofstream out(path, std::ios::binary);
    out << std::string(200, 'u');
  }
  Recorder rec;
  CQvFileStream source(&rec, path, true);
  ASSERT_EQ(source.Size(), uint64_t{200});
  // Smaller than the source on purpose: 200 bytes arrive as 64, 64, 64 and 8, and the read after
  // that ends the loop.
  char buf[64];
  size_t read = 0, total = 0;
  int error = 0;
  while (source.Read(buf, sizeof buf, &read, &error) == QvBodyStream::kSuccess) total += read;
  EXPECT_EQ(total, 200u);
  ASSERT_FALSE(rec.reports.empty());
  EXPECT_EQ(rec.reports.back(), std::make_pair(uint64_t{200}, uint64_t{200}));

  // A size past 32 bits stays whole in the report.
  CQvFileStream big(&rec, dir + "/big.temp", false);
  // This is 5368709127; cut to 32 bits it would come out as 1073741831.
  const uint64_t huge = (uint64_t{5} << 30) + 7;
  big.ReserveSize(huge);
  EXPECT_EQ(rec.reports.back(), std::make_pair(huge, uint64_t{0}));

  // The source stands at its end here, so the next read succeeds only if Rewind really went back.
  ASSERT_TRUE(source.Rewind());
  ASSERT_EQ(source.Read(buf, sizeof buf, &read, &error), QvBodyStream::kSuccess);
  EXPECT_EQ(buf[0], 'u');
}

// Reads the whole source; the bytes read and the last result.
std::pair<std::string, QvBodyStream::Result> ReadAll(CQvFileStream& source) {
  std::string data;
  char buf[64];
  size_t read = 0;
  int error = 0;
  QvBodyStream::Result result;
  // The limit of 100 reads keeps a stream that never ends from hanging the test. Both kEnd and
  // kError stop the loop, and the caller tells them apart by the result.
  for (int i = 0; i < 100 && (result = source.Read(buf, sizeof buf, &read, &error)) == QvBodyStream::kSuccess;
       ++i) {
    data.append(buf, read);
  }
  return {data, result};
}

TEST(CQvFileStream, UploadSourceSendsExactlyTheSizeItAnnounced) {
  std::string dir = qvtest::MakeTempDir("filestream-changing");
  std::string path = dir + "/src";
  std::ofstream(path, std::ios::binary) << std::string(200, 'u');
  {
    CQvFileStream source(nullptr, path, true);
    std::ofstream(path, std::ios::binary | std::ios::app) << std::string(100, 'g');  // grows after opening
    auto [data, result] = ReadAll(source);
    EXPECT_EQ(result, QvBodyStream::kEnd);
    EXPECT_EQ(data, std::string(200, 'u'));
  }
  // The file has 300 bytes by now, 200 and the 100 appended, so this source announces 300 and
  // finds only 50.
  CQvFileStream source(nullptr, path, true);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(50, 's');  // shrinks after opening
  auto [data, result] = ReadAll(source);
  EXPECT_EQ(result, QvBodyStream::kError);
  EXPECT_EQ(data.size(), 50u);
}

TEST(CQvFileStream, MissingSourceReadsEmptyAndMissingFolderFailsWrites) {
  std::string dir = qvtest::MakeTempDir("filestream-missing");
  CQvFileStream source(nullptr, dir + "/none", true);
  char buf[8];
  // Starts at 1 so that the check below proves Read sets it to 0.
  size_t read = 1;
  int error = 0;
  EXPECT_EQ(source.Read(buf, sizeof buf, &read, &error), QvBodyStream::kEnd);
  EXPECT_EQ(read, 0u);
  CQvFileStream target(nullptr, dir + "/no/such/dir/f.temp", false);
  EXPECT_EQ(target.Write("x", 1, &error), QvBodyStream::kError);
  EXPECT_NE(error, 0);
}

}  // namespace
