// test-label: e2e
// The meeting plug-in's upgrade against the protocol test server, which serves
// the configuration (its record scrambled twice by Python) and zip packages
// made by Python's zipfile and signed by openssl (testing/peers/plugin_feed.py)
// below /client/native/, in a temporary home: refused packages install
// nothing and leave nothing unpacked; every waiting caller hears of every end
// once; a plug-in is installed under the plug-in root, then upgraded.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <json/json.h>

#include "app/meet/QVMeetPluginUpgradeController.h"
#include "app/upgrade/QVManualUpgradeProgressWindowController.h"
#include "app/upgrade/QVUpgradeSession.h"
#include "testing/OutsideTool.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/QvPeerProcess.h"
#include "testing/server/QvTestServer.h"

namespace {

namespace fs = std::filesystem;
using qvtest::RunTool;
using qvtest::ShellQuote;

constexpr int kWaitMs = 20000;

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVMeetPluginUpgrade_test"));

// One test server for the file, serving a folder each test rewrites.
class PluginFeedServer : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = qvtest::MakeTempDir("plugin-feed");
    started_ = server_.Start({}, {"--client-files", folder_});
  }
  void TearDown() override { server_.Stop(); }
  static qvtest::QvTestServer& server() { return server_; }
  static const std::string& folder() { return folder_; }
  static bool started() { return started_; }

 private:
  static inline qvtest::QvTestServer server_;
  static inline std::string folder_;
  static inline bool started_ = false;
};
const auto* const kFeed = ::testing::AddGlobalTestEnvironment(new PluginFeedServer);

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// What each waiting caller heard: "none" or the error, in the order heard.
struct Heard {
  std::vector<std::string> answers;
  QVMeetPluginUpgradeController::Completion completion() {
    return [this](const std::optional<std::string>& error) { answers.push_back(error ? *error : "none"); };
  }
};

class QVMeetPluginUpgradeFeed : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PluginFeedServer::started());
    home_ = qvtest::MakeTempDir("plugin-home");
    fs::remove_all(PluginFeedServer::folder());
    fs::create_directories(PluginFeedServer::folder());
    ASSERT_EQ(RunTool("cd " + ShellQuote(home_) +
                      " && openssl genpkey -algorithm ed25519 -out test.key && openssl genpkey -algorithm ed25519"
                      " -out other.key && openssl pkey -in test.key -pubout -out upgrade-key.pem")
                  .status,
              0);
    PluginFeedServer::server().Control("DELETE", "/client-files");
  }

  QVMeetPluginSetup PluginSetup() {
    QVMeetPluginSetup setup;
    const std::string domain = PluginFeedServer::server().Url("http", "");
    setup.domainUrl = [domain] { return domain; };
    setup.workingFolder = home_ + "/data/Quorvel/tmp";
    setup.pluginRoot = home_ + "/data/Quorvel/plugin";
    setup.builtInPluginFolders = {home_ + "/installation/lib/quorvel/plugins"};
    setup.publicKeyPath = home_ + "/upgrade-key.pem";
    setup.isApplicationAlive = [] { return false; };
    return setup;
  }

  // Writes the configuration and the package with plugin_feed.py's arguments.
  void Offer(const std::string& arguments) {
    ASSERT_EQ(RunTool(std::string(qvtest::kPython) + " " + QV_SOURCE_DIR "/testing/peers/plugin_feed.py " +
                      ShellQuote(PluginFeedServer::folder()) + " --key " + ShellQuote(home_ + "/test.key") + " " +
                      arguments)
                  .status,
              0)
        << arguments;
  }

  // The paths asked for below /client/, a line each.
  std::string Requests() {
    std::string body;
    PluginFeedServer::server().Control("GET", "/client-files", {}, &body);
    Json::Value root;
    Json::Reader().parse(body, root);
    std::string paths;
    for (const Json::Value& path : root["requests"]) paths += path.asString() + "\n";
    return paths;
  }

  // Whether a file named name lies anywhere under the home.
  bool FoundAnywhere(const std::string& name) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(home_, error); it != fs::end(it); it.increment(error)) {
      if (it->path().filename() == name) return true;
    }
    return false;
  }

  std::string application() const { return home_ + "/data/Quorvel/plugin/application"; }
  std::string link() const { return home_ + "/data/Quorvel/plugin/Internet Plug-Ins/bQuorvelApplicationPlugin.plugin"; }

  // One check with a waiting caller, to its end.
  std::vector<std::string> Check(QVMeetPluginUpgradeController& controller) {
    Heard heard;
    controller.checkPluginUpgradeWithCompletion(heard.completion());
    EXPECT_TRUE(qvtest::QtWaitFor([&] { return !heard.answers.empty(); }, kWaitMs));
    QTest::qWait(50);
    EXPECT_FALSE(controller.isUpgradeing());
    return heard.answers;
  }

  std::string home_;
};

