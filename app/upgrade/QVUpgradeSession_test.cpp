// test-label: peer
// test-split: cases
// The upgrade session against the upgrade feed (aiohttp on loopback): zip
// packages made by Python's zipfile and signed by openssl (the version, a line
// feed, then the package's bytes), installed over the client's folder of a
// temporary prefix that holds other programs too; the stub program writes a
// marker when it runs. The same feed served by the protocol test server, as a
// static file server serves it, through the process's URL cache and cookie
// jar: each check asks the server, whatever the cache holds, and a version
// file the server sends on to another host arrives there without the
// session's cookies.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QNetworkReply>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <json/json.h>

#include "app/http/QVAppNetwork.h"
#include "app/http/QVAppNetworkManager.h"
#include "app/http/QVCookieJarStore.h"
#include "app/http/QVSessionCookies.h"
#include "app/installer/QVClientFolder.h"
#include "app/upgrade/QVUpgradeSession.h"
#include "platform/services/PrivilegedTask.h"
#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TestTime.h"
#include "testing/server/QvTestServer.h"
#include "testing/TrustedTestFolder.h"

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
    // The feed is the folder the test server serves below /client/mac/.
    served_ = qvtest::MakeTempDir("upgrade-feed");
    feed_ = served_ + "/mac";
    fs::create_directory(feed_);
    environment_.Set("PYTHONPATH", QV_SOURCE_DIR "/testing/peers");
    server_.Start({qvtest::kPython, QV_SOURCE_DIR "/testing/peers/upgrade_feed.py", feed_});
    port_ = server_.WaitForLine("PORT ");
  }
  void TearDown() override {
    server_.Stop();
    environment_.Restore();
  }
  static const std::string& port() { return port_; }
  static const std::string& feed() { return feed_; }
  static const std::string& served() { return served_; }

 private:
  qvtest::ScopedEnvironment environment_;
  qvtest::QvPeerProcess server_;
  static inline std::string port_;
  static inline std::string feed_;
  static inline std::string served_;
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

constexpr uid_t kNobody = 65534;

