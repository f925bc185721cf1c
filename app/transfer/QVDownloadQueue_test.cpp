// test-label: e2e
// The download queue and its tasks against the test server's generated
// downloads: names from Content-Disposition made safe, free names, the list
// file, resuming by Range and If-Range (and starting over when the file
// changed), cancelling, request matching and the running flag, through the
// application's URL cache and cookie jar as the program runs them (a download
// asks the server whatever the cache holds; a download the server sends on to
// another host arrives there without the session's cookies). Bodies are
// checked against the MD5 that Python computes of the server's content.
#include "app/transfer/QVDownloadQueue.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <json/json.h>

#include <gtest/gtest.h>

#include "app/http/QVAppNetwork.h"
#include "app/http/QVCookieJarStore.h"
#include "app/http/QVSessionCookies.h"
#include "app/shell/QVModelEvents.h"
#include "app/transfer/QVPlistFileManager.h"
#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"
#include "testing/TestTime.h"
#include "testing/server/QvTestServer.h"

namespace {

namespace fs = std::filesystem;

class QtApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "QVDownloadQueue_test";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
  }
};
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new QtApplication);

bool WaitFor(const std::function<bool()>& done, int ms = 15000) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(5);
  QTimer::singleShot(qvtest::ScaledMs(ms), &loop, &QEventLoop::quit);
  if (!done()) loop.exec();
  return done();
}

void Settle(int ms = 300) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

std::string Md5OfFile(const std::string& path) {
  return qvtest::RunTool("openssl md5 -r " + qvtest::ShellQuote(path) + " | cut -c1-32").output.substr(0, 32);
}

// The MD5 of a generated body as Python computes it from the rule the server serves by.
std::string ServedMd5(int64_t size, int version) {
  return qvtest::RunTool(std::string(qvtest::kPython) + " -c 'import hashlib,sys; n,v=map(int,sys.argv[1:]); " +
                         "print(hashlib.md5(bytes((i*7+v)%251 for i in range(n))).hexdigest())' " +
                         std::to_string(size) + " " + std::to_string(version))
      .output.substr(0, 32);
}

// Whether the file holds exactly the served body, compared by cmp with the
// body Python writes from the server's rule.
bool HoldsServedBody(const std::string& path, int64_t size, int version) {
  const std::string expected = qvtest::MakeTempDir("expected") + "/body";
  qvtest::RunTool(std::string(qvtest::kPython) + " -c 'import sys; n,v=map(int,sys.argv[1:3]); " +
                  "open(sys.argv[3],\"wb\").write(bytes((i*7+v)%251 for i in range(n)))' " + std::to_string(size) +
                  " " + std::to_string(version) + " " + qvtest::ShellQuote(expected));
  return qvtest::RunTool("cmp " + qvtest::ShellQuote(expected) + " " + qvtest::ShellQuote(path)).status == 0;
}

