// The agent manager on a temporary tree against a FakeCoreApi: starts that
// store what the core accepted, unregistration, and the answers to other
// devices: listings (shared folders at the root, visible counts, sizes and
// times, drives first, nothing hidden, no FIFO), downloads, previews from a
// private file and uploads from a copy, each file removed after the core's
// final report; requests for what is not shared stay unanswered. Then the
// preview images: sizes fitted without enlarging, white under transparency,
// PDFs written by QPdfWriter.
#include "app/agent/QVAgentManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/agent/QVAgentManagerDelegate.h"
#include "model/agent/QVEntry.h"
#include "model/agent/QVTarnelServerModel.h"
#include "platform/services/MemorySettingsStore.h"
#include "testing/QtTestApplication.h"
#include "testing/QvPeerProcess.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

namespace fs = std::filesystem;
using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::JsonOf;

// The initializer runs before main(), which registers the environment in time for the tests.
// googletest takes ownership of it, so it must not be deleted here; the constant exists only to
// make the call happen.
const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVAgentManager_test"));

// A final report of a file answer: playing it ends the transfer and triggers the removal of
// temporary files.
constexpr char kDone[] = R"({"code":"RESPONSE_SUCCESS","data":{"upload_status":"DONE","progress":1.0}})";

// The closing quote after item is added here, so more has to begin with a comma and hold complete
// members, such as ,"AGENTSERVE_BOARD_ID":"B1", to keep the JSON valid.
std::string Events(const std::string& name, const std::string& item, const std::string& more = "") {
  return R"({"code":"RESPONSE_SUCCESS","data":{"event":[{"name":")" + name + R"(","AGENTSERVE_ITEM_ID":")" + item +
         "\"" + more + "}]}}";
}

// The temporary stream is closed at the end of the statement, so the content is on disk when the
// helper returns.
void WriteFile(const std::string& path, const std::string& content) { std::ofstream(path) << content; }

// ARGB32 keeps the alpha of color, which the transparency tests need. A failed ASSERT leaves only
// this helper; the calling test carries on.
void WritePng(const std::string& path, int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(color);
  ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG"));
}

void WritePdf(const std::string& path, int pages) {
  // The painter is declared after the writer and so is destroyed first, which ends the painting
  // while its device still exists. The file is complete when the function returns.
  QPdfWriter writer(QString::fromStdString(path));
  writer.setPageSize(QPageSize(QPageSize::A4));
  QPainter painter(&writer);
  for (int i = 0; i < pages; ++i) {
    // The writer starts out with its first page, so newPage() is called from the second one on;
    // otherwise the count would be one too high.
    if (i > 0) writer.newPage();
    // At QPdfWriter's default 1200 dots per inch, 2000 units are about 1.7 inches, roughly a fifth
    // of the width of an A4 page. That leaves the opposite corner white, which the page test
    // checks.
    painter.fillRect(QRect(0, 0, 2000, 2000), Qt::black);
  }
}

// Writes each report down as one line, so a test can compare content and order together. Failed
// stops and unregistrations are not overridden and would show up as a missing line.
struct Reports : QVAgentManagerDelegate {
  void agentManagerStartAgentSuccess(QVAgentManager&, const std::string& name) override { heard.push_back("started " + name); }
  void agentManagerStartAgentFailed(QVAgentManager&, int code, const std::string& message) override {
    heard.push_back("start failed " + std::to_string(code) + " " + message);
  }
  void agentManagerStopAgentSuccess(QVAgentManager&, const std::string& name) override { heard.push_back("stopped " + name); }
  void agentManagerUnregisterAgentSuccess(QVAgentManager&) override { heard.push_back("unregistered"); }
  std::vector<std::string> heard;
};

// home/{Work/{Reports/{r.txt, b.png, .secret, fifo, link -> outside}, Empty/.only}, Work2/x}, outside/
class AgentManagerTest : public ::testing::Test {
 protected:
  // Static because it runs in the constructor's initializer list, before the fixture is fully
  // built.
  static QVISDKConfigure Configure(const std::string& cache) {
    QVISDKConfigure configure = FakeModelCore::TestConfigure();
    configure.cachePath = cache;
    return configure;
  }

