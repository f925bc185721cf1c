/*
 * Checks the change file's record format and its recovery from damaged tails. Files are written
 * through PBChangeFile, then torn, extended or size-limited from outside, and read again. The
 * protoc tool serves as a second reader, so the format isn't judged by the product's own parser
 * alone. Each change carries its own revision, which shows which records survived.
 */
#include "core/cache/PBChangeFile.h"

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <fstream>
#include <sstream>

#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Bypasses PBChangeFile, so a length it remembers for the path no longer matches the file.
void AppendBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// The revision goes into both the change and its board, so a decoded record can be recognised at
// either level.
CacheObject Change(uint64_t revision) {
  CacheObject change;
  change.set_revision(revision);
  change.mutable_board()->set_id("b1");
  change.mutable_board()->set_revision(revision);
  return change;
}

// protoc's view of the file, raw or as one CacheObject.
std::string Decode(const std::string& path, bool raw) {
  const std::string schema = QV_SOURCE_DIR "/proto";
  const std::string command =
      raw ? "protoc --decode_raw"
          : "protoc --decode=CacheObject -I " + qvtest::ShellQuote(schema) + " boarddef.proto";
  // The file goes to protoc as its input. A non-zero exit fails the calling test, so callers may
  // ignore the returned text when they only want to know that the file decodes.
  qvtest::ToolResult result = qvtest::RunTool(command, ReadAll(path));
  EXPECT_EQ(result.status, 0) << command;
  return result.output;
}

class PBChangeFileTest : public testing::Test {
 protected:
  std::string path_ = qvtest::MakeTempDir("PBChangeFile") + "/b1.latest.pb";
  PBChangeFile file_;
};

TEST_F(PBChangeFileTest, RecordsAreFramedAsObjectChanges) {
  for (uint64_t revision : {1, 2}) ASSERT_TRUE(file_.Append(path_, Change(revision)));
  // Field 5300 holding field 10 holding the change, once per record.
  EXPECT_EQ(Decode(path_, true),
            "5300 {\n  10 {\n    30 {\n      10: \"b1\"\n      30: 1\n    }\n    110: 1\n  }\n}\n"
            "5300 {\n  10 {\n    30 {\n      10: \"b1\"\n      30: 2\n    }\n    110: 2\n  }\n}\n");
  EXPECT_EQ(ReadAll(path_).substr(0, 3), "\xA2\xCB\x02");
  // The file as a whole is one CacheObject listing every change in order.
  EXPECT_EQ(Decode(path_, false),
            "object_changes {\n  object_change {\n    board {\n      id: \"b1\"\n      revision: 1\n    }\n"
            "    revision: 1\n  }\n}\nobject_changes {\n  object_change {\n    board {\n      id: \"b1\"\n"
            "      revision: 2\n    }\n    revision: 2\n  }\n}\n");
  CacheObject changes;
  ASSERT_TRUE(file_.Read(path_, &changes));
  ASSERT_EQ(changes.object_changes_size(), 2);
  EXPECT_EQ(changes.object_changes(1).object_change().revision(), 2u);
  EXPECT_EQ(boost::filesystem::status(path_).permissions(),
            boost::filesystem::owner_read | boost::filesystem::owner_write);
}

TEST_F(PBChangeFileTest, TornRecordIsLeftOutAndCutBeforeTheNextAppend) {
  for (uint64_t revision : {1, 2}) ASSERT_TRUE(file_.Append(path_, Change(revision)));
  const std::string whole = ReadAll(path_);
  CacheObject third;
  *third.add_object_changes()->mutable_object_change() = Change(3);
  // Built the way Append builds its record, so that its prefixes are what an interrupted write
  // would leave.
  const std::string record = third.SerializeAsString();

  // The record has 19 bytes: 3 of tag, 1 of length and 15 of payload. The cuts fall inside the
  // tag, right before the length, after the first payload byte, and one byte short of the end.
  for (size_t cut : {size_t{1}, size_t{3}, size_t{5}, record.size() - 1}) {
    SCOPED_TRACE(cut);
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << whole;
    AppendBytes(path_, record.substr(0, cut));  // as a crash mid-append leaves it
    // A new object has no remembered length, like a process after a restart.
    PBChangeFile reader;
    CacheObject changes;
    ASSERT_TRUE(reader.Read(path_, &changes));
    EXPECT_EQ(changes.object_changes_size(), 2);

    ASSERT_TRUE(reader.Append(path_, Change(4)));
    changes.Clear();
    ASSERT_TRUE(reader.Read(path_, &changes));
    // Revisions 1 and 2 plus the new 4: the torn 3 is gone, and the append did not land behind its
    // remains.
    ASSERT_EQ(changes.object_changes_size(), 3);
    EXPECT_EQ(changes.object_changes(2).object_change().revision(), 4u);
    EXPECT_EQ(ReadAll(path_).size(), PBChangeFile::ParseRecords(ReadAll(path_), nullptr));
    Decode(path_, false);
  }
}

TEST_F(PBChangeFileTest, ChangesBehindItsBackAreScannedAgain) {
  ASSERT_TRUE(file_.Append(path_, Change(1)));
  // Bytes that are no record: a payload that does not parse.
  AppendBytes(path_, std::string("\xA2\xCB\x02\x02\xFF\xFF", 6));
  // file_ remembers 19 bytes from its first append but finds 25, so it scans and drops the six
  // foreign bytes before writing.
  ASSERT_TRUE(file_.Append(path_, Change(2)));
  CacheObject changes;
  ASSERT_TRUE(file_.Read(path_, &changes));
  ASSERT_EQ(changes.object_changes_size(), 2);
  EXPECT_EQ(changes.object_changes(1).object_change().revision(), 2u);

  EXPECT_FALSE(file_.Read(path_ + ".missing", &changes));
}

TEST_F(PBChangeFileTest, FailedAppendLeavesOnlyWholeRecords) {
  ASSERT_TRUE(file_.Append(path_, Change(1)));
  const uint64_t size = ReadAll(path_).size();
  CacheObject big = Change(2);
  // Makes the record far larger than the 100 bytes the limit below leaves free.
  big.mutable_board()->set_name(std::string(4096, 'x'));
  // A file size limit makes the write stop part-way, as a full disk would.
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit limit = old_limit;
  limit.rlim_cur = size + 100;
  // The default action of SIGXFSZ ends the process; ignored, the write fails with an error that
  // Append can handle.
  sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  // Kept in a variable, so that the limit and the handler are restored before anything is asserted
  // or written.
  const bool appended = file_.Append(path_, big);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(appended);
  // The part that fitted under the limit has been cut off again.
  EXPECT_EQ(ReadAll(path_).size(), size);
  ASSERT_TRUE(file_.Append(path_, Change(3)));
  CacheObject changes;
  ASSERT_TRUE(file_.Read(path_, &changes));
  ASSERT_EQ(changes.object_changes_size(), 2);
  EXPECT_EQ(changes.object_changes(1).object_change().revision(), 3u);
}

}  // namespace
