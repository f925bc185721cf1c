// test-label: e2e
// test-timeout: 300
// The application started whole against the protocol test server, with its
// own Secret Service on a private bus, a test machine id and temporary
// folders: this computer, started as the user's file agent, registers and
// goes online with its name, token and folders in the settings file and its
// access code only as a secret; signed requests of another device get the
// shared folders listed (nothing hidden, no FIFO, nothing outside), a file
// downloaded, previews of a picture and a PDF and an upload into a binder,
// with no copy left behind; a restart starts the agent at sign-in under the
// same agent, logout unregisters it and forgets the secret, and without the
// Secret Service an agent with an access code does not start. The model
// layer browses another agent of the user and imports from it. The set-up
// window offered at sign-in starts the agent with what the user typed and
// picked.
#include <sys/stat.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>
#include <QTimer>
#include <QMessageBox>
#include <QAbstractButton>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/agent/QVAgentManager.h"
#include "app/agent/QVSetUpAgentWindowController.h"
#include "app/config/QVAgentInformation.h"
#include "app/desktop/QtMainLoop.h"
#include "app/shell/QVAppAssembly.h"
#include "model/agent/QVAgentListModel.h"
#include "platform/services/LibsecretStore.h"
#include "platform/services/QtSettingsStore.h"
#include "testing/OutsideTool.h"
#include "testing/QtWaitFor.h"
#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"
#include "testing/ScopedEnvironment.h"
#include "testing/SecretServiceSession.h"
#include "testing/server/QvTestServer.h"

namespace {

namespace fs = std::filesystem;

// Upper limit for each awaited condition, in milliseconds. Where a test must show that nothing
// happens, there is no condition to wait for, so it pauses for a short fixed time with
// QTest::qWait instead.
constexpr int kWaitMs = 20000;
// Serves both as the code the agent is started with and as the key Push asks the server to sign
// with, so the two must stay equal. The tests also search the settings file and the log for this
// text, so it has to be a string that would not turn up there by chance.
constexpr char kCode[] = "lab-c0de-4711";
// The last test writes this same id out literally in its pushed objects; change both together.
constexpr char kAda[] = "U0000000000000000000001";
constexpr char kToken[] = "fixture-token-ada-0001";
constexpr char kBinder[] = "B0000000000000000000001";

// One Secret Service for the process: the D-Bus connection of libsecret
// stays with the first bus it found.
qvtest::SecretServiceSession* g_secretService = nullptr;

// The order in SetUp matters: the private bus exists before anything can look for a Secret
// Service, and the platform plugin is chosen before the QApplication that reads it is constructed.
class ScenarioApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    g_secretService = new qvtest::SecretServiceSession;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
    // static rather than locals of SetUp.
    static int argc = 1;
    static char name[] = "QVAgentScenario_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    MainLoop::Install(std::make_shared<QtMainLoop>());
  }
  void TearDown() override {
    MainLoop::Install(nullptr);
    delete g_secretService;
  }
};
// Registered during static initialisation, before the tests run; GoogleTest takes ownership of the
// environment, so it is not deleted here.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new ScenarioApplication);

// Accepts each hot key without keeping its callback, so the application sees registration succeed
// and no key can fire during a test.
class NoKeyGrabs final : public QVHotKeyRegistry {
 public:
  bool registerHotKey(const std::string&, const std::string&, std::function<void()>) override { return true; }
  void unregisterHotKey(const std::string&) override {}
};

Json::Value JsonOf(const std::string& text) {
  Json::Value value;
  Json::Reader().parse(text, value);
  return value;
}

// The empty indentation gives text whose last character is the closing brace of the object; Push
// relies on that when it splices in an extra member.
std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

// The 300 by 200 size comes back in the expected preview "mjpeg,300,200", so changing it here
// means changing that check too.
void WritePng(const std::string& path) {
  QImage image(300, 200, QImage::Format_ARGB32);
  image.fill(Qt::blue);
  image.save(QString::fromStdString(path), "PNG");
}

// The painter is declared after the writer and is therefore destroyed first, which ends the
// painting and completes the PDF while the writer still exists.
void WritePdf(const std::string& path) {
  QPdfWriter writer(QString::fromStdString(path));
  writer.setPageSize(QPageSize(QPageSize::A4));
  QPainter painter(&writer);
  painter.fillRect(QRect(0, 0, 500, 500), Qt::black);
}