std::string Escaped(const std::string& text) {
  return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

// A row that records what the task tells it.
class RecordingRow final : public QVDownloadTaskUIDelegate {
 public:
  void downloadTaskDownloadProgress(QVDownloadTask&, double progress) override { progresses.push_back(progress); }
  void downloadTaskUpdateFileName(QVDownloadTask&, const std::string& name) override { names.push_back(name); }
  void downloadTaskDestination(const std::string& path) override { destinations.push_back(path); }
  void downloadTaskFialed() override { ++failures; }
  std::vector<double> progresses;
  std::vector<std::string> names, destinations;
  int failures = 0;
};

class QVDownloadQueueServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { started_ = server_.Start(); }
  static void TearDownTestSuite() { server_.Stop(); }
  void SetUp() override {
    ASSERT_TRUE(started_);
    // As the application runs it: through the process's URL cache.
    network_.install(queue_.network());
    server().Control("DELETE", "/transfers");
    observer_ = QVNotificationCenter::defaultCenter().addObserver(
        QVDownLoadManager::kNotification, [this](const std::any& status) { statuses_.push_back(std::any_cast<int>(status)); });
  }
  void TearDown() override {
    QVNotificationCenter::defaultCenter().removeObserver(observer_);
    server().Control("DELETE", "/transfers");
  }
  static qvtest::QvTestServer& server() { return server_; }

  std::string Link(const std::string& name, int64_t size, const std::string& extra = {}) const {
    return server().Url("http", "/downloads/" + name + "?size=" + std::to_string(size) + extra);
  }
  // The requests the server saw for name: "range|if-range|status" each.
  // Repeats of the first request, when it asked for the whole file, are left
  // out: Qt's HTTP layer sends a GET again on a new connection when the server
  // closes the old one mid-body, and may report the cut all the same; the
  // task then drops the reply and nobody reads the repeat's answer. What the
  // task itself sent is counted in the log (Starts).
  std::vector<std::string> Seen(const std::string& name) const {
    std::vector<std::string> seen;
    for (const auto& entry : Arrived(name)) {
      std::string request = entry["range"].asString() + "|" + entry["if_range"].asString() + "|" +
                            std::to_string(entry["status"].asInt());
      if (!seen.empty() && request == seen.front() && request.starts_with("||")) continue;
      seen.push_back(std::move(request));
    }
    return seen;
  }
  // Every request for name that reached the server, oldest first.
  std::vector<Json::Value> Arrived(const std::string& name) const {
    std::string body;
    server().Control("GET", "/downloads", {}, &body);
    Json::Value root;
    Json::Reader().parse(body, root);
    std::vector<Json::Value> arrived;
    for (const auto& entry : root["downloads"]) {
      if (entry["name"].asString() == name) arrived.push_back(entry);
    }
    return arrived;
  }
  // How many requests the tasks sent for name, as the log tells.
  static size_t Starts(const std::string& log, const std::string& name) {
    const std::string line =
        "download start: " + QVDownloadTask::loggableUrl(server().Url("http", "/downloads/" + name));
    size_t count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size())) {
      const char next = at + line.size() < log.size() ? log[at + line.size()] : '\0';
      if (next == '\r' || next == '\n') ++count;  // the whole link, not a longer name
    }
    return count;
  }
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(downloads_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static inline qvtest::QvTestServer server_;
  static inline bool started_ = false;
  std::string root_ = qvtest::MakeTempDir("downloads");
  std::string downloads_ = (fs::create_directory(root_ + "/Downloads"), root_ + "/Downloads");
  QVPlistFileManager list_{qvtest::MakeTempDir("data") + "/Plist/DownloadFileList.plist"};
  QVDownloadQueue queue_{downloads_, list_};
  QVAppNetwork network_{QString::fromStdString(qvtest::MakeTempDir("url-cache"))};
  std::vector<int> statuses_;
  QVNotificationCenter::ObserverId observer_ = 0;
};

TEST_F(QVDownloadQueueServer, SavesUnderSafeFreeNamesAndListsThem) {
  const std::string euro = Escaped("attachment; filename*=UTF-8''%E2%82%AC%20rates.pdf; filename=\"rates.pdf\"");
  queue_.downloadFileWithURLRequest(Link("one", 70000, "&disposition=" + euro + "&d=" + Escaped("€ rates.pdf")));
  EXPECT_EQ(statuses_, std::vector<int>{QVDownLoadManager::kStatusStarted});
  queue_.downloadFileWithURLRequest(Link("two", 5000, "&version=4&disposition=" + euro));
  queue_.downloadFileWithURLRequest(Link("three", 100, "&disposition=" + Escaped("attachment; filename=\"../x\"")));
  EXPECT_EQ(std::count(statuses_.begin(), statuses_.end(), QVDownLoadManager::kStatusStarted), 1);
  ASSERT_TRUE(WaitFor([&] { return !queue_.isRunning(); }));
  EXPECT_TRUE(queue_.tasks().empty());
  EXPECT_EQ(std::count(statuses_.begin(), statuses_.end(), QVDownLoadManager::kStatusFinished), 3);
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"x", "€ rates(1).pdf", "€ rates.pdf"}))
      << "nothing outside the folder, no partial file left";
  EXPECT_FALSE(fs::exists(root_ + "/x"));
  const auto names = list_.fileNames();
  ASSERT_TRUE(names);
  EXPECT_EQ(names->size(), 3u);
  // Which of the first two finished first decides which got the number.
  const std::string first = fs::file_size(downloads_ + "/€ rates.pdf") == 70000 ? "€ rates.pdf" : "€ rates(1).pdf";
  EXPECT_EQ(Md5OfFile(downloads_ + "/" + first), ServedMd5(70000, 0));
  EXPECT_EQ(Md5OfFile(downloads_ + "/x"), ServedMd5(100, 0));
}

