// test-label: peer
// The upgrade session against the upgrade feed (aiohttp on loopback): zip
// packages made by Python's zipfile and signed by openssl (the version, a line
// feed, then the package's bytes), installed over a
// temporary installation whose stub program writes a marker when it runs.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "OutsideTool.h"
#include "PrivilegedTask.h"
#include "QVUpgradeSession.h"
#include "QvPeerProcess.h"

namespace {

namespace fs = std::filesystem;
using qvtest::RunTool;
using qvtest::ShellQuote;

class UpgradeFeedPeer : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "QVUpgradeSession_test";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    feed_ = qvtest::MakeTempDir("upgrade-feed");
    setenv("PYTHONPATH", QV_SOURCE_DIR "/testing/peers", 1);
    server_.Start({qvtest::kPython, QV_SOURCE_DIR "/testing/peers/upgrade_feed.py", feed_});
    port_ = server_.WaitForLine("PORT ");
  }
  void TearDown() override { server_.Stop(); }
  static const std::string& port() { return port_; }
  static const std::string& feed() { return feed_; }

 private:
  qvtest::QvPeerProcess server_;
  static inline std::string port_;
  static inline std::string feed_;
};
const auto* const kFeed = ::testing::AddGlobalTestEnvironment(new UpgradeFeedPeer);

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every session message as a line.
class RecordingDelegate final : public QVUpgradeSessionDelegate {
 public:
  void upgradeSessionDidChangeState(QVUpgradeSession&, int state) override {
    states.push_back(state);
  }
  void upgradeSessionNeedUpdate(QVUpgradeSession&, bool need) override {
    add(need ? "need 1" : "need 0", !need);
  }
  void upgradeSessionDidChangeProgress(QVUpgradeSession&, double fraction) override { progress = fraction; }
  void upgradeSessionWantsToInstallUpdate(QVUpgradeSession&, const std::string& version) override {
    add("install " + version, true);
  }
  void upgradeSessionDidFail(QVUpgradeSession&, int code, const std::string& description) override {
    add("fail " + std::to_string(code) + " " + description, true);
  }
  void upgradeSessionDidFinishUpdate(QVUpgradeSession&, bool) override { add("finish", true); }
  void upgradeSessionDownloadFailed(QVUpgradeSession&, const std::string&) override {
    add("download failed", true);
  }

  // The messages up to the first that ends a check (or the time running out).
  std::string waitForEnd() {
    if (!ended_) {
      QTimer::singleShot(20000, &loop_, [this] { loop_.quit(); });
      loop_.exec();
    }
    std::string all;
    for (const std::string& line : lines) all += (all.empty() ? "" : ", ") + line;
    return all;
  }

  std::vector<std::string> lines;
  std::vector<int> states;
  double progress = 0;

 private:
  void add(const std::string& line, bool ends) {
    lines.push_back(line);
    if (ends) {
      ended_ = true;
      loop_.quit();
    }
  }
  bool ended_ = false;
  QEventLoop loop_;
};

// A package as the feed offers it.
struct Package {
  // zipfile entries: "name=text", "mode:<octal>:name=text", "link:name=target".
  std::vector<std::string> entries;
  std::string appName = "Quorvel";
  std::string version = "2.0";
  // "good", "none", "bad", "other" (another key's), "for <version>" (signed
  // for another version), "bytes only" (over the package alone, no version).
  std::string signature = "good";
  int64_t sizeDelta = 0;
  bool upperMd5 = false;
  // Bytes cut from the archive's end before it is signed and measured.
  size_t truncate = 0;
};