// share/{Sub/{a.txt, b.png, c.pdf, .hidden, fifo}, .ssh/id_rsa, out -> outside}, outside/x
class AgentScenario : public ::testing::Test {
 protected:
  // Server object, folder tree and settings path are new for each test, while the Secret Service
  // is shared by the whole process. Everything the application reads from the environment is set
  // here, before a test calls Start.
  void SetUp() override {
    ASSERT_TRUE(g_secretService->Ready());
    ASSERT_TRUE(server_.Start());
    const std::string url = server_.Url("http", "");
    environment_.Set("QV_SERVER_DOMAIN", url.substr(url.find("//") + 2));
    environment_.Set("QV_ACCEPT_BAD_CERTIFICATES", "1");  // the server speaks plain HTTP
    // Resolving links in the temporary path once keeps later comparisons with share_ from failing
    // merely because the same folder was reached by another spelling.
    root_ = fs::canonical(qvtest::MakeTempDir("agent-scenario")).string();
    environment_.Set("XDG_DATA_HOME", root_ + "/data");
    share_ = root_ + "/share";
    fs::create_directories(share_ + "/Sub");
    fs::create_directories(share_ + "/.ssh");
    fs::create_directories(root_ + "/outside");
    std::ofstream(share_ + "/Sub/a.txt") << std::string(3000, 'a');
    std::ofstream(share_ + "/Sub/.hidden") << "h";
    std::ofstream(share_ + "/.ssh/id_rsa") << "key";
    std::ofstream(root_ + "/outside/x") << "x";
    WritePng(share_ + "/Sub/b.png");
    WritePdf(share_ + "/Sub/c.pdf");
    // Opening a FIFO for reading blocks until a writer appears, and this one never gets a writer.
    // The listing test expects it to be left out.
    mkfifo((share_ + "/Sub/fifo").c_str(), 0600);
    // The link's own path lies inside the share but its target does not, so a check of the path
    // text alone would let it through.
    fs::create_directory_symlink(root_ + "/outside", share_ + "/out");
    std::ofstream(root_ + "/machine-id") << "00112233445566778899aabbccddeeff\n";
    // Every QtSettingsStore in a test opens this path; that is how name, token and session state
    // carry over from one start of the application to the next.
    settingsFile_ = root_ + "/config/Quorvel.conf";
  }
  void TearDown() override { environment_.Restore(); }

  qvtest::ScopedEnvironment environment_;

