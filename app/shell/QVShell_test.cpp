// test-label: peer
// The shell's settings, names and paths, the configuration facade with a fake
// profile, the proxy walk (with libproxy against scripts served on loopback)
// and the text scrambler.
#include <QDateTime>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <random>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unicode/locid.h>

#include "app/config/ProcessInfoRecord.h"
#include "app/config/QVAgentInformation.h"
#include "app/config/QVAppPaths.h"
#include "app/config/QVConfigureManager.h"
#include "app/config/QVLocalizedCustomize.h"
#include "app/config/QVRecordingPaths.h"
#include "app/config/QVTextScrambler.h"
#include "app/shell/QVProxySettings.h"
#include "app/tools/QVSystemInfo.h"
#include "app/upgrade/QVTextSplit.h"
#include "base/QvTracerClient.h"
#include "base/QvWideString.h"
#include "platform/services/DesktopUrlSchemes.h"
#include "platform/services/LaunchAtLogin.h"
#include "platform/services/LibproxyResolver.h"
#include "platform/services/MemorySettingsStore.h"
#include "platform/services/ProxyResolver.h"
#include "platform/services/SecretStore.h"
#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TrustedTestFolder.h"
#include "testing/fakes/FakeConfigureProfile.h"

namespace {

namespace fs = std::filesystem;

// Of an installation that nobody else can change, wherever the build tree lies.
TEST(QVAgentInformationStart, FirstStartTurnsLaunchAtLoginOn) {
  std::string why;
  const std::string program = qvtest::TrustedTestProgram("first-start", &why);
  ASSERT_FALSE(program.empty()) << why;
  MemorySettingsStore settings;
  MemoryLaunchAtLogin login;
  // The constructor does the first-start work itself: with an empty store and true as the third
  // argument it writes FirstInstall and StartupMode and enables the login entry for the given
  // program.
  QVAgentInformation information(settings, login, true, program);
  EXPECT_EQ(settings.stringValue("FirstInstall"), "1");
  EXPECT_EQ(settings.integerValue("StartupMode"), 1);
  EXPECT_EQ(information.preferenceStartupMode(), 1);
  EXPECT_TRUE(login.isEnabled());
  EXPECT_EQ(login.program(), program);
  EXPECT_FALSE(information.disableRemoteAgentWindow());
  EXPECT_EQ(information.version(), QVAppPaths::appShortVersion());
}

TEST(QVAgentInformationStart, SecondStartAppliesTheStoredMode) {
  MemorySettingsStore settings;
  MemoryLaunchAtLogin login;
  // The login entry is on beforehand, so finding it off afterwards shows that the stored mode 0
  // was applied and that the first-start default of 1 did not overwrite it.
  login.enable("/opt/quorvel/bin/quorvel");
  settings.setString("FirstInstall", "1");
  settings.setInteger("StartupMode", 0);
  settings.setBool("DisableAgent", true);
  QVAgentInformation information(settings, login, true);
  EXPECT_FALSE(login.isEnabled());
  EXPECT_EQ(information.preferenceStartupMode(), 0);
  EXPECT_TRUE(information.disableRemoteAgentWindow());
  // After clearAll() the getter falls back to false and the key itself is gone from the store, not
  // merely set to false.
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
  // The entry is switched on by hand so that mode 0 would have something to turn off. That it
  // stays enabled shows the setter changes the stored preference alone here.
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
  // Reading has a side effect: the first skipVersion() stores the running version and returns it.
  // The check that nothing is stored yet must therefore come before that call.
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
  // A name with a further dot before the ending comes back whole; the ending is not cut from it.
  EXPECT_EQ(QVAppPaths::displayNameFromBundleName("Quorvel.beta.app"), "Quorvel.beta.app");
  // A build-tree run is not an installed one.
  EXPECT_FALSE(QVAppPaths::isInstalledInApplications());
  // The log the tracing library writes for this process, once it has a line.
  QV_LOG_INFO("names checked");
  const std::optional<std::string> log = information.logFilePath();
  ASSERT_TRUE(log);
  EXPECT_EQ(*log, qvtest::LogFolder() + "/qvmeet-app." + std::to_string(getpid()) + ".log");
  EXPECT_NE(qvtest::ReadFile(*log).find("names checked"), std::string::npos);
}

// Installed wherever the prefix is: the program's folder holds a manifest
// that lists it.
TEST(QVAgentInformationNames, InstalledMeansTheFolderManifestListsTheProgram) {
  const char* home = std::getenv("QV_TEST_HOME");
  ASSERT_NE(home, nullptr);
  // The last case names the program under a foreign header, so a match on the name alone is not
  // enough: the first line has to be recognised too.
  const struct {
    const char* name;
    const char* manifest;  // none: no manifest
    bool installed;
  } cases[] = {
      {"listed", "# quorvel install manifest 1\nlibqvtp.so\nquorvel\n", true},
      {"no manifest", nullptr, false},
      {"not listed", "# quorvel install manifest 1\nlibqvtp.so\n", false},
      {"another header", "# some manifest\nquorvel\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a prefix of its own, so no manifest of another case can be found, and the
    // space in the path has to be coped with.
    const fs::path folder = fs::path(home) / "prefixes" / c.name / "opt/any prefix/lib/quorvel";
    fs::create_directories(folder);
    std::ofstream(folder / "quorvel") << "program";
    // A null manifest writes no file at all, which differs from a file with the wrong content. The
    // program file exists in each case, so the manifest alone decides.
    if (c.manifest) std::ofstream(folder / "install-manifest") << c.manifest;
    EXPECT_EQ(QVAppPaths::isInstalledProgram((folder / "quorvel").string()), c.installed);
  }
}

TEST(QVAgentInformationNames, FoldersFollowTheEnvironment) {
  qvtest::ScopedEnvironment environment;
  environment.Set("XDG_DATA_HOME", "/x/data");
  EXPECT_EQ(QVAppPaths::userDataPath(), "/x/data/Quorvel/User");
  // The XDG base directory rules accept absolute paths only, so a relative value is ignored and
  // the default under HOME is used.
  environment.Set("XDG_DATA_HOME", "relative");
  EXPECT_EQ(QVAppPaths::userDataPath(), std::string(std::getenv("HOME")) + "/.local/share/Quorvel/User");
}

TEST(QVAgentInformationNames, RecordingFilesAndProcessRecords) {
  qvtest::ScopedEnvironment environment;
  const std::string temporary = qvtest::MakeTempDir("recording-paths");
  environment.Set("TMPDIR", temporary);
  // The movie: the Documents folder and the local time to the second, the
  // same whether or not such a file is there.
  const std::string before = QDateTime::currentDateTime().toString("yyyy-MM-dd HH.mm.ss").toStdString();
  const std::string movie = QVRecordingPaths::recordingMoviePath();
  const std::string after = QDateTime::currentDateTime().toString("yyyy-MM-dd HH.mm.ss").toStdString();
  const std::string head = QVAppPaths::documentsPath() + "/recording ";
  ASSERT_EQ(movie.substr(0, head.size()), head);
  const std::string stamp = movie.substr(head.size(), before.size());
  // The clock may step to the next second during the call, so either stamp is right. Both have the
  // same length, which is why before.size() can cut the stamp out in both cases.
  EXPECT_TRUE(stamp == before || stamp == after) << movie;
  EXPECT_EQ(movie.substr(head.size() + before.size()), ".mov");
  // The others: free names in the temporary folder, the next one once taken.
  const std::pair<std::string (*)(), std::string> files[] = {
      {&QVRecordingPaths::recordingImagePath, "recording"},
      {&QVRecordingPaths::recordingThumbnailPath, "recordingThumbnail"},
      {&QVRecordingPaths::recordingMultipartPath, "recording"},
      {&QVRecordingPaths::recordingPngPath, "recording"},
  };
  const std::string extensions[] = {".jpg", ".jpg", ".multipart", ".png"};
  // The two arrays run in parallel. Three of the names share the base "recording" but differ in
  // extension, so recording.jpg being taken leaves recording.multipart and recording.png free.
  for (size_t index = 0; index < std::size(files); ++index) {
    const auto& [path, base] = files[index];
    const std::string first = temporary + "/" + base + extensions[index];
    EXPECT_EQ(path(), first);
    // Creating the file is what takes the name: the call before gave recording.jpg, the one after
    // gives recording (1).jpg.
    std::ofstream(first) << "taken";
    EXPECT_EQ(path(), temporary + "/" + base + " (1)" + extensions[index]);
  }
  // A process record starts empty: no id, no name, the clock's epoch.
  const ProcessInfoRecord record;
  EXPECT_EQ(record.pid, 0u);
  EXPECT_EQ(record.pname, "");
  EXPECT_EQ(record.pstart.time_since_epoch().count(), 0);
}

TEST(QVAgentInformationNames, UrlSchemes) {
  // The application's own desktop entry.
  const auto schemes = DesktopUrlSchemes::read(QV_BINARY_DIR "/share/applications/quorvel.desktop");
  EXPECT_EQ(schemes.at("QuorvelScheme"), "quorvel");
  EXPECT_EQ(schemes.at("SSoLoginScheme"), "quorvel-sso");
  EXPECT_EQ(QVAgentInformation::qvSchemes(), schemes);
  EXPECT_EQ(QVAgentInformation::appUrlScheme(), "quorvel");
  const std::string path = std::string(std::getenv("QV_TEST_HOME")) + "/schemes.desktop";
  fs::create_directories(fs::path(path).parent_path());
  // One text covers the reader's rules. Only the group of URL types counts, so "wrong" and D are
  // left out. The first item of a list is taken, so A gives a1. An empty value gives no entry, a
  // comment line is skipped, and a repeated key keeps its last value, b2.
  std::ofstream(path) << "[Desktop Entry]\nName=x\nQuorvelScheme=wrong\n[X-Quorvel URL Types]\n"
                         "A=a1;a2;\nEmpty=\nB=b1\nB=b2;\n# C=c\n[Other]\nD=d\n";
  const std::map<std::string, std::string> expected = {{"A", "a1"}, {"B", "b2"}};
  EXPECT_EQ(DesktopUrlSchemes::read(path), expected);
  // A file that does not exist gives an empty map.
  EXPECT_TRUE(DesktopUrlSchemes::read(path + ".none").empty());
}

// ---- configuration facade ----

class QVConfigureManagerTags : public ::testing::Test {
 protected:
  void SetUp() override {
    manager().resetConfiguration();
    // The factory reads tags_ when it is called, not here, so a test can fill them after SetUp()
    // and before initConfiguration().
    manager().setProfileFactory(
        [this](std::function<void()>) { return std::make_unique<qvfake::FakeConfigureProfile>(tags_); });
  }
  void TearDown() override {
    manager().resetConfiguration();
    // The factory holds a pointer to this fixture, which is about to be destroyed, while the
    // manager lives on as the shared instance. Left in place, it would read freed memory when next
    // called.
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
  // The reset lets go of the kept colour, so the next initConfiguration() leads to a fresh read of
  // the tags and gives #445566.
  manager().resetConfiguration();
  manager().initConfiguration();
  EXPECT_EQ(manager().brandingColorString(), "#445566");
}

TEST_F(QVConfigureManagerTags, CustomizedWords) {
  // W_Binder is valid JSON but an array, so it is refused as a whole, and no tag is given for the
  // plural. Both therefore count as having no words, while W_Meet is accepted even though one of
  // its words is empty.
  tags_ = {{"W_Binder", R"(["not", "an object"])"}, {"W_Meet", R"({"en": "Huddle", "fr": ""})"}};
  manager().initConfiguration();
  EXPECT_EQ(manager().binderCustomizedStrings(), std::nullopt);
  EXPECT_EQ(manager().bindersCustomizedStrings(), std::nullopt);
  ASSERT_TRUE(manager().meetCustomizedStrings());
  // This call takes the words from the manager, so the profile has to be in place first. A kind
  // without usable words gets no entry in the map, rather than an empty one.
  QVLocalizedCustomize::loadCustomizedStrings();
  const auto& words = QVLocalizedCustomize::sharedInstance().customizedStrings;
  EXPECT_EQ(words.count("Meet"), 1u);
  EXPECT_EQ(words.count("Binder"), 0u);
  EXPECT_EQ(words.count("Binders"), 0u);
  // Setting the key by hand makes the result independent of the machine's locale. Binder has no
  // entry and comes back as its own name.
  QVLocalizedCustomize::sharedInstance().currentLocalKey = "en";
  EXPECT_EQ(QVLocalizedCustomize::localizedStringWithName("Meet"), "Huddle");
  EXPECT_EQ(QVLocalizedCustomize::localizedStringWithName("Binder"), "Binder");
  QVLocalizedCustomize::sharedInstance().currentLocalKey = "fr";  // an empty word falls back
  EXPECT_EQ(QVLocalizedCustomize::localizedStringWithName("Meet"), "Meet");
  // The key belongs to the shared instance and would still be "fr" for a later test. Without a
  // value it is worked out from the locale again.
  QVLocalizedCustomize::sharedInstance().currentLocalKey.reset();
}

TEST(QVLocalizedCustomizeKeys, LocaleKeysAndTargets) {
  // Traditional Chinese gives zh-tw, simplified or unmarked Chinese gives zh, and the others give
  // the language before the underscore. A bare "en" has no such second part and gives an empty
  // key.
  const struct {
    const char* identifier;
    const char* key;
  } cases[] = {{"zh-Hant_TW", "zh-tw"}, {"zh-Hans_CN", "zh"}, {"zh_CN", "zh"}, {"en_US", "en"}, {"en", ""},
               {"de_DE", "de"}};
  for (const auto& c : cases) EXPECT_EQ(QVLocalizedCustomize::localKeyForIdentifier(c.identifier), c.key);
  // Matching ignores case and looks inside the text. Where several words occur the order decides:
  // "meet binder" gives Meet, and "Binders" gives the plural although it contains "binder" as
  // well.
  const struct {
    const char* key;
    const char* target;
  } targets[] = {{"", ""}, {"binder", "Binder"}, {"Binders", "Binders"}, {"MEET", "Meet"},
                 {"meet binder", "Meet"}, {"other", ""}};
  for (const auto& t : targets) EXPECT_EQ(QVLocalizedCustomize::targetStringWithName(t.key), t.target) << t.key;
}

// The key comes from the desktop's locale however ICU's process default
// changed before the first call (the web engine's first window makes
// "en_US" "en"), each case in a process of its own, started in that locale.
TEST(QVLocalizedCustomizeKeys, FromTheDesktopsLocaleWhateverIcuSays) {
  // Hong Kong is written without a script and still gives zh-tw, as Taiwan does. The C locale
  // names no language, so its key is empty.
  const struct {
    const char* locale;
    const char* key;
  } cases[] = {{"en_US.UTF-8", "en"},
               {"de_DE.UTF-8", "de"},
               {"zh_TW.UTF-8", "zh-tw"},
               {"zh_HK.UTF-8", "zh-tw"},
               {"zh_Hant_TW", "zh-tw"},
               {"zh_CN.UTF-8", "zh"},
               {"C", ""},
               {"C.UTF-8", ""}};
  for (const auto& c : cases) {
    // The child test is disabled, so an ordinary run passes over it and only this call by name
    // starts it. The four locale variables get the same value so that none inherited from the
    // desktop can win.
    const qvtest::ChildResult child = qvtest::RunChildTest(
        "QVLocalizedCustomizeInLocale.DISABLED_KeyAfterIcusDefaultChanged", {{"LC_ALL", c.locale},
                                                                             {"LC_MESSAGES", c.locale},
                                                                             {"LANG", c.locale},
                                                                             {"LANGUAGE", c.locale},
                                                                             {"QV_TEST_LOCALE_KEY", c.key}});
    // A child ended by a signal has no exit code, so WIFEXITED is asked before WEXITSTATUS is
    // read.
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0)
        << c.locale << " does not give \"" << c.key << "\"";
  }
}

// Run by the test above in the locale of its case.
TEST(QVLocalizedCustomizeInLocale, DISABLED_KeyAfterIcusDefaultChanged) {
  const char* expected = std::getenv("QV_TEST_LOCALE_KEY");
  ASSERT_NE(expected, nullptr);
  UErrorCode status = U_ZERO_ERROR;
  // A key taken from ICU's default would now be empty, since a bare "en" maps to an empty key,
  // while the case en_US.UTF-8 expects "en". That difference is what shows where the key comes
  // from.
  icu::Locale::setDefault(icu::Locale("en"), status);
  ASSERT_TRUE(U_SUCCESS(status));
  // Drops a key that may already have been worked out in this process, so that the next call works
  // it out under the changed default.
  QVLocalizedCustomize::sharedInstance().currentLocalKey.reset();
  EXPECT_EQ(QVLocalizedCustomize::currentLocalIdentity(), expected);
  // Fixed once worked out.
  icu::Locale::setDefault(icu::Locale::getGerman(), status);
  EXPECT_EQ(QVLocalizedCustomize::currentLocalIdentity(), expected);
}

// The server named is reached over TLS, unless it is on the loopback address
// and the bad-certificate switch holds (a test server on this machine).
TEST(QVConfigureManagerEndpoints, DeploymentAndOverride) {
  const struct {
    const char* server;  // nullptr: none named
    const char* accept;  // QV_ACCEPT_BAD_CERTIFICATES; nullptr: not set
    bool plain;
  } cases[] = {
      {nullptr, nullptr, false},
      {nullptr, "1", false},
      {"127.0.0.1:8080", "1", true},
      {"127.0.0.9:80", "1", true},
      {"[::1]:8080", "1", true},
      {"127.0.0.1:8080", nullptr, false},
      {"127.0.0.1:8080", "0", false},
      {"server.example:8080", "1", false},
      {"server.example:8080", nullptr, false},
      {"localhost:8080", "1", false},
      {"192.0.2.10:8080", "1", false},
      {"127.0.0.1.example.test:80", "1", false},
      {"[2001:db8::1]:8080", "1", false},
  };
  for (const auto& c : cases) {
    qvtest::ScopedEnvironment environment;
    // Both are cleared first, or a value set on the machine running the test would reach the cases
    // that leave them unset.
    environment.Unset("QV_SERVER_DOMAIN");
    environment.Unset("QV_ACCEPT_BAD_CERTIFICATES");
    if (c.server) environment.Set("QV_SERVER_DOMAIN", c.server);
    if (c.accept) environment.Set("QV_ACCEPT_BAD_CERTIFICATES", c.accept);
    const std::string url = QVConfigureManager::domainUrl();
    const std::string wss = QVConfigureManager::domainWSS();
    const std::string resources = QVConfigureManager::srcDomainUS();
    environment.Restore();
    const std::string what =
        std::string(c.server ? c.server : "the deployment's") + " " + (c.accept ? c.accept : "");
    // Searching backwards from position 0 can match at the very start only, so this asks whether
    // the URL begins with the scheme.
    EXPECT_EQ(url.rfind(c.plain ? "http://" : "https://", 0), 0u) << what << ": " << url;
    EXPECT_EQ(wss.rfind(c.plain ? "ws://" : "wss://", 0), 0u) << what << ": " << wss;
    EXPECT_EQ(resources.rfind(c.plain ? "http://" : "https://", 0), 0u) << what << ": " << resources;
    if (c.server) {
      EXPECT_EQ(url.substr(url.find("//") + 2), c.server) << what;
      EXPECT_EQ(wss.substr(wss.find("//") + 2), c.server) << what;
    }
  }
  EXPECT_EQ(QVConfigureManager::webApiVersion(), "latest");
  EXPECT_EQ(QVConfigureManager::agentType(), "agent");
  // A manager of its own is used here, not the shared one, so no profile from another test can
  // supply a user id.
  EXPECT_EQ(QVConfigureManager().userId(), "");
}

// ---- proxies ----

class QVProxySettingsWalk : public ::testing::Test {
 protected:
  // A null record reads as "none", so a failed look-up fails the comparison instead of crashing
  // the test.
  std::string Host(LPQV_TPNETWORKPROXY record) { return record ? QvRecordText(record->wszProxy) : "none"; }
  FixedProxyResolver resolver_;
  MemorySettingsStore settings_;
  MemorySecretStore secrets_;
  // Declared after the three services because it keeps references to them: members are built in
  // this order and destroyed in reverse, so the services outlive it.
  QVProxySettings proxies_{resolver_, settings_, secrets_};
};

TEST_F(QVProxySettingsWalk, HttpThenHttpsThenNothing) {
  resolver_.answer = std::vector<std::string>{"http://web-proxy:3128", "https://secure-proxy", "direct://"};
  LPQV_TPNETWORKPROXY first = proxies_.QVGetNetworkProxyExt("https://server.test/", "server.test");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Host(first), "web-proxy");
  EXPECT_EQ(first->nPort, 3128u);
  EXPECT_EQ(first->nHttpEnabled, 1u);
  // No success was reported for the first record, so asking again moves on to the next one.
  LPQV_TPNETWORKPROXY second = proxies_.QVGetNetworkProxyExt("https://server.test/", "server.test");
  EXPECT_EQ(Host(second), "secure-proxy");
  EXPECT_EQ(second->nHttpsEnabled, 1u);
  // The URL names no port, so the usual one for https is filled in.
  EXPECT_EQ(second->nPort, 443u);
  EXPECT_EQ(proxies_.QVGetNetworkProxyExt("https://server.test/", "server.test"), nullptr);
  EXPECT_EQ(proxies_.QVGetNetworkProxyExt("https://server.test/", "server.test"), nullptr);
  EXPECT_EQ(proxies_.getProxyListSetting()->currentIndex, 1);
  EXPECT_EQ(resolver_.lastUrl, "https://server.test/");
}

TEST_F(QVProxySettingsWalk, SuccessIsKeptUntilTheTryLimit) {
  resolver_.answer = std::vector<std::string>{"http://a:1", "socks5://b:2"};
  proxies_.QVGetNetworkProxyExt("u", "h");
  // Without this report the next request would move on to b; with it, the same record keeps coming
  // back.
  proxies_.setCurrentProxySuccessed();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Host(proxies_.QVGetNetworkProxyExt("u", "h")), "a");
  // The caller counts tries against a succeeded proxy; at the limit it is
  // dropped once, then handed out again.
  proxies_.getProxyListSetting()->proxies[0].nTryCounts = QVProxySettings::kMaxTries;
  EXPECT_EQ(proxies_.QVGetNetworkProxyExt("u", "h"), nullptr);
  // The drop also puts the count back to 0, which is why the next request can hand out the same
  // proxy again.
  EXPECT_EQ(proxies_.getProxyListSetting()->proxies[0].nTryCounts, 0u);
  EXPECT_EQ(Host(proxies_.QVGetNetworkProxyExt("u", "h")), "a");
  // The list still holds the earlier answer, so it is emptied before the resolver is given a new
  // one. A look-up that finds nothing marks the list as loaded all the same, which tells it apart
  // from one not yet asked for.
  proxies_.resetProxyListSetting();
  resolver_.answer = std::nullopt;
  EXPECT_EQ(proxies_.QVGetNetworkProxyExt("u", "h"), nullptr);
  EXPECT_TRUE(proxies_.getProxyListSetting()->loaded);
}