class QVUpgradeSessionFeed : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(UpgradeFeedPeer::port().empty());
    root_ = qvtest::MakeTempDir("upgrade");
    apps_ = root_ + "/apps";
    installation_ = apps_ + "/Quorvel";
    marker_ = root_ + "/started";
    WriteFile(installation_ + "/bin/quorvel", "#!/bin/sh\necho old > " + ShellQuote(marker_) + "\n");
    fs::permissions(installation_ + "/bin/quorvel", fs::perms(0755));
    WriteFile(apps_ + "/Sibling/keep", "sibling");
    ASSERT_EQ(RunTool("cd " + ShellQuote(root_) +
                      " && openssl genpkey -algorithm ed25519 -out test.key && openssl genpkey -algorithm ed25519"
                      " -out other.key && mkdir -p apps/Quorvel/lib/quorvel && openssl pkey -in test.key -pubout"
                      " -out apps/Quorvel/lib/quorvel/upgrade-key.pem")
                  .status,
              0);
    for (const fs::directory_entry& entry : fs::directory_iterator(UpgradeFeedPeer::feed())) fs::remove(entry);
  }

  QVUpgradeSetup SessionSetup() {
    QVUpgradeSetup setup;
    const std::string domain = "http://127.0.0.1:" + UpgradeFeedPeer::port();
    setup.domainUrl = [domain] { return domain; };
    setup.workingFolder = root_ + "/cache/Quorvel/Upgrade";
    setup.installationPath = installation_;
    setup.publicKeyPath = installation_ + "/lib/quorvel/upgrade-key.pem";
    setup.runningVersion = "1.5";
    setup.systemVersion = 1;
    setup.skipVersion = [] { return std::string("1.5"); };
    return setup;
  }

  // The stub of a new installation, writing "new" to the marker.
  std::vector<std::string> NewInstallation(const std::string& top = "Quorvel") {
    return {"mode:755:" + top + "/bin/quorvel=#!/bin/sh\necho new > " + ShellQuote(marker_) + "\n",
            top + "/lib/quorvel/unpacked-marker=unpacked"};
  }

  // Puts the package, its signature and the version file on the feed.
  void Offer(const Package& package, const std::string& name = "Quorvel-2.0.zip") {
    const std::string feed = UpgradeFeedPeer::feed();
    const std::string path = feed + "/" + name;
    std::string script =
        "import sys, zipfile, stat\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
        "for entry in sys.argv[2:]:\n"
        "    name, _, text = entry.partition('=')\n"
        "    info = zipfile.ZipInfo(name)\n"
        "    info.create_system = 3\n"
        "    if name.startswith('link:'):\n"
        "        info = zipfile.ZipInfo(name[5:]); info.create_system = 3\n"
        "        info.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
        "    elif name.startswith('mode:'):\n"
        "        _, mode, name = name.split(':', 2)\n"
        "        info = zipfile.ZipInfo(name); info.create_system = 3\n"
        "        info.external_attr = (stat.S_IFREG | int(mode, 8)) << 16\n"
        "    else:\n"
        "        info.external_attr = (stat.S_IFREG | 0o644) << 16\n"
        "    z.writestr(info, text)\n"
        "z.close()\n";
    std::string command = std::string(qvtest::kPython) + " -c " + ShellQuote(script) + " " + ShellQuote(path);
    for (const std::string& entry : package.entries) command += " " + ShellQuote(entry);
    ASSERT_EQ(RunTool(command).status, 0);
    if (package.truncate) fs::resize_file(path, fs::file_size(path) - package.truncate);
    if (package.signature != "none") {
      const std::string key = root_ + (package.signature == "other" ? "/other.key" : "/test.key");
      std::string signedVersion = package.version + "\n";
      if (package.signature.rfind("for ", 0) == 0) signedVersion = package.signature.substr(4) + "\n";
      if (package.signature == "bytes only") signedVersion.clear();
      const std::string message = root_ + "/signed-message";
      WriteFile(message, signedVersion + ReadFile(path));
      ASSERT_EQ(RunTool("openssl pkeyutl -sign -rawin -inkey " + ShellQuote(key) + " -in " + ShellQuote(message) +
                        " -out " + ShellQuote(path + ".sig"))
                    .status,
                0);
      if (package.signature == "bad") {
        std::string signature = ReadFile(path + ".sig");
        signature[10] ^= 1;
        WriteFile(path + ".sig", signature);
      }
    }
    std::string md5 = RunTool("openssl dgst -md5 -r " + ShellQuote(path)).output.substr(0, 32);
    if (package.upperMd5) {
      for (char& c : md5) c = static_cast<char>(toupper(c));
    }
    const int64_t size = static_cast<int64_t>(fs::file_size(path)) + package.sizeDelta;
    WriteFile(feed + "/tarnelver.txt", "{\"MacOSKoAgent\": {\"name\": \"" + name + "\", \"version\": \"" +
                                           package.version + "\", \"size\": \"" + std::to_string(size) +
                                           "\", \"md5\": \"" + md5 + "\", \"app_name\": \"" + package.appName +
                                           "\", \"deploymentTarget\": 1}}");
  }

  // Whether a file named name lies anywhere under the test's root.
  bool FoundAnywhere(const std::string& name) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root_, error); it != fs::end(it); it.increment(error)) {
      if (it->path().filename() == name) return true;
    }
    return false;
  }

  // The installation and its sibling as they were, nothing run.
  void ExpectUntouched(const std::string& what) {
    EXPECT_NE(ReadFile(installation_ + "/bin/quorvel").find("echo old"), std::string::npos) << what;
    EXPECT_EQ(ReadFile(apps_ + "/Sibling/keep"), "sibling") << what;
    EXPECT_FALSE(FoundAnywhere("unpacked-marker")) << what;
    EXPECT_FALSE(fs::exists(marker_)) << what;
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(apps_)) entries += entry.is_directory() ? 1 : 0;
    EXPECT_EQ(entries, 2u) << what;
  }

  std::string root_;
  std::string apps_;
  std::string installation_;
  std::string marker_;
};

