// The agent settings without the core: the path mapping on a temporary tree
// (shared folders by display name, all folders in the home folder, nothing
// shared; escapes by "..", by links and by a drive prefix, and hidden
// components, answer nothing), the values in a QSettings file with the
// access code only in the secrets (a plain one moved there once, a code that
// cannot be read told apart from none), and this computer's registration id.
#include "app/agent/QVRemoteAgent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/agent/QVAgentUniqueId.h"
#include "platform/services/MemorySettingsStore.h"
#include "platform/services/QtSettingsStore.h"
#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"
#include "testing/ScopedEnvironment.h"

namespace {

namespace fs = std::filesystem;
using Kind = SecretStore::Kind;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// home/{Work/{Reports/r.txt, .ssh/id_rsa, link-out -> outside, link-in ->
// Reports}, Work2/x, Documents/a.txt, .hidden/f}, outside/secret.txt.
class RemoteAgentPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(qvtest::MakeTempDir("agent-paths")).string();
    home_ = root_ + "/home";
    for (const char* folder : {"/Work/Reports", "/Work/.ssh", "/Work2", "/Documents", "/.hidden"}) {
      fs::create_directories(home_ + folder);
    }
    fs::create_directories(root_ + "/outside");
    for (const std::string& file : {home_ + "/Work/Reports/r.txt", home_ + "/Work/.ssh/id_rsa", home_ + "/Work2/x",
                                    home_ + "/Documents/a.txt", home_ + "/.hidden/f", root_ + "/outside/secret.txt"}) {
      std::ofstream(file) << "x";
    }
    fs::create_directory_symlink(root_ + "/outside", home_ + "/Work/link-out");
    fs::create_directory_symlink(home_ + "/Work/Reports", home_ + "/Work/link-in");
    environment_.Set("HOME", home_);
  }
  void TearDown() override { environment_.Restore(); }

  qvtest::ScopedEnvironment environment_;

  MemorySettingsStore settings_;
  MemorySecretStore secrets_;
  std::string root_;
  std::string home_;
};