TEST_F(QVMeetPluginUpgradeFeed, RefusedPackagesInstallNothingAndLeaveNothingUnpacked) {
  const struct {
    const char* what;
    std::string arguments;
  } cases[] = {
      {"no signature", "--signature none"},
      {"bad signature", "--signature bad"},
      {"another key's signature", "--signature other:" + ShellQuote(home_ + "/other.key")},
      // An older package cannot come back under a newer version.
      {"signed for another version", "--signature for:0.9"},
      {"empty application name", "--name '' --top App"},
      {"climbing application name", "--name ../x --top App"},
      {"application name not the top folder", "--top Other.app"},
      {"second top entry", "stray=x"},
      {"entry climbing out", "../evil=evil"},
      {"link entry", "'link:Quorvel Meet.app/Contents/escape=/etc'"},
      {"truncated archive", "--truncate 100"},
  };
  // Where a name climbing out of the plug-in root would lead.
  fs::create_directories(home_ + "/data/Quorvel/x");
  std::ofstream(home_ + "/data/Quorvel/x/keep") << "kept";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Offer(c.arguments);
    QVMeetPluginUpgradeController controller(PluginSetup());
    EXPECT_EQ(Check(controller), std::vector<std::string>{QVUpgradeSession::kZipFailed});
    EXPECT_FALSE(fs::exists(application()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link())));
    EXPECT_FALSE(FoundAnywhere("marker"));
    EXPECT_FALSE(FoundAnywhere("evil"));
    EXPECT_TRUE(fs::is_empty(home_ + "/data/Quorvel/tmp"));
    EXPECT_EQ(ReadFile(home_ + "/data/Quorvel/x/keep"), "kept");
  }
}

// Every end of a check reaches each waiting caller once: none where nothing
// failed, the error where something did.
TEST_F(QVMeetPluginUpgradeFeed, EveryEndAnswersEachWaitingCallerOnce) {
  const struct {
    const char* what;
    std::string offer;  // plugin_feed.py's arguments; empty: nothing on the server
    bool alive;
    bool noFolder;
    bool cut;
    const char* expected;
  } cases[] = {
      {"native application running", "", true, false, false, "none"},
      {"no working folder", "", false, true, false, "can't create tmp save folder in user's application path."},
      {"unreadable configuration", "--config '{\"os_mac\": \\xff}'", false, false, false,
       "HttpConnection read QuorvelApp_config.json failed!"},
      {"configuration download error", "", false, false, false, "error"},
      {"package download error", "--version 3.0", false, false, true, "error"},
      {"needn't upgrade: no plug-in named", "--plugin-name ''", false, false, false, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(PluginFeedServer::folder());
    fs::create_directories(PluginFeedServer::folder());
    if (!c.offer.empty()) Offer(c.offer);
    if (c.cut) {
      std::ofstream(PluginFeedServer::folder() + "/native/plugin/mac/QuorvelMeet.zip.cut");
    }
    QVMeetPluginSetup setup = PluginSetup();
    const bool alive = c.alive;
    setup.isApplicationAlive = [alive] { return alive; };
    if (c.noFolder) {
      std::ofstream(home_ + "/plain-file");
      setup.workingFolder = home_ + "/plain-file/tmp";
    }
    QVMeetPluginUpgradeController controller(setup);
    Heard first;
    Heard second;
    controller.checkPluginUpgradeWithCompletion(first.completion());
    // A silent check and a second caller while the first check runs join it.
    controller.autoCheckPluginUpgrade();
    controller.checkPluginUpgradeWithCompletion(second.completion());
    ASSERT_TRUE(
        qvtest::QtWaitFor([&] { return !first.answers.empty() && !second.answers.empty(); }, kWaitMs));
    QTest::qWait(100);
    ASSERT_EQ(first.answers.size(), 1u);
    EXPECT_EQ(first.answers, second.answers);
    if (std::string(c.expected) == "error") {
      EXPECT_NE(first.answers[0], "none");
    } else {
      EXPECT_EQ(first.answers[0], c.expected);
    }
    EXPECT_FALSE(controller.isUpgradeing());
    EXPECT_FALSE(fs::exists(application()));
  }
}

TEST_F(QVMeetPluginUpgradeFeed, ACallerJoiningASilentCheckHearsItsEnd) {
  Offer("--version 1.0");
  QVMeetPluginUpgradeController controller(PluginSetup());
  controller.autoCheckPluginUpgrade();
  ASSERT_TRUE(controller.isUpgradeing());
  Heard heard;
  controller.checkPluginUpgradeWithCompletion(heard.completion());
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return !heard.answers.empty(); }, kWaitMs));
  EXPECT_EQ(heard.answers, std::vector<std::string>{"none"});
  EXPECT_EQ(ReadFile(application() + "/Contents/MacOS/marker"), "v1.0");
  // One configuration and one package were fetched: the caller joined.
  const std::string requests = Requests();
  EXPECT_EQ(requests.find("QuorvelApp_config.json"), requests.rfind("QuorvelApp_config.json")) << requests;
}