  // Starts the application without waiting for the sign-in; callers follow with Online. An empty
  // account means a restart that has to sign in from what an earlier run stored, and a null
  // secrets leaves the choice of store to the assembly. The settings, and the secrets if given,
  // are used by reference, so callers declare them before the application and they are destroyed
  // after it.
  std::unique_ptr<QVAppAssembly> Start(QtSettingsStore& settings, QVLoginStandIn::Account account,
                                       SecretStore* secrets = nullptr) {
    QVAppAssembly::Options options;
    options.secrets = secrets;
    options.account = std::move(account);
    options.acceptBadCertificates = true;
    options.machineIdFiles = std::vector<std::string>{root_ + "/machine-id"};
    auto app = std::make_unique<QVAppAssembly>(settings, keyGrabs_, std::move(options));
    app->manager().setUp();
    return app;
  }
  // Runs the event loop until the user is online and returns false on timeout, so callers assert
  // on it before touching the agent.
  static bool Online(QVAppAssembly& app) {
    QVAppCore& core = *app.manager().parts().core;
    return qvtest::QtWaitFor([&] { return core.currentUserState() == QVAppManager::kUserStateOnline; },
                             kWaitMs);
  }
  // Asks the server afresh at each call, so the helpers built on it can be polled inside
  // QtWaitFor.
  Json::Value ControlJson(const std::string& path) {
    std::string body;
    server_.Control("GET", path, {}, &body);
    return JsonOf(body);
  }
  // Counts over the life of the server, not of one application run: a test that restarts the
  // application sees the numbers of earlier runs included.
  int Requests(const std::string& type) { return ControlJson("/requests?type=" + type)["requests"].size(); }
  // The one agent the server knows online.
  std::string OnlineAgent() {
    const Json::Value online = ControlJson("/agents")["online"];
    // The server answers with an object of agent id to true or false. Ids marked false are passed
    // over, and an empty string means that no agent is online.
    for (const std::string& id : online.getMemberNames()) {
      if (online[id].asBool()) return id;
    }
    return std::string();
  }
  // Has the server send the agent a request signed with the access code, as another device of the
  // user would. The entry is protobuf text format to which the agent id is added. An ASSERT
  // failing here only leaves this function; the calling test goes on to its own checks.
  void Push(const std::string& agent, const std::string& entry, const std::string& extra = "") {
    Json::Value body;
    body["user_id"] = kAda;
    body["entry"] = "agent_id: '" + agent + "' " + entry;
    body["sign_with"] = kCode;
    std::string text = Compact(body);
    // The extra text is a raw JSON member placed before the closing brace: {"a":1} with the extra
    // "b":2 becomes {"a":1,"b":2}. It must not be empty or carry its own comma.
    if (!extra.empty()) text = text.substr(0, text.size() - 1) + "," + extra + "}";
    ASSERT_EQ(server_.Control("POST", "/agents/push", text), 200);
  }
  Json::Value Published() { return ControlJson("/agents")["published"]; }
  Json::Value UploadTo(const std::string& prefix) {
    const Json::Value uploads = ControlJson("/uploads")["uploads"];
    for (const Json::Value& upload : uploads) {
      // rfind with position 0 can match only at the start, so this is a prefix test. The first
      // match wins, and a null value stands for "not uploaded yet", which WaitForUpload polls for.
      if (upload["path"].asString().rfind(prefix, 0) == 0) return upload;
    }
    return Json::Value();
  }
  bool WaitForUpload(const std::string& prefix) {
    return qvtest::QtWaitFor([&] { return !UploadTo(prefix).isNull(); }, kWaitMs);
  }
  // width,height and codec of what a channel was served, as ffprobe reads it.
  std::string Probe(const std::string& channel) {
    const std::string file = root_ + "/served-" + channel;
    const qvtest::ToolResult got = qvtest::RunTool(
        "curl -s -o " + file + " '" + server_.Url("http", "/agent/" + channel + "/serve") + "?access_token=" + kToken + "'");
    // A text that no expected probe result can equal, so a failed fetch shows up as a readable
    // mismatch in the calling test.
    if (got.status != 0) return "curl failed";
    return qvtest::RunTool("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " + file).output;
  }

  // The applications are locals of the test bodies and so are destroyed before these members;
  // server and hot key registry outlive each application that uses them.
  qvtest::QvTestServer server_;
  NoKeyGrabs keyGrabs_;
  std::string root_;
  std::string share_;
  std::string settingsFile_;
};

// Records the manager's reports.
struct Started : QVAgentManagerDelegate {
  void agentManagerStartAgentSuccess(QVAgentManager&, const std::string&) override { ++started; }
  void agentManagerStartAgentFailed(QVAgentManager&, int, const std::string& message) override { failed = message; }
  int started = 0;
  std::string failed;
};