  // root_ is declared before core_ and so is ready when the cache path is built from it. It is
  // made canonical because the manager sends canonical paths, and a temporary folder reached
  // through a link would not match the expected ones.
  AgentManagerTest()
      : root_(fs::canonical(qvtest::MakeTempDir("agent-manager")).string()), core_(Configure(root_ + "/cache")) {
    home_ = root_ + "/home";
    fs::create_directories(home_ + "/Work/Reports");
    fs::create_directories(home_ + "/Work/Empty");
    fs::create_directories(home_ + "/Work2");
    // Lies beside home and not in it, so both the link and the ".." requests lead out of
    // everything shared.
    fs::create_directories(root_ + "/outside");
    WriteFile(home_ + "/Work/Reports/r.txt", "12345");
    WriteFile(home_ + "/Work/Reports/.secret", "s");
    WriteFile(home_ + "/Work/Empty/.only", "o");
    WriteFile(home_ + "/Work2/x", "x");
    // Wider than the preview limit of 1024, so a preview has to be scaled, and transparent, so it
    // has to be painted over white.
    WritePng(home_ + "/Work/Reports/b.png", 2000, 1000, Qt::transparent);
    mkfifo((home_ + "/Work/Reports/fifo").c_str(), 0600);
    fs::create_directory_symlink(root_ + "/outside", home_ + "/Work/Reports/link");
    // Set an hour back so that a listing that reported the current time could not pass for the
    // right one.
    fs::last_write_time(home_ + "/Work/Reports/r.txt",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    core_.signIn("U1");
    fs::create_directories(core_.wrapper->resourceTmpFolder());
    // Drops what the sign-in sent, so the tests count only their own requests.
    core().ClearRequests();
    // Scripted without a reply, so a start or a file answer stays pending until the test plays one
    // for its request id. That lets a test look at the state in between.
    core().Script("START_AGENT_SERVE", {10001, "", {}, {}});
    core().Script("SEND_FILE_RESPONSE", {10001, "", {}, {}});
    manager_ = QVAgentManager::make(agent_, "KOAGENT0123456789AB");
    // Set after the manager was made, which works because it holds the settings by reference and
    // reads the folders on each request.
    agent_.setFolders({{"Work", home_ + "/Work"}, {"Work2", home_ + "/Work2"}});
  }

  FakeCoreApi& core() { return core_.core(); }
  // Starts the agent and returns the start's request id.
  std::string Start(const std::string& code = "1234") {
    manager_->startAgentWithName("lab", code, reports_);
    return core().RequestsOf("START_AGENT_SERVE").back()["request_id"].asString();
  }
  // A request of another device for path, pushed as the event name.
  void Push(const std::string& start, const std::string& event, const std::string& item, const std::string& path,
            const std::string& more = "") {
    // The path has to be set before the event is played, because the manager reads it from the
    // entry while handling the event. An empty path asks for the root.
    core().SetProperty("U1", item, "get_path", path);
    core().Play(start, Events(event, item, more));
  }

  std::string root_;
  std::string home_;
  FakeModelCore core_;
  MemorySettingsStore settings_;
  MemorySecretStore secrets_;
  // Refers to the two stores above and is referred to by the manager below. Members are destroyed
  // in reverse order, so this order keeps each one alive for as long as it is used.
  QVRemoteAgent agent_{settings_, secrets_};
  std::shared_ptr<QVAgentManager> manager_;
  // The manager holds its delegate weakly, so the fixture has to own it or no report would be
  // heard.
  std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
};

TEST_F(AgentManagerTest, StartsStoreWhatTheCoreAccepted) {
  const std::string first = Start();
  Json::Value sent = core().RequestsOf("START_AGENT_SERVE")[0];
  EXPECT_EQ(sent["data"]["unique_id"].asString(), "KOAGENT0123456789AB");
  EXPECT_EQ(sent["data"]["name"].asString(), "lab");
  EXPECT_EQ(sent["data"]["pass_code"].asString(), "1234");
  // The request is out but not answered, and nothing may be stored yet.
  EXPECT_TRUE(agent_.agentToken().empty());
  core().Play(first, R"({"code":"RESPONSE_FAILED","error":{"detail_code":400,"description":"current user not online"}})");
  // The core's detail code 400 is not passed on; the delegate gets 0 and only the description
  // carries the reason.
  EXPECT_EQ(reports_->heard, std::vector<std::string>{"start failed 0 current user not online"});
  EXPECT_FALSE(manager_->isRegistered());
  EXPECT_TRUE(agent_.agentToken().empty());

  reports_->heard.clear();
  const std::string second = Start("");
  // An empty access code leaves the member out altogether and does not send an empty string.
  EXPECT_FALSE(core().RequestsOf("START_AGENT_SERVE").back()["data"].isMember("pass_code"));
  core().Play(second, R"({"code":"RESPONSE_SUCCESS"})");
  EXPECT_EQ(reports_->heard, std::vector<std::string>{"started lab"});
  EXPECT_TRUE(manager_->isOnline());
  EXPECT_EQ(agent_.agentName(), "lab");
  EXPECT_EQ(agent_.agentToken(), "KOAGENT0123456789AB");
  EXPECT_TRUE(agent_.passWord().empty());
  // A new code takes effect through another start, so the answer is played to the latest start
  // request and not to the one before.
  manager_->updatePassward("9876", reports_);
  core().Play(core().RequestsOf("START_AGENT_SERVE").back()["request_id"].asString(), R"({"code":"RESPONSE_SUCCESS"})");
  EXPECT_EQ(agent_.passWord(), "9876");
  // The code is kept in the secret store and not only readable through the settings object.
  EXPECT_EQ(secrets_.search(SecretStore::Kind::AgentAccessCode, {})[0].secret, "9876");

  // Unregistered: stopped first, then the server model goes.
  reports_->heard.clear();
  // This one is scripted with its reply, which PlayLater() delivers.
  core().Script("UNREGISTER_AGENT", {10001, "", {}, {R"({"code":"RESPONSE_SUCCESS"})"}});
  manager_->unregisterAgentWithDelegate(reports_);
  core().PlayLater();
  // The stop is sent from inside the unregistration's success handler and reported ahead of it, so
  // the order of the two lines is part of what is checked.
  EXPECT_EQ(reports_->heard, (std::vector<std::string>{"stopped lab", "unregistered"}));
  EXPECT_FALSE(manager_->isRegistered());
  EXPECT_EQ(core().RequestsOf("STOP_AGENT_SERVE").size(), 1u);
  // Releasing the server model ends the subscription, which is identified by the request id of the
  // last start, the one made by updatePassward().
  EXPECT_EQ(core().RequestsOf("UNSUBSCRIBE_AGENTSERVE").back()["request_id"].asString(),
            core().RequestsOf("START_AGENT_SERVE").back()["request_id"].asString());
}

TEST_F(AgentManagerTest, ListingsOfSharedFoldersOnly) {
  const std::string start = Start();
  // The root: the shared folders with their visible counts, no parent path.
  Push(start, "AGENTSERVE_LIST_FOLDER", "E1", "");
  std::vector<Json::Value> filled = core().RequestsOf("AGENT_ENTRY_ADD_ENTRIES");
  ASSERT_EQ(filled.size(), 1u);
  EXPECT_EQ(filled[0]["item_id"].asString(), "E1");
  const Json::Value& root = filled[0]["data"]["entries"];
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root[0]["name"].asString(), "Work");
  EXPECT_EQ(root[0]["type"].asString(), "folder");
  // Reports and Empty; the count takes direct children only, and Empty counts although all it
  // holds is hidden.
  EXPECT_EQ(root[0]["count"].asUInt64(), 2u);
  EXPECT_FALSE(root[0].isMember("parent_path"));
  EXPECT_EQ(root[1]["name"].asString(), "Work2");
  std::vector<Json::Value> answered = core().RequestsOf("SEND_RESPONSE");
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered[0]["data"], JsonOf(R"({"entry_id":"E1","code":0,"message":"completion"})"));

  // A sub-folder: the link first, files with sizes and times, nothing hidden, no FIFO.
  core().ClearRequests();
  Push(start, "AGENTSERVE_LIST_FOLDER", "E2", "Work\\Reports");
  filled = core().RequestsOf("AGENT_ENTRY_ADD_ENTRIES");
  ASSERT_EQ(filled.size(), 1u);
  // The file system gives no fixed order, so entries are looked up by name, and only the place of
  // the link, which goes first as a drive, is checked.
  std::map<std::string, Json::Value> byName;
  std::vector<std::string> order;
  for (const Json::Value& entry : filled[0]["data"]["entries"]) {
    byName[entry["name"].asString()] = entry;
    order.push_back(entry["name"].asString());
    EXPECT_EQ(entry["parent_path"].asString(), "Work\\Reports");
  }
  // Five items lie in the folder; .secret is hidden and the FIFO has no type to list, which leaves
  // the link and two files.
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], "link");
  EXPECT_EQ(byName["link"]["type"].asString(), "drive");
  EXPECT_EQ(byName["r.txt"]["type"].asString(), "file");
  EXPECT_EQ(byName["r.txt"]["length"].asUInt64(), 5u);
  EXPECT_FALSE(byName["r.txt"]["isPreviewable"].asBool());
  // The file clock may count from another epoch than Unix time, so it is converted first and then
  // cut to whole seconds, the unit a listing carries.
  const auto modified = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::file_clock::to_sys(fs::last_write_time(home_ + "/Work/Reports/r.txt")).time_since_epoch());
  EXPECT_EQ(byName["r.txt"]["modified"].asInt64(), modified.count());
  EXPECT_TRUE(byName["b.png"]["isPreviewable"].asBool());
  EXPECT_EQ(core().RequestsOf("SEND_RESPONSE").size(), 1u);

  // A folder of hidden files only: an empty listing, still answered.
  core().ClearRequests();
  Push(start, "AGENTSERVE_LIST_FOLDER", "E3", "Work\\Empty");
  // With no visible child there is nothing to add, so only the response goes out. A device can
  // thus tell an empty folder from a refused one.
  EXPECT_TRUE(core().RequestsOf("AGENT_ENTRY_ADD_ENTRIES").empty());
  EXPECT_EQ(core().RequestsOf("SEND_RESPONSE").size(), 1u);

  // Out of the shared folders, hidden, a file, nothing at all: unanswered.
  for (const char* path : {"Work\\..\\..\\outside", "Work\\Reports\\link", "Work\\Empty\\.only", "Work\\Reports\\r.txt",
                           "Elsewhere", "C:\\"}) {
    core().ClearRequests();
    Push(start, "AGENTSERVE_LIST_FOLDER", "E4", path);
    // Not even an error response may go out, so the check covers requests of every kind.
    EXPECT_TRUE(core().requests().empty()) << path;
  }
}

