// The shell's settings, names and paths, and the configuration facade with a
// fake profile.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "DesktopUrlSchemes.h"
#include "LaunchAtLogin.h"
#include "MemorySettingsStore.h"
#include "QVAgentInformation.h"
#include "QVAppPaths.h"
#include "QVConfigureManager.h"
#include "QVLocalizedCustomize.h"
#include "uikit/QVSystemInfo.h"

namespace {

namespace fs = std::filesystem;

TEST(QVAgentInformationStart, FirstStartTurnsLaunchAtLoginOn) {
  MemorySettingsStore settings;
  MemoryLaunchAtLogin login;
  QVAgentInformation information(settings, login, true);
  EXPECT_EQ(settings.stringValue("FirstInstall"), "1");
  EXPECT_EQ(settings.integerValue("StartupMode"), 1);
  EXPECT_EQ(information.preferenceStartupMode(), 1);
  EXPECT_TRUE(login.isEnabled());
  EXPECT_EQ(login.program(), QVAppPaths::executablePath());
  EXPECT_FALSE(information.disableRemoteAgentWindow());
  EXPECT_EQ(information.version(), QVAppPaths::appShortVersion());
}

TEST(QVAgentInformationStart, SecondStartAppliesTheStoredMode) {
  MemorySettingsStore settings;
  MemoryLaunchAtLogin login;
  login.enable("/opt/quorvel/bin/quorvel");
  settings.setString("FirstInstall", "1");
  settings.setInteger("StartupMode", 0);
  settings.setBool("DisableAgent", true);
  QVAgentInformation information(settings, login, true);
  EXPECT_FALSE(login.isEnabled());
  EXPECT_EQ(information.preferenceStartupMode(), 0);
  EXPECT_TRUE(information.disableRemoteAgentWindow());
  information.clearAll();
  EXPECT_FALSE(information.disableRemoteAgentWindow());
  EXPECT_FALSE(settings.contains("DisableAgent"));
}

TEST(QVAgentInformationStart, NotInstalledLeavesLaunchAtLoginAlone) {
  MemorySettingsStore settings;
  MemoryLaunchAtLogin login;
  QVAgentInformation first(settings, login, false);
  EXPECT_EQ(settings.integerValue("StartupMode"), 1);
  EXPECT_FALSE(login.isEnabled());
  login.enable("/elsewhere");
  first.setPreferenceStartupMode(0);
  EXPECT_EQ(settings.integerValue("StartupMode"), 0);
  EXPECT_TRUE(login.isEnabled());
  first.remPreferencesStartupMode();
  EXPECT_FALSE(settings.contains("StartupMode"));
}

TEST(QVAgentInformationStart, SkipVersion) {
  MemorySettingsStore settings;
  MemoryLaunchAtLogin login;
  QVAgentInformation information(settings, login, false);
  EXPECT_FALSE(settings.contains("TarnelSkipVersion"));
  EXPECT_EQ(information.skipVersion(), QVAppPaths::appShortVersion());
  EXPECT_EQ(settings.stringValue("TarnelSkipVersion"), QVAppPaths::appShortVersion());
  information.setSkipVersion("9.9.9");
  EXPECT_EQ(information.skipVersion(), "9.9.9");
}

TEST(QVAgentInformationNames, UserAgentAndNames) {
  MemorySettingsStore settings;
  MemoryLaunchAtLogin login;
  QVAgentInformation information(settings, login, false);
  const std::string agent = information.getUserAgent();
  const std::string head = "Quorvel Desktop/" + QVAppPaths::appShortVersion() + " (" + QVSystemInfo::osTypeString() +
                           "; " + QVSystemInfo::systemNameAndVersion() + "; ";
  EXPECT_EQ(agent.substr(0, head.size()), head);
  EXPECT_EQ(agent.back(), ')');
  EXPECT_EQ(QVAppPaths::appDisplayName(), "Quorvel");
  EXPECT_EQ(QVAppPaths::sdkAppString(),
            "Quorvel Mac/" + QVAppPaths::appShortVersion() + "/" + QVAppPaths::appBuildVersion());
  EXPECT_EQ(QVAppPaths::displayNameFromBundleName("Quorvel.app"), "Quorvel");
  EXPECT_EQ(QVAppPaths::displayNameFromBundleName("Quorvel"), "Quorvel");
  EXPECT_EQ(QVAppPaths::displayNameFromBundleName("Quorvel.beta.app"), "Quorvel.beta.app");
  // A build-tree run is not an installed one.
  EXPECT_FALSE(QVAppPaths::isInstalledInApplications());
  // The tracing library writes this process's log.
  EXPECT_EQ(information.logFilePath(), std::nullopt);
}

TEST(QVAgentInformationNames, FoldersFollowTheEnvironment) {
  const std::string saved = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  setenv("XDG_DATA_HOME", "/x/data", 1);
  EXPECT_EQ(QVAppPaths::userDataPath(), "/x/data/Quorvel/User");
  setenv("XDG_DATA_HOME", "relative", 1);
  EXPECT_EQ(QVAppPaths::userDataPath(), std::string(std::getenv("HOME")) + "/.local/share/Quorvel/User");
  setenv("XDG_DATA_HOME", saved.c_str(), 1);
  EXPECT_EQ(QVAppPaths::tmpPathWithName("a"), "/tmp/a");
  EXPECT_EQ(QVAppPaths::homeTmpPath(), std::string(std::getenv("HOME")) + "/.tmp");
}

TEST(QVAgentInformationNames, UrlSchemes) {
  // The application's own desktop entry.
  const auto schemes = DesktopUrlSchemes::read(QV_SOURCE_DIR "/app/resources/quorvel.desktop");
  EXPECT_EQ(schemes.at("QuorvelScheme"), "quorvel");
  EXPECT_EQ(schemes.at("SSoLoginScheme"), "quorvel-sso");
  EXPECT_EQ(QVAgentInformation::qvSchemes(), schemes);
  EXPECT_EQ(QVAgentInformation::appUrlScheme(), "quorvel");
  const std::string path = std::string(std::getenv("QV_TEST_HOME")) + "/schemes.desktop";
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "[Desktop Entry]\nName=x\nQuorvelScheme=wrong\n[X-Quorvel URL Types]\n"
                         "A=a1;a2;\nEmpty=\nB=b1\nB=b2;\n# C=c\n[Other]\nD=d\n";
  const std::map<std::string, std::string> expected = {{"A", "a1"}, {"B", "b2"}};
  EXPECT_EQ(DesktopUrlSchemes::read(path), expected);
  EXPECT_TRUE(DesktopUrlSchemes::read(path + ".none").empty());
}

// ---- configuration facade ----

class FakeProfile final : public QVConfigureProfile {
 public:
  explicit FakeProfile(std::map<std::string, std::string> tags) : tags_(std::move(tags)) {}
  std::map<std::string, std::string> orgTagsInfo() const override { return tags_; }
  std::string brandingBinderCoverPath() const override { return "/cover.png"; }
  bool haveBrandingRecordClipWaterMark() const override { return false; }
  std::string brandingRecordClipWaterMarkPath() const override { return "/mark.png"; }
  std::string userToken() const override { return "token-1"; }

