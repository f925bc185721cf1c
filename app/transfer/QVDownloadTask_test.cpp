// test-label: peer
// One download task against Python's HTTP server (testing/peers/http_server.py)
// through the application's manager: the saved name and its repair taken
// from the answer's address, where a redirect led, and what the delegate is
// told of an answer that holds no file and of an address that is no web one.
#include "app/transfer/QVDownloadTask.h"

#include <QUrl>
#include <QUrlQuery>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "app/http/QVAppNetworkManager.h"
#include "app/transfer/QVPlistFileManager.h"
#include "testing/OutsideTool.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/QvPeerProcess.h"

namespace {

namespace fs = std::filesystem;

// Keeps what the task reports, so that a case can check the number of successes and the exact
// failure messages. Cancellation is ignored because no case here cancels.
class Recorder final : public QVDownloadTaskDelegate {
 public:
  void downloadTaskSuccess(QVDownloadTask&) override { ++successes; }
  void downloadTaskCancel(QVDownloadTask&) override {}
  void downloadTaskFialed(QVDownloadTask&, const std::string& message) override { messages.push_back(message); }
  int successes = 0;
  std::vector<std::string> messages;
};

class QVDownloadTaskPeer : public ::testing::Test {
 protected:
  // One server process serves the whole suite. The application comes first because Qt's event loop
  // and networking need it. The port is whatever the server prints after "PORT "; without one it
  // stays empty and SetUp stops the test before an address is built from it.
  static void SetUpTestSuite() {
    qvtest::EnsureOffscreenApplication("QVDownloadTask_test");
    server_.Start({qvtest::kPython, QV_SOURCE_DIR "/testing/peers/http_server.py"});
    port_ = server_.WaitForLine("PORT ");
  }
  static void TearDownTestSuite() { server_.Stop(); }
  void SetUp() override { ASSERT_FALSE(port_.empty()); }

  static std::string Plain(const std::string& path) { return "http://127.0.0.1:" + port_ + path; }
  // A 302 of the server to location.
  static std::string GoTo(const std::string& location) {
    // The target travels encoded as the value of "to", so an "&" inside it cannot end that value.
    // Text appended to the finished address, such as "&d=notes.html" in the third case below,
    // therefore belongs to the request and not to the redirect's target.
    QUrlQuery query;
    query.addQueryItem("to", QString::fromStdString(location));
    return Plain("/goto?" + query.toString(QUrl::FullyEncoded).toStdString());
  }

  // The task run to its end; the names in the Downloads folder after it.
  std::vector<std::string> Download(const std::string& url) {
    const fs::path root = qvtest::MakeTempDir("download-task");
    // Declared before the task, which keeps a reference to it: locals go in reverse order, so the
    // list outlives the task. The manager lives longer still, in the fixture.
    QVPlistFileManager list((root / "Plist" / "DownloadFileList.plist").string());
    auto task = std::make_shared<QVDownloadTask>(url, (root / "Downloads").string(), manager_, list);
    task->setDelegate(&recorder_);
    task->run();
    // Waiting on isRunning ends the wait for a success and a failure alike.
    EXPECT_TRUE(qvtest::QtWaitFor([&] { return !task->isRunning(); }, 15000)) << url;
    task->setDelegate(nullptr);
    std::vector<std::string> names;
    std::error_code error;
    // The error overload makes a missing Downloads folder an empty listing instead of an
    // exception. The task is still alive here, so a partial file it holds would be listed too and
    // fail the comparison.
    for (const auto& entry : fs::directory_iterator(root / "Downloads", error)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  QVAppNetworkManager manager_;
  Recorder recorder_;
  static inline qvtest::QvPeerProcess server_;
  static inline std::string port_;
};

// The server is asked for "/goto" each time, yet the first file is saved as "16", the last part of
// the address redirected to.
TEST_F(QVDownloadTaskPeer, TheSavedNameAndItsRepairComeFromTheAnswersAddress) {
  const struct {
    const char* what;
    std::string url;
    std::string saved;
  } cases[] = {
      {"the name where the redirect led", GoTo("/bytes/16"), "16"},
      {"a page saved as text, by the answer's d", GoTo("/echo/notes.txt?d=notes.HTML"), "notes"},
      {"the request's d says nothing of the answer", GoTo("/echo/notes.txt") + "&d=notes.html", "notes.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture's recorder serves every case of the loop; without a fresh one the counts would
    // add up.
    recorder_ = Recorder();
    EXPECT_EQ(Download(c.url), std::vector<std::string>{c.saved});
    EXPECT_EQ(recorder_.successes, 1);
    EXPECT_TRUE(recorder_.messages.empty());
  }
}

// Comparing the whole message list proves that each failure is reported exactly once. The first
// two cases get an answer from the server, the last two are refused for their scheme.
TEST_F(QVDownloadTaskPeer, AnswersThatHoldNoFileAndAddressesThatAreNoWebOnesSaySo) {
  const struct {
    const char* what;
    std::string url;
    std::string message;
  } cases[] = {
      {"a redirect without a Location", Plain("/status/302"), "The server's answer held no file."},
      {"no content", Plain("/status/204"), "The server's answer held no file."},
      {"a data address", "data:text/plain,hello", "The address is not one the client downloads."},
      {"a file address", "file:///etc/hostname", "The address is not one the client downloads."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    recorder_ = Recorder();
    EXPECT_EQ(Download(c.url), std::vector<std::string>{}) << "nothing is saved";
    EXPECT_EQ(recorder_.successes, 0);
    EXPECT_EQ(recorder_.messages, std::vector<std::string>{c.message});
  }
}

}  // namespace