TEST_F(RemoteAgentPaths, SharedFoldersByDisplayName) {
  QVRemoteAgent agent(settings_, secrets_);
  agent.setFolders({{"Work", home_ + "/Work"}, {"Work2", home_ + "/Work2"}});
  const struct {
    std::string path;
    std::string local;
  } cases[] = {
      {"Work", home_ + "/Work"},
      {"Work/", home_ + "/Work"},
      {"Work\\Reports", home_ + "/Work/Reports"},
      {"Work/Reports\\r.txt", home_ + "/Work/Reports/r.txt"},
      {"Work2\\x", home_ + "/Work2/x"},
      {"Workshop", ""},
      {"", ""},
      {"Work\\missing", ""},
      // A link that stays inside the folder is served by its target.
      {"Work\\link-in\\r.txt", home_ + "/Work/Reports/r.txt"},
      // Out of the folder: by "..", into another shared folder by "..", by a link.
      {"Work\\..\\..\\outside\\secret.txt", ""},
      {"Work\\..\\Work2\\x", ""},
      {"Work\\link-out\\secret.txt", ""},
      {"Work\\link-out", ""},
      // Hidden below the folder.
      {"Work\\.ssh", ""},
      {"Work\\.ssh\\id_rsa", ""},
      {"Work\\Reports\\..\\.ssh\\id_rsa", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(agent.getPath(c.path), c.local) << c.path;
}

TEST_F(RemoteAgentPaths, AllFoldersStayInTheHomeFolderAndNothingSharedMapsNothing) {
  QVRemoteAgent agent(settings_, secrets_);
  EXPECT_EQ(agent.getPath(""), "");
  EXPECT_EQ(agent.getPath("Documents\\a.txt"), "");
  agent.setSelectedAllFolder(true);
  std::string driveHome = "X:" + home_ + "/Documents/a.txt";
  std::replace(driveHome.begin(), driveHome.end(), '/', '\\');
  const struct {
    std::string path;
    std::string local;
  } cases[] = {
      {"", home_},
      {"Documents", home_ + "/Documents"},
      {"Documents\\a.txt", home_ + "/Documents/a.txt"},
      {driveHome, home_ + "/Documents/a.txt"},
      {"X:" + root_ + "/outside/secret.txt", ""},
      {"C:\\etc\\passwd", ""},
      {"..\\outside\\secret.txt", ""},
      {"Work\\link-out\\secret.txt", ""},
      {".hidden\\f", ""},
      {"Work\\.ssh\\id_rsa", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(agent.getPath(c.path), c.local) << c.path;
  // Shared folders win over all folders.
  agent.setFolders({{"Work", home_ + "/Work"}});
  EXPECT_EQ(agent.getPath("Documents\\a.txt"), "");
  EXPECT_EQ(agent.getPath(""), "");
}

TEST_F(RemoteAgentPaths, ValuesLiveInTheSettingsFileAndTheCodeOnlyInTheSecrets) {
  const std::string file = root_ + "/Quorvel.conf";
  {
    QtSettingsStore store(file);
    QVRemoteAgent agent(store, secrets_);
    agent.setAgentName("lab");
    agent.setAgentToken("KOAGENT0123456789AB");
    agent.setPassWord("s3cr3t-c0de");
    agent.setSelectedAllFolder(true);
    agent.setFolders({{"Work", home_ + "/Work"}, {"Docs", home_ + "/Documents"}});
  }
  const std::string text = ReadFile(file);
  EXPECT_EQ(text.find("s3cr3t-c0de"), std::string::npos) << text;
  EXPECT_NE(text.find("AgentPassWordSet"), std::string::npos) << text;
  const auto stored = secrets_.search(Kind::AgentAccessCode, {});
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].secret, "s3cr3t-c0de");

  QtSettingsStore store(file);
  QVRemoteAgent agent(store, secrets_);
  EXPECT_EQ(agent.agentName(), "lab");
  EXPECT_EQ(agent.agentToken(), "KOAGENT0123456789AB");
  EXPECT_EQ(agent.passWord(), "s3cr3t-c0de");
  EXPECT_TRUE(agent.selectedAllFolder());
  EXPECT_EQ(agent.folders(), (std::vector<QVRemoteAgent::Folder>{{"Work", home_ + "/Work"}, {"Docs", home_ + "/Documents"}}));

  agent.clearAll();
  EXPECT_TRUE(agent.agentName().empty());
  EXPECT_TRUE(agent.passWord().empty());
  EXPECT_TRUE(secrets_.search(Kind::AgentAccessCode, {}).empty());
  for (const char* key : {"TarnelName", "AgentToken", "AgentPassWordSet", "AgentSelectedAllFolder"}) {
    EXPECT_FALSE(store.contains(key)) << key;
  }
  EXPECT_TRUE(store.contains("AgentFolders"));
  // Folder access is the file permissions': starting records the shared
  // folders, and nothing is stored for it or ended.
  agent.saveAccessingSecurity(home_ + "/Work");
  agent.startAccessingSecurity();
  EXPECT_EQ(agent.folderAccessUrls(), (std::map<std::string, std::string>{{home_ + "/Work", home_ + "/Work"},
                                                                           {home_ + "/Documents", home_ + "/Documents"}}));
  agent.stopAccessingSecurity(home_ + "/Work");
  EXPECT_EQ(agent.folderAccessUrls().size(), 2u) << "the record stays";
  EXPECT_FALSE(store.contains(home_ + "/Work"));
  agent.removeFolders();
  EXPECT_FALSE(store.contains("AgentFolders"));
  EXPECT_FALSE(agent.hasFolders());
}

TEST_F(RemoteAgentPaths, APlainCodeMovesIntoTheSecretsOnceAndAnUnreadableOneIsNoCode) {
  settings_.setString("AgentPassWord", "old-code");
  secrets_.available = false;
  {
    // Kept where it is until the secrets take it.
    QVRemoteAgent agent(settings_, secrets_);
    EXPECT_EQ(agent.passWord(), "old-code");
    EXPECT_TRUE(settings_.contains("AgentPassWord"));
  }
  secrets_.available = true;
  {
    QVRemoteAgent agent(settings_, secrets_);
    EXPECT_EQ(agent.passWord(), "old-code");
    EXPECT_FALSE(settings_.contains("AgentPassWord"));
    EXPECT_TRUE(settings_.boolValue("AgentPassWordSet"));
    EXPECT_FALSE(agent.passWordUnreadable());
  }
  secrets_.available = false;
  QVRemoteAgent agent(settings_, secrets_);
  EXPECT_TRUE(agent.passWord().empty());
  EXPECT_TRUE(agent.passWordUnreadable());
  // A code set now is marked even where it could not be kept.
  agent.setPassWord("new");
  EXPECT_FALSE(agent.passWordUnreadable());
  EXPECT_TRUE(settings_.boolValue("AgentPassWordSet"));
  secrets_.available = true;
  agent.setPassWord("");
  EXPECT_FALSE(settings_.contains("AgentPassWordSet"));
  EXPECT_FALSE(QVRemoteAgent(settings_, secrets_).passWordUnreadable());
}

TEST(AgentRegistrationId, TheMachineIdMadeOursAsOpensslComputesIt) {
  const std::string folder = qvtest::MakeTempDir("agent-machine-id");
  const std::string ids[] = {"0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210"};
  std::vector<std::string> made;
  MemorySettingsStore settings;
  for (const std::string& id : ids) {
    const std::string file = folder + "/machine-id-" + id.substr(0, 4);
    std::ofstream(file) << id << "\n";
    const std::string registration = QVAgentUniqueId::registrationId(settings, {folder + "/missing", file});
    // HMAC-SHA256 keyed with the id's bytes over our application id.
    const std::string applicationId("\x5b\x0e\x9c\x31\x7a\x44\x4f\x2d\x8e\x61\xc3\x0a\x92\x17\xd5\x6f", 16);
    const qvtest::ToolResult mac =
        qvtest::RunTool("openssl dgst -sha256 -mac HMAC -macopt hexkey:" + id + " -r", applicationId);
    ASSERT_EQ(mac.status, 0);
    std::string expected = mac.output.substr(0, 12);
    for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(registration, "KOAGENT" + expected);
    EXPECT_EQ(registration.find(id.substr(0, 12)), std::string::npos);
    made.push_back(registration);
  }
  EXPECT_NE(made[0], made[1]);
  EXPECT_FALSE(settings.contains(QVAgentUniqueId::kRandomIdKey));

  // Without a machine id: a random one, kept.
  const std::string first = QVAgentUniqueId::registrationId(settings, {folder + "/missing"});
  EXPECT_EQ(first.size(), 19u);
  EXPECT_EQ(first.rfind("KOAGENT", 0), 0u);
  EXPECT_TRUE(settings.contains(QVAgentUniqueId::kRandomIdKey));
  EXPECT_EQ(QVAgentUniqueId::registrationId(settings, {folder + "/missing"}), first);
  EXPECT_NE(first, made[0]);
}

}  // namespace
