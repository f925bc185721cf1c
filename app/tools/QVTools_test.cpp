// The non-UI tools: file paths, names and types in a temporary home folder,
// digests and base64 checked against openssl and Python, cache names and
// file type icons, and the system's strings, ticks and identifiers.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "app/tools/QVDigest.h"
#include "app/tools/QVFileUtility.h"
#include "app/tools/QVNameUtility.h"
#include "app/tools/QVSystemInfo.h"
#include "app/tools/TsfCommUtilitys.h"
#include "testing/OutsideTool.h"
#include "testing/ScopedEnvironment.h"

namespace {

namespace fs = std::filesystem;
using qvtest::RunTool;
using qvtest::ShellQuote;

// One home folder for the whole program: the binders folder's path is taken
// from it once and held.
class TemporaryHome : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qv-tools-home-XXXXXX").string();
    // mkdtemp overwrites the six X characters in the buffer it is given, so the pattern has to be
    // a writable string and not a literal.
    home_ = mkdtemp(pattern.data());
    environment_.Set("HOME", home_);
  }
  void TearDown() override {
    environment_.Restore();
    fs::remove_all(home_);
  }
  static const std::string& home() { return home_; }

 private:
  // Static, because the free functions and the tests ask for the path without holding the
  // environment object. It is empty until SetUp has run, so it must not be used to initialise
  // other globals.
  static inline std::string home_;
  qvtest::ScopedEnvironment environment_;
};
// The environment has to be registered before RUN_ALL_TESTS, and initialising a global makes the
// call run early enough. googletest takes ownership of the object and deletes it, so nothing here
// may do so.
const auto* const kHome = ::testing::AddGlobalTestEnvironment(new TemporaryHome);


// Makes missing parent folders first, so a test can write a nested path in one call. An existing
// file is truncated, and the temporary stream closes at the end of its statement, so readers see
// the whole content once the function returns.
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

// With an empty root, a prefix up to the colon is cut off and the rest is returned as it is, while
// a path without a colon is placed below the home folder. With a root the colon has no meaning:
// "/data" and "abc:x" give "/data/abc:x". A trailing slash on the root is not doubled.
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
  // Order matters here: the test makes no folder itself, so the directory check that follows
  // relies on getAppDataFolder having created it.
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
  // The flag goes before the extension. a.conflict.txt and a.conflict (1).txt are both taken, so
  // the counter moves on to 2 rather than replacing either file.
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
  // Asking for the same name again shows that the first call really created the item: only then is
  // notes.txt taken. The counter goes before the extension, without the space that link names get.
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
  // symlink_status looks at the link itself. A plain exists follows it and would also say false
  // for a link left behind with its target gone.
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
  // The path is the same for the whole program, so a file left here would make folder creation
  // fail in later tests.
  fs::remove_all(binders);
}

TEST(QVFileUtilityNames, SharedItemIniFile) {
  const std::string data = QVFileUtility::getAppDataFolder();
  Touch(data + "/team.ini", "old content");
  // An existing ini file keeps its name and is emptied: team.ini goes from the 11 bytes of "old
  // content" to 0, instead of a numbered name being chosen.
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
  // Of the four entries only a and d count: .b starts with a dot and c? holds a question mark.
  // Folders count like files, and a folder that does not exist gives 0.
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
  // The sum is 100 + 50 bytes of file content plus the entry of sub itself, measured above because
  // it depends on the file system. The top folder's own entry is not part of it.
  EXPECT_EQ(QVFileUtility::folderSizeAtPath(folder), 150 + sub.st_size);
  EXPECT_TRUE(QVFileUtility::setFilePathLastModification(folder + "/a", 1000000000));
  EXPECT_EQ(QVFileUtility::getFilePathLastModification(folder + "/a"), 1000000000u);
  EXPECT_FALSE(QVFileUtility::setFilePathLastModification(folder + "/none", 5));
  EXPECT_TRUE(QVFileUtility::isFileReadable(folder + "/a"));
  EXPECT_FALSE(QVFileUtility::isFileReadable(""));
}

// The folder's size in a process that can open three more files at most.
int64_t SizeWithFewDescriptors(const std::string& folder) {
  int highest = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
    highest = std::max(highest, std::stoi(entry.path().filename().string()));
  // The limit bounds descriptor numbers, not how many are open. With a highest number of 5 it
  // becomes 13, so 6 to 12 can still be opened, enough for the three that are given back below.
  const rlim_t few = static_cast<rlim_t>(highest) + 8;
  const struct rlimit limit = {few, few};
  // The hard limit is lowered as well, and an ordinary process cannot raise it again, so this
  // function belongs in a child process.
  setrlimit(RLIMIT_NOFILE, &limit);
  std::vector<int> taken;
  // Opens until the call fails, which also fills gaps between older descriptors. Closing three
  // afterwards then leaves exactly three free, whatever the process had open before.
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
  for (int i = 0; i < 3 && !taken.empty(); ++i) {
    close(taken.back());
    taken.pop_back();
  }
  return QVFileUtility::folderSizeAtPath(folder);
}