TEST_F(QVDownloadQueueServer, CutDownloadResumesByRangeWhenTheNetworkIsBack) {
  constexpr int64_t kSize = 3 * 1024 * 1024;
  constexpr int64_t kCut = 1024 * 1024 + 17;
  ASSERT_EQ(server().Control("POST", "/transfers", R"({"mode": "cut", "after": )" + std::to_string(kCut) +
                                                       R"(, "times": 1})"),
            200);
  RecordingRow row;
  queue_.downloadFileWithURLRequest(Link("cut", kSize, "&version=9&disposition=attachment%3B%20filename%3Dbig.bin"));
  ASSERT_EQ(queue_.tasks().size(), 1u);
  const std::shared_ptr<QVDownloadTask> task = queue_.tasks().front();
  task->setUiDelegate(&row);
  ASSERT_TRUE(WaitFor([&] { return task->taskFailed(); }));
  EXPECT_TRUE(queue_.isRunning()) << "a failed download keeps the queue running";
  EXPECT_EQ(row.failures, 1);
  ASSERT_TRUE(task->resumeData());
  EXPECT_EQ(task->resumeData()->length, kCut);
  EXPECT_EQ(task->resumeData()->validator, "\"9-" + std::to_string(kSize) + "\"");

  QVNotificationCenter::defaultCenter().postNotification(QVModelEvents::kNetworkConnectedNotificationForDownload);
  ASSERT_TRUE(WaitFor([&] { return !queue_.isRunning(); }));
  EXPECT_TRUE(task->taskCompleted());
  EXPECT_FALSE(task->taskFailed());
  EXPECT_FALSE(task->resumeData());
  EXPECT_EQ(Seen("cut"), (std::vector<std::string>{
                             "||200", "bytes=" + std::to_string(kCut) + "-|\"9-" + std::to_string(kSize) + "\"|206"}));
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"big.bin"});
  EXPECT_EQ(Md5OfFile(downloads_ + "/big.bin"), ServedMd5(kSize, 9));
  EXPECT_GE(row.progresses.front(), 0.0);
  EXPECT_EQ(row.progresses.back(), 1.0);
  EXPECT_EQ(row.destinations, std::vector<std::string>{downloads_ + "/big.bin"});
}