TEST_F(QVUpgradeSessionFeed, RefusedPackagesEndInZipFailedWithNothingUnpackedOrRun) {
  const std::vector<std::string> good = NewInstallation();
  std::vector<std::string> climbing = good;
  climbing.push_back("../evil=evil");
  std::vector<std::string> linked = good;
  linked.push_back("link:Quorvel/lib/escape=/etc");
  const std::vector<std::string> bigger = {good[0], good[1], "Quorvel/filler=" + std::string(20000, 'f')};
  const struct {
    const char* what;
    Package package;
  } cases[] = {
      {"no signature", {good, "Quorvel", "2.0", "none"}},
      {"bad signature", {good, "Quorvel", "2.0", "bad"}},
      {"another key's signature", {good, "Quorvel", "2.0", "other"}},
      {"signed for another version", {good, "Quorvel", "2.0", "for 1.9"}},
      // An older package's signature offered under a newer version: a downgrade.
      {"signed without the version", {good, "Quorvel", "2.0", "bytes only"}},
      {"size one byte short", {good, "Quorvel", "2.0", "good", -1}},
      {"upper-case MD5", {good, "Quorvel", "2.0", "good", 0, true}},
      {"empty app_name", {good, ""}},
      {"climbing app_name", {good, "../x"}},
      {"sibling's app_name", {good, "Sibling"}},
      {"entry climbing out", {climbing}},
      {"link entry", {linked}},
      {"truncated archive", {bigger, "Quorvel", "2.0", "good", 0, false, 200}},
  };
  for (const auto& c : cases) {
    Offer(c.package);
    RecordingDelegate delegate;
    auto session = QVUpgradeSession::create(SessionSetup(), delegate);
    ASSERT_TRUE(session);
    session->checkForUpdate();
    EXPECT_EQ(delegate.waitForEnd(), "need 1, fail -1 zip file failed") << c.what;
    EXPECT_EQ(session->state(), QVUpgradeSession::kDownloading) << c.what;
    ExpectUntouched(c.what);
  }
}

