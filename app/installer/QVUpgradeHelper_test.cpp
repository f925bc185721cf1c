// test-split: cases
// test-timeout: 300
// The upgrade helper as pkexec runs it, as the administrator: the built
// program copied into the client's folder of a temporary prefix with a key
// made by openssl, packages made by Python's zipfile and signed by openssl.
// It installs the signed package, refuses a tampered one, one not newer than
// the installed client, an unmarked folder or one a user can change, and
// installs the bytes it checked even when the user's file is replaced after
// its copy was made.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "app/installer/QVClientFolder.h"
#include "app/installer/QVUpgradeHelper.h"
#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"
#include "testing/TrustedTestFolder.h"

namespace {

namespace fs = std::filesystem;
using qvtest::ReadFile;
using qvtest::RunTool;
using qvtest::ShellQuote;

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

constexpr const char* kOthers[] = {"bin/other-program", "lib/other/libother.so.1"};

// The unprivileged user of the tests (nobody).
constexpr uid_t kUser = 65534;

// The shell command run as that user.
std::string AsUser(const std::string& command) {
  return "setpriv --reuid=" + std::to_string(kUser) + " --regid=" + std::to_string(kUser) + " --clear-groups sh -c " +
         ShellQuote(command) + " 2>&1";
}

class QVUpgradeHelperAsRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "pkexec runs the helper as the administrator";
    // Where nobody but the administrator can change it, as pkexec's helper
    // insists, and the user of the tests reaches, wherever the build tree lies.
    std::string why;
    root_ = qvtest::TrustedTestFolder("helper", &why, true);
    ASSERT_FALSE(root_.empty()) << why;
    prefix_ = root_ + "/prefix";
    folder_ = prefix_ + "/lib/quorvel";
    WriteFile(folder_ + "/quorvel", "old program");
    WriteFile(folder_ + "/version", "1.0\n");
    fs::copy_file(QV_BINARY_DIR "/lib/quorvel/quorvel-upgrade-helper", folder_ + "/quorvel-upgrade-helper");
    WriteFile(folder_ + "/install-manifest",
              "# quorvel install manifest 1\nquorvel\nquorvel-upgrade-helper\nupgrade-key.pem\nversion\n");
    WriteFile(folder_ + "/self-upgrade", "");
    for (const char* other : kOthers) WriteFile(prefix_ + "/" + other, other);
    ASSERT_EQ(RunTool("cd " + ShellQuote(root_) + " && openssl genpkey -algorithm ed25519 -out test.key" +
                      " && openssl pkey -in test.key -pubout -out prefix/lib/quorvel/upgrade-key.pem")
                  .status,
              0);
    good_ = MakePackage("good", "new program");
    evil_ = MakePackage("evil", "evil program");
  }

  // A package whose folder holds the program with the given text and states
  // the given version (none: no version file), signed for version; the
  // request that names it as the user's copy.
  QVUpgradeHelper::Request MakePackage(const std::string& name, const std::string& program,
                                       const std::string& version = "2.0",
                                       std::optional<std::string> stated = std::nullopt) {
    if (!stated) stated = version;
    const std::string path = root_ + "/user/" + name + ".zip";
    fs::create_directories(root_ + "/user");
    const char* script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
        "z.writestr('quorvel/quorvel', sys.argv[2])\n"
        "manifest = '# quorvel install manifest 1\\nquorvel\\n'\n"
        "if sys.argv[3]:\n"
        "    z.writestr('quorvel/version', sys.argv[3] + '\\n')\n"
        "    manifest += 'version\\n'\n"
        "z.writestr('quorvel/install-manifest', manifest)\n"
        "z.close()\n";
    EXPECT_EQ(RunTool(std::string(qvtest::kPython) + " -c " + ShellQuote(script) + " " + ShellQuote(path) + " " +
                      ShellQuote(program) + " " + ShellQuote(*stated))
                  .status,
              0);
    WriteFile(root_ + "/message", version + "\n" + ReadFile(path));
    EXPECT_EQ(RunTool("openssl pkeyutl -sign -rawin -inkey " + ShellQuote(root_ + "/test.key") + " -in " +
                      ShellQuote(root_ + "/message") + " -out " + ShellQuote(path + ".sig"))
                  .status,
              0);
    QVUpgradeHelper::Request request;
    request.package = path;
    request.signature = path + ".sig";
    request.offer = {version, static_cast<int64_t>(fs::file_size(path)),
                     RunTool("openssl dgst -md5 -r " + ShellQuote(path)).output.substr(0, 32)};
    request.topName = "quorvel";
    return request;
  }

  int RunHelper(const QVUpgradeHelper::Request& request) {
    std::string command = ShellQuote(folder_ + "/quorvel-upgrade-helper");
    for (const std::string& argument : request.arguments()) command += " " + ShellQuote(argument);
    return RunTool(command).status;
  }

  void ExpectPrefixWhole(const std::string& what) {
    for (const char* other : kOthers) EXPECT_EQ(ReadFile(prefix_ + "/" + other), other) << what;
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(prefix_ + "/lib")) entries += entry.is_directory() ? 1 : 0;
    EXPECT_EQ(entries, 2u) << what << ": nothing left beside the client's folder";
  }

  std::string root_;
  std::string prefix_;
  std::string folder_;
  QVUpgradeHelper::Request good_;
  QVUpgradeHelper::Request evil_;
};