// Cut, then refused once with an error page, then served by range: the page
// never enters the file, the resume data stays the cut one, and the log names
// the error without the session the link carries.
TEST_F(QVDownloadQueueServer, RefusedResumeWritesNothingAndTheFileComesWhole) {
  constexpr int64_t kSize = 300000;
  constexpr int64_t kCut = 100000;
  ASSERT_EQ(server().Control("POST", "/transfers", R"({"mode": "cut", "after": 100000, "times": 1})"), 200);
  RecordingRow row;
  queue_.downloadFileWithURLRequest(
      Link("refused", kSize, "&version=3&sessionid=S3CR3T-SESSION&disposition=attachment%3B%20filename%3Dr.bin"));
  const std::shared_ptr<QVDownloadTask> task = queue_.tasks().front();
  task->setUiDelegate(&row);
  ASSERT_TRUE(WaitFor([&] { return task->taskFailed(); }));

  // For the resume only: a late repeat of the cut request must not take it.
  ASSERT_EQ(server().Control("POST", "/transfers", R"({"status": 503, "times": 1, "ranged": true})"), 200);
  QVNotificationCenter::defaultCenter().postNotification(QVModelEvents::kNetworkConnectedNotificationForDownload);
  ASSERT_TRUE(WaitFor([&] { return row.failures == 2; }));
  EXPECT_FALSE(task->isRunning());
  EXPECT_TRUE(task->taskFailed());
  ASSERT_TRUE(task->resumeData());
  EXPECT_EQ(task->resumeData()->length, kCut) << "nothing of the error page kept";
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(task->resumeData()->partialPath)), kCut);

  QVNotificationCenter::defaultCenter().postNotification(QVModelEvents::kNetworkConnectedNotificationForDownload);
  ASSERT_TRUE(WaitFor([&] { return task->taskCompleted(); }));
  const std::string range = "bytes=" + std::to_string(kCut) + "-|\"3-" + std::to_string(kSize) + "\"|";
  EXPECT_EQ(Seen("refused"), (std::vector<std::string>{"||200", range + "503", range + "206"}));
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"r.bin"});
  EXPECT_TRUE(HoldsServedBody(downloads_ + "/r.bin", kSize, 3));

  const std::string log = qvtest::ReadAppLog();
  EXPECT_EQ(Starts(log, "refused"), 3u) << "one request per run, the resume sent once each time";
  EXPECT_NE(log.find("Download failed! Error - ServiceUnavailableError (HTTP 503) " +
                     QVDownloadTask::loggableUrl(Link("refused", 0))),
            std::string::npos);
  EXPECT_EQ(log.find("S3CR3T"), std::string::npos) << "the session id stays out of the log";
}

TEST_F(QVDownloadQueueServer, ChangedFileStartsOverFromTheBeginning) {
  constexpr int64_t kSize = 2 * 1024 * 1024;
  ASSERT_EQ(server().Control("POST", "/transfers", R"({"mode": "cut", "after": 1000000, "times": 1})"), 200);
  queue_.downloadFileWithURLRequest(Link("changed", kSize, "&disposition=attachment%3B%20filename%3Dclip.mov.mp4"));
  const std::shared_ptr<QVDownloadTask> task = queue_.tasks().front();
  ASSERT_TRUE(WaitFor([&] { return task->taskFailed(); }));
  ASSERT_EQ(server().Control("POST", "/downloads/changed/change"), 200);
  task->run();
  ASSERT_TRUE(WaitFor([&] { return task->taskCompleted(); }));
  const auto seen = Seen("changed");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], "bytes=1000000-|\"0-" + std::to_string(kSize) + "\"|200");
  // Answered whole, the transfer is a fresh one: its doubled ending is repaired.
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"clip.mov"});
  EXPECT_EQ(Md5OfFile(downloads_ + "/clip.mov"), ServedMd5(kSize, 1)) << "the new file whole, nothing of the old";
}

// A file replaced on the server after it was downloaded: downloaded again,
// it is asked of the server and saved as the server now holds it, though the
// URL cache saw the first answer (an ETag and no caching headers).
TEST_F(QVDownloadQueueServer, ReplacedFileDownloadedAgainHoldsTheNewBytes) {
  constexpr int64_t kSize = 5000;
  const std::string link = Link("replaced", kSize);
  queue_.downloadFileWithURLRequest(link);
  ASSERT_TRUE(WaitFor([&] { return !queue_.isRunning(); }));
  // Whatever the cache keeps of an answer is on its disk before the next click.
  network_.cache().waitForBackgroundWork();
  ASSERT_EQ(server().Control("POST", "/downloads/replaced/change"), 200);
  queue_.downloadFileWithURLRequest(link);
  ASSERT_TRUE(WaitFor([&] { return !queue_.isRunning(); }));
  network_.cache().waitForBackgroundWork();
  EXPECT_EQ(Arrived("replaced").size(), 2u) << "each download asks the server";
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"replaced", "replaced(1)"}));
  EXPECT_TRUE(HoldsServedBody(downloads_ + "/replaced", kSize, 0));
  EXPECT_TRUE(HoldsServedBody(downloads_ + "/replaced(1)", kSize, 1)) << "the file the server holds now";
  EXPECT_FALSE(network_.cache().metaData(QUrl(QString::fromStdString(link))).isValid())
      << "a download leaves no copy in the cache";
}