TEST_F(QVUpgradeSessionFeed, InstallAsTheUserReplacesTheInstallationAndStartsTheNewProgram) {
  Offer({NewInstallation()});
  // The running application the install ends: a stand-in process.
  const pid_t running = fork();
  if (running == 0) {
    pause();
    _exit(0);
  }
  QVUpgradeSetup setup = SessionSetup();
  setup.runningProcessId = running;
  bool ended = false;
  setup.endRunningApplication = [running, &ended] {
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
    ended = true;
  };
  RecordingDelegate delegate;
  auto session = QVUpgradeSession::create(setup, delegate);
  session->checkForUpdate();
  ASSERT_EQ(delegate.waitForEnd(), "need 1, install 2.0");
  EXPECT_GT(delegate.progress, 0);
  // Verified and unpacked, nothing installed or run yet.
  EXPECT_NE(ReadFile(installation_ + "/bin/quorvel").find("echo old"), std::string::npos);
  EXPECT_FALSE(fs::exists(marker_));
  session->installUpdate();
  EXPECT_TRUE(ended);
  EXPECT_EQ(session->state(), QVUpgradeSession::kInstallStarted);
  EXPECT_EQ(delegate.lines.back(), "finish");
  EXPECT_NE(ReadFile(installation_ + "/bin/quorvel").find("echo new"), std::string::npos);
  EXPECT_EQ(ReadFile(installation_ + "/lib/quorvel/unpacked-marker"), "unpacked");
  // Swapped whole: the old key went with the old installation.
  EXPECT_FALSE(fs::exists(installation_ + "/lib/quorvel/upgrade-key.pem"));
  EXPECT_EQ(ReadFile(apps_ + "/Sibling/keep"), "sibling");
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(apps_)) entries += entry.is_directory() ? 1 : 0;
  EXPECT_EQ(entries, 2u) << "no staging folder is left beside the installation";
  for (int i = 0; i < 100 && ReadFile(marker_).empty(); ++i) usleep(50000);
  EXPECT_EQ(ReadFile(marker_), "new\n");
  // The unpacked copy is gone from the working folder.
  EXPECT_TRUE(fs::is_empty(setup.workingFolder));
}

TEST_F(QVUpgradeSessionFeed, SessionEndedWithoutInstallLeavesNoUnpackedCopy) {
  Offer({NewInstallation()});
  QVUpgradeSetup setup = SessionSetup();
  RecordingDelegate delegate;
  auto session = QVUpgradeSession::create(setup, delegate);
  session->checkForUpdate();
  ASSERT_EQ(delegate.waitForEnd(), "need 1, install 2.0");
  ASSERT_TRUE(FoundAnywhere("unpacked-marker"));
  // Put off, then the application quits.
  session->cancelUpdate();
  session.reset();
  EXPECT_TRUE(fs::is_empty(setup.workingFolder));
  ExpectUntouched("ended without install");
}

TEST_F(QVUpgradeSessionFeed, UnwritableInstallationGoesThroughPkexec) {
  // The administrator can write anywhere: the folder is only unwritable to a user.
  if (geteuid() == 0) GTEST_SKIP() << "runs as a user";
  const struct {
    const char* what;
    int pkexecStatus;  // what the stand-in answers; 0 runs the program
    std::string lastLine;
    const char* installed;
  } cases[] = {
      {"granted", 0, "finish", "echo new"},
      {"refused", PrivilegedTask::kNotAuthorized, "fail -1 Get root privilege failed!", "echo old"},
  };
  for (const auto& c : cases) {
    SetUp();
    Offer({NewInstallation()});
    const std::string pkexec = root_ + "/pkexec";
    WriteFile(pkexec, "#!/bin/sh\necho \"$@\" > " + ShellQuote(root_ + "/pkexec-ran") + "\n" +
                          (c.pkexecStatus ? "exit " + std::to_string(c.pkexecStatus)
                                          : "chmod 755 " + ShellQuote(apps_) + "\nexec \"$@\"") +
                          "\n");
    fs::permissions(pkexec, fs::perms(0755));
    const std::string saved = PrivilegedTask::pkexecPath();
    PrivilegedTask::pkexecPath() = pkexec;
    QVUpgradeSetup setup = SessionSetup();
    setup.runningProcessId = 999999;
    RecordingDelegate delegate;
    auto session = QVUpgradeSession::create(setup, delegate);
    session->checkForUpdate();
    ASSERT_EQ(delegate.waitForEnd(), "need 1, install 2.0") << c.what;
    // Unwritable to this user; the stand-in for pkexec writes as the administrator would.
    fs::permissions(apps_, fs::perms(0555));
    session->installUpdate();
    fs::permissions(apps_, fs::perms(0755));
    PrivilegedTask::pkexecPath() = saved;
    EXPECT_EQ(delegate.lines.back(), c.lastLine) << c.what;
    // Only the copy and swap ran through pkexec, not the new program's start.
    const std::string ran = ReadFile(root_ + "/pkexec-ran");
    EXPECT_EQ(ran.rfind("/bin/sh -c", 0), 0u) << c.what;
    EXPECT_EQ(ran.find("kill"), std::string::npos) << c.what;
    EXPECT_NE(ReadFile(installation_ + "/bin/quorvel").find(c.installed), std::string::npos) << c.what;
  }
}