TEST_F(QVUpgradeHelperAsRoot, InstallsOnlyASignedPackageIntoAMarkedFolder) {
  const struct {
    const char* what;
    std::function<void(QVUpgradeHelper::Request&)> change;
    int status;
    const char* program;
  } cases[] = {
      {"signed", [](QVUpgradeHelper::Request&) {}, QVUpgradeHelper::kInstalled, "new program"},
      {"tampered after signing",
       [](QVUpgradeHelper::Request& r) {
         std::string bytes = ReadFile(r.package);
         bytes[bytes.size() / 2] ^= 1;
         WriteFile(r.package, bytes);
       },
       QVUpgradeHelper::kRefused, "old program"},
      {"tampered, its own size and MD5 given",
       [this](QVUpgradeHelper::Request& r) {
         fs::copy_file(evil_.package, r.package, fs::copy_options::overwrite_existing);
         r.offer.size = evil_.offer.size;
         r.offer.md5 = evil_.offer.md5;
       },
       QVUpgradeHelper::kRefused, "old program"},
      {"folder not marked", [this](QVUpgradeHelper::Request&) { fs::remove(folder_ + "/self-upgrade"); },
       QVUpgradeHelper::kRefused, "old program"},
  };
  for (const auto& c : cases) {
    SetUp();
    QVUpgradeHelper::Request request = good_;
    c.change(request);
    EXPECT_EQ(RunHelper(request), c.status) << c.what;
    EXPECT_EQ(ReadFile(folder_ + "/quorvel"), c.program) << c.what;
    ExpectPrefixWhole(c.what);
  }
}

TEST_F(QVUpgradeHelperAsRoot, TheInstalledFolderKeepsItsMarkAndIsRootsAlone) {
  ASSERT_EQ(RunHelper(good_), QVUpgradeHelper::kInstalled);
  EXPECT_TRUE(fs::exists(folder_ + "/self-upgrade"));
  EXPECT_EQ(ReadFile(folder_ + "/install-manifest"), "# quorvel install manifest 1\nquorvel\nversion\n");
  EXPECT_EQ(QVClientFolder::readVersion(folder_), "2.0");
  for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
    EXPECT_EQ(entry.status().permissions() & (fs::perms::group_write | fs::perms::others_write), fs::perms::none)
        << entry.path();
  }
  EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms(0755));
}