TEST_F(QVProxySettingsWalk, ListedProxies) {
  // The first three are passed over: no proxy, a scheme that is not supported, and a missing host.
  // They do not use up the limit, so the 29 kept are p0 to p28, and p28 stands at index 28.
  std::vector<std::string> many = {"direct://", "ftp://x:1", "http://:8080"};
  for (int i = 0; i < 40; ++i) many.push_back("http://p" + std::to_string(i) + ":" + std::to_string(1000 + i));
  resolver_.answer = many;
  ASSERT_NE(proxies_.GetNetworkProxyListSetting("u"), nullptr);
  EXPECT_EQ(proxies_.getProxyListSetting()->count, 29);
  EXPECT_EQ(QvRecordText(proxies_.getProxyListSetting()->proxies[28].wszProxy), "p28");
  resolver_.answer = std::vector<std::string>{"direct://"};
  EXPECT_EQ(proxies_.GetNetworkProxyListSetting("u"), nullptr);
  resolver_.answer = std::vector<std::string>{"socks://user:secret@[::1]:1080"};
  ASSERT_NE(proxies_.GetNetworkProxyListSetting("u"), nullptr);
  // The brackets only part an IPv6 address from its port in a URL, so the record holds ::1 without
  // them. The user name is taken over from the URL, the password beside it is not.
  const QV_TPNETWORKPROXY& socks = proxies_.getProxyListSetting()->proxies[0];
  EXPECT_EQ(QvRecordText(socks.wszProxy), "::1");
  EXPECT_EQ(socks.nSocket5Enabled, 1u);
  EXPECT_EQ(QvRecordText(socks.wszUserName), "user");
  EXPECT_EQ(QvRecordText(socks.wszPassword), "");  // never taken from the settings
}