TEST_F(AgentScenario, ThisComputerServesItsSharedFolderToTheUsersOtherDevices) {
  QtSettingsStore settings(settingsFile_);
  auto app = Start(settings, {"ada@example.test", "lovelace-1815", false});
  ASSERT_TRUE(Online(*app));
  // The folder is shared as "Share" although it is "share" on disk. Later requests address it by
  // the shared name, which shows that the agent maps names instead of taking paths.
  app->agent().remoteAgent().setFolders({{"Share", share_}});
  const auto started = std::make_shared<Started>();
  app->agent().agentManager()->startAgentWithName("lab", kCode, started);
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return started->started == 1; }, kWaitMs)) << started->failed;
  // Exactly one of each: a repeated registration or a second online request would fail here as
  // well as a missing one.
  for (const char* type : {"USER_REQUEST_REGISTER_AGENT", "USER_REQUEST_UPDATE_AGENT", "AGENT_REQUEST_ONLINE"}) {
    EXPECT_EQ(Requests(type), 1) << type;
  }
  const std::string agent = OnlineAgent();
  ASSERT_FALSE(agent.empty());
  // Name, token and folders in the settings file; the code only as a secret.
  const std::string stored = qvtest::ReadFile(settingsFile_);
  EXPECT_NE(stored.find("TarnelName=lab"), std::string::npos) << stored;
  EXPECT_NE(stored.find("AgentToken=KOAGENT"), std::string::npos) << stored;
  EXPECT_NE(stored.find("Share"), std::string::npos) << stored;
  EXPECT_EQ(stored.find(kCode), std::string::npos) << stored;
  // A store of its own, so the code is read back from the Secret Service itself and not from
  // anything the application holds in memory.
  LibsecretStore service;
  const auto secret = service.search(SecretStore::Kind::AgentAccessCode, {});
  ASSERT_EQ(secret.size(), 1u);
  EXPECT_EQ(secret[0].secret, kCode);

  // Listings: the root, a sub-folder; nothing for what is not shared.
  Push(agent, "request_type: AGENT_REQUEST_LIST_FOLDER channel_id: 'root'");
  // Answers are read by index, so each listing is awaited before the next request is pushed.
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return Published().size() == 1; }, kWaitMs));
  EXPECT_EQ(Published()[0]["contents"], JsonOf(R"(["Share"])"));
  Push(agent, "request_type: AGENT_REQUEST_LIST_FOLDER channel_id: 'sub' parent_path: 'Share' name: 'Sub'");
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return Published().size() == 2; }, kWaitMs));
  std::vector<std::string> names;
  const Json::Value listed = Published()[1]["contents"];
  for (const Json::Value& name : listed) names.push_back(name.asString());
  // Sorted because the order of a folder listing is not part of what is checked. The exact
  // comparison also proves that .hidden, the FIFO and nothing else of the folder appear in it.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.png", "c.pdf"}));
  // Four ways out of the share: climbing above it, an absolute Windows path, a hidden folder and a
  // link leading outside. The backslashes are unescaped twice, by the C++ compiler and by the
  // protobuf text parser, so four in the source arrive as one.
  for (const char* path : {"'Share\\\\..\\\\..'", "'C:\\\\etc'", "'Share\\\\.ssh'", "'Share\\\\out'"}) {
    Push(agent, std::string("request_type: AGENT_REQUEST_LIST_FOLDER channel_id: 'no' parent_path: ") + path);
  }
  // The wait keeps the event loop running, so an unwanted answer would have time to arrive and
  // raise the count above two.
  QTest::qWait(1500);
  EXPECT_EQ(Published().size(), 2u);

  // A download: the file itself; previews: a JPEG and a PNG.
  Push(agent, "request_type: AGENT_REQUEST_DOWNLOAD_FILE channel_id: 'down' parent_path: 'Share\\\\Sub' name: 'a.txt'");
  ASSERT_TRUE(WaitForUpload("/agent/down/serve"));
  const qvtest::ToolResult md5 = qvtest::RunTool("md5sum " + share_ + "/Sub/a.txt");
  // md5sum prints 32 hexadecimal digits followed by the file name; only the digits are compared.
  EXPECT_EQ(UploadTo("/agent/down/serve")["md5"].asString(), md5.output.substr(0, 32));
  Push(agent, "request_type: AGENT_REQUEST_PREVIEW_FILE channel_id: 'png' parent_path: 'Share\\\\Sub' name: 'b.png'");
  Push(agent, "request_type: AGENT_REQUEST_PREVIEW_FILE channel_id: 'pdf' parent_path: 'Share\\\\Sub' name: 'c.pdf'");
  ASSERT_TRUE(WaitForUpload("/agent/png/serve"));
  ASSERT_TRUE(WaitForUpload("/agent/pdf/serve"));
  // ffprobe reports a JPEG picture as codec mjpeg. For the PDF only the codec is checked, as its
  // pixel size depends on how the page is rendered.
  EXPECT_EQ(Probe("png"), "mjpeg,300,200\n");
  const std::string pdf = Probe("pdf");
  EXPECT_EQ(pdf.rfind("png,", 0), 0u) << pdf;
  // Hidden and outside files are not served.
  Push(agent, "request_type: AGENT_REQUEST_DOWNLOAD_FILE channel_id: 'key' parent_path: 'Share\\\\.ssh' name: 'id_rsa'");
  // Refusal leaves nothing to wait for, so both requests are checked further down, after the
  // binder upload has finished and a further half second has passed.
  Push(agent, "request_type: AGENT_REQUEST_DOWNLOAD_FILE channel_id: 'link' parent_path: 'Share\\\\out' name: 'x'");

  // An upload into a binder: under the binder's path, published as done.
  Push(agent, "request_type: AGENT_REQUEST_UPLOAD_RESOURCE channel_id: 'up' parent_path: 'Share\\\\Sub' name: 'a.txt' "
       "upload_sequence: 'u1'", std::string(R"("board_id":")") + kBinder + "\"");
  ASSERT_TRUE(WaitForUpload(std::string("/board/") + kBinder + "/a.txt"));
  // The file reaching the binder and the agent's answer on the channel are separate events, so the
  // answer is awaited on its own before its code is read.
  ASSERT_TRUE(qvtest::QtWaitFor(
      [&] {
        for (const Json::Value& answer : Published()) {
          if (answer["channel_id"] == "up") return true;
        }
        return false;
      },
      kWaitMs));
  QTest::qWait(500);
  EXPECT_TRUE(UploadTo("/agent/key/serve").isNull());
  EXPECT_TRUE(UploadTo("/agent/link/serve").isNull());
  for (const Json::Value& answer : Published()) {
    if (answer["channel_id"] == "up") {
      EXPECT_EQ(answer["agent_code"].asInt(), 200);
    }
  }
  // No copy or preview left behind.
  const std::string tmp = QVModelWrapper::sharedInstance()->resourceTmpFolder();
  int left = 0;
  std::error_code error;
  // The error_code forms keep a missing folder, or one that vanishes during the walk, from
  // throwing; the loop then simply ends. Empty folders may remain, since only regular files are
  // counted.
  for (fs::recursive_directory_iterator entry(tmp, error), end; !error && entry != end; entry.increment(error)) {
    left += entry->is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(left, 0);
  const std::string log = qvtest::ReadAppLog();
  EXPECT_EQ(log.find(kCode), std::string::npos);
  // Besides confirming the upload, this shows that a log was really read, without which the search
  // for the code above would pass on empty text.
  EXPECT_NE(log.find("remote upload completed"), std::string::npos);
}