// Only a package newer than the client the folder holds is installed, judged
// by the version the folder states: not by the helper's arguments, which name
// only the offered version, and that only as its signature covers it. What it
// installs states its version in turn, for the next upgrade's judgement.
TEST_F(QVUpgradeHelperAsRoot, InstallsOnlyAVersionNewerThanTheInstalledClient) {
  const struct {
    const char* what;
    std::function<QVUpgradeHelper::Request()> package;
    int status;
    const char* logged;  // none when installed
  } cases[] = {
      {"older", [this] { return MakePackage("older", "older program", "0.9"); }, QVUpgradeHelper::kRefused,
       "version [0.9] is not newer than the installed [1.0]"},
      {"older, numerically",
       [this] {
         WriteFile(folder_ + "/version", "1.10\n");
         return MakePackage("older", "older program", "1.9");
       },
       QVUpgradeHelper::kRefused, "version [1.9] is not newer than the installed [1.10]"},
      {"the same", [this] { return MakePackage("same", "same program", "1.0"); }, QVUpgradeHelper::kRefused,
       "version [1.0] is not newer than the installed [1.0]"},
      {"older, offered as newer",
       [this] {
         QVUpgradeHelper::Request request = MakePackage("older", "older program", "0.9", "2.0");
         request.offer.version = "2.0";
         return request;
       },
       QVUpgradeHelper::kRefused, nullptr},
      {"newer, stating no version", [this] { return MakePackage("silent", "new program", "2.0", ""); },
       QVUpgradeHelper::kRefused, "the package does not state its version [2.0]"},
      {"newer, stating an older version", [this] { return MakePackage("stale", "new program", "2.0", "0.9"); },
       QVUpgradeHelper::kRefused, "the package does not state its version [2.0]"},
      {"installed folder stating no version",
       [this] {
         fs::remove(folder_ + "/version");
         return good_;
       },
       QVUpgradeHelper::kRefused, "states no version"},
      {"newer, numerically",
       [this] {
         WriteFile(folder_ + "/version", "1.9\n");
         return MakePackage("newer", "new program", "1.10");
       },
       QVUpgradeHelper::kInstalled, nullptr},
  };
  for (const auto& c : cases) {
    SetUp();
    const QVUpgradeHelper::Request request = c.package();
    EXPECT_EQ(QVUpgradeHelper().install(folder_, request), c.status) << c.what;
    if (c.logged) {
      EXPECT_NE(qvtest::ReadAppLog().find(c.logged), std::string::npos) << c.what;
    }
    EXPECT_EQ(ReadFile(folder_ + "/quorvel"), c.status == QVUpgradeHelper::kInstalled ? "new program" : "old program")
        << c.what;
    ExpectPrefixWhole(c.what);
  }
  // The program as pkexec runs it: the older package refused, a newer one
  // installed over it; the folder it leaves refuses that one again.
  SetUp();
  EXPECT_EQ(RunHelper(MakePackage("older", "older program", "0.9")), QVUpgradeHelper::kRefused);
  EXPECT_EQ(ReadFile(folder_ + "/quorvel"), "old program");
  EXPECT_EQ(RunHelper(good_), QVUpgradeHelper::kInstalled);
  EXPECT_EQ(ReadFile(folder_ + "/quorvel"), "new program");
  EXPECT_EQ(QVUpgradeHelper().install(folder_, good_), QVUpgradeHelper::kRefused) << "the same package again";
  ExpectPrefixWhole("installed, then offered again");
}

// A prefix the administrator installed into whose lib is a user's to write
// (`sudo cmake --install build --prefix ~/.local`): that user can take over
// any folder the helper makes there, and swap the client's folder itself.
// The helper refuses it before it reads anything, so the user's program (as
// the user, through setpriv), which swaps the helper's working folder for one
// of its own once the helper has copied the package there, finds nothing to
// take over; the helper program refuses it too.
TEST_F(QVUpgradeHelperAsRoot, RefusesAFolderAUserCanChangeBeforeReadingAnything) {
  const std::string lib = prefix_ + "/lib";
  ASSERT_EQ(chown(lib.c_str(), kUser, kUser), 0);
  // The user's own copies of the package, in the folder he puts in place of
  // the helper's: from there on he could change anything the helper reads.
  for (const std::string& file : {good_.package, good_.signature}) fs::permissions(file, fs::perms(0644));
  const std::string takeOver =
      "cd " + ShellQuote(lib) + " && for stage in .quorvel-helper-*; do mv \"$stage\" \"taken$stage\"" +
      " && mkdir \"$stage\" && cp " + ShellQuote(good_.package) + " \"$stage/package.zip\" && cp " +
      ShellQuote(good_.signature) + " \"$stage/package.sig\" && echo \"$stage\"; done";
  QVUpgradeHelper helper;
  std::string tookOver;
  helper.afterCopy = [&] { tookOver = RunTool(AsUser(takeOver)).output; };
  EXPECT_EQ(helper.install(folder_, good_), QVUpgradeHelper::kRefused);
  EXPECT_EQ(tookOver, "") << "the helper made a folder in lib";
  EXPECT_EQ(RunHelper(good_), QVUpgradeHelper::kRefused);
  EXPECT_EQ(ReadFile(folder_ + "/quorvel"), "old program");
  ExpectPrefixWhole("lib a user's");
}

// The user's files are replaced by other bytes once the helper has copied
// them: what it checked is what it installs.
TEST_F(QVUpgradeHelperAsRoot, InstallsTheBytesItCheckedWhenTheUsersCopyChanges) {
  QVUpgradeHelper helper;
  helper.afterCopy = [this] {
    fs::copy_file(evil_.package, good_.package, fs::copy_options::overwrite_existing);
    fs::copy_file(evil_.signature, good_.signature, fs::copy_options::overwrite_existing);
  };
  EXPECT_EQ(helper.install(folder_, good_), QVUpgradeHelper::kInstalled);
  EXPECT_EQ(ReadFile(folder_ + "/quorvel"), "new program");
  ExpectPrefixWhole("replaced after the copy");
}

}  // namespace