TEST_F(QVProxySettingsWalk, StoredCredentialsLiveInTheSecretService) {
  QV_TPNETWORKPROXY record{};
  QvSetRecordText(record.wszProxy, "web-proxy");
  QvSetRecordText(record.wszUserName, "ada");
  // The letter outside ASCII has to survive the way through the record's text field and the secret
  // store and back.
  QvSetRecordText(record.wszPassword, "pässword");
  proxies_.saveProxyCredentials(&record);
  EXPECT_EQ(settings_.stringValue("qvproxysetting.web-proxy.name"), "ada");
  EXPECT_FALSE(settings_.contains("qvproxysetting.web-proxy.pass"));
  for (const std::string& key : settings_.keys()) {
    EXPECT_EQ(settings_.stringValue(key)->find("pässword"), std::string::npos) << key;
  }
  resolver_.answer = std::vector<std::string>{"http://web-proxy:3128"};
  // The stored key is made from the host alone, without scheme or port, so a later look-up that
  // names the same host finds the credentials again.
  LPQV_TPNETWORKPROXY found = proxies_.QVGetNetworkProxyExt("u", "h");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->nAuthentication, 1u);
  EXPECT_EQ(QvRecordText(found->wszPassword), "pässword");
  proxies_.removeAllProxyCredentials();
  EXPECT_TRUE(settings_.keys().empty());
  // A search without attributes sets no condition beyond the kind, so an empty result means that
  // no proxy password is left.
  EXPECT_TRUE(secrets_.search(SecretStore::Kind::ProxyPassword, {}).empty());
}

