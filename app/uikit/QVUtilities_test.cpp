// The kit's file, digest, name, system-string, text and date helpers, in a
// temporary home folder, with digests checked against openssl and Python; and
// its alerts and modal overlay on the offscreen Qt platform.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "ITShadowView.h"
#include "OutsideTool.h"
#include "QVAlertBlocks.h"
#include "QVDateFormatter.h"
#include "QVDigest.h"
#include "QVFileUtility.h"
#include "QVModalOverlayController.h"
#include "QVNameUtility.h"
#include "QVStringExtension.h"
#include "QVSystemInfo.h"
#include "QtWaitFor.h"
#include "TsfCommUtilitys.h"

namespace {

namespace fs = std::filesystem;
using qvtest::RunTool;
using qvtest::ShellQuote;

// One home folder for the whole program: the binders folder's path is taken
// from it once and held.
class TemporaryHome : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/qv-uikit-home-XXXXXX";
    home_ = mkdtemp(pattern);
    setenv("HOME", home_.c_str(), 1);
    // Dates in one named zone and locale, whatever the machine's.
    setenv("TZ", "Europe/Berlin", 1);
    setenv("LC_ALL", "en_US", 1);
    tzset();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "QVUtilities_test";
    static char* argv[] = {name, nullptr};
    application_ = new QApplication(argc, argv);
  }
  void TearDown() override { fs::remove_all(home_); }
  static const std::string& home() { return home_; }

 private:
  static inline std::string home_;
  QApplication* application_ = nullptr;
};
const auto* const kHome = ::testing::AddGlobalTestEnvironment(new TemporaryHome);