TEST_F(AgentManagerTest, DownloadsPreviewsAndUploadsAnswerWithAFileRemovedAfterwards) {
  const std::string start = Start();
  Push(start, "AGENTSERVE_DOWNLOAD_FILE", "D1", "Work\\Reports\\r.txt");
  std::vector<Json::Value> sent = core().RequestsOf("SEND_FILE_RESPONSE");
  ASSERT_EQ(sent.size(), 1u);
  // The path is the user's own file, not a copy, which is why it must still exist after the final
  // report below.
  EXPECT_EQ(sent[0]["data"], JsonOf(R"({"entry_id":"D1","file_name":"r.txt","file_path":")" + home_ +
                                    R"(/Work/Reports/r.txt"})"));
  core().Play(sent[0]["request_id"].asString(), kDone);
  EXPECT_TRUE(fs::exists(home_ + "/Work/Reports/r.txt"));

  // The preview: a JPEG of at most the named size, from a private file.
  core().ClearRequests();
  Push(start, "AGENTSERVE_PREVIEW_FILE", "P1", "Work\\Reports\\b.png");
  sent = core().RequestsOf("SEND_FILE_RESPONSE");
  ASSERT_EQ(sent.size(), 1u);
  const std::string preview = sent[0]["data"]["file_path"].asString();
  EXPECT_EQ(sent[0]["data"]["file_name"].asString(), "b.jpg");
  struct stat file, folder;
  ASSERT_EQ(stat(preview.c_str(), &file), 0);
  ASSERT_EQ(stat(fs::path(preview).parent_path().c_str(), &folder), 0);
  // The mask strips the file type bits that st_mode also carries, leaving the permissions.
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString(preview), "JPEG"));
  // 2000 x 1000 against 1024 x 1024 is limited by its width: 1024 / 2000 = 0.512, and 1000 * 0.512
  // = 512.
  EXPECT_EQ(image.size(), QSize(1024, 512));
  core().Play(sent[0]["request_id"].asString(), kDone);
  EXPECT_FALSE(fs::exists(preview));

  // The upload: a copy, named after the file, removed after the final report.
  core().ClearRequests();
  Push(start, "AGENTSERVE_UPLOAD_RESOURCE", "U1", "Work\\Reports\\r.txt", R"(,"AGENTSERVE_BOARD_ID":"B1")");
  sent = core().RequestsOf("SEND_FILE_RESPONSE");
  ASSERT_EQ(sent.size(), 1u);
  const std::string copy = sent[0]["data"]["file_path"].asString();
  EXPECT_NE(copy, home_ + "/Work/Reports/r.txt");
  EXPECT_EQ(sent[0]["data"]["file_name"].asString(), "r.txt");
  EXPECT_EQ(sent[0]["data"]["board_id"].asString(), "B1");
  EXPECT_TRUE(fs::exists(copy));
  // A progress report is not final, so the copy has to survive it; removing it now would break an
  // upload still under way.
  core().Play(sent[0]["request_id"].asString(),
              R"({"code":"RESPONSE_SUCCESS","data":{"upload_status":"UPLOADING","progress":0.5}})");
  EXPECT_TRUE(fs::exists(copy));
  // A failure ends the transfer just as success does, so the copy goes here too while the original
  // stays.
  core().Play(sent[0]["request_id"].asString(), R"({"code":"RESPONSE_FAILED","data":{"upload_status":"ERROR"}})");
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_TRUE(fs::exists(home_ + "/Work/Reports/r.txt"));

  // What is not shared, hidden, no file or not previewable: unanswered.
  const struct {
    const char* event;
    const char* path;
  } refused[] = {
      {"AGENTSERVE_DOWNLOAD_FILE", "Work\\Reports\\.secret"},
      {"AGENTSERVE_DOWNLOAD_FILE", "Work\\Reports"},
      {"AGENTSERVE_DOWNLOAD_FILE", "Work\\..\\..\\outside\\x"},
      {"AGENTSERVE_UPLOAD_RESOURCE", "Work\\Empty\\.only"},
      {"AGENTSERVE_UPLOAD_RESOURCE", "Work\\Reports\\link"},
      {"AGENTSERVE_PREVIEW_FILE", "Work\\Reports\\r.txt"},
      {"AGENTSERVE_QUERY_UPLOAD_PROGRESS", "Work\\Reports\\r.txt"},
  };
  // Two of these name a shared, visible file and are still refused: text has no preview, and
  // progress queries are only logged.
  for (const auto& r : refused) {
    core().ClearRequests();
    Push(start, r.event, "R1", r.path);
    EXPECT_TRUE(core().requests().empty()) << r.event << " " << r.path;
  }
}

