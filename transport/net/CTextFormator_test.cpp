// The media runtime's text formatter, integer text and module utilities.
#include "transport/net/CTextFormator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/QvPeerProcess.h"
#include "testing/ScopedEnvironment.h"
#include "transport/net/WseMediaDump.h"
#include "transport/net/WseResult.h"
#include "transport/net/WseUtil.h"

namespace {

namespace fs = std::filesystem;

// Of the 100 bytes, 100 - 64 = 36 may hold text. The 30 letters leave room for six more
// characters, so the ten digits are cut to "012345".
TEST(CTextFormatorTest, KeepsTheLast64BytesFree) {
  char area[100];
  CTextFormator text(area, sizeof area);
  text << std::string(30, 'a') << "0123456789";
  EXPECT_EQ(text.length(), 36u);
  EXPECT_EQ(std::string(area), std::string(30, 'a') + "012345");
  // The text already stands at its limit of 36, so a further append must change neither the length
  // nor the bytes behind it.
  text << "more";
  EXPECT_EQ(text.length(), 36u);
  for (size_t i = 36; i < sizeof area; ++i) ASSERT_EQ(area[i], '\0') << i;
}

// In unsigned arithmetic 40 - 64 wraps round to a huge number, so a limit computed that way would
// let text through. This capacity catches that, for strings as well as numbers.
TEST(CTextFormatorTest, ABufferBelow64BytesStaysEmpty) {
  // Guarded by a canary: the formatter must not write past its 40 bytes.
  char area[48];
  memset(area, 'x', sizeof area);
  // The formatter is told of 40 bytes only; the remaining eight of the 48 are the canary checked
  // at the end.
  CTextFormator text(area, 40);
  text << "a text longer than the buffer itself, which is forty bytes" << 12345 << 'A';
  EXPECT_EQ(text.length(), 0u);
  EXPECT_EQ(area[0], '\0');
  EXPECT_EQ(std::string(area + 40, 8), std::string(8, 'x'));
}

TEST(CTextFormatorTest, WritesOperandsAsTheTableSays) {
  char area[512];
  CTextFormator text(area, sizeof area);
  // The flag serves one integer: the first 255 becomes ff and clears it, so the second is decimal
  // again.
  text << CTextFormator::hex << 255 << " " << 255;
  EXPECT_STREQ(area, "ff 255");
  text.reset();
  // The character goes through int and appears as its ASCII code 65. The unsigned char 200 must
  // not turn negative, and the short keeps its sign.
  text << 'A' << "/" << static_cast<unsigned char>(200) << "/" << static_cast<short>(-3);
  EXPECT_STREQ(area, "65/200/-3");
  text.reset();
  text << CTextFormator::hex << 255u << "," << CTextFormator::hex << 255L << "," << CTextFormator::hex << 255UL;
  EXPECT_STREQ(area, "ff,ff,ff");
  text.reset();
  // A long long ignores and keeps the flag; the next int uses it.
  text << CTextFormator::hex << LLONG_MIN << " " << 26;
  // LLONG_MIN comes out in decimal although hex was set before it. The flag is still pending
  // afterwards, so 26 becomes 1a.
  EXPECT_STREQ(area, "-9223372036854775808 1a");
  text.reset();
  // Here dec withdraws a hex that no integer has used yet, so the first 26 is decimal.
  text << CTextFormator::hex << CTextFormator::dec << 26 << " " << CTextFormator::Ordix(7) << 26;
  EXPECT_STREQ(area, "26 26");
  text.reset();
  // A float is widened to double and printed with six decimals. The address is hexadecimal by
  // itself and leaves no flag behind, so the 10 after it is decimal.
  text << 1.5f << " " << static_cast<const void*>(reinterpret_cast<void*>(0xbeef)) << " " << 10;
  EXPECT_STREQ(area, "1.500000 0xbeef 10");
  text.reset();
  text << static_cast<const char*>(nullptr) << std::string("s");
  EXPECT_STREQ(area, "s");
}

// The size includes the terminating zero. 12345 and -1234 both need six bytes and fail with five,
// while 1234 just fits. LLONG_MIN has 20 characters with its sign and needs 21 bytes; LLONG_MAX
// has 19 digits and needs 20.
TEST(Int64ToTextTest, CodesAndTexts) {
  struct Case {
    long long value;
    int size;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {-42, 65, kWseOk, "-42"},
      {-42, 2, kWseInvalidArgument, nullptr},
      {12345, 5, kWseFailure, ""},
      {-1234, 5, kWseFailure, ""},
      {1234, 5, kWseOk, "1234"},
      {0, 3, kWseOk, "0"},
      {LLONG_MIN, 21, kWseOk, "-9223372036854775808"},
      {LLONG_MIN, 20, kWseFailure, ""},
      {LLONG_MAX, 20, kWseOk, "9223372036854775807"},
  };
  for (const Case& c : cases) {
    char text[80];
    // The filler proves that the helper itself wrote the terminator, and the empty text on
    // failure; a zeroed buffer would hide their absence.
    memset(text, 'x', sizeof text);
    EXPECT_EQ(Int64ToText(c.value, text, c.size), c.code) << c.value << " size " << c.size;
    // A null text in the table leaves the buffer unchecked, as for the size of 2 that is refused
    // as an argument.
    if (c.text) {
      EXPECT_STREQ(text, c.text) << c.value;
    }
  }
  EXPECT_EQ(Int64ToText(1, nullptr, 10), kWseInvalidArgument);
}

TEST(WseUtilTest, ModuleFolderLibrariesAndBytes) {
  char folder[1024];
  ASSERT_EQ(GetCurrentModulePath(folder, sizeof folder), 0);
  // The code is linked into this test program, so its folder is the program's.
  EXPECT_EQ(std::string(folder), fs::canonical("/proc/self/exe").parent_path().string() + "/");
  EXPECT_EQ(GetCurrentModulePath(nullptr, 10), -1);
  EXPECT_EQ(GetCurrentModulePath(folder, 0), -1);
  // A folder too long for the buffer is cut and still reported as success: five bytes take four
  // characters and the terminator.
  char cut[5];
  ASSERT_EQ(GetCurrentModulePath(cut, sizeof cut), 0);
  EXPECT_EQ(std::string(cut), std::string(folder).substr(0, 4));
  std::string name;
  EXPECT_EQ(GetModulePathName(name), 0);
  EXPECT_EQ(name, folder);

  EXPECT_EQ(LoadBundle(nullptr), nullptr);
  EXPECT_EQ(LoadBundle("/nonexistent/libnothing.so"), nullptr);
  // The path is joined at compile time from the build folder, so the library must be built before
  // this test runs.
  QvBundleRef tracer = LoadBundle(QV_BINARY_DIR "/lib/quorvel/libqvtracer.so");
  ASSERT_NE(tracer, nullptr);
  EXPECT_NE(GetProcessAddress(tracer, "QVTRACERA"), nullptr);
  EXPECT_EQ(GetProcessAddress(tracer, "NoSuchEntry"), nullptr);
  EXPECT_EQ(GetProcessAddress(nullptr, "QVTRACERA"), nullptr);
  EXPECT_TRUE(FreeBundle(tracer));
  // Freeing a null bundle counts as success, so a caller may free the result of a failed load.
  EXPECT_TRUE(FreeBundle(nullptr));

  // An odd length also covers the middle byte, which must stay in place while 1 and 5, and 2 and
  // 4, change places.
  unsigned char bytes[] = {1, 2, 3, 4, 5};
  wse_engine_swap(bytes, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 5), std::string("\5\4\3\2\1", 5));
  EXPECT_EQ(WseStrLength(nullptr), 0u);
  EXPECT_EQ(WseStrLength("abc"), 3u);
  // The results vary, so the test samples a hundred of them and checks the range 0 to 6, not
  // particular values.
  for (int i = 0; i < 100; ++i) {
    const long r = wse_random(7);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 7);
  }
}

