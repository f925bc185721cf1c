// The names a download is saved under: names from the server made into one
// safe component, Content-Disposition names (RFC 6266), the two repairs of
// wrong endings and free names reserved by an exclusive create.
#include "app/transfer/QVDownloadFileName.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/QvPeerProcess.h"

namespace {

namespace fs = std::filesystem;

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

std::string Repeated(const std::string& text, int n) {
  std::string repeated;
  for (int i = 0; i < n; ++i) repeated += text;
  return repeated;
}

TEST(QVDownloadFileNameSafety, EveryServerNameBecomesOneComponent) {
  const struct {
    std::string name, safe;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"../x", "x"},
      {"../../etc/passwd", "passwd"},
      {"/abs/olute.txt", "olute.txt"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"a/", "download"},
      {std::string("a\0b.txt", 7), "ab.txt"},
      {"line\nbreak\r\x1f\x7f.txt", "linebreak.txt"},
      {"..\x01", "download"},  // control characters go before the "." and ".." test
      {"résumé 2024.pdf", "résumé 2024.pdf"},
      {"a\\b.txt", "a\\b.txt"},  // a backslash is an ordinary character here
      // Direction and C1 controls could make "exe.txt" show as "txt.exe".
      {"invoice\u202etxt.exe", "invoicetxt.exe"},
      {"a\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069b", "ab"},
      {"a\u0080\u009fb.pdf", "ab.pdf"},
      {"a\u00a0\u2029\u206ab", "a\u00a0\u2029\u206ab"},  // neighbours of those ranges stay
      {".hidden", "hidden"},
      {"...", "download"},
      {"\u202e.profile", "profile"},
      // At most 255 bytes, the extension kept and no character cut in two.
      {std::string(300, 'a') + ".pdf", std::string(251, 'a') + ".pdf"},
      {std::string(255, 'a'), std::string(255, 'a')},
      {std::string(256, 'a'), std::string(255, 'a')},
      {"xx" + Repeated("é", 130) + ".pdf", "xx" + Repeated("é", 124) + ".pdf"},  // 251 bytes would split an é
      {"a." + std::string(300, 'b'), "a." + std::string(253, 'b')},  // no room for the stem: cut as one
  };
  for (const auto& c : cases) EXPECT_EQ(QVDownloadFileName::safeFileName(c.name), c.safe) << c.name;
}

TEST(QVDownloadFileNameSafety, JoinedPathStaysInItsFolder) {
  const std::string folder = qvtest::MakeTempDir("names");
  for (const std::string& name : std::vector<std::string>{"../x", "..", "a/../../b", std::string("\0", 1), "./.."}) {
    const auto path = QVDownloadFileName::pathInFolder(folder, name);
    ASSERT_TRUE(path) << name;
    EXPECT_EQ(fs::path(*path).parent_path(), fs::path(folder)) << name;
  }
  EXPECT_EQ(QVDownloadFileName::pathInFolder(folder + "/", "a.txt"), folder + "/a.txt");
  EXPECT_EQ(QVDownloadFileName::pathInFolder("relative/folder", "a.txt"), std::nullopt);
}

TEST(QVDownloadFileNameSuggested, DispositionFirstThenTheUrl) {
  const struct {
    std::string disposition, url, name;
  } cases[] = {
      {"attachment; filename=\"plain.pdf\"", "http://h/x/y.bin", "plain.pdf"},
      {"attachment; filename=token.txt", "http://h/y.bin", "token.txt"},
      // filename* wins wherever it stands.
      {"attachment; filename*=UTF-8''%E2%82%AC%20rates.pdf; filename=\"EUR rates.pdf\"", "http://h/y", "€ rates.pdf"},
      {"attachment; filename=\"EUR rates.pdf\"; filename*=utf-8'en'%E2%82%AC%20rates.pdf", "http://h/y", "€ rates.pdf"},
      // A charset other than UTF-8 is not read; the plain name is.
      {"attachment; filename*=iso-8859-1''%A3.pdf; filename=\"pound.pdf\"", "http://h/y", "pound.pdf"},
      {"attachment; filename=\"with \\\"quotes\\\".txt\"", "http://h/y", "with \"quotes\".txt"},
      {"attachment; filename=\"../x\"", "http://h/y", "x"},
      {"attachment; filename*=UTF-8''..%2F..%2Fevil.sh", "http://h/y", "evil.sh"},
      {"attachment; filename*=UTF-8''%00", "http://h/y", "download"},
      {"attachment", "http://h/files/My%20File.docx?sessionid=1&d=x", "My File.docx"},
      {"", "http://h/files/..%2F..%2Fescape", "escape"},
      {"", "http://h/", "download"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QVDownloadFileName::suggestedFileName(c.disposition, c.url), c.name) << c.disposition << " " << c.url;
  }
}

