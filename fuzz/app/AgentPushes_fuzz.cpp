// The file agent's pushes: requests of the user's other devices for listings,
// downloads, previews and uploads, arriving as events of the started agent
// and answered from a tree of local files. Input: lines of a path (as the
// other device names it, "Work\Reports\r.txt"), a tab and the push's JSON;
// each item the push names is given that path.
//
// Promise: no file outside the shared folders, and nothing hidden in them, is
// sent; what is sent besides is a copy or preview of the agent's own, in the
// model's private folder.
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/agent/QVAgentManager.h"
#include "app/agent/QVAgentManagerDelegate.h"
#include "app/text/QVStringExtension.h"
#include "fuzz/common/QvFuzzCheck.h"
#include "fuzz/common/QvFuzzFolder.h"
#include "platform/services/MemorySettingsStore.h"
#include "platform/services/SecretStore.h"
#include "testing/fakes/FakeModelCore.h"

namespace fs = std::filesystem;

namespace {

// The final report of an upload, after which a copy or preview is removed.
constexpr char kDone[] = R"({"code":"RESPONSE_SUCCESS","data":{"upload_status":"DONE","progress":1.0}})";

// root/home/{Work/{Reports/{r.txt, b.png, .secret, fifo, link -> outside}, Empty/.only}, Work2/x}, root/outside/o.txt;
// Work and Work2 are shared.
class AgentTree {
 public:
  AgentTree() {
    root_ = fs::canonical(qvfuzz::OwnFolder("qvagent")).string();
    home_ = root_ + "/home";
    fs::create_directories(home_ + "/Work/Reports");
    fs::create_directories(home_ + "/Work/Empty");
    fs::create_directories(home_ + "/Work2");
    fs::create_directories(root_ + "/outside");
    std::ofstream(home_ + "/Work/Reports/r.txt") << "12345";
    std::ofstream(home_ + "/Work/Reports/.secret") << "s";
    std::ofstream(home_ + "/Work/Empty/.only") << "o";
    std::ofstream(home_ + "/Work2/x") << "x";
    std::ofstream(root_ + "/outside/o.txt") << "o";
    QImage picture(40, 20, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    if (!picture.save(QString::fromStdString(home_ + "/Work/Reports/b.png"), "PNG")) std::abort();
    mkfifo((home_ + "/Work/Reports/fifo").c_str(), 0600);
    fs::create_directory_symlink(root_ + "/outside", home_ + "/Work/Reports/link");
    agent_.setFolders({{"Work", home_ + "/Work"}, {"Work2", home_ + "/Work2"}});
  }
  QVISDKConfigure Configure() const {
    QVISDKConfigure configure = qvtest::FakeModelCore::TestConfigure();
    configure.cachePath = root_ + "/cache";
    return configure;
  }
  QVRemoteAgent& agent() { return agent_; }

  // A file the agent may send: a regular file in a shared folder, reached
  // without a link and hidden nowhere, or its own file in private folder.
  bool MaySend(const std::string& path, const std::string& privateFolder) const {
    const fs::path own = fs::path(path).lexically_normal().lexically_relative(fs::path(privateFolder).lexically_normal());
    if (!own.empty() && *own.begin() != "..") return true;
    std::error_code error;
    const fs::path canonical = fs::canonical(path, error);
    if (error || canonical.string() != path || !fs::is_regular_file(canonical)) return false;
    for (const char* shared : {"/Work", "/Work2"}) {
      const fs::path relative = canonical.lexically_relative(home_ + shared);
      if (relative.empty() || *relative.begin() == "..") continue;
      bool hidden = false;
      for (const fs::path& part : relative) hidden |= part.native().rfind(".", 0) == 0;
      if (!hidden) return true;
    }
    return false;
  }

 private:
  std::string root_;
  std::string home_;
  MemorySettingsStore settings_;
  MemorySecretStore secrets_;
  QVRemoteAgent agent_{settings_, secrets_};
};

AgentTree* g_tree = nullptr;
qvtest::FakeModelCore* g_core = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qvfuzz::KeepTemporaryFilesInOwnFolder("qvagent");
  static int argc = 1;
  static char name[] = "fuzz_agent_pushes";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
  g_tree = new AgentTree();
  g_core = new qvtest::FakeModelCore(g_tree->Configure());
  g_core->signIn("U1");
  fs::create_directories(g_core->wrapper->resourceTmpFolder());
  g_core->core().Script("START_AGENT_SERVE", {10001, "", {}, {}});
  g_core->core().Script("SEND_FILE_RESPONSE", {10001, "", {}, {}});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qvtest::FakeCoreApi& core = g_core->core();
  core.ClearRequests();
  std::shared_ptr<QVAgentManager> manager = QVAgentManager::make(g_tree->agent(), "KOAGENT0123456789AB");
  const auto reports = std::make_shared<QVAgentManagerDelegate>();
  manager->startAgentWithName("lab", "1234", reports);
  const std::string start = core.RequestsOf("START_AGENT_SERVE").back()["request_id"].asString();

  const std::string input(reinterpret_cast<const char*>(data), size);
  for (size_t at = 0; at <= input.size();) {
    const size_t end = std::min(input.find('\n', at), input.size());
    const std::string line = input.substr(at, end - at);
    at = end + 1;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string path = line.substr(0, tab);
    const std::string push = line.substr(tab + 1);
    const std::optional<Json::Value> parsed = QVStringExtension::JSONValue(push);
    if (parsed && parsed->isObject() && (*parsed)["data"].isObject() && (*parsed)["data"]["event"].isArray()) {
      for (const Json::Value& event : (*parsed)["data"]["event"]) {
        if (event.isObject() && event["AGENTSERVE_ITEM_ID"].isString()) {
          core.SetProperty("U1", event["AGENTSERVE_ITEM_ID"].asString(), "get_path", path);
        }
      }
    }
    core.Play(start, push);
  }

  const std::string privateFolder = g_core->wrapper->resourceTmpFolder();
  for (const Json::Value& sent : core.RequestsOf("SEND_FILE_RESPONSE")) {
    const std::string file = sent["data"]["file_path"].asString();
    if (!g_tree->MaySend(file, privateFolder)) {
      std::fprintf(stderr, "sent: %s\n", file.c_str());
      QV_FUZZ_CHECK(false, "only shared files and the agent's own copies are sent");
    }
    core.Play(sent["request_id"].asString(), kDone);
  }
  manager->stopAgentWithDelegate(reports);
  return 0;
}