TEST_F(QVMeetPluginUpgradeFeed, InstallsThenUpgradesUnderThePluginRoot) {
  QVMeetPluginUpgradeController controller(PluginSetup());
  Offer("--version 1.0");
  EXPECT_EQ(Check(controller), std::vector<std::string>{"none"});
  EXPECT_EQ(ReadFile(application() + "/Contents/MacOS/marker"), "v1.0");
  ASSERT_TRUE(fs::is_symlink(link()));
  EXPECT_EQ(fs::read_symlink(link()), fs::path(application()) / "Contents/Frameworks/QuorvelMeetPlugin.plugin");
  EXPECT_TRUE(fs::exists(link() + "/Contents/Info.plist"));
  // The window showed the download to the waiting caller and is gone again.
  EXPECT_TRUE(
      qvtest::QtWaitFor([&] { return !controller.pluginProgressWindow().isWindowVisible(); }, kWaitMs));

  // Installed and current: only the configuration is fetched.
  PluginFeedServer::server().Control("DELETE", "/client-files");
  EXPECT_EQ(Check(controller), std::vector<std::string>{"none"});
  EXPECT_EQ(Requests().find("QuorvelMeet.zip"), std::string::npos) << Requests();

  // A newer version replaces the application whole; the link stays valid.
  Offer("--version 2.0");
  EXPECT_EQ(Check(controller), std::vector<std::string>{"none"});
  EXPECT_EQ(ReadFile(application() + "/Contents/MacOS/marker"), "v2.0");
  EXPECT_TRUE(fs::exists(link() + "/Contents/Info.plist"));
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(home_ + "/data/Quorvel/plugin")) {
    ++entries;
    EXPECT_TRUE(entry.path().filename() == "application" || entry.path().filename() == "Internet Plug-Ins")
        << entry.path();
  }
  EXPECT_EQ(entries, 2u) << "no staging folder is left beside the application";
  EXPECT_TRUE(fs::is_empty(home_ + "/data/Quorvel/tmp"));
  EXPECT_EQ(fs::status(home_ + "/data/Quorvel/tmp").permissions() & fs::perms::all, fs::perms::owner_all);

  // A package refused later leaves the installed one as it was.
  Offer("--version 3.0 --signature none");
  EXPECT_EQ(Check(controller), std::vector<std::string>{QVUpgradeSession::kZipFailed});
  EXPECT_EQ(ReadFile(application() + "/Contents/MacOS/marker"), "v2.0");
}

TEST_F(QVMeetPluginUpgradeFeed, ASilentCheckShowsNoWindow) {
  Offer("--version 1.0");
  QVMeetPluginUpgradeController controller(PluginSetup());
  controller.autoCheckPluginUpgrade();
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return !controller.isUpgradeing(); }, kWaitMs));
  EXPECT_EQ(ReadFile(application() + "/Contents/MacOS/marker"), "v1.0");
  EXPECT_FALSE(controller.pluginProgressWindow().isWindowVisible());
}

TEST(QVMeetPluginProcess, AProcessRunningFromTheApplicationIsFound) {
  const std::string root = qvtest::MakeTempDir("plugin-alive");
  fs::create_directories(root + "/application/bin");
  fs::copy_file("/bin/sleep", root + "/application/bin/sleep");
  EXPECT_FALSE(QVMeetPluginUpgradeController::processRunsFrom(root + "/application"));
  const pid_t child = fork();
  if (child == 0) {
    execl((root + "/application/bin/sleep").c_str(), "sleep", "30", nullptr);
    _exit(127);
  }
  EXPECT_TRUE(qvtest::QtWaitFor(
      [&] { return QVMeetPluginUpgradeController::processRunsFrom(root + "/application"); }, 5000));
  EXPECT_FALSE(QVMeetPluginUpgradeController::processRunsFrom(root + "/applic"));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(QVMeetPluginUpgradeController::processRunsFrom(root + "/application"));
}

}  // namespace