TEST(AgentPreviewImages, ScaledSizes) {
  using Size = QVAgentManager::Size;
  // All are fitted into 100 x 100. For 400 x 100 the ratios are 0.25 and 1, so the width limits
  // and the height becomes 25; for 100 x 300 they are 1 and 1/3, so the height limits. The size 0
  // x 500 stays as it is although it is too tall, since a zero side allows no ratio.
  const struct {
    Size size;
    Size fitted;
  } cases[] = {
      {{2000, 1000}, {100, 50}}, {{1000, 2000}, {50, 100}}, {{50, 40}, {50, 40}},
      {{0, 500}, {0, 500}},      {{100, 100}, {100, 100}},  {{400, 100}, {100, 25}},
      {{100, 300}, {100.0 / 3, 100}},
  };
  for (const auto& c : cases) {
    const Size fitted = QVAgentManager::getScaledPageDimension(c.size, {100, 100});
    EXPECT_DOUBLE_EQ(fitted.width, c.fitted.width) << c.size.width << "x" << c.size.height;
    EXPECT_DOUBLE_EQ(fitted.height, c.fitted.height) << c.size.width << "x" << c.size.height;
  }
}

TEST(AgentPreviewImages, PicturesAndPdfPages) {
  const std::string folder = qvtest::MakeTempDir("agent-previews");
  WritePng(folder + "/clear.png", 2000, 1000, Qt::transparent);
  WritePng(folder + "/small.png", 50, 40, Qt::red);
  WritePdf(folder + "/two.pdf", 2);
  WriteFile(folder + "/bad.png", "not a picture");
  WriteFile(folder + "/bad.pdf", "%PDF-1.4 broken");

  std::string type;
  // The file size of 1 is made up; it appears only in the log and has no effect on the result.
  std::optional<QByteArray> bytes = QVAgentManager::createImagePreview(folder + "/clear.png", 1, {100, 100}, &type);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(type, "image/jpeg");
  QImage image = QImage::fromData(*bytes, "JPEG");
  EXPECT_EQ(image.size(), QSize(100, 50));
  // White where the picture was transparent.
  EXPECT_GT(qGray(image.pixel(50, 25)), 245);
  bytes = QVAgentManager::createImagePreview(folder + "/small.png", 1, {100, 100}, &type);
  ASSERT_TRUE(bytes);
  // Smaller than the limit, so it keeps its size and is not enlarged.
  EXPECT_EQ(QImage::fromData(*bytes, "JPEG").size(), QSize(50, 40));
  // Still holds "image/jpeg" from the calls before; without clearing it the check below could not
  // show that a failed read leaves the type alone.
  type.clear();
  EXPECT_FALSE(QVAgentManager::createImagePreview(folder + "/bad.png", 1, {100, 100}, &type));
  EXPECT_TRUE(type.empty());

  bytes = QVAgentManager::createPDFPreview(folder + "/two.pdf", {100, 100}, 1, &type);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(type, "image/png");
  image = QImage::fromData(*bytes, "PNG");
  EXPECT_EQ(image.height(), 100);  // A4 is taller than wide
  EXPECT_LT(image.width(), 100);
  // The page's black corner over its white.
  EXPECT_LT(qGray(image.pixel(1, 1)), 10);
  EXPECT_GT(qGray(image.pixel(image.width() - 2, image.height() - 2)), 245);
  // Page 2 is the last valid number of this document; 3 and 0 test the two ends of the range.
  EXPECT_TRUE(QVAgentManager::createPDFPreview(folder + "/two.pdf", {100, 100}, 2, &type));
  EXPECT_FALSE(QVAgentManager::createPDFPreview(folder + "/two.pdf", {100, 100}, 3, &type));
  EXPECT_FALSE(QVAgentManager::createPDFPreview(folder + "/two.pdf", {100, 100}, 0, &type));
  EXPECT_FALSE(QVAgentManager::createPDFPreview(folder + "/bad.pdf", {100, 100}, 1, &type));
  EXPECT_FALSE(QVAgentManager::createPDFPreview(folder + "/missing.pdf", {100, 100}, 1, &type));
}

}  // namespace