// Three runs share one server, settings file and data folder. The inner scopes destroy each
// application before the next one starts, as quitting would, and the agent stays registered
// because no logout takes place.
TEST_F(AgentScenario, StartedAtSignInNeverWithoutItsCodeUnregisteredAtLogout) {
  std::string agent;
  {
    QtSettingsStore settings(settingsFile_);
    auto app = Start(settings, {"ada@example.test", "lovelace-1815", false});
    ASSERT_TRUE(Online(*app));
    const auto started = std::make_shared<Started>();
    app->agent().agentManager()->startAgentWithName("lab", kCode, started);
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return started->started == 1; }, kWaitMs)) << started->failed;
    agent = OnlineAgent();
  }
  {
    // A restart whose Secret Service does not answer: the session comes
    // back, the agent with its access code does not.
    QtSettingsStore settings(settingsFile_);
    MemorySecretStore gone;
    gone.available = false;
    auto app = Start(settings, {}, &gone);
    ASSERT_TRUE(Online(*app));
    QTest::qWait(1500);
    EXPECT_FALSE(app->agent().agentManager()->isRegistered());
    // Still the one request from the first run, so the second run never tried to bring the agent
    // online.
    EXPECT_EQ(Requests("AGENT_REQUEST_ONLINE"), 1);
  }
  // A restart signs in from the cache and starts the agent under the same record.
  QtSettingsStore settings(settingsFile_);
  // No store is passed this time, so the assembly uses the real Secret Service, which still holds
  // the code from the first run.
  auto app = Start(settings, {});
  ASSERT_TRUE(Online(*app));
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return app->agent().agentManager()->isRegistered(); }, kWaitMs));
  EXPECT_EQ(OnlineAgent(), agent);
  EXPECT_EQ(Requests("AGENT_REQUEST_ONLINE"), 2);

  // Logout unregisters, the sign-out forgets name, token and secret.
  QTimer::singleShot(100, [] {
    // userLogout asks for confirmation in a modal box and does not return until it is answered, so
    // the click has to be scheduled beforehand and runs inside the box's own event loop. The
    // button is found by its exact text.
    auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!alert) return;
    for (QAbstractButton* button : alert->buttons()) {
      if (button->text() == "Log Out") button->click();
    }
  });
  app->manager().userLogout();
  QVAppCore& core = *app->manager().parts().core;
  ASSERT_TRUE(
      qvtest::QtWaitFor([&] { return core.currentUserState() == QVAppManager::kUserStateNone; }, kWaitMs));
  EXPECT_EQ(Requests("USER_REQUEST_UNREGISTER_AGENT"), 1);
  EXPECT_FALSE(settings.contains("TarnelName"));
  EXPECT_FALSE(settings.contains("AgentToken"));
  EXPECT_TRUE(LibsecretStore().search(SecretStore::Kind::AgentAccessCode, {}).empty());
}