// Points XDG_STATE_HOME at a fresh temporary folder before a test makes its first dump, so the
// dumps land there and not in the real user's state folder.
class MediaDumpTest : public testing::Test {
 protected:
  void SetUp() override {
    state_ = qvtest::MakeTempDir("dump-state");
    environment_.Set("XDG_STATE_HOME", state_);
    folder_ = state_ + "/Quorvel/svc/";
  }
  // A file that cannot be opened reads as an empty string, so comparing with non-empty text also
  // proves that the file exists.
  std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string state_, folder_;
  qvtest::ScopedEnvironment environment_;
};

// Two dumps of the same size share one file and are appended, so the six bytes are expected twice.
TEST_F(MediaDumpTest, DumpsGoToAPrivateFolderOfTheUser) {
  const unsigned char data[] = {0, 0, 0, 1, 0x65, 0xAA};
  SaveRawData(data, sizeof data, 16, 8);
  SaveRawData(data, sizeof data, 16, 8);
  ASSERT_EQ(GetDataPath(), folder_);
  struct stat info;
  // lstat looks at the name itself, so a link to some folder would not pass for the folder. The
  // mask 0777 then drops the file type bits.
  ASSERT_EQ(lstat(folder_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const std::string raw = folder_ + "raw_data_16x8.yuv";
  EXPECT_EQ(Contents(raw), std::string(reinterpret_cast<const char*>(data), sizeof data) + 
                               std::string(reinterpret_cast<const char*>(data), sizeof data));
  ASSERT_EQ(stat(raw.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A folder others can enter is made private again.
  chmod(folder_.c_str(), 0755);
  EXPECT_EQ(GetDataPath(), folder_);
  ASSERT_EQ(lstat(folder_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(MediaDumpTest, PlantedLinksAreNotFollowed) {
  const unsigned char data[] = {1, 2, 3, 4, 5, 6};
  // A link planted where a dump file goes: the target stays untouched.
  ASSERT_EQ(GetDataPath(), folder_);
  const std::string target = state_ + "/victim";
  std::ofstream(target) << "keep";
  // The link bears the very name a 2x2 raw dump gets, so the next save has to meet it.
  ASSERT_EQ(symlink(target.c_str(), (folder_ + "raw_data_2x2.yuv").c_str()), 0);
  SaveRawData(data, sizeof data, 2, 2);
  EXPECT_EQ(Contents(target), "keep");

  // A link planted in place of the folder: no dump at all.
  fs::remove_all(folder_);
  const std::string elsewhere = qvtest::MakeTempDir("dump-elsewhere");
  ASSERT_EQ(symlink(elsewhere.c_str(), (state_ + "/Quorvel/svc").c_str()), 0);
  // The empty path is the refusal; the save after it must then leave the folder behind the link
  // empty.
  EXPECT_EQ(GetDataPath(), "");
  SaveRawData(data, sizeof data, 2, 2);
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

// The byte after the four-byte start code holds the NAL type in its low five bits: 0x67 gives 7, a
// sequence parameter set, and 0x41 gives 1, a slice. The parameter set goes to both files, because
// neither stream can be decoded without it. Of the three slice saves, one reaches the mode 2 file
// and none the mode 3 file.
TEST_F(MediaDumpTest, FrameDumpsByModeAndLayer) {
  const unsigned char sps[] = {0, 0, 0, 1, 0x67, 1};
  const unsigned char slice[] = {0, 0, 0, 1, 0x41, 2};
  const int parameter_set[4] = {1, 0, 0, 0};
  const int mode2_layer1[4] = {0, 1, 0, 2};
  const int mode3_layer3[4] = {0, 3, 0, 3};
  SaveFrameData(sps, sizeof sps, parameter_set);
  SaveFrameData(slice, sizeof slice, mode2_layer1);
  SaveFrameData(slice, sizeof slice, mode3_layer3);
  SaveFrameData(slice, sizeof slice, nullptr);
  // A frame too short to hold a NAL type is judged by mode and layer alone.
  SaveFrameDataEx(sps, 3, parameter_set, 2, 2);
  const std::string sps_text(reinterpret_cast<const char*>(sps), sizeof sps);
  const std::string slice_text(reinterpret_cast<const char*>(slice), sizeof slice);
  // Nothing follows the slice, so the three-byte save was left out as well.
  EXPECT_EQ(Contents(folder_ + "frame_data_mode2_t0_t1_t2.264"), sps_text + slice_text);
  EXPECT_EQ(Contents(folder_ + "frame_data_mode3_t0_t1_t2.264"), sps_text);

  // Short paths and empty data write nothing.
  SaveFile(sps, sizeof sps, "abcd");
  EXPECT_FALSE(fs::exists("abcd"));
  // Null data and a zero size are tried separately; neither may create even an empty file.
  SaveFile(nullptr, 4, folder_ + "none");
  SaveFile(sps, 0, folder_ + "none");
  EXPECT_FALSE(fs::exists(folder_ + "none"));
}

}  // namespace