// Runs one test of this file again as the user nobody (setpriv) in a home of
// its own in folder (one he reaches), with the environment's words added.
// Wherever the build and source trees lie (a clone in a private folder too),
// he reads and searches them through CAP_DAC_READ_SEARCH, which gives him no
// right to change anything; and access(), which the code under test asks,
// checks no capability of a user other than root, so what he may change is
// what it would be without it.
void RunAsNobody(const std::string& test, const std::string& folder, const std::string& more = {}) {
  std::string home = folder + "/nobody-XXXXXX";
  ASSERT_TRUE(mkdtemp(home.data()));
  ASSERT_EQ(chown(home.c_str(), kNobody, kNobody), 0);
  // The test program's TMPDIR and runtime folder are root's own: nobody's are in its home.
  std::string environment =
      "-u XDG_RUNTIME_DIR HOME=" + std::string(home) + " QV_TEST_HOME=" + home + " TMPDIR=" + home;
  if (!more.empty()) environment += " " + ShellQuote(more);
  for (const char* variable : {"XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
    environment += std::string(" ") + variable + "=" + home + "/" + variable;
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string asNobody = "cd " + std::string(home) +
                               " && setpriv --reuid=65534 --regid=65534 --clear-groups"
                               " --inh-caps=+dac_read_search --ambient-caps=+dac_read_search ";
  const qvtest::ToolResult run =
      RunTool(asNobody + "env " + environment + " " + ShellQuote(self) + " --gtest_filter=" + test + " 2>&1");
  // The run's own remover may still be emptying its TMPDIR in there when the
  // run has ended: what it removes first is no error.
  EXPECT_TRUE(qvtest::PollUntil(
      [&home] {
        std::error_code error;
        fs::remove_all(home, error);
        return !fs::exists(home, error);
      },
      std::chrono::seconds(10)))
      << home << " is not removed";
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("SKIPPED"), std::string::npos) << run.output;
}

// A package as the feed offers it.
struct Package {
  // zipfile entries: "name=text", "mode:<octal>:name=text", "link:name=target".
  std::vector<std::string> entries;
  std::string appName = "quorvel";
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
    // As the administrator, the client's folder is replaced only where nobody
    // else can change it: the tests' folder is such a one wherever the build
    // tree lies.
    std::string why;
    root_ = geteuid() == 0 ? qvtest::TrustedTestFolder("upgrade", &why) : qvtest::MakeTempDir("upgrade");
    ASSERT_FALSE(root_.empty()) << why;
    prefix_ = root_ + "/prefix";
    apps_ = prefix_ + "/lib";
    installation_ = apps_ + "/quorvel";
    marker_ = root_ + "/started";
    WriteFile(installation_ + "/quorvel", "#!/bin/sh\necho old > " + ShellQuote(marker_) + "\n");
    fs::permissions(installation_ + "/quorvel", fs::perms(0755));
    WriteFile(installation_ + "/install-manifest", "# quorvel install manifest 1\nquorvel\nupgrade-key.pem\n");
    // Other programs of the prefix.
    for (const char* other : kOthers) WriteFile(prefix_ + "/" + other, other);
    ASSERT_EQ(RunTool("cd " + ShellQuote(root_) +
                      " && openssl genpkey -algorithm ed25519 -out test.key && openssl genpkey -algorithm ed25519"
                      " -out other.key && openssl pkey -in test.key -pubout -out prefix/lib/quorvel/upgrade-key.pem")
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
    setup.publicKeyPath = installation_ + "/upgrade-key.pem";
    setup.runningVersion = "1.5";
    setup.systemVersion = 1;
    setup.skipVersion = [] { return std::string("1.5"); };
    return setup;
  }

  // The stub of a new installation of version 2.0, writing "new" to the marker.
  std::vector<std::string> NewInstallation(const std::string& top = "quorvel") {
    return {"mode:755:" + top + "/quorvel=#!/bin/sh\necho new > " + ShellQuote(marker_) + "\n",
            top + "/plugins/unpacked-marker=unpacked", top + "/version=2.0\n",
            top + "/install-manifest=# quorvel install manifest 1\nplugins/unpacked-marker\nquorvel\nversion\n"};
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

  // What the program started after an install wrote, once it has written it.
  std::string StartedProgram() {
    qvtest::PollUntil([this] { return !ReadFile(marker_).empty(); }, std::chrono::seconds(5),
                      std::chrono::milliseconds(50));
    return ReadFile(marker_);
  }

  // Whether a file named name lies anywhere under the test's root.
  bool FoundAnywhere(const std::string& name) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root_, error); it != fs::end(it); it.increment(error)) {
      if (it->path().filename() == name) return true;
    }
    return false;
  }

  // The other programs of the prefix as they were, and nothing beside our folder.
  void ExpectOthersWhole(const std::string& what) {
    for (const char* other : kOthers) EXPECT_EQ(ReadFile(prefix_ + "/" + other), other) << what;
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(apps_)) entries += entry.is_directory() ? 1 : 0;
    EXPECT_EQ(entries, 2u) << what << ": no staging folder is left beside the installation";
  }

  // The installation and the prefix as they were, nothing run.
  void ExpectUntouched(const std::string& what) {
    EXPECT_NE(ReadFile(installation_ + "/quorvel").find("echo old"), std::string::npos) << what;
    EXPECT_FALSE(FoundAnywhere("unpacked-marker")) << what;
    EXPECT_FALSE(fs::exists(marker_)) << what;
    ExpectOthersWhole(what);
  }

  static constexpr const char* kOthers[] = {"bin/other-program", "lib/other/libother.so.1",
                                            "share/applications/other.desktop"};
  std::string root_;
  std::string prefix_;
  std::string apps_;
  std::string installation_;
  std::string marker_;
};