TEST_F(AgentScenario, TheSetUpWindowOfferedAtSignInStartsTheAgent) {
  // Cleared before the sign-in, because that is the moment at which the window is offered.
  QVAgentInformation::sharedInfomation().setDisableRemoteAgentWindow(false);
  QtSettingsStore settings(settingsFile_);
  auto app = Start(settings, {"ada@example.test", "lovelace-1815", false});
  ASSERT_TRUE(Online(*app));
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return app->agent().setUpWindow() != nullptr; }, kWaitMs));
  QVSetUpAgentWindowController& window = *app->agent().setUpWindow();
  window.checkBox()->click();
  window.computerNameTextField()->setText("lab");
  window.accessCodeTextField()->setText(kCode);
  window.specificFoldersButtonCell()->click();
  // The folder picker: the shared folder chosen.
  QTimer::singleShot(300, [this] {
    // The click on the add button below blocks while the picker is open, so this has to be
    // scheduled first. It runs inside the picker's event loop, and the folder list can be checked
    // as soon as the click returns.
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    dialog->setDirectory(QString::fromStdString(share_));
    // accept is protected in QFileDialog but public in QDialog. The cast makes the call compile,
    // and since accept is virtual, the file dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
  });
  window.pathAddButton()->click();
  ASSERT_EQ(window.foldersContentArray().size(), 1u);
  EXPECT_EQ(window.foldersContentArray()[0].name, "share");
  window.doneButton()->click();
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return app->agent().agentManager()->isRegistered(); }, kWaitMs));
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return !window.isVisible(); }, kWaitMs));
  EXPECT_FALSE(OnlineAgent().empty());
  EXPECT_TRUE(QVAgentInformation::sharedInfomation().disableRemoteAgentWindow());
  EXPECT_EQ(app->agent().agentName(), "lab");
  // Here the shared name comes from the picked folder itself, hence "share" and not the "Share"
  // that the first test set by hand.
  EXPECT_EQ(app->agent().remoteAgent().folders(), (std::vector<QVRemoteAgent::Folder>{{"share", share_}}));
  const std::string stored = qvtest::ReadFile(settingsFile_);
  EXPECT_NE(stored.find("lab"), std::string::npos);
  EXPECT_EQ(stored.find(kCode), std::string::npos);
  EXPECT_FALSE(LibsecretStore().search(SecretStore::Kind::AgentAccessCode, {}).empty());
}

// Adds up agents, not calls, so one report carrying two agents would count as two.
struct Agents : QVAgentListModelDelegate {
  void agentListModelDidCreateAgent(QVAgentListModel&, const QVEntityList<QVAgent>& a) override { created += a.size(); }
  void agentListModelDidDeleteAgent(QVAgentListModel&, const QVEntityList<QVAgent>& a) override { deleted += a.size(); }
  size_t created = 0;
  size_t deleted = 0;
};