TEST_F(QVUpgradeSessionFeed, VersionRulesAndMissingFiles) {
  const struct {
    const char* what;
    std::string running;
    std::string offered;
    std::string skip;
    bool manual;
    double system;
    std::string expected;
  } cases[] = {
      {"numeric comparison", "2.9.3", "2.10.1", "2.9.3", false, 1, "need 1"},
      {"same version", "2.9.3", "2.9.3", "2.9.3", false, 1, "need 0"},
      {"shorter offered", "2.9.0", "2.9", "2.9.0", false, 1, "need 0"},
      {"skipped, automatic", "1.5", "2.0", "2.0", false, 1, "need 0"},
      {"skipped, manual", "1.5", "2.0", "2.0", true, 1, "need 1"},
      {"deployment target above", "1.5", "2.0", "1.5", false, 0.5, "need 0"},
  };
  for (const auto& c : cases) {
    Package package{NewInstallation(), "Quorvel", c.offered};
    Offer(package);
    QVUpgradeSetup setup = SessionSetup();
    setup.runningVersion = c.running;
    setup.systemVersion = c.system;
    const std::string skip = c.skip;
    setup.skipVersion = [skip] { return skip; };
    RecordingDelegate delegate;
    auto session = QVUpgradeSession::create(setup, delegate);
    session->setIsManualUpgrade(c.manual);
    session->checkForUpdate();
    const std::string lines = delegate.waitForEnd();
    EXPECT_EQ(lines.substr(0, 6), c.expected) << c.what << ": " << lines;
  }
  const struct {
    const char* what;
    std::string versionFile;  // none: not on the feed
    std::string expected;
  } files[] = {
      {"no version file", "", "download failed"},
      {"no agent object", "{\"Other\": {}}", "need 0"},
      {"no JSON", "not json", "need 0"},
      {"no UTF-8", "{\"MacOSKoAgent\": \"\xff\xfe\"}", "need 0"},
  };
  for (const auto& f : files) {
    for (const fs::directory_entry& entry : fs::directory_iterator(UpgradeFeedPeer::feed())) fs::remove(entry);
    if (!f.versionFile.empty()) WriteFile(UpgradeFeedPeer::feed() + "/tarnelver.txt", f.versionFile);
    RecordingDelegate delegate;
    QVUpgradeSetup setup = SessionSetup();
    auto session = QVUpgradeSession::create(setup, delegate);
    session->checkForUpdate();
    EXPECT_EQ(delegate.waitForEnd(), f.expected) << f.what;
    EXPECT_EQ(session->state(), QVUpgradeSession::kChecking) << f.what;
    EXPECT_FALSE(fs::exists(setup.workingFolder + "/tarnelver.txt")) << f.what;
  }
}

TEST_F(QVUpgradeSessionFeed, DownloadCutShortIsADownloadFailure) {
  Offer({NewInstallation()});
  WriteFile(UpgradeFeedPeer::feed() + "/Quorvel-2.0.zip.cut", "");
  RecordingDelegate delegate;
  auto session = QVUpgradeSession::create(SessionSetup(), delegate);
  session->checkForUpdate();
  EXPECT_EQ(delegate.waitForEnd(), "need 1, download failed");
  ExpectUntouched("cut download");
}

TEST_F(QVUpgradeSessionFeed, WorkingFolderIsPrivate) {
  QVUpgradeSetup setup = SessionSetup();
  RecordingDelegate delegate;
  ASSERT_TRUE(QVUpgradeSession::create(setup, delegate));
  EXPECT_EQ(fs::status(setup.workingFolder).permissions() & fs::perms::all, fs::perms::owner_all);
  // A link planted where the folder goes is refused.
  setup.workingFolder = root_ + "/planted";
  fs::create_directory_symlink(root_, setup.workingFolder);
  EXPECT_FALSE(QVUpgradeSession::create(setup, delegate));
}

}  // namespace