 private:
  std::map<std::string, std::string> tags_;
};

class QVConfigureManagerTags : public ::testing::Test {
 protected:
  void SetUp() override {
    manager().resetConfiguration();
    manager().setProfileFactory([this](std::function<void()>) { return std::make_unique<FakeProfile>(tags_); });
  }
  void TearDown() override {
    manager().resetConfiguration();
    manager().setProfileFactory(nullptr);
    QVLocalizedCustomize::resetCustomizedStrings();
  }
  static QVConfigureManager& manager() { return QVConfigureManager::sharedInstance(); }
  std::map<std::string, std::string> tags_;
};

TEST_F(QVConfigureManagerTags, ColoursAreReadOnceAfterSignIn) {
  tags_ = {{"B_Branding_Color", "#112233"}};
  EXPECT_EQ(manager().brandingColorString(), std::nullopt);  // no profile yet, nothing kept
  manager().initConfiguration();
  EXPECT_EQ(manager().brandingColorString(), "#112233");
  EXPECT_EQ(manager().userToken(), "token-1");
  EXPECT_EQ(manager().brandingBinderCoverPath(), "/cover.png");
  EXPECT_EQ(manager().brandingNoteWaterMarkPath(), std::nullopt);
  tags_ = {{"B_Branding_Color", "#445566"}};
  manager().userProfileModelUserOrgUpdate();
  EXPECT_EQ(manager().brandingColorString(), "#112233");  // a stored colour stays
  manager().resetConfiguration();
  manager().initConfiguration();
  EXPECT_EQ(manager().brandingColorString(), "#445566");
}

TEST_F(QVConfigureManagerTags, CustomizedWords) {
  tags_ = {{"W_Binder", R"(["not", "an object"])"}, {"W_Meet", R"({"en": "Huddle", "fr": ""})"}};
  manager().initConfiguration();
  EXPECT_EQ(manager().binderCustomizedStrings(), std::nullopt);
  EXPECT_EQ(manager().bindersCustomizedStrings(), std::nullopt);
  ASSERT_TRUE(manager().meetCustomizedStrings());
  QVLocalizedCustomize::loadCustomizedStrings();
  const auto& words = QVLocalizedCustomize::sharedInstance().customizedStrings;
  EXPECT_EQ(words.count("Meet"), 1u);
  EXPECT_EQ(words.count("Binder"), 0u);
  EXPECT_EQ(words.count("Binders"), 0u);
  QVLocalizedCustomize::sharedInstance().currentLocalKey = "en";
  EXPECT_EQ(QVLocalizedCustomize::localizedStringWithName("Meet"), "Huddle");
  EXPECT_EQ(QVLocalizedCustomize::localizedStringWithName("Binder"), "Binder");
  QVLocalizedCustomize::sharedInstance().currentLocalKey = "fr";  // an empty word falls back
  EXPECT_EQ(QVLocalizedCustomize::localizedStringWithName("Meet"), "Meet");
  QVLocalizedCustomize::sharedInstance().currentLocalKey.reset();
}

TEST(QVLocalizedCustomizeKeys, LocaleKeysAndTargets) {
  const struct {
    const char* identifier;
    const char* key;
  } cases[] = {{"zh-Hant_TW", "zh-tw"}, {"zh-Hans_CN", "zh"}, {"zh_CN", "zh"}, {"en_US", "en"}, {"en", ""},
               {"de_DE", "de"}};
  for (const auto& c : cases) EXPECT_EQ(QVLocalizedCustomize::localKeyForIdentifier(c.identifier), c.key);
  const struct {
    const char* key;
    const char* target;
  } targets[] = {{"", ""}, {"binder", "Binder"}, {"Binders", "Binders"}, {"MEET", "Meet"},
                 {"meet binder", "Meet"}, {"other", ""}};
  for (const auto& t : targets) EXPECT_EQ(QVLocalizedCustomize::targetStringWithName(t.key), t.target) << t.key;
}

TEST(QVConfigureManagerEndpoints, DeploymentAndOverride) {
  unsetenv("QV_SERVER_DOMAIN");
  EXPECT_EQ(QVConfigureManager::domainUrl().rfind("https://", 0), 0u);
  EXPECT_EQ(QVConfigureManager::domainWSS().rfind("wss://", 0), 0u);
  setenv("QV_SERVER_DOMAIN", "127.0.0.1:8080", 1);
  EXPECT_EQ(QVConfigureManager::domainUrl(), "http://127.0.0.1:8080");
  EXPECT_EQ(QVConfigureManager::domainWSS(), "ws://127.0.0.1:8080");
  EXPECT_EQ(QVConfigureManager::srcDomainUS(), "http://127.0.0.1:8080");
  unsetenv("QV_SERVER_DOMAIN");
  EXPECT_EQ(QVConfigureManager::webApiVersion(), "latest");
  EXPECT_EQ(QVConfigureManager::agentType(), "agent");
  EXPECT_EQ(QVConfigureManager().userId(), "");
}

}  // namespace