TEST_F(QVUpgradeSessionFeed, RefusedPackagesEndInZipFailedWithNothingUnpackedOrRun) {
  const std::vector<std::string> good = NewInstallation();
  std::vector<std::string> climbing = good;
  climbing.push_back("../evil=evil");
  std::vector<std::string> linked = good;
  linked.push_back("link:quorvel/plugins/escape=/etc");
  std::vector<std::string> bigger = good;
  bigger.push_back("quorvel/filler=" + std::string(20000, 'f'));
  const struct {
    const char* what;
    Package package;
  } cases[] = {
      {"no signature", {good, "quorvel", "2.0", "none"}},
      {"bad signature", {good, "quorvel", "2.0", "bad"}},
      {"another key's signature", {good, "quorvel", "2.0", "other"}},
      {"signed for another version", {good, "quorvel", "2.0", "for 1.9"}},
      // An older package's signature offered under a newer version: a downgrade.
      {"signed without the version", {good, "quorvel", "2.0", "bytes only"}},
      {"size one byte short", {good, "quorvel", "2.0", "good", -1}},
      {"upper-case MD5", {good, "quorvel", "2.0", "good", 0, true}},
      {"empty app_name", {good, ""}},
      {"climbing app_name", {good, "../x"}},
      {"another folder's app_name", {good, "other"}},
      {"entry climbing out", {climbing}},
      {"link entry", {linked}},
      {"truncated archive", {bigger, "quorvel", "2.0", "good", 0, false, 200}},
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
  EXPECT_NE(ReadFile(installation_ + "/quorvel").find("echo old"), std::string::npos);
  EXPECT_FALSE(fs::exists(marker_));
  session->installUpdate();
  EXPECT_TRUE(ended);
  EXPECT_EQ(session->state(), QVUpgradeSession::kInstallStarted);
  EXPECT_EQ(delegate.lines.back(), "finish");
  EXPECT_NE(ReadFile(installation_ + "/quorvel").find("echo new"), std::string::npos);
  EXPECT_EQ(ReadFile(installation_ + "/plugins/unpacked-marker"), "unpacked");
  // Swapped whole: the old key went with the old installation.
  EXPECT_FALSE(fs::exists(installation_ + "/upgrade-key.pem"));
  ExpectOthersWhole("installed as the user");
  EXPECT_EQ(StartedProgram(), "new\n");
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

// The prefixes the administrator prepares for the user nobody (below), one a
// case: the client's folder installed for self-upgrade with the upgrade
// helper, where only the administrator can change it ("roots"), and the same
// in a prefix whose lib is nobody's ("users-lib": `sudo cmake --install
// build --prefix ~/.local`). The key pair that signs the packages, a folder
// of nobody's for what the programs write, and the exchange with the
// administrator's stand-in for pkexec's authentication.
struct NobodysPrefixes {
  static constexpr char kVariable[] = "QV_NOBODYS_PREFIXES";
  static constexpr const char* kCases[] = {"roots-granted", "roots-refused", "users-lib"};
  std::string base;

  std::string prefix(const std::string& layout) const { return base + "/" + layout + "/prefix"; }
  std::string marker(const std::string& layout) const { return base + "/nobody/" + layout + "-started"; }
  std::string exchange() const { return base + "/nobody/pkexec"; }
};

// Runs as the administrator what the stand-in for pkexec (run by nobody)
// asks for, the way pkexec would after the authentication, and answers its
// exit status: the request's words NUL-separated in <exchange>.request, the
// status in <exchange>.answer.
class AdministratorForNobody {
 public:
  explicit AdministratorForNobody(std::string exchange)
      : exchange_(std::move(exchange)), thread_([this] { serve(); }) {}
  ~AdministratorForNobody() {
    stop_ = true;
    thread_.join();
  }

 private:
  void serve() {
    while (!stop_) {
      const std::string request = ReadFile(exchange_ + ".request");
      if (request.empty()) {
        usleep(20000);
        continue;
      }
      fs::remove(exchange_ + ".request");
      std::string command;
      std::istringstream words(request);
      for (std::string word; std::getline(words, word, '\0');) command += ShellQuote(word) + " ";
      WriteFile(exchange_ + ".answer.new", std::to_string(RunTool(command + "2>&1").status));
      fs::rename(exchange_ + ".answer.new", exchange_ + ".answer");
    }
  }

  std::string exchange_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The privileged path seen by a user (nobody): a folder he cannot write, that
// was installed for self-upgrade, goes through pkexec and the upgrade helper
// beside the program only where nobody but the administrator can change it;
// in a prefix whose lib is his, he is told why it is not upgraded and pkexec
// never runs. His stand-in for pkexec hands the helper's run to the test as
// the administrator, or refuses.
TEST_F(QVUpgradeSessionFeed, UnwritableInstallationGoesThroughPkexecAndTheHelper) {
  const char* const given = getenv(NobodysPrefixes::kVariable);
  if (geteuid() == 0) {
    // The administrator prepares the prefixes and answers for pkexec.
    std::string why;
    NobodysPrefixes prefixes{qvtest::TrustedTestFolder("for-nobody", &why, true)};
    ASSERT_FALSE(prefixes.base.empty()) << why;
    fs::create_directories(prefixes.base + "/nobody");
    ASSERT_EQ(chown((prefixes.base + "/nobody").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(RunTool("cd " + ShellQuote(prefixes.base) + " && openssl genpkey -algorithm ed25519 -out test.key" +
                      " && chmod 644 test.key && openssl pkey -in test.key -pubout -out upgrade-key.pem")
                  .status,
              0);
    for (const char* layout : NobodysPrefixes::kCases) {
      const std::string folder = prefixes.prefix(layout) + "/lib/quorvel";
      WriteFile(folder + "/quorvel", "#!/bin/sh\necho old > " + ShellQuote(prefixes.marker(layout)) + "\n");
      fs::permissions(folder + "/quorvel", fs::perms(0755));
      fs::copy_file(QV_BINARY_DIR "/lib/quorvel/quorvel-upgrade-helper", folder + "/quorvel-upgrade-helper");
      fs::copy_file(prefixes.base + "/upgrade-key.pem", folder + "/upgrade-key.pem");
      WriteFile(folder + "/version", "1.5\n");
      WriteFile(folder + "/install-manifest",
                "# quorvel install manifest 1\nquorvel\nquorvel-upgrade-helper\nupgrade-key.pem\nversion\n");
      WriteFile(folder + "/self-upgrade", "");
      for (const char* other : kOthers) WriteFile(prefixes.prefix(layout) + "/" + other, other);
    }
    ASSERT_EQ(chown((prefixes.prefix("users-lib") + "/lib").c_str(), kNobody, kNobody), 0);
    AdministratorForNobody administrator(prefixes.exchange());
    return RunAsNobody("QVUpgradeSessionFeed.UnwritableInstallationGoesThroughPkexecAndTheHelper", prefixes.base,
                       std::string(NobodysPrefixes::kVariable) + "=" + prefixes.base);
  }
  if (!given) GTEST_SKIP() << "the administrator prepares the prefixes";
  const NobodysPrefixes prefixes{given};
  fs::copy_file(prefixes.base + "/test.key", root_ + "/test.key", fs::copy_options::overwrite_existing);
  const struct {
    const char* layout;
    bool granted;  // the stand-in asks the administrator; else it answers a refused authentication
    std::string lastLine;
    const char* installed;
    bool pkexecRan;
  } cases[] = {
      {"users-lib", true,
       "fail -1 This copy of Quorvel cannot upgrade itself: " + prefixes.prefix("users-lib") +
           "/lib can be changed by others than the administrator. Install it into a folder of your own, or where "
           "only the administrator can write.",
       "echo old", false},
      {"roots-refused", false, "fail -1 Get root privilege failed!", "echo old", true},
      {"roots-granted", true, "finish", "echo new", true},
  };
  for (const auto& c : cases) {
    prefix_ = prefixes.prefix(c.layout);
    apps_ = prefix_ + "/lib";
    installation_ = apps_ + "/quorvel";
    marker_ = prefixes.marker(c.layout);
    Offer({NewInstallation()});
    const std::string pkexec = root_ + "/pkexec";
    std::string script = "#!/bin/sh\necho \"$@\" > " + ShellQuote(root_ + "/pkexec-ran") + "\n";
    if (c.granted) {
      script += "e=" + ShellQuote(prefixes.exchange()) +
                "\n"
                "printf '%s\\0' \"$@\" > \"$e.request.new\" && mv \"$e.request.new\" \"$e.request\"\n"
                "while [ ! -e \"$e.answer\" ]; do sleep 0.05; done\n"
                "status=$(cat \"$e.answer\"); rm \"$e.answer\"; exit \"$status\"\n";
    } else {
      script += "exit " + std::to_string(PrivilegedTask::kNotAuthorized) + "\n";
    }
    WriteFile(pkexec, script);
    fs::permissions(pkexec, fs::perms(0755));
    fs::remove(root_ + "/pkexec-ran");
    const std::string saved = PrivilegedTask::pkexecPath();
    PrivilegedTask::pkexecPath() = pkexec;
    QVUpgradeSetup setup = SessionSetup();
    setup.runningProcessId = 999999;
    RecordingDelegate delegate;
    auto session = QVUpgradeSession::create(setup, delegate);
    session->checkForUpdate();
    ASSERT_EQ(delegate.waitForEnd(), "need 1, install 2.0") << c.layout;
    EXPECT_EQ(access(installation_.c_str(), W_OK), -1) << c.layout << ": not this user's to write";
    session->installUpdate();
    PrivilegedTask::pkexecPath() = saved;
    EXPECT_EQ(delegate.lines.back(), c.lastLine) << c.layout;
    // Only the helper ran through pkexec, not the new program's start.
    const std::string ran = ReadFile(root_ + "/pkexec-ran");
    if (c.pkexecRan) {
      EXPECT_EQ(ran.rfind(installation_ + "/quorvel-upgrade-helper ", 0), 0u) << c.layout << ": " << ran;
    } else {
      EXPECT_EQ(ran, "") << c.layout;
    }
    EXPECT_NE(ReadFile(installation_ + "/quorvel").find(c.installed), std::string::npos) << c.layout;
    // The new program starts detached; it must have written its mark before
    // the test's folders go.
    if (c.lastLine == "finish") {
      EXPECT_EQ(StartedProgram(), "new\n") << c.layout;
    }
    // The mark carries over; the copies handed to the helper are gone.
    EXPECT_TRUE(fs::exists(installation_ + "/self-upgrade")) << c.layout;
    EXPECT_FALSE(fs::exists(setup.workingFolder + "/package.zip")) << c.layout;
    ExpectOthersWhole(c.layout);
  }
}

// What is not our installation, or not ours to replace, is refused at the
// install; nothing of the prefix changes.
TEST_F(QVUpgradeSessionFeed, InstallationsThatAreNotOursAreRefused) {
  const std::vector<std::string> good = NewInstallation();
  const std::vector<std::string> unlisted = {good[0], good[1], good[2], good[3], "quorvel/unlisted=x"};
  const struct {
    const char* what;
    std::string oldManifest;  // empty: none
    std::vector<std::string> package;
    std::string lastLine;
  } cases[] = {
      {"folder without manifest", "", good, "fail -1 This copy of Quorvel cannot upgrade itself."},
      {"manifest naming a path outside", "# quorvel install manifest 1\nquorvel\n../other/libother.so.1\n", good,
       "fail -1 This copy of Quorvel cannot upgrade itself."},
      {"manifest of another kind", "quorvel\nupgrade-key.pem\n", good,
       "fail -1 This copy of Quorvel cannot upgrade itself."},
      {"package without manifest", "# quorvel install manifest 1\nquorvel\nupgrade-key.pem\n",
       {good[0], good[1], good[2]}, "fail -1 Upgrade failed!"},
      {"package with an unlisted file", "# quorvel install manifest 1\nquorvel\nupgrade-key.pem\n", unlisted,
       "fail -1 Upgrade failed!"},
  };
  for (const auto& c : cases) {
    SetUp();
    if (c.oldManifest.empty()) {
      fs::remove(installation_ + "/install-manifest");
    } else {
      WriteFile(installation_ + "/install-manifest", c.oldManifest);
    }
    Offer({c.package});
    RecordingDelegate delegate;
    auto session = QVUpgradeSession::create(SessionSetup(), delegate);
    session->checkForUpdate();
    ASSERT_EQ(delegate.waitForEnd(), "need 1, install 2.0") << c.what;
    session->installUpdate();
    EXPECT_EQ(delegate.lines.back(), c.lastLine) << c.what;
    session.reset();
    ExpectUntouched(c.what);
    EXPECT_TRUE(fs::exists(installation_ + "/upgrade-key.pem")) << c.what;
  }
}

// What the session tells the driver (and so the user who asks for updates)
// of an installation it never replaces; dpkg through a stand-in that owns
// every folder.
TEST_F(QVUpgradeSessionFeed, InstallRefusalNamesWhoUpgrades) {
  const std::string dpkg = root_ + "/dpkg-query";
  WriteFile(dpkg, "#!/bin/sh\nexit 0\n");
  fs::permissions(dpkg, fs::perms(0755));
  const struct {
    const char* what;
    std::string dpkgQuery;
    bool manifest;
    std::optional<std::string> refusal;
  } cases[] = {
      {"the user's own", "/nonexistent/dpkg-query", true, std::nullopt},
      {"the package manager's", dpkg, true, "Quorvel was installed by the system's package manager, which also upgrades it."},
      {"not ours", "/nonexistent/dpkg-query", false, "This copy of Quorvel cannot upgrade itself."},
  };
  const std::string saved = QVClientFolder::dpkgQueryPath();
  for (const auto& c : cases) {
    if (!c.manifest) fs::remove(installation_ + "/install-manifest");
    QVClientFolder::dpkgQueryPath() = c.dpkgQuery;
    RecordingDelegate delegate;
    auto session = QVUpgradeSession::create(SessionSetup(), delegate);
    EXPECT_EQ(session->installRefusal(), c.refusal) << c.what;
  }
  QVClientFolder::dpkgQueryPath() = saved;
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
      {"older offered, manual", "2.9.3", "2.9.2", "2.9.3", true, 1, "need 0"},
      {"shorter offered", "2.9.0", "2.9", "2.9.0", false, 1, "need 0"},
      {"skipped, automatic", "1.5", "2.0", "2.0", false, 1, "need 0"},
      {"skipped, manual", "1.5", "2.0", "2.0", true, 1, "need 1"},
      {"deployment target above", "1.5", "2.0", "1.5", false, 0.5, "need 0"},
  };
  for (const auto& c : cases) {
    Package package{NewInstallation(), "quorvel", c.offered};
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
    std::string status = "";  // the feed's answer, when no 200: it holds no file
  } files[] = {
      {"no version file", "", "download failed"},
      {"no agent object", "{\"Other\": {}}", "need 0"},
      {"no JSON", "not json", "need 0"},
      {"no UTF-8", "{\"MacOSKoAgent\": \"\xff\xfe\"}", "need 0"},
      {"a redirect without a Location", "{\"Other\": {}}", "download failed", "302"},
      {"no content", "{\"Other\": {}}", "download failed", "204"},
      {"a range never asked for", "{\"Other\": {}}", "download failed", "206"},
  };
  for (const auto& f : files) {
    for (const fs::directory_entry& entry : fs::directory_iterator(UpgradeFeedPeer::feed())) fs::remove(entry);
    if (!f.versionFile.empty()) WriteFile(UpgradeFeedPeer::feed() + "/tarnelver.txt", f.versionFile);
    if (!f.status.empty()) WriteFile(UpgradeFeedPeer::feed() + "/tarnelver.txt.status", f.status);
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

// The check as the application makes it: against the protocol test server,
// which serves the feed below /client/mac/ with each file's time as
// Last-Modified and an ETag, as static file servers do; through the
// process's URL cache, which keeps such an answer for a tenth of its age, and
// the jar that holds the signed-in user's session cookies for the server's
// host.
class QVUpgradeSessionServer : public QVUpgradeSessionFeed {
 protected:
  static void SetUpTestSuite() { started_ = server_.Start({}, {"--client-files", UpgradeFeedPeer::served()}); }
  static void TearDownTestSuite() { server_.Stop(); }
  void SetUp() override {
    QVUpgradeSessionFeed::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(started_);
    cache_ = qvtest::MakeTempDir("url-cache");
    Restart();
    ASSERT_EQ(server_.Control("DELETE", "/client-files"), 200);
    ASSERT_EQ(server_.Control("DELETE", "/redirects"), 200);
  }
  void TearDown() override {
    if (network_) network_->cache().waitForBackgroundWork();
    QVAppNetwork::setShared(nullptr);
  }

  // The process's network as a new start of the client makes it: the same
  // cache folder, nothing in memory, the session's cookies in a new jar.
  void Restart() {
    if (network_) network_->cache().waitForBackgroundWork();
    network_ = std::make_unique<QVAppNetwork>(QString::fromStdString(cache_));
    QVAppNetwork::setShared(network_.get());
    QVCookieJarStore jar(network_->cookieJar());
    QVSessionCookies::store(QVSessionCookies::sessionCookies("U-ada", "s3cr3t-session-token", Domain()), {&jar});
  }
  static std::string Domain() { return server_.Url("http", ""); }
  std::string Check() {
    QVUpgradeSetup setup = SessionSetup();
    const std::string domain = Domain();
    setup.domainUrl = [domain] { return domain; };
    RecordingDelegate delegate;
    auto session = QVUpgradeSession::create(setup, delegate);
    if (!session) return "no session";
    session->checkForUpdate();
    return delegate.waitForEnd();
  }
  // Every request below /client/ as it arrived: path, host, cookie.
  Json::Value Arrivals() {
    std::string body;
    server_.Control("GET", "/client-files", {}, &body);
    Json::Value root;
    Json::Reader().parse(body, root);
    return root["arrivals"];
  }
  // The file of the feed written as a static file server would have it
  // from long ago: 100 days old, which the cache keeps for 10.
  void WriteOld(const std::string& name, const std::string& bytes) {
    WriteFile(UpgradeFeedPeer::feed() + "/" + name, bytes);
    fs::last_write_time(UpgradeFeedPeer::feed() + "/" + name,
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 100));
  }

  static inline qvtest::QvTestServer server_;
  static inline bool started_ = false;
  std::string cache_;
  std::unique_ptr<QVAppNetwork> network_;
};

// Each of the check's files in the URL cache, old, then replaced on the
// server by the new release: the check asks the server and offers it.
TEST_F(QVUpgradeSessionServer, FilesTheURLCacheHoldsAreAskedOfTheServer) {
  const std::string current =
      "{\"MacOSKoAgent\": {\"name\": \"Quorvel-2.0.zip\", \"version\": \"1.5\", \"deploymentTarget\": 1}}";
  const struct {
    const char* what;
    std::string name;
    std::string old;
    bool byACheck;  // else by another request for the same address
  } cases[] = {
      {"the version file, kept by an earlier check", "tarnelver.txt", current, true},
      {"the version file, kept for another request", "tarnelver.txt", current, false},
      {"the package, kept for another request", "Quorvel-2.0.zip", "PK an older package", false},
      {"the signature, kept for another request", "Quorvel-2.0.zip.sig", "an older package's signature", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(cache_);
    Restart();
    for (const fs::directory_entry& entry : fs::directory_iterator(UpgradeFeedPeer::feed())) fs::remove(entry);
    WriteOld(c.name, c.old);
    const QUrl address(QString::fromStdString(Domain() + "/client/mac/" + c.name));
    if (c.byACheck) {
      ASSERT_EQ(Check(), "need 0") << "the release the client runs";
    } else {
      QVAppNetworkManager other;
      QVAppNetwork::attach(other);
      QNetworkReply* reply = other.get(QNetworkRequest(address));
      ASSERT_TRUE(qvtest::PollUntil(
          [reply] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return reply->isFinished();
          },
          std::chrono::seconds(10)));
      ASSERT_EQ(reply->readAll().toStdString(), c.old);
      network_->cache().waitForBackgroundWork();
      ASSERT_TRUE(network_->cache().metaData(address).isValid()) << "the cache keeps the answer";
    }
    Restart();
    Offer({NewInstallation()});
    ASSERT_EQ(server_.Control("DELETE", "/client-files"), 200);
    EXPECT_EQ(Check(), "need 1, install 2.0");
    size_t asked = 0;
    for (const Json::Value& arrival : Arrivals()) asked += arrival["path"].asString() == "mac/" + c.name ? 1 : 0;
    EXPECT_EQ(asked, 1u) << "asked of the server";
  }
}

// The server answers the version file with a 302. Sent on to its other
// loopback name, the check's request arrives there without the session's
// cookies, as a fresh request, and reads the version file as before; sent on
// within the server's host it still carries them.
TEST_F(QVUpgradeSessionServer, VersionFileSentOnToAnotherHostTakesNoSessionCookieThere) {
  const std::string port = std::to_string(server_.Port());
  const struct {
    const char* what;
    std::string location;
    std::string moved;  // the file the location names
    std::string host;
    Json::Value cookie;  // the Cookie header that arrived; null: none
  } cases[] = {
      {"to the other loopback name", "http://localhost:" + port + "/client/mac/away.txt", "away.txt",
       "localhost:" + port, Json::Value()},
      {"within the server's host", "/client/mac/within.txt", "within.txt", "127.0.0.1:" + port,
       "c_user=U-ada; token=s3cr3t-session-token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Offer({NewInstallation()});
    fs::copy_file(UpgradeFeedPeer::feed() + "/tarnelver.txt", UpgradeFeedPeer::feed() + "/" + c.moved);
    ASSERT_EQ(server_.Control("POST", "/redirects",
                              R"({"path": "/client/mac/tarnelver.txt", "location": ")" + c.location +
                                  R"(", "times": 1})"),
              200);
    ASSERT_EQ(server_.Control("DELETE", "/client-files"), 200);
    EXPECT_EQ(Check(), "need 1, install 2.0") << "the version file read where it was sent";
    std::vector<Json::Value> arrived;
    for (const Json::Value& arrival : Arrivals()) {
      if (arrival["path"].asString() == "mac/" + c.moved) arrived.push_back(arrival);
    }
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0]["host"].asString(), c.host);
    EXPECT_EQ(arrived[0]["cookie"], c.cookie);
  }
}

}  // namespace