// Another request for the same address (a page's image, a prefetch) left
// the answer in the URL cache, fresh for an hour by its headers; the file is
// then replaced on the server: the download asks the server and saves the new
// bytes, never the cache's.
TEST_F(QVDownloadQueueServer, ALinkTheURLCacheHoldsIsDownloadedFromTheServer) {
  constexpr int64_t kSize = 6000;
  const std::string link = Link("cached", kSize, "&version=2");
  QNetworkReply* other = queue_.network().get(QNetworkRequest(QUrl(QString::fromStdString(link))));
  ASSERT_TRUE(WaitFor([other] { return other->isFinished(); }));
  ASSERT_EQ(other->error(), QNetworkReply::NoError);
  other->deleteLater();
  network_.cache().waitForBackgroundWork();
  ASSERT_TRUE(network_.cache().metaData(QUrl(QString::fromStdString(link))).isValid()) << "the cache holds the link";
  ASSERT_EQ(server().Control("POST", "/downloads/cached/change"), 200);
  queue_.downloadFileWithURLRequest(link);
  ASSERT_TRUE(WaitFor([&] { return !queue_.isRunning(); }));
  EXPECT_EQ(Arrived("cached").size(), 2u) << "the download asked the server";
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"cached"});
  EXPECT_TRUE(HoldsServedBody(downloads_ + "/cached", kSize, 3)) << "the file the server holds now";
}

// The signed-in user's session cookies are in the jar for the server's host
// (127.0.0.1); the server answers a download with a 302. Sent on to its
// other loopback name, the download arrives there without them, as a fresh
// request, and is saved as that host serves it; sent on within the server's
// host it still carries them.
TEST_F(QVDownloadQueueServer, ADownloadSentOnToAnotherHostTakesNoSessionCookieThere) {
  QVCookieJarStore jar(network_.cookieJar());
  QVSessionCookies::store(QVSessionCookies::sessionCookies("U-ada", "s3cr3t-session-token", server().Url("http", "")),
                          {&jar});
  const std::string port = std::to_string(server().Port());
  const struct {
    const char* what;
    std::string name;      // the link's
    std::string location;  // of the 302
    std::string arrived;   // the download's name where it arrived
    std::string host;      // as its Host header named the server
    Json::Value cookie;    // the Cookie header that arrived; null: none
  } cases[] = {
      {"to the other loopback name", "moved-away", "http://localhost:" + port + "/downloads/away?size=7000&version=4",
       "away", "localhost:" + port, Json::Value()},
      {"within the server's host", "moved-within", "/downloads/within?size=7000&version=4", "within",
       "127.0.0.1:" + port, "c_user=U-ada; token=s3cr3t-session-token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(server().Control("POST", "/redirects",
                               R"({"path": "/downloads/)" + c.name + R"(", "location": ")" + c.location +
                                   R"(", "times": 1})"),
              200);
    queue_.downloadFileWithURLRequest(Link(c.name, 100));
    ASSERT_TRUE(WaitFor([&] { return !queue_.isRunning(); }));
    const std::vector<Json::Value> arrived = Arrived(c.arrived);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0]["host"].asString(), c.host);
    EXPECT_EQ(arrived[0]["cookie"], c.cookie);
    EXPECT_TRUE(HoldsServedBody(downloads_ + "/" + c.arrived, 7000, 4)) << "saved as that host serves it, named so";
  }
}