TEST_F(QVProxySettingsWalk, ScrambledPasswordMovesToTheSecretServiceOnce) {
  settings_.setString("qvproxysetting.old-proxy.name", "bob");
  settings_.setString("qvproxysetting.old-proxy.pass", QVTextScrambler::scramble("hunter2"));
  settings_.setString("qvproxysetting.bare.name", "carol");  // a name without a password
  QV_TPNETWORKPROXY record{};
  QvSetRecordText(record.wszProxy, "old-proxy");
  // One load does the whole move: it unscrambles the password into the record, stores it in the
  // secret service under host and user, and removes the settings key. With that key gone there is
  // nothing left to move a second time.
  proxies_.loadProxyCredentials(&record);
  EXPECT_EQ(QvRecordText(record.wszPassword), "hunter2");
  EXPECT_FALSE(settings_.contains("qvproxysetting.old-proxy.pass"));
  const auto moved = secrets_.search(SecretStore::Kind::ProxyPassword, {{"host", "old-proxy"}, {"user", "bob"}});
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].secret, "hunter2");
  QV_TPNETWORKPROXY bare{};
  QvSetRecordText(bare.wszProxy, "bare");
  proxies_.loadProxyCredentials(&bare);
  // A user name without a password is not enough to log in with, so the record stays marked as
  // having no authentication.
  EXPECT_EQ(bare.nAuthentication, 0u);
}