TEST_F(AgentScenario, TheModelLayerBrowsesAnotherAgentAndImportsFromIt) {
  QtSettingsStore settings(settingsFile_);
  auto app = Start(settings, {"ada@example.test", "lovelace-1815", false});
  ASSERT_TRUE(Online(*app));
  const auto listener = std::make_shared<Agents>();
  const auto model = QVAgentListModel::initWithDelegate(listener);
  EXPECT_TRUE(model->agents().empty());
  // Teaches the server how R1 behaves before the user is told that it exists. Listings are keyed
  // by path: the empty key is the root with its drive, "C:" the content of that drive. The access
  // code is the one given to setPasscode below.
  ASSERT_EQ(server_.Control("POST", "/agents/remote",
                            R"({"agent_id": "R1", "access_code": "s3cret", "progress": 60, "listings": {)"
                            R"("": "contents { name: 'C:' type: ENTRY_DRIVE }", )"
                            R"("C:": "contents { name: 'a.png' type: ENTRY_FILE previewable: true }"}})"),
            200);
  ASSERT_EQ(server_.Control("POST", "/push",
                            R"({"object": "user { id: 'U0000000000000000000001' agents { sequence: 50 agent { id: 'R1' )"
                            R"(name: 'office' unique_id: 'pc-2' os_type: OS_TYPE_WINDOWS passcode_protected: true } } }"})"),
            200);
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return listener->created == 1; }, kWaitMs));
  const QVEntityList<QVAgent> agents = model->agents();
  ASSERT_EQ(agents.size(), 1u);
  const std::shared_ptr<QVAgent> remote = agents[0];
  remote->setPasscode("s3cret");

  std::shared_ptr<QVEntry> listed;
  // A null folder asks for the root, and the agent itself comes back as the listed folder. The
  // callback writes to locals by reference, so the wait below must finish before the test goes on.
  remote->listFolder(nullptr, [&](const QVErrorOpt& error, const std::shared_ptr<QVEntry>& folder) {
    EXPECT_FALSE(error);
    listed = folder;
  });
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return listed != nullptr; }, kWaitMs));
  EXPECT_EQ(listed, remote);
  const auto drives = remote->entries();
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0]->name(), "C:");
  // Without the reset, the next wait would be satisfied at once by the result of the root listing.
  listed.reset();
  remote->listFolder(drives[0], [&](const QVErrorOpt&, const std::shared_ptr<QVEntry>& folder) { listed = folder; });
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return listed != nullptr; }, kWaitMs));
  const auto files = drives[0]->entries();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]->name(), "a.png");
  EXPECT_EQ(files[0]->type(), QVEntry::kEntryTypeFile);

  std::optional<std::string> thumbnail;
  // Kept apart from the path, so that a completion without a thumbnail ends the wait and fails on
  // the missing path instead of running into the timeout.
  bool fetched = false;
  files[0]->fetchThumbnailWithCompletionHandler([&](const QVErrorOpt& error, const std::optional<std::string>& path) {
    EXPECT_FALSE(error);
    thumbnail = path;
    fetched = true;
  });
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return fetched; }, kWaitMs));
  ASSERT_TRUE(thumbnail);
  // Compares the first four bytes of the PNG signature. The hex escape ends at P, which is not a
  // hexadecimal digit.
  EXPECT_EQ(qvtest::ReadFile(*thumbnail).rfind("\x89PNG", 0), 0u);

  // A counter rather than a flag, so that a completion handler called a second time is noticed by
  // the check at the end of the test.
  int imported = 0;
  remote->importEntry(files[0], kBinder, nullptr, [&](const QVErrorOpt& error) {
    EXPECT_FALSE(error);
    ++imported;
  });
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return imported == 1; }, kWaitMs));
  EXPECT_EQ(Requests("AGENT_REQUEST_UPLOAD_RESOURCE"), 1);

  ASSERT_EQ(server_.Control("POST", "/push",
                            R"({"object": "user { id: 'U0000000000000000000001' agents { sequence: 50 is_deleted: true )"
                            R"(agent { id: 'R1' name: 'office' unique_id: 'pc-2' os_type: OS_TYPE_WINDOWS } } }"})"),
            200);
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return listener->deleted == 1; }, kWaitMs));
  // Gives a late callback the chance to run after the agent is gone; the import must still have
  // completed exactly once.
  QTest::qWait(200);
  EXPECT_EQ(imported, 1);
  EXPECT_TRUE(model->agents().empty());
}

}  // namespace