// Downloaded whole once, then cut on the next download: the cut and the
// resume by range both happen at the server, not in the URL cache.
TEST_F(QVDownloadQueueServer, CutDownloadOfAFileDownloadedBeforeResumesAtTheServer) {
  constexpr int64_t kSize = 300000;
  constexpr int64_t kCut = 100000;
  const std::string link = Link("again-cut", kSize, "&version=5");
  queue_.downloadFileWithURLRequest(link);
  ASSERT_TRUE(WaitFor([&] { return !queue_.isRunning(); }));
  network_.cache().waitForBackgroundWork();
  ASSERT_EQ(server().Control("POST", "/transfers", R"({"mode": "cut", "after": 100000, "times": 1})"), 200);
  queue_.downloadFileWithURLRequest(link);
  ASSERT_EQ(queue_.tasks().size(), 1u);
  const std::shared_ptr<QVDownloadTask> task = queue_.tasks().front();
  ASSERT_TRUE(WaitFor([&] { return !task->isRunning(); }));
  ASSERT_TRUE(task->taskFailed()) << "the second download was cut at the server";
  QVNotificationCenter::defaultCenter().postNotification(QVModelEvents::kNetworkConnectedNotificationForDownload);
  ASSERT_TRUE(WaitFor([&] { return task->taskCompleted(); }));
  const std::vector<std::string> seen = Seen("again-cut");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "bytes=" + std::to_string(kCut) + "-|\"5-" + std::to_string(kSize) + "\"|206");
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"again-cut", "again-cut(1)"}));
  EXPECT_TRUE(HoldsServedBody(downloads_ + "/again-cut(1)", kSize, 5));
}

TEST_F(QVDownloadQueueServer, CancelledDownloadReportsNothingMore) {
  ASSERT_EQ(server().Control("POST", "/transfers", R"({"mode": "stall"})"), 200);
  RecordingRow row;
  queue_.downloadFileWithURLRequest(Link("stalled", 1000));
  const std::shared_ptr<QVDownloadTask> task = queue_.tasks().front();
  task->setUiDelegate(&row);
  ASSERT_TRUE(WaitFor([&] { return Seen("stalled").size() == 1; }));
  task->cancel();
  Settle();
  EXPECT_EQ(row.failures, 0);
  EXPECT_FALSE(task->taskFailed());
  EXPECT_FALSE(task->isRunning());
  EXPECT_TRUE(queue_.tasks().empty());
  EXPECT_FALSE(queue_.isRunning());
  EXPECT_EQ(statuses_.back(), QVDownLoadManager::kStatusCancelled);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{}) << "its partial file went with it";
}

TEST_F(QVDownloadQueueServer, RequestsMatchTheirLinkWhateverTheSessionId) {
  ASSERT_EQ(server().Control("POST", "/transfers", R"({"mode": "stall"})"), 200);
  const auto url = [](const std::string& path) { return server().Url("http", "/downloads/" + path); };
  const struct {
    std::string url;
    size_t tasks;  // after this request
  } requests[] = {
      {url("12"), 1},
      {url("1"), 2},  // a prefix of the waiting link is another file
      {url("1?sessionid=s2"), 2},  // the same link in another session
      {url("1?d=a&sessionid=s1"), 3},
      {url("1?d=a&sessionid=s2"), 3},
      {url("1?d=ab"), 4},
  };
  for (const auto& request : requests) {
    queue_.downloadFileWithURLRequest(request.url);
    EXPECT_EQ(queue_.tasks().size(), request.tasks) << request.url;
  }
  EXPECT_EQ(queue_.fetchTaskWithRequest(url("1?sessionid=zz")), queue_.tasks()[2]);
  EXPECT_EQ(queue_.fetchTaskWithRequest(url("1?d=b")), nullptr);
}

TEST_F(QVDownloadQueueServer, AskingAgainForAFailedDownloadRunsIt) {
  ASSERT_EQ(server().Control("POST", "/transfers", R"({"mode": "cut", "after": 1000, "times": 1})"), 200);
  queue_.downloadFileWithURLRequest(Link("again", 5000));
  const std::shared_ptr<QVDownloadTask> task = queue_.tasks().front();
  ASSERT_TRUE(WaitFor([&] { return task->taskFailed(); }));
  queue_.downloadFileWithURLRequest(Link("again", 5000, "&sessionid=s2"));
  EXPECT_EQ(queue_.tasks().size(), 1u) << "the failed task itself runs again";
  ASSERT_TRUE(WaitFor([&] { return task->taskCompleted(); }, 5000)) << "the network never came back in between";
  EXPECT_EQ(Seen("again").size(), 2u);
  EXPECT_EQ(Md5OfFile(downloads_ + "/again"), ServedMd5(5000, 0));
}