TEST_F(QVProxySettingsWalk, NetworkPasswordsByServerAndProtocol) {
  // The two entries share the server and differ in protocol, user and password, so the user read
  // back tells which one was picked: u2 can only come from the https entry.
  secrets_.store(SecretStore::Kind::NetworkPassword, "x", {{"server", "web-proxy"}, {"protocol", "http"}, {"user", "u1"}},
                 "p1");
  secrets_.store(SecretStore::Kind::NetworkPassword, "x",
                 {{"server", "web-proxy"}, {"protocol", "https"}, {"user", "u2"}}, "p2");
  QV_TPNETWORKPROXY record{};
  QvSetRecordText(record.wszProxy, "web-proxy");
  record.nHttpsEnabled = 1;
  EXPECT_TRUE(proxies_.detectProxyAuthentication(&record));
  EXPECT_EQ(QvRecordText(record.wszUserName), "u2");
  EXPECT_EQ(QvRecordText(record.wszPassword), "p2");
  // The record still holds u2 and p2 from the call before, yet the answer turns false. It tells
  // whether an entry matches the present flags, not whether the record has credentials in it.
  record.nHttpsEnabled = 0;
  record.nSocket5Enabled = 1;
  EXPECT_FALSE(proxies_.detectProxyAuthentication(&record));
  // With no flag set there is no protocol to search under, so the answer is false although the
  // host has entries.
  record.nSocket5Enabled = 0;
  EXPECT_FALSE(proxies_.detectProxyAuthentication(&record));
}