// A folder whose listing fails below it counts what can be listed; it used to
// throw out of the sum. Here the listing fails for want of file descriptors
// (a process near its limit), which no permission lets through.
TEST(QVFileUtilityTests, FolderSizeCountsWhatCanBeListed) {
  const std::string folder = Scratch("deep");
  Touch(folder + "/a", std::string(100, 'a'));
  std::string deepest = folder;
  // Twenty levels are far more than three descriptors can cover for a walk that keeps the listing
  // of each level open.
  for (int level = 0; level < 20; ++level) deepest += "/d";
  fs::create_directories(deepest);
  // EXPECT_EXIT runs the statement in a child process, so the lowered limit and the held
  // descriptors do not reach the other tests. The 100 bytes of the file at the top are the least
  // that must be counted; folder entries may add to them. An exception leaving the sum would keep
  // the child from exiting with 0.
  EXPECT_EXIT(_exit(SizeWithFewDescriptors(folder) >= 100 ? 0 : 1), ::testing::ExitedWithCode(0), "");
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
  // Upper case is accepted, and an extension without an entry gets application/octet-stream.
  // TsfCommUtilitys::getTypeIconByFileExtension searches these texts for words such as msword, so
  // changing a type in the table can change an icon.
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
  // Each row holds one extension the set must accept and one it must refuse. Some accepted ones
  // are in upper case, because matching ignores case.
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
    // -r prints the digest first and the file name after it, so the first 32 characters are the
    // whole MD5 in hexadecimal.
    const auto tool = RunTool("openssl dgst -md5 -r " + ShellQuote(path));
    ASSERT_EQ(tool.status, 0);
    EXPECT_EQ(QVDigest::fileMD5String(path), tool.output.substr(0, 32));
    EXPECT_EQ(QVDigest::dataMD5String(data), tool.output.substr(0, 32));
  }
  EXPECT_EQ(QVDigest::fileMD5String(folder + "/none"), std::nullopt);
  EXPECT_EQ(QVDigest::fileMD5String(""), std::nullopt);
  // A folder opens but cannot be read: no digest, not the one of no bytes.
  EXPECT_EQ(QVDigest::fileMD5String(folder), std::nullopt);
}

TEST(QVDigestChecks, EmptyDataDefaults) {
  // Missing and empty data are treated alike here and get a fixed text. The other two calls
  // differ: dataMD5String gives no value for missing data, while md5Base64String still returns a
  // digest text.
  EXPECT_EQ(QVDigest::dataMD5HexOrDefault(std::string()), "1234567890");
  EXPECT_EQ(QVDigest::dataMD5HexOrDefault(std::nullopt), "1234567890");
  EXPECT_EQ(QVDigest::dataMD5String(std::nullopt), std::nullopt);
  EXPECT_EQ(QVDigest::md5Base64String(std::nullopt), "1B2M2Y8AsgTpgAmY7PhCfg==");
}

TEST(QVDigestChecks, Base64MatchesPython) {
  // Lengths 0 to 3 cover the padding cases: one byte over a group of three ends in two equals
  // signs, two bytes in one, three in none.
  for (const std::string text : {"", "a", "ab", "abc", "Grüße, 世界", "line\nbreak and more than fifty-seven bytes of text"}) {
    // The raw stdin buffer is read, so the UTF-8 bytes arrive unchanged, and sys.stdout.write adds
    // no line end that would spoil the comparison.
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

// The decoder returns text, so valid base64 is still refused when its bytes are not valid UTF-8.
// The last two inputs are not base64 at all: the length of "abc" is not a multiple of four, and
// "!" is outside the alphabet.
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
  // The digest is taken over the path as given, with its capitals, while only the appended
  // extension is lower-cased.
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
  // Only the first two parts of the version decide, so 10.8.5 counts as 10.8. Type and code are
  // separate answers: 10.10.5 has the plain type but its own code 150, and an unlisted version,
  // the empty text included, gets the plain type and 100.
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
  // releaseFilePath returns a reference to a setting shared by the whole program. The old value is
  // copied first and put back at the end, so that other tests do not read the scratch file.
  const std::string saved = QVSystemInfo::releaseFilePath();
  QVSystemInfo::releaseFilePath() = folder + "/os-release";
  Touch(folder + "/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
  // The expected text is NAME and VERSION_ID with a space between them; PRETTY_NAME comes first in
  // the file and would bring "(bookworm)" along.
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
  // The upper bound is excluded, so only 5, 6 and 7 may come out. The draws are random, hence the
  // 200 repetitions.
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

}  // namespace