TEST_F(QVDownloadQueueServer, MissingFolderIsMadeAndAnUnusableOneFailsBeforeAsking) {
  std::ofstream(root_ + "/file") << "x";
  const struct {
    std::string folder, name;
    bool saved;
  } cases[] = {
      {root_ + "/made/Downloads", "made", true},
      {root_ + "/file", "unusable", false},  // a file where the folder should be
  };
  for (const auto& c : cases) {
    QVDownloadQueue queue(c.folder, list_);
    queue.downloadFileWithURLRequest(Link(c.name, 100));
    const std::shared_ptr<QVDownloadTask> task = queue.tasks().front();
    if (c.saved) {
      ASSERT_TRUE(WaitFor([&] { return task->taskCompleted(); })) << c.name;
      EXPECT_EQ(Md5OfFile(c.folder + "/" + c.name), ServedMd5(100, 0));
      continue;
    }
    EXPECT_TRUE(task->taskFailed()) << "failed at once, with nowhere to write";
    EXPECT_FALSE(task->isRunning());
    Settle();
    EXPECT_EQ(Seen(c.name), std::vector<std::string>{}) << "nothing asked of the server";
  }
}

TEST_F(QVDownloadQueueServer, CancellingAllLeavesTheQueueIdle) {
  ASSERT_EQ(server().Control("POST", "/transfers", R"({"mode": "stall"})"), 200);
  queue_.downloadFileWithURLRequest(Link("a", 10));
  queue_.downloadFileWithURLRequest(Link("b", 10));
  ASSERT_TRUE(WaitFor([&] { return Seen("b").size() == 1; }));
  const std::shared_ptr<QVDownloadTask> held = queue_.tasks().front();
  queue_.cancelAllTask();
  EXPECT_FALSE(queue_.isRunning()) << "quitting need not ask about downloads that are gone";
  EXPECT_TRUE(queue_.tasks().empty());
  Settle();
  EXPECT_FALSE(held->taskFailed()) << "a closed transfer reports nothing";
  EXPECT_FALSE(queue_.isRunning());
}

TEST(QVDownloadQueueStart, RemovesItsOwnPartialFilesADayOld) {
  const std::string folder = qvtest::MakeTempDir("stale");
  const auto now = fs::file_time_type::clock::now();
  const struct {
    std::string name;
    std::chrono::hours age;
    bool kept;
  } files[] = {
      {".download-a1B2c3.part", std::chrono::hours(25), false},
      {".download-d4E5f6.part", std::chrono::hours(23), true},  // may still be resumed
      {"film.part", std::chrono::hours(48), true},               // another program's
      {".download-old.txt", std::chrono::hours(48), true},
      {"report.pdf", std::chrono::hours(48), true},
  };
  for (const auto& file : files) {
    std::ofstream(folder + "/" + file.name) << "x";
    fs::last_write_time(folder + "/" + file.name, now - file.age);
  }
  QVPlistFileManager list(qvtest::MakeTempDir("stale-list") + "/DownloadFileList.plist");
  QVDownloadQueue queue(folder, list);
  for (const auto& file : files) EXPECT_EQ(fs::exists(folder + "/" + file.name), file.kept) << file.name;
}

TEST(QVDownloadQueueNames, LogLinesAndKeysLeaveTheSessionOut) {
  EXPECT_EQ(QVDownloadTask::loggableUrl("https://u:p@h.test/files/1?sessionid=secret&d=a#f"), "https://h.test/files/1");
  EXPECT_EQ(QVDownloadQueue::withoutSessionId("https://h.test/f?a=1&sessionid=s&d=x"), "https://h.test/f?a=1&d=x");
  EXPECT_EQ(QVDownloadQueue::withoutSessionId("https://h.test/f?sessionid=s"), "https://h.test/f");
}

}  // namespace