// The system's settings through libproxy: the environment names a script
// that a Python server serves.
class QVProxySettingsSystem : public ::testing::Test {
 protected:
  // One server process serves the whole suite and prints its port after "PORT ". The tests check
  // port_ first, because without it their script URLs lead nowhere.
  static void SetUpTestSuite() {
    server_ = new qvtest::QvPeerProcess;
    server_->Start({qvtest::kPython, QV_SOURCE_DIR "/testing/peers/pac_server.py"});
    port_ = server_->WaitForLine("PORT ");
  }
  static void TearDownTestSuite() { delete server_; }
  LPQV_TPNETWORKPROXY Lookup(const std::string& script) {
    qvtest::ScopedEnvironment environment;
    // Limits libproxy to the environment variables, so that the proxy settings of the machine
    // running the test cannot answer instead.
    environment.Set("PX_CONFIG_ORDER", "config_envvar");
    // The pac+ prefix makes libproxy fetch the script and ask it for proxies, rather than take the
    // URL itself as the proxy.
    environment.Set("http_proxy", "pac+http://127.0.0.1:" + port_ + "/" + script);
    // Without the reset a second Lookup() in the same test would go on walking the list of the
    // first script. It also ends the life of a record returned earlier.
    proxies_.resetProxyListSetting();
    return proxies_.QVGetNetworkProxyExt("http://server.test/", "server.test");
  }
  static inline qvtest::QvPeerProcess* server_ = nullptr;
  static inline std::string port_;
  LibproxyResolver resolver_;
  MemorySettingsStore settings_;
  MemorySecretStore secrets_;
  QVProxySettings proxies_{resolver_, settings_, secrets_};
};