void Touch(const std::string& path, const std::string& content = std::string()) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A fresh folder below the home folder for one test.
std::string Scratch(const std::string& name) {
  const std::string folder = TemporaryHome::home() + "/" + name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

TEST(QVFileUtilityPaths, FullPathWithRoot) {
  const std::string home = TemporaryHome::home();
  const struct {
    const char* root;
    const char* path;
    std::string expected;
  } cases[] = {
      {"", "abc:docs/file.txt", "docs/file.txt"},
      {"", "docs", home + "/docs"},
      {"", "", home},
      {"/data", "abc:x", "/data/abc:x"},
      {"/data/", "x", "/data/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QVFileUtility::getFullPathWithRoot(c.root, c.path), c.expected) << c.root << " " << c.path;
  }
}

TEST(QVFileUtilityPaths, FoldersFollowHome) {
  EXPECT_EQ(QVFileUtility::RealHomeDirectory(), TemporaryHome::home());
  EXPECT_EQ(QVFileUtility::bindersFolderPath(), TemporaryHome::home() + "/KoBindersFolder");
  EXPECT_EQ(QVFileUtility::getAppDataFolder(), TemporaryHome::home() + "/.Quorvel");
  EXPECT_TRUE(QVFileUtility::isDirectoryPath(TemporaryHome::home() + "/.Quorvel"));
  EXPECT_TRUE(QVFileUtility::removeAppDataFolder());
  EXPECT_FALSE(QVFileUtility::isFileExist(TemporaryHome::home() + "/.Quorvel"));
}

TEST(QVFileUtilityPaths, CreateDirectory) {
  EXPECT_FALSE(QVFileUtility::createDirectory(""));
  const std::string folder = Scratch("create");
  EXPECT_TRUE(QVFileUtility::createDirectory(folder));
  EXPECT_TRUE(QVFileUtility::createDirectory(folder + "/a/b/c"));
  EXPECT_TRUE(QVFileUtility::isDirectoryPath(folder + "/a/b/c"));
  Touch(folder + "/file");
  EXPECT_FALSE(QVFileUtility::createDirectory(folder + "/file/below"));
}

TEST(QVFileUtilityNames, ConflictNames) {
  const std::string folder = Scratch("conflict");
  Touch(folder + "/a.txt", "mine");
  Touch(folder + "/a.conflict.txt");
  Touch(folder + "/a.conflict (1).txt");
  EXPECT_TRUE(QVFileUtility::moveFilePathToConflict(folder + "/a.txt"));
  EXPECT_TRUE(fs::exists(folder + "/a.conflict (2).txt"));
  EXPECT_FALSE(fs::exists(folder + "/a.txt"));
  Touch(folder + "/README");
  EXPECT_TRUE(QVFileUtility::moveFilePathToSpecifiedFlag(folder + "/README", ".old"));
  EXPECT_TRUE(fs::exists(folder + "/README.old"));
  EXPECT_FALSE(QVFileUtility::moveFilePathToConflict(folder + "/missing.txt"));
  EXPECT_FALSE(QVFileUtility::moveFilePathToSpecifiedFlag(folder + "/README.old", ""));
}

TEST(QVFileUtilityNames, UniqueItemsInBindersFolder) {
  fs::remove_all(QVFileUtility::bindersFolderPath());
  const auto first = QVFileUtility::createUniqueItemInBindersFolder("notes.txt", false);
  const auto second = QVFileUtility::createUniqueItemInBindersFolder("notes.txt", false);
  const auto folder = QVFileUtility::createUniqueItemInBindersFolder("Photos", true);
  const auto folder2 = QVFileUtility::createUniqueItemInBindersFolder("Photos", true);
  const std::string binders = QVFileUtility::bindersFolderPath();
  EXPECT_EQ(first, binders + "/notes.txt");
  EXPECT_EQ(second, binders + "/notes(1).txt");
  EXPECT_EQ(folder, binders + "/Photos");
  EXPECT_EQ(folder2, binders + "/Photos(1)");
  EXPECT_TRUE(QVFileUtility::isDirectoryPath(*folder2));
}

TEST(QVFileUtilityNames, LinksIntoBindersFolder) {
  fs::remove_all(QVFileUtility::bindersFolderPath());
  const std::string docs = Scratch("x") + "/Docs";
  fs::create_directories(docs);
  const auto link = QVFileUtility::createLinkOnAllMyPCFolder(docs);
  const auto second = QVFileUtility::createLinkOnAllMyPCFolder(docs);
  const std::string binders = QVFileUtility::bindersFolderPath();
  EXPECT_EQ(link, binders + "/Docs");
  EXPECT_EQ(second, binders + "/Docs (1)");
  EXPECT_EQ(fs::read_symlink(*second), docs);
  EXPECT_TRUE(QVFileUtility::isSymbolicLinkPath(*second));
  EXPECT_EQ(QVFileUtility::createLinkOnAllMyPCFolder(binders + "/Docs/inner"), std::nullopt);
  EXPECT_TRUE(QVFileUtility::removeLinkOnAllMyPCFolder(*second));
  EXPECT_FALSE(fs::exists(fs::symlink_status(*second)));
  EXPECT_TRUE(fs::exists(docs));
}

// A binders folder that is a file: no link name can ever be made, and the
// loop gives up instead of trying for ever.
TEST(QVFileUtilityNames, LinkLoopEndsWhenNothingCanBeCreated) {
  const std::string binders = QVFileUtility::bindersFolderPath();
  fs::remove_all(binders);
  Touch(binders, "not a folder");
  EXPECT_EQ(QVFileUtility::createLinkOnAllMyPCFolder(Scratch("y") + "/Docs"), std::nullopt);
  fs::remove_all(binders);
}

TEST(QVFileUtilityNames, SharedItemIniFile) {
  const std::string data = QVFileUtility::getAppDataFolder();
  Touch(data + "/team.ini", "old content");
  EXPECT_EQ(QVFileUtility::getCreatedSharedItemIniFile("team"), data + "/team.ini");
  EXPECT_EQ(fs::file_size(data + "/team.ini"), 0u);
  // A folder in the way of the name is not removed: the next name is taken.
  fs::create_directories(data + "/busy.ini/keep");
  EXPECT_EQ(QVFileUtility::getCreatedSharedItemIniFile("busy"), data + "/busy.ini");
}

TEST(QVFileUtilityNames, IniLoopEndsWhenNothingCanBeCreated) {
  const std::string data = TemporaryHome::home() + "/.Quorvel";
  fs::remove_all(data);
  Touch(data, "not a folder");
  EXPECT_EQ(QVFileUtility::getCreatedSharedItemIniFile("team"), std::nullopt);
  fs::remove_all(data);
}

TEST(QVFileUtilityTests, HiddenAndIllegalNames) {
  EXPECT_TRUE(QVFileUtility::isHiddenPath("/a/.DS_Store"));
  EXPECT_TRUE(QVFileUtility::isHiddenPath("/a/b?c"));
  EXPECT_FALSE(QVFileUtility::isHiddenPath("/a/b"));
  EXPECT_TRUE(QVFileUtility::hasIllegalNameCharacters(std::nullopt));
  for (const char c : std::string("\\:*?\"<>|")) {
    EXPECT_TRUE(QVFileUtility::hasIllegalNameCharacters(std::string("a") + c)) << c;
  }
  EXPECT_FALSE(QVFileUtility::hasIllegalNameCharacters("a b-c_d.e"));
  const std::string folder = Scratch("visible");
  Touch(folder + "/a");
  Touch(folder + "/.b");
  Touch(folder + "/c?");
  fs::create_directories(folder + "/d");
  EXPECT_EQ(QVFileUtility::visibleItemCountAtPath(folder), 2);
  EXPECT_EQ(QVFileUtility::visibleItemCountAtPath(folder + "/none"), 0);
}

TEST(QVFileUtilityTests, SizesAndTimes) {
  const std::string folder = Scratch("sizes");
  Touch(folder + "/a", std::string(100, 'a'));
  Touch(folder + "/sub/b", std::string(50, 'b'));
  EXPECT_EQ(QVFileUtility::fileSizeAtPath(folder + "/a"), 100u);
  EXPECT_EQ(QVFileUtility::fileSizeAtPath(folder + "/none"), 0u);
  struct stat sub;
  ASSERT_EQ(stat((folder + "/sub").c_str(), &sub), 0);
  EXPECT_EQ(QVFileUtility::folderSizeAtPath(folder), 150 + sub.st_size);
  EXPECT_TRUE(QVFileUtility::setFilePathLastModification(folder + "/a", 1000000000));
  EXPECT_EQ(QVFileUtility::getFilePathLastModification(folder + "/a"), 1000000000u);
  EXPECT_FALSE(QVFileUtility::setFilePathLastModification(folder + "/none", 5));
  EXPECT_TRUE(QVFileUtility::isFileReadable(folder + "/a"));
  EXPECT_FALSE(QVFileUtility::isFileReadable(""));
}

TEST(QVFileUtilityTests, CopyMoveRemove) {
  const std::string folder = Scratch("ops");
  Touch(folder + "/tree/x", "x");
  EXPECT_TRUE(QVFileUtility::copyFilePath(folder + "/tree", folder + "/copy"));
  EXPECT_TRUE(fs::exists(folder + "/copy/x"));
  EXPECT_FALSE(QVFileUtility::copyFilePath(folder + "/tree", ""));
  EXPECT_TRUE(QVFileUtility::moveFilePath(folder + "/copy", folder + "/moved"));
  EXPECT_FALSE(QVFileUtility::moveFilePath(folder + "/copy", folder + "/again"));
  EXPECT_TRUE(QVFileUtility::deleteDirectory(folder + "/moved"));
  EXPECT_FALSE(QVFileUtility::deleteDirectory(""));
  EXPECT_FALSE(QVFileUtility::removeFilePath(""));
}

TEST(QVFileUtilityTypes, MimeTable) {
  const struct {
    const char* extension;
    const char* mime;
  } cases[] = {
      {"JPG", "image/jpeg"},
      {"xlsx", "application/octet-stream"},
      {"csv", "application/octet-stream"},
      {"docx", "application/msword"},
      {"pptx", "application/vnd.ms-powerpoint"},
      {"wbmxl", "application/vnd.wap.wbxml"},
      {"wbxml", "application/octet-stream"},
      {"multipart", "multipart/form-data; boundary=simpleboundaryradnuobelpmis"},
      {"ice", "x-conference/x-cooltalk"},
      {"t", "application/x-troff"},
      {"", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(QVFileUtility::mimeTypeForExtension(c.extension), c.mime) << c.extension;
}

TEST(QVFileUtilityTypes, TypeSets) {
  using Test = bool (*)(const std::string&);
  const struct {
    Test test;
    const char* yes;
    const char* no;
  } cases[] = {
      {QVFileUtility::isVideoFileType, "MOV", "mkv"},
      {QVFileUtility::isOtherVideoFileType, "rmvb", "mp4"},
      {QVFileUtility::isAudioFileType, "M4a", "wav"},
      {QVFileUtility::isPdfFileType, "PDF", "ps"},
      {QVFileUtility::isFlashFileType, "flv", "fla"},
      {QVFileUtility::isHtmlFileType, "dtd", "xhtml"},
      {QVFileUtility::isRtfFileType, "rtf", "rtx"},
      {QVFileUtility::isEmlFileType, "EML", "msg"},
      {QVFileUtility::isTextFileType, "cpp", "hpp"},
      {QVFileUtility::isImageFileType, "png", "pdf"},
      {QVFileUtility::isPreviewableFileType, "pdf", "doc"},
      {QVFileUtility::isOfficeFileType, "xlsx", "exe"},
      {QVFileUtility::isOfficeFileType, "DOC", "zip"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.test(c.yes)) << c.yes;
    EXPECT_FALSE(c.test(c.no)) << c.no;
    EXPECT_FALSE(c.test("")) << c.yes;
  }
}

// ---- digests, base64 ----

TEST(QVDigestChecks, FileDigestMatchesOpenssl) {
  const std::string folder = Scratch("digest");
  std::mt19937 random(7);
  std::string content(600000, '\0');  // more than two reads
  for (char& c : content) c = static_cast<char>(random());
  for (const std::string& data : {std::string(), std::string("abc"), content}) {
    const std::string path = folder + "/f";
    Touch(path, data);
    const auto tool = RunTool("openssl dgst -md5 -r " + ShellQuote(path));
    ASSERT_EQ(tool.status, 0);
    EXPECT_EQ(QVDigest::fileMD5String(path), tool.output.substr(0, 32));
    EXPECT_EQ(QVDigest::dataMD5String(data), tool.output.substr(0, 32));
  }
  EXPECT_EQ(QVDigest::fileMD5String(folder + "/none"), std::nullopt);
  EXPECT_EQ(QVDigest::fileMD5String(""), std::nullopt);
}

TEST(QVDigestChecks, EmptyDataDefaults) {
  EXPECT_EQ(QVDigest::dataMD5HexOrDefault(std::string()), "1234567890");
  EXPECT_EQ(QVDigest::dataMD5HexOrDefault(std::nullopt), "1234567890");
  EXPECT_EQ(QVDigest::dataMD5String(std::nullopt), std::nullopt);
  EXPECT_EQ(QVDigest::md5Base64String(std::nullopt), "1B2M2Y8AsgTpgAmY7PhCfg==");
}

TEST(QVDigestChecks, Base64MatchesPython) {
  for (const std::string text : {"", "a", "ab", "abc", "Grüße, 世界", "line\nbreak and more than fifty-seven bytes of text"}) {
    const auto tool = RunTool(
        "/usr/bin/python3 -c 'import sys,base64; sys.stdout.write(base64.b64encode(sys.stdin.buffer.read()).decode())'",
        text);
    ASSERT_EQ(tool.status, 0);
    EXPECT_EQ(QVDigest::base64EncodeString(text), tool.output);
    EXPECT_EQ(QVDigest::base64DecodeString(tool.output), text);
  }
  const auto md5 = RunTool(
      "/usr/bin/python3 -c 'import sys,base64,hashlib; "
      "sys.stdout.write(base64.b64encode(hashlib.md5(sys.stdin.buffer.read()).digest()).decode())'",
      "payload");
  EXPECT_EQ(QVDigest::md5Base64String(std::string("payload")), md5.output);
}

TEST(QVDigestChecks, Base64DecodeRefusesNonText) {
  EXPECT_EQ(QVDigest::base64DecodeString("/w=="), std::nullopt);   // 0xFF
  EXPECT_EQ(QVDigest::base64DecodeString("7aCA"), std::nullopt);   // a surrogate
  EXPECT_EQ(QVDigest::base64DecodeString("abc"), std::nullopt);    // not base64
  EXPECT_EQ(QVDigest::base64DecodeString("a!c="), std::nullopt);
}

// ---- names ----

TEST(QVNameUtilityChecks, FreeNames) {
  const std::string folder = Scratch("free");
  EXPECT_EQ(QVNameUtility::uniqueFilePathInFolder(folder, "report.pdf"), folder + "/report.pdf");
  Touch(folder + "/report.pdf");
  Touch(folder + "/report (1).pdf");
  EXPECT_EQ(QVNameUtility::uniqueFilePathInFolder(folder, "report.pdf"), folder + "/report (2).pdf");
  Touch(folder + "/README");
  EXPECT_EQ(QVNameUtility::uniqueFilePathInFolder(folder, "README"), folder + "/README (1)");
}

TEST(QVNameUtilityChecks, CacheNames) {
  const std::string name = TsfCommUtilitys::getUniqueCachedTempFilePathOfSize("/x/Report.PDF", 123);
  EXPECT_EQ(name, *QVDigest::dataMD5String(std::string("/x/Report.PDF_123")) + ".pdf");
  const std::string revised = TsfCommUtilitys::getUniqueCachedTempFilePath("/x/notes", "7", "2024");
  EXPECT_EQ(revised, *QVDigest::dataMD5String(std::string("/x/notes_7_2024")));
  EXPECT_EQ(revised, TsfCommUtilitys::getUniqueCachedTempFilePath("/x/notes", "7", "2024"));
  EXPECT_NE(revised, TsfCommUtilitys::getUniqueCachedTempFilePath("/x/notes", "8", "2024"));
}

TEST(QVNameUtilityChecks, TypeIconsAndSizes) {
  const struct {
    const char* extension;
    const char* icon;
  } cases[] = {{"c", "file_text.png"}, {"zip", "file_zip.png"},  {"exe", "file.png"},        {"PDF", "file_pdf.png"},
               {"mp4", "file_video.png"}, {"png", "file_image.png"}, {"ppt", "file_ppoint.png"}, {"doc", "file_word.png"},
               {"xls", "file_excel.png"}, {"mp3", "file_audio.png"}, {"", "file.png"}};
  for (const auto& c : cases) EXPECT_EQ(TsfCommUtilitys::getTypeIconByFileExtension(c.extension), c.icon) << c.extension;
  EXPECT_TRUE(TsfCommUtilitys::isSupportFileSizeInQuorvelImporting(100000000));
  EXPECT_FALSE(TsfCommUtilitys::isSupportFileSizeInQuorvelImporting(100000001));
  EXPECT_FALSE(TsfCommUtilitys::isSupportFileSizeInQuorvelImporting(0));
  EXPECT_TRUE(TsfCommUtilitys::isSupportFiletypeInQuorvelPageResource("xlsx"));
  EXPECT_FALSE(TsfCommUtilitys::isSupportFiletypeInQuorvelPageResource("exe"));
}

// ---- system strings, time, random ----

TEST(QVSystemInfoChecks, OperatingSystemTable) {
  const struct {
    const char* version;
    const char* type;
    int code;
  } cases[] = {{"10.8.5", "OS_TYPE_MAC_10_8", 130}, {"10.7", "OS_TYPE_MAC_10_7", 120},
               {"10.6.8", "OS_TYPE_MAC_10_6", 110}, {"10.9", "OS_TYPE_MAC_10_9", 140},
               {"10.10.5", "OS_TYPE_MAC", 150},     {"10.11", "OS_TYPE_MAC", 100},
               {"12", "OS_TYPE_MAC", 100},          {"", "OS_TYPE_MAC", 100}};
  for (const auto& c : cases) {
    EXPECT_EQ(QVSystemInfo::osTypeStringForVersion(c.version), c.type) << c.version;
    EXPECT_EQ(QVSystemInfo::osVersionCodeForVersion(c.version), c.code) << c.version;
  }
}

TEST(QVSystemInfoChecks, ReleaseFile) {
  const std::string folder = Scratch("release");
  const std::string saved = QVSystemInfo::releaseFilePath();
  QVSystemInfo::releaseFilePath() = folder + "/os-release";
  Touch(folder + "/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
  EXPECT_EQ(QVSystemInfo::systemNameAndVersion(), "Debian GNU/Linux 12");
  EXPECT_EQ(QVSystemInfo::osTypeString(), "OS_TYPE_MAC");
  QVSystemInfo::releaseFilePath() = folder + "/none";
  EXPECT_EQ(QVSystemInfo::osVersionCode(), 100);
  QVSystemInfo::releaseFilePath() = saved;
}

TEST(QVSystemInfoChecks, TicksRandomAndIdentifiers) {
  EXPECT_EQ(QVSystemInfo::elapsedTicks(10, 25), 15u);
  EXPECT_EQ(QVSystemInfo::elapsedTicks(0xFFFFFFF0u, 5), 20u);
  EXPECT_EQ(QVSystemInfo::elapsedTicks(7, 7), 0u);
  EXPECT_EQ(QVSystemInfo::randomInRange(7, 7), 7u);
  EXPECT_EQ(QVSystemInfo::randomInRange(9, 3), 9u);
  for (int i = 0; i < 200; ++i) {
    const uint32_t value = QVSystemInfo::randomInRange(5, 8);
    EXPECT_GE(value, 5u);
    EXPECT_LT(value, 8u);
  }
  const std::string uuid = QVSystemInfo::newUUIDString();
  EXPECT_EQ(uuid.size(), 36u);
  EXPECT_EQ(uuid[8], '-');
  EXPECT_NE(uuid, QVSystemInfo::newUUIDString());
}

// ---- strings ----

TEST(QVStringExtensionChecks, Basics) {
  EXPECT_EQ(QVStringExtension::trim(" \n\t \r\n"), "");
  EXPECT_FALSE(QVStringExtension::isNotEmpty(QVStringExtension::trim(" \n ")));
  EXPECT_EQ(QVStringExtension::trim("  a b \n"), "a b");
  EXPECT_TRUE(QVStringExtension::isSamePath("/a/b/", std::string("/a/b")));
  EXPECT_FALSE(QVStringExtension::isSamePath("/a/b", std::string("/a/B")));
  EXPECT_FALSE(QVStringExtension::isSamePath("/a/b", std::nullopt));
  EXPECT_EQ(QVStringExtension::filterNumbers("+1 (555) 010-99"), "155501099");
  EXPECT_EQ(QVStringExtension::stringWithFormat("%@ and %@ (%@)", {"a", "b"}), "a and b (%@)");
  EXPECT_TRUE(QVStringExtension::containsString("Hello World", "world", true));
  EXPECT_FALSE(QVStringExtension::containsString("Hello World", "world"));
  EXPECT_EQ(QVStringExtension::safeStringForArrayItem(std::nullopt), "");
}

// Measured against the font's own metrics: one line is one line height, a
// line break or wrapping at a width adds lines, and nothing measures nothing.
TEST(QVStringExtensionChecks, MeasuresTextSetInAFont) {
  QFont font;
  font.setPointSizeF(11);
  font.setBold(true);
  const QFontMetricsF metrics(font);
  ASSERT_GT(metrics.height(), 0) << "no font to measure with";

  EXPECT_EQ(QVStringExtension::caculateSizeWithFontType("", font), QSizeF(0, 0));
  EXPECT_EQ(QVStringExtension::caculateHeightWithFontType("", font, 100), 0);

  const QSizeF word = QVStringExtension::caculateSizeWithFontType("Hello", font);
  EXPECT_NEAR(word.width(), metrics.horizontalAdvance("Hello"), 1.0);
  EXPECT_NEAR(word.height(), metrics.height(), 1.0);

  const double two = QVStringExtension::caculateHeightWithFontType("Hello\nWorld", font);
  EXPECT_NEAR(two, metrics.height() + metrics.lineSpacing(), 1.0);

  const std::string sentence = "the quick brown fox jumps over the lazy dog again and again";
  const QSizeF line = QVStringExtension::caculateSizeWithFontType(sentence, font);
  EXPECT_NEAR(line.height(), metrics.height(), 1.0);
  EXPECT_GT(line.width(), 200);
  const QSizeF wrapped = QVStringExtension::caculateSizeWithFontType(sentence, font, 80);
  EXPECT_LE(wrapped.width(), 80);
  EXPECT_GE(wrapped.height(), metrics.height() + 3 * metrics.lineSpacing() - 1.0);
  EXPECT_EQ(QVStringExtension::caculateHeightWithFontType(sentence, font, 80), wrapped.height());
}

TEST(QVStringExtensionChecks, Json) {
  const auto object = QVStringExtension::JSONValue(R"({"a":[1,2],"b":"c"})");
  ASSERT_TRUE(object);
  EXPECT_EQ((*object)["a"][1].asInt(), 2);
  EXPECT_EQ(QVStringExtension::JSONValue("{\"a\":"), std::nullopt);
  EXPECT_EQ(QVStringExtension::JSONValue("{} extra"), std::nullopt);
  EXPECT_EQ(QVStringExtension::JSONValue(""), std::nullopt);
}

TEST(QVStringExtensionChecks, BriefStrings) {
  const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
  const struct {
    int32_t n;
    std::string expected;
  } cases[] = {
      {10, "abcde...123"}, {30, thirty}, {31, thirty}, {-1, thirty}, {4, "ab..."},
      // Below 4 the tail would be negative; it is empty.
      {3, "a..."}, {1, "..."}, {0, "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(QVStringExtension::briefStringWithLength(thirty, c.n), c.expected) << c.n;
  // Characters, not bytes.
  EXPECT_EQ(QVStringExtension::briefStringWithLength("äöüäöüäöüä", 8), "äöüä...üä");
}

TEST(QVStringExtensionChecks, EmailAddresses) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"ada@example.com", true}, {"A.B+c@Sub.Example.ORG", true}, {"x_y%z@mail.co", true},
      {"a@example", false},       // no ending after a dot
      {"a@examplexcom", false},   // the dot is a dot, not any character
      {"a.example.com", false},   {"a@example.c", false}, {"a@example.comms", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(QVStringExtension::isValidateEmail(std::string(c.text)), c.valid) << c.text;
  EXPECT_FALSE(QVStringExtension::isValidateEmail(std::nullopt));
}

TEST(QVStringExtensionChecks, UrlEncodeMatchesPython) {
  EXPECT_EQ(QVStringExtension::urlEncode("a b&c=d/e"), "a%20b%26c%3Dd%2Fe");
  std::string every;
  for (int c = 1; c < 128; ++c) every += static_cast<char>(c);
  std::mt19937 random(11);
  std::vector<std::string> texts = {every, "Grüße <{|}> ~ 世界 🎉", "%41"};
  for (int i = 0; i < 20; ++i) {
    std::string text;
    for (int k = 0; k < 40; ++k) text += static_cast<char>(1 + random() % 255);
    texts.push_back(text);
  }
  const std::string reserved(QVStringExtension::kUrlReserved);
  for (const std::string& text : texts) {
    const auto tool = RunTool(
        "/usr/bin/python3 -c 'import sys, urllib.parse\n"
        "reserved = sys.argv[1]\n"
        "safe = \"\".join(chr(c) for c in range(128) if chr(c) not in reserved)\n"
        "sys.stdout.write(urllib.parse.quote(sys.stdin.buffer.read(), safe=safe))' " +
            ShellQuote(reserved),
        text);
    ASSERT_EQ(tool.status, 0);
    EXPECT_EQ(QVStringExtension::urlEncode(text), tool.output);
  }
}

// ---- dates ----

// Sets the formatter's clock to a local time of the test zone for one scope.
class FixedClock {
 public:
  explicit FixedClock(QVDateFormatter::TimePoint now) : saved_(QVDateFormatter::clock()) {
    QVDateFormatter::clock() = [now] { return now; };
  }
  ~FixedClock() { QVDateFormatter::clock() = saved_; }

 private:
  std::function<QVDateFormatter::TimePoint()> saved_;
};

// A Berlin wall-clock time in winter (UTC+1).
QVDateFormatter::TimePoint BerlinWinter(int year, int month, int day, int hour, int minute, int second = 0) {
  std::tm utc{};
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour - 1;
  utc.tm_min = minute;
  utc.tm_sec = second;
  return std::chrono::system_clock::from_time_t(timegm(&utc));
}

uint64_t Millis(QVDateFormatter::TimePoint t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

TEST(QVDateFormatterChecks, FileNamesUseTheCalendarYear) {
  // 30 December 2024 lies in the first week of 2025.
  FixedClock clock(BerlinWinter(2024, 12, 30, 9, 5, 7) + std::chrono::milliseconds(42));
  EXPECT_EQ(QVDateFormatter::getDateTimeStringForName(), "2024-12-30.09.05.07");
  EXPECT_EQ(QVDateFormatter::getDateTimeStringForPage(), "20241230090507042");
  EXPECT_EQ(QVDateFormatter::getDateStringForName(), "12-30-2024");
  EXPECT_EQ(QVDateFormatter::getLocalizedFullDateString(QVDateFormatter::clock()()), "Mon, Dec 30, 2024");
  EXPECT_EQ(QVDateFormatter::getLocalizedFullWeekDataString(QVDateFormatter::clock()()), "Monday");
  EXPECT_EQ(QVDateFormatter::getLocalizedSingleDateString(QVDateFormatter::clock()()), "30");
  EXPECT_EQ(QVDateFormatter::getLocalizedShortDateString(std::nullopt), std::nullopt);
}

TEST(QVDateFormatterChecks, RelativeTimes) {
  const auto now = BerlinWinter(2025, 1, 15, 0, 30);
  FixedClock clock(now);
  const auto dayLessASecond = now - std::chrono::seconds(86399);
  const auto day = now - std::chrono::seconds(86400);
  EXPECT_EQ(QVDateFormatter::timeSinceTimestamp(Millis(dayLessASecond)),
            QVDateFormatter::getLocalizedShortTimeString(dayLessASecond));
  EXPECT_EQ(QVDateFormatter::timeSinceTimestamp(Millis(day)), QVDateFormatter::getLocalizedFullDateTimeString(day));
  EXPECT_EQ(QVDateFormatter::timeSinceTimestamp(Millis(now)), QVDateFormatter::getLocalizedShortTimeString(now));
  // A stamp in the future counts as more than a day old.
  const auto later = now + std::chrono::seconds(60);
  EXPECT_EQ(QVDateFormatter::timeSinceTimestamp(Millis(later)), QVDateFormatter::getLocalizedFullDateTimeString(later));
  // Yesterday 23:59 in Berlin is another day, though only 31 minutes ago.
  const auto yesterday = BerlinWinter(2025, 1, 14, 23, 59);
  EXPECT_EQ(QVDateFormatter::simpleTimeSinceTimestamp(Millis(yesterday)),
            QVDateFormatter::getLocalizedShortDateString(yesterday));
  const auto today = BerlinWinter(2025, 1, 15, 0, 1);
  EXPECT_EQ(QVDateFormatter::simpleTimeSinceTimestamp(Millis(today)), QVDateFormatter::getLocalizedShortTimeString(today));
  EXPECT_EQ(QVDateFormatter::getLocalizedShortTimeString(today), "12:01\u202FAM");  // ICU sets a narrow no-break space
  EXPECT_EQ(QVDateFormatter::getLocallizedDateTimeStringFromLongLong(Millis(today) + 999),
            QVDateFormatter::getDateFormatStringFromLongLong(Millis(today) / 1000));
}

TEST(QVDateFormatterChecks, NoDateForAZeroStamp) {
  FixedClock clock(BerlinWinter(2025, 1, 15, 12, 0));
  using Text = std::string (*)(uint64_t);
  const struct {
    const char* name;
    Text text;
    uint64_t second;  // one second in the function's unit
  } cases[] = {
      {"timeSince", QVDateFormatter::timeSinceTimestamp, 1000},
      {"simpleTimeSince", QVDateFormatter::simpleTimeSinceTimestamp, 1000},
      {"dateTimeFromMilliseconds", QVDateFormatter::getLocallizedDateTimeStringFromLongLong, 1000},
      {"dateTimeFromSeconds", QVDateFormatter::getDateFormatStringFromLongLong, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text(0), "") << c.name;
    // Less than a second after the epoch is still no time.
    EXPECT_EQ(c.text(c.second - 1), "") << c.name;
    // Any real stamp, however old, is shown.
    EXPECT_NE(c.text(c.second), "") << c.name;
  }
}

TEST(QVDateFormatterChecks, Durations) {
  const struct {
    uint64_t seconds;
    const char* text;
  } cases[] = {
      {0, "0 sec"},          {45, "45 sec"},          {75, "1 min 15 sec"},      {119, "1 min 59 sec"},
      {120, "2 mins 0 sec"}, {3599, "59 mins 59 sec"}, {3600, "1 hr 0 min "},     {3725, "1 hr 2 mins "},
      {7200, "2 hrs 0 min "}, {7260, "2 hrs 1 min "},
  };
  for (const auto& c : cases) EXPECT_EQ(QVDateFormatter::formatTimeLengthString(c.seconds), c.text) << c.seconds;
}

TEST(QVDateFormatterChecks, TickCount) {
  FixedClock clock(QVDateFormatter::TimePoint(std::chrono::milliseconds(1000500)));
  EXPECT_DOUBLE_EQ(QVDateFormatter::tickCount(), 1000 * 60.0 + 30.0);
}

// ---- alerts and the modal overlay ----

// Clicks the index-th button of the alert once the event loop runs.
void ClickLater(int index) {
  QTimer::singleShot(0, [index] {
    auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(alert, nullptr);
    alert->buttons().at(index)->click();
  });
}

TEST(QVAlertBlocksCodes, SheetButtonsAnswerInOrder) {
  QWidget window;
  window.show();
  for (int index = 0; index < 3; ++index) {
    std::optional<qint64> code;
    QPointer<QVAlertBlocks> alert = QVAlertBlocks::showSheetModalForWindow(
        &window, "Delete?", "It cannot be undone.", QVAlertBlocks::kCritical, {"Delete", "Cancel", "Later"},
        [&code](qint64 returned) { code = returned; });
    EXPECT_EQ(alert->icon(), QMessageBox::Critical);
    ASSERT_EQ(alert->buttons().size(), 3);
    alert->buttons().at(index)->click();
    EXPECT_EQ(code, 1000 + index);
    EXPECT_TRUE(qvtest::QtWaitFor([&] { return alert.isNull(); }));  // deletes itself
  }
}

TEST(QVAlertBlocksCodes, SheetWithoutHandler) {
  QWidget window;
  window.show();
  QPointer<QVAlertBlocks> alert =
      QVAlertBlocks::showSheetModalForWindow(&window, "Note", "", QVAlertBlocks::kInformational, {"OK"}, nullptr);
  EXPECT_EQ(alert->icon(), QMessageBox::Information);
  alert->buttons().at(0)->click();
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return alert.isNull(); }));
}

TEST(QVAlertBlocksCodes, SheetHangsFramedFromTheWindowsTop) {
  QWidget window;
  window.resize(640, 420);
  window.show();
  ASSERT_TRUE(qvtest::QtWaitForExposed(&window));
  QPointer<QVAlertBlocks> alert =
      QVAlertBlocks::showSheetModalForWindow(&window, "End?", "", QVAlertBlocks::kWarning, {"End"}, nullptr);
  ASSERT_TRUE(qvtest::QtWaitForExposed(alert));
  EXPECT_EQ(alert->pos(), window.mapToGlobal(QPoint((window.width() - alert->width()) / 2, 0)));
  ASSERT_NE(alert->sheetShadow(), nullptr);
  EXPECT_EQ(alert->sheetShadow()->geometry(), alert->rect());
  EXPECT_TRUE(alert->sheetShadow()->hidenBottomShadow());
  const QImage picture = alert->grab().toImage();
  const QRgb frame = picture.pixel(0, alert->height() / 2);
  EXPECT_LT(qGray(frame), 100);  // a dark frame round the sheet's light face
  EXPECT_GT(qGray(picture.pixel(5, alert->height() / 2)), 180);
  EXPECT_LT(qGray(picture.pixel(alert->width() / 2, 1)),
            qGray(picture.pixel(alert->width() / 2, 20)));  // shaded top
  alert->done(0);
}

TEST(QVAlertBlocksCodes, ModalAlertsReturnToTheCaller) {
  std::optional<qint64> code;
  ClickLater(1);
  EXPECT_EQ(QVAlertBlocks::showModalMessage("Quit?", "", QVAlertBlocks::kWarning, {"Quit", "Cancel"},
                                            [&code](qint64 returned) { code = returned; }),
            1001);
  EXPECT_EQ(code, 1001);
  QTimer::singleShot(0, [] {
    auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().at(0)->text(), "OK");
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);
    EXPECT_EQ(alert->windowTitle(), "Title");
    alert->buttons().at(0)->click();
  });
  QVAlertBlocks::showModleMessage("Saved.", "Title");
}

TEST(QVModalOverlayControllerFlow, PresentIgnoreClicksDismiss) {
  QWidget window;
  window.resize(600, 400);
  window.show();
  QVModalOverlayController controller;
  QPointer<QWidget> content = new QWidget;
  content->resize(200, 100);
  int opened = 0;
  controller.presentViewController(content, &window, false, [&opened] { ++opened; });
  EXPECT_EQ(opened, 1);
  ASSERT_NE(controller.modalOverlay(), nullptr);
  EXPECT_EQ(controller.modalOverlay()->geometry(), window.rect());
  EXPECT_EQ(content->parentWidget(), controller.modalOverlay());
  QTest::mouseClick(controller.modalOverlay(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(controller.modalOverlay() && controller.modalOverlay()->isVisible());
  bool contentGoneFirst = false;
  controller.dismissViewControllerAnimated(true, [&] { contentGoneFirst = content.isNull() && !controller.content(); });
  EXPECT_TRUE(contentGoneFirst);
  EXPECT_EQ(controller.modalOverlay(), nullptr);
}

TEST(QVModalOverlayControllerFlow, AnimatedPresentationSlidesIn) {
  QWidget window;
  window.resize(600, 400);
  window.show();
  QVModalOverlayController controller;
  auto* content = new QWidget;
  content->resize(200, 100);
  bool opened = false;
  controller.presentViewController(content, &window, true, [&opened] { opened = true; });
  EXPECT_FALSE(opened);
  EXPECT_GT(content->y(), 150);
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return opened; }, 3000));
  EXPECT_EQ(content->pos(), QPoint(200, 150));
  // The shadow lies under the content where it came to rest, and the frame
  // round it.
  std::vector<ITShadowView*> shadows;  // the kit's views have no meta-object of their own
  for (QObject* child : controller.modalOverlay()->children()) {
    if (auto* shadow = dynamic_cast<ITShadowView*>(child)) shadows.push_back(shadow);
  }
  ASSERT_EQ(shadows.size(), 1u);
  EXPECT_EQ(shadows[0]->geometry().topLeft(), QPoint(200, 251));
  EXPECT_EQ(shadows[0]->width(), 200);
  const QImage picture = controller.modalOverlay()->grab().toImage();
  EXPECT_LT(qGray(picture.pixel(300, 252)), qGray(picture.pixel(300, 270)));  // darker just under the content
  EXPECT_NE(picture.pixel(199, 200), picture.pixel(150, 200));                // the frame's line
}

}  // namespace