TEST(QVDownloadFileNameRepair, PageAndMovieEndings) {
  const struct {
    std::string name, d;
    bool resumed;
    std::string repaired;
  } cases[] = {
      {"page.html.txt", "page.html", false, "page.html"},
      {"notes.txt", "Notes.HTML", false, "notes"},
      {"notes.txt", "notes%2Ehtml", false, "notes"},
      {"notes.txt", "notes.htm", false, "notes.txt"},
      {"notes.TXT", "notes.html", false, "notes.TXT"},
      {"notes.txt", "", false, "notes.txt"},
      {"clip.mov.mp4", "", false, "clip.mov"},
      {"clip.mov.mp4", "", true, "clip.mov.mp4"},
      {"clip.MOV.MP4", "", false, "clip.MOV.MP4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QVDownloadFileName::repairedFileName(c.name, c.d, c.resumed), c.repaired) << c.name << " " << c.d;
  }
}

TEST(QVDownloadFileNameFree, CountsPastNamesThatAreTaken) {
  const struct {
    std::vector<std::string> present;
    std::string name, chosen;
  } cases[] = {
      {{}, "a.pdf", "a.pdf"},
      {{"a.pdf"}, "a.pdf", "a(1).pdf"},
      {{"a.pdf", "a(1).pdf"}, "a.pdf", "a(2).pdf"},
      {{"a(1).pdf"}, "a.pdf", "a.pdf"},
      {{"README"}, "README", "README(1)"},
      {{"t.tar.gz"}, "t.tar.gz", "t.tar(1).gz"},
      {{"profile"}, ".profile", "profile(1)"},
      // The counter fits inside the longest name: the stem gives way.
      {{std::string(251, 'a') + ".pdf"}, std::string(300, 'a') + ".pdf", std::string(248, 'a') + "(1).pdf"},
      {{"x"}, "../x", "x(1)"},
  };
  for (const auto& c : cases) {
    const std::string folder = qvtest::MakeTempDir("free");
    for (const auto& name : c.present) Touch(folder + "/" + name);
    const auto path = QVDownloadFileName::reserveFreeFileName(folder, c.name);
    ASSERT_TRUE(path) << c.name;
    EXPECT_EQ(*path, folder + "/" + c.chosen) << c.name;
    EXPECT_TRUE(fs::exists(*path)) << "the name is held by an empty file";
    for (const auto& name : c.present) EXPECT_EQ(fs::file_size(folder + "/" + name), 1u) << "never overwritten";
  }
}

// A name taken by a folder or by a link, even one that points nowhere yet, is
// stepped over: the download never lands in the folder or through the link.
TEST(QVDownloadFileNameFree, FoldersAndLinksOfTheNameAreSteppedOver) {
  const std::string folder = qvtest::MakeTempDir("taken");
  const std::string elsewhere = qvtest::MakeTempDir("elsewhere");
  fs::create_directory(folder + "/report.pdf");
  fs::create_symlink(elsewhere + "/planted.pdf", folder + "/report(1).pdf");
  fs::create_symlink(elsewhere, folder + "/report(2).pdf");
  EXPECT_EQ(QVDownloadFileName::reserveFreeFileName(folder, "report.pdf"), folder + "/report(3).pdf");
  EXPECT_FALSE(fs::exists(elsewhere + "/planted.pdf")) << "nothing made through the dangling link";
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_TRUE(fs::is_directory(folder + "/report.pdf"));
}

// The name is held from the moment it is chosen, before the finished file is
// renamed over it, so a second download of that name ending meanwhile counts on.
TEST(QVDownloadFileNameFree, ReservedNameIsTakenBeforeTheFileArrives) {
  const std::string folder = qvtest::MakeTempDir("held");
  EXPECT_EQ(QVDownloadFileName::reserveFreeFileName(folder, "a.pdf"), folder + "/a.pdf");
  EXPECT_EQ(QVDownloadFileName::reserveFreeFileName(folder, "a.pdf"), folder + "/a(1).pdf");
}

// Downloads of one name that finish together each get a name of their own.
TEST(QVDownloadFileNameFree, SimultaneousReservationsNeverShareAName) {
  const std::string folder = qvtest::MakeTempDir("race");
  constexpr int kThreads = 8;
  std::vector<std::string> chosen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] { chosen[i] = QVDownloadFileName::reserveFreeFileName(folder, "a.pdf").value_or(""); });
  }
  for (auto& thread : threads) thread.join();
  std::sort(chosen.begin(), chosen.end());
  EXPECT_EQ(std::adjacent_find(chosen.begin(), chosen.end()), chosen.end());
  EXPECT_EQ(std::count(chosen.begin(), chosen.end(), ""), 0);
}

}  // namespace