TEST_F(QVProxySettingsSystem, DirectOnlyGivesNoProxy) {
  ASSERT_FALSE(port_.empty());
  EXPECT_EQ(Lookup("direct.pac"), nullptr);
}

TEST_F(QVProxySettingsSystem, ScriptProxies) {
  ASSERT_FALSE(port_.empty());
  LPQV_TPNETWORKPROXY record = Lookup("two.pac");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(QvRecordText(record->wszProxy), "web-proxy");
  EXPECT_EQ(record->nPort, 3128u);
  EXPECT_EQ(record->nHttpEnabled, 1u);
  // The first record has been checked by now; this call resets the list, so it must not be used
  // any more.
  ASSERT_NE(Lookup("forty.pac"), nullptr);
  // The script's answer is cut at the same limit as a fixed list, so the last filled index is 28.
  EXPECT_EQ(proxies_.getProxyListSetting()->count, 29);
  EXPECT_EQ(QvRecordText(proxies_.getProxyListSetting()->proxies[28].wszProxy), "proxy-28");
  EXPECT_EQ(proxies_.getProxyListSetting()->proxies[28].nPort, 8028u);
}

// A script that never comes must not hold up the core's start: the look-up
// ends at its bound with no proxy.
TEST_F(QVProxySettingsSystem, ScriptThatNeverAnswersEndsAtTheBound) {
  ASSERT_FALSE(port_.empty());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Lookup("never.pac"), nullptr);
  const auto took = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the look-up really waited for the script and did not fail at once
  // for another reason. The upper one leaves three seconds for a slow machine.
  EXPECT_GE(took, LibproxyResolver::kLookupTimeout - std::chrono::milliseconds(100));
  EXPECT_LT(took, LibproxyResolver::kLookupTimeout + std::chrono::seconds(3));
}

// ---- text scrambler ----

