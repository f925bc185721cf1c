// test-label: peer
// The desktop layers against the real services: the Qt settings file, the XDG
// autostart entry, and a Secret Service on a private session bus (checked with
// secret-tool).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "LibsecretStore.h"
#include "OutsideTool.h"
#include "QtSettingsStore.h"
#include "SecretServiceSession.h"
#include "XdgAutostart.h"

namespace {

namespace fs = std::filesystem;
using qvtest::RunTool;

// The whole file as text, read past the settings store; a file that can't be opened gives an empty
// string.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The first store is gone before the second is made, so the later values come through a fresh
// object. The look into the file inside the block is what shows that they were on disk while the
// first store still lived.
TEST(DesktopSettingsFile, ValuesReadBackFromTheFile) {
  // XDG_CONFIG_HOME must be set, as a std::string can't be made from null.
  const std::string config = std::getenv("XDG_CONFIG_HOME");
  // Declared outside the block because the handler holds a reference to it for as long as the
  // store lives.
  std::vector<std::string> changed;
  {
    QtSettingsStore settings;
    EXPECT_EQ(settings.fileName(), config + "/Quorvel/Quorvel.conf");
    settings.setChangeHandler([&](const std::string& key) { changed.push_back(key); });
    settings.setString("TarnelSkipVersion", "1.2.3");
    settings.setInteger("StartupMode", 1);
    settings.setBool("DisableAgent", true);
    settings.setString("qvproxysetting.proxy.example.name", "ada");
    settings.setString("gone", "x");
    settings.remove("gone");
    // Written through at once: the file holds the values before the store goes.
    EXPECT_NE(ReadFile(settings.fileName()).find("1.2.3"), std::string::npos);
  }
  // One entry for each of the six calls, in call order: "gone" stands twice, once for setString
  // and once for remove.
  const std::vector<std::string> expected = {"TarnelSkipVersion", "StartupMode", "DisableAgent",
                                             "qvproxysetting.proxy.example.name", "gone", "gone"};
  EXPECT_EQ(changed, expected);
  QtSettingsStore again;
  EXPECT_EQ(again.stringValue("TarnelSkipVersion"), "1.2.3");
  EXPECT_EQ(again.integerValue("StartupMode"), 1);
  EXPECT_TRUE(again.boolValue("DisableAgent"));
  EXPECT_EQ(again.stringValue("qvproxysetting.proxy.example.name"), "ada");
  EXPECT_FALSE(again.contains("gone"));
  // A missing string is told apart by nullopt, but a missing integer reads as 0, the same as a
  // stored 0; contains tells those two apart.
  EXPECT_EQ(again.stringValue("missing"), std::nullopt);
  EXPECT_EQ(again.integerValue("missing"), 0);
}

TEST(DesktopAutostart, EntryWrittenAndRemoved) {
  XdgAutostart autostart("Quorvel", "quorvel.desktop");
  EXPECT_EQ(autostart.entryPath(), std::string(std::getenv("XDG_CONFIG_HOME")) + "/autostart/quorvel.desktop");
  // Clears an entry that an earlier run may have left, so that the next check starts from none.
  autostart.disable();
  EXPECT_FALSE(autostart.isEnabled());
  // The space in the folder's name forces the quoted form of Exec. Nothing else in the path needs
  // escaping, so the value is the path between two double quotes, and the parser below hands those
  // quotes back as part of the value.
  ASSERT_TRUE(autostart.enable("/opt/quorvel dir/bin/quorvel"));
  EXPECT_TRUE(autostart.isEnabled());
  // Read by Python's own parser of the key file format.
  const auto tool = RunTool(
      "/usr/bin/python3 -c 'import configparser,sys; c=configparser.RawConfigParser(); c.optionxform=str; "
      "c.read(sys.argv[1]); e=c[\"Desktop Entry\"]; print(e[\"Type\"], e[\"Name\"], e[\"Exec\"], sep=\"|\")' " +
      qvtest::ShellQuote(autostart.entryPath()));
  EXPECT_EQ(tool.output, "Application|Quorvel|\"/opt/quorvel dir/bin/quorvel\"\n");
  EXPECT_TRUE(autostart.disable());
  EXPECT_FALSE(fs::exists(autostart.entryPath()));
  EXPECT_TRUE(autostart.disable());  // nothing to remove is no error
}

// One session for every case: libsecret keeps its connection to the service
// for the life of the process.
class DesktopSecrets : public ::testing::Test {
 protected:
  // The test framework makes a new fixture object for each case, so the session is static: started
  // before the first case and deleted after the last.
  static void SetUpTestSuite() { session_ = new qvtest::SecretServiceSession; }
  static void TearDownTestSuite() { delete session_; }
  void SetUp() override {
    // A failed assertion here skips the case's body, so no case runs against a service that isn't
    // there.
    ASSERT_TRUE(session_->Ready()) << "no Secret Service on the private bus";
    // Items outlive a case because the service does. The empty attribute list matches every item
    // of the kind, so each case begins with no proxy passwords; network passwords are not cleared
    // here.
    secrets_.clear(SecretStore::Kind::ProxyPassword, {});
  }
  static inline qvtest::SecretServiceSession* session_ = nullptr;
  LibsecretStore secrets_;
};

// Stores through the class and looks from both sides: its own search, and secret-tool as an
// outside reader of the same service.
TEST_F(DesktopSecrets, ProxyPasswordsStoredFoundAndCleared) {
  using Kind = SecretStore::Kind;
  ASSERT_TRUE(secrets_.store(Kind::ProxyPassword, "proxy a", {{"host", "a.test"}, {"user", "ada"}}, "pässword 1"));
  ASSERT_TRUE(secrets_.store(Kind::ProxyPassword, "proxy b", {{"host", "b.test"}, {"user", "bob"}}, "second"));
  // Storing again under the same attributes replaces the secret.
  ASSERT_TRUE(secrets_.store(Kind::ProxyPassword, "proxy b", {{"host", "b.test"}, {"user", "bob"}}, "third"));
  // The host alone is enough to match, though the item also carries a user. A single result also
  // shows that the third store made no second item for b.test.
  const auto found = secrets_.search(Kind::ProxyPassword, {{"host", "b.test"}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].secret, "third");
  EXPECT_EQ(found[0].attributes.at("user"), "bob");
  // The non-ASCII letter must come back unchanged, and the attributes must be stored under the
  // plain names host and user for this look-up to find it.
  EXPECT_EQ(RunTool("secret-tool lookup host a.test user ada").output, "pässword 1");
  // Three stores leave two items, a.test and b.test, since the last one replaced its forerunner.
  EXPECT_EQ(secrets_.search(Kind::ProxyPassword, {}).size(), 2u);
  EXPECT_TRUE(secrets_.clear(Kind::ProxyPassword, {}));
  EXPECT_TRUE(secrets_.search(Kind::ProxyPassword, {}).empty());
  EXPECT_EQ(RunTool("secret-tool lookup host a.test user ada").output, "");
}

// Both items name the same server and differ in protocol, so a search that ignored the protocol
// would find two and fail the count.
TEST_F(DesktopSecrets, NetworkPasswordsByServerAndProtocol) {
  using Kind = SecretStore::Kind;
  ASSERT_TRUE(secrets_.store(Kind::NetworkPassword, "web proxy",
                             {{"server", "web-proxy"}, {"protocol", "http"}, {"user", "u1"}}, "p1"));
  ASSERT_TRUE(secrets_.store(Kind::NetworkPassword, "web proxy tls",
                             {{"server", "web-proxy"}, {"protocol", "https"}, {"user", "u2"}}, "p2"));
  const auto https = secrets_.search(Kind::NetworkPassword, {{"server", "web-proxy"}, {"protocol", "https"}});
  ASSERT_EQ(https.size(), 1u);
  EXPECT_EQ(https[0].attributes.at("user"), "u2");
  EXPECT_EQ(https[0].secret, "p2");
  EXPECT_TRUE(secrets_.search(Kind::NetworkPassword, {{"server", "other"}}).empty());
  // The application's proxy passwords are another kind.
  EXPECT_TRUE(secrets_.search(Kind::ProxyPassword, {}).empty());
}

}  // namespace