TEST(QVTextScramblerRounds, RandomInputsAndSeeds) {
  // The fixed seed gives the same 500 rounds on each run, so a failure can be repeated.
  std::mt19937 random(5);
  for (int round = 0; round < 500; ++round) {
    std::string text(random() % 70, '\0');
    // The bytes run from 1 to 255. A zero would end the C string early, and the lengths compared
    // below would no longer agree.
    for (char& c : text) c = static_cast<char>(1 + random() % 255);
    // Each byte takes two digits, and the 16 more leave room for the header and the end. For an
    // empty text that is 16 - 4 = 12 usable digits, enough for the 10 that such a text may take.
    std::vector<char> scrambled(2 * text.size() + 16);
    const size_t answer =
        QVTextScrambler::scrambleTextWithSeed(text.c_str(), scrambled.data(), scrambled.size(), random());
    const std::string hex = scrambled.data();
    // The returned count is two more than the digits written, 22 for 20 digits, so it cannot stand
    // in for the string's length.
    EXPECT_EQ(answer, hex.size() + 2);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The capacity passed to unscrambleText() leaves out the terminating zero, so the buffer is
    // one byte longer than the number given.
    std::vector<char> plain(text.size() + 1);
    EXPECT_EQ(QVTextScrambler::unscrambleText(hex.c_str(), plain.data(), text.size()), text.size());
    EXPECT_EQ(std::string(plain.data(), text.size()), text);
  }
}

TEST(QVTextScramblerRounds, ShortAndOddTexts) {
  const std::string empty = QVTextScrambler::scramble("");
  // Even an empty text gives digits, those of the header, and a range is checked rather than one
  // length.
  EXPECT_GE(empty.size(), 4u);
  EXPECT_LE(empty.size(), 10u);
  EXPECT_EQ(QVTextScrambler::unscramble(empty), "");
  // Starts with a letter so that the zero found at the front below must have been written by the
  // calls, although they decoded nothing.
  char out[8] = "x";
  EXPECT_EQ(QVTextScrambler::unscrambleText("0a", out, 7), 0u);  // shorter than its header
  EXPECT_EQ(QVTextScrambler::unscrambleText("", out, 7), 0u);
  EXPECT_EQ(out[0], '\0');
  // The capacity bounds the output: at most capacity - 4 digits.
  char small[16];
  // The text has 29 characters and would need 58 digits besides the header. The buffer of 16 takes
  // at most 12, so the result is cut short but still ends in a zero.
  QVTextScrambler::scrambleText("a long text that does not fit", small, sizeof(small));
  EXPECT_LE(std::strlen(small), sizeof(small) - 4);
  // An odd digit at the end is decoded alone.
  const std::string two = QVTextScrambler::scramble("ab");
  // With the last digit cut off, the final byte has one digit left and still counts, so the length
  // stays 2; its value need not be "b" any more.
  EXPECT_EQ(QVTextScrambler::unscramble(two.substr(0, two.size() - 1)).size(), 2u);
  // Only the low byte is written: 0x1ff keeps 0xff.
  EXPECT_EQ(QVTextScrambler::byteToHexString(0x1ff), "ff");
  // Text that is no hex number gives 0, which a caller cannot tell from a real zero. Capital
  // digits are accepted: 1A is 1 * 16 + 10 = 26.
  EXPECT_EQ(QVTextScrambler::hexStringToInt("zz"), 0);
  EXPECT_EQ(QVTextScrambler::hexStringToInt("1A"), 26);
  // One fixed seed: the same text scrambles the same way each time.
  EXPECT_EQ(QVTextScrambler::scramble("same"), QVTextScrambler::scramble("same"));
}

// ---- plug-in configuration texts ----

TEST(QVTextSplitCases, SplitAndWiden) {
  // Empty pieces are dropped: "a;;b;" gives two parts, not four, and separators alone give none.
  const struct {
    const char* text;
    std::vector<std::string> parts;
  } cases[] = {{"a;;b;", {"a", "b"}}, {";;;", {}}, {"abc", {"abc"}}, {"", {}}};
  for (const auto& c : cases) {
    std::vector<std::string> parts;
    splitStringByChar(c.text, ';', parts);
    EXPECT_EQ(parts, c.parts) << c.text;
  }
  // The parts are appended and what the vector held stays, so a caller that reuses one has to
  // empty it first.
  std::vector<std::string> kept = {"x"};
  splitStringByChar("y", ';', kept);
  EXPECT_EQ(kept, (std::vector<std::string>{"x", "y"}));
  // Wide text for the plug-in and the transport is decoded as UTF-8.
  EXPECT_EQ(toWideString("application_ver"), L"application_ver");
  EXPECT_EQ(toWideString("Grüße 世界"), L"Grüße 世界");
  // The cast gives the null its pointer type for the call; a null text widens to an empty one.
  EXPECT_EQ(toWideString(static_cast<const char*>(nullptr)), L"");
}

}  // namespace
