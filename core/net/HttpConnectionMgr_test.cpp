// test-label: e2e
// The HTTP connection manager over the real transport library against the
// protocol test server: every exchange ends in one final report, on the main
// thread, whatever way it ends.
#include "core/net/HttpConnectionMgr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "boarddef.pb.h"
#include "core/net/TransportWrapper.h"
#include "core/util/FileUtil.h"
#include "testing/server/QvTestLoop.h"
#include "testing/server/QvTestServer.h"

namespace {

using namespace quorvel::internal_sdk_core;

using namespace std::chrono_literals;

// Appended to the board paths as their whole query; the tests fetch the service path without it.
constexpr char kToken[] = "?access_token=fixture-token-ada-0001";

// The delegate fills this by position, so the order of the fields matters.
struct Event {
  enum Kind { kComplete, kError, kProgress, kRedirect } kind;
  std::string id;
  bool upload = false;
  int error = 0;
  uint32_t code_type = 0;
  std::string body;
  uint64_t total = 0;
  uint64_t current = 0;
  // Evaluated when an event is built inside a callback, so it names the thread that called the
  // delegate.
  std::thread::id thread = std::this_thread::get_id();
};

class RecordingDelegate : public IHttpConnectionMgrDelegate {
 public:
  void OnHttpComplete(std::string id, bool upload, Headers&, const std::string& body) override {
    events.push_back({Event::kComplete, id, upload, 0, 0, body});
  }
  void OnHttpError(std::string id, bool upload, int error, uint32_t code_type, Headers&,
                   const std::string& body) override {
    events.push_back({Event::kError, id, upload, error, code_type, body});
  }
  void OnHttpProgress(std::string id, bool upload, uint64_t total, uint64_t current) override {
    events.push_back({Event::kProgress, id, upload, 0, 0, {}, total, current});
  }
  void OnHttpRedirect(std::string id, Headers&, const std::string& body) override {
    // A redirect report carries no upload flag; false is only a filler.
    events.push_back({Event::kRedirect, id, false, 0, 0, body});
  }

  // The final reports of the id.
  std::vector<Event> Finals(const std::string& id) const {
    std::vector<Event> finals;
    for (const Event& e : events) {
      if (e.id == id && e.kind != Event::kProgress) finals.push_back(e);
    }
    return finals;
  }

  std::vector<Event> events;
};

// Changes the shared TransportWrapper, not one manager, so a test that switches it off has to
// switch it on again before its next plain http exchange.
void AllowPlainUrls(bool allow) {
  QV_TPCERTCONFIG cert{};
  cert.bIgnoreBadCert = allow ? 1 : 0;
  TransportWrapper::GetInstance()->SetCertConfig(&cert);
}

class HttpConnectionMgrTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    AllowPlainUrls(true);
    // QV_TEST_HOME must be set: getenv returns null otherwise, and a std::string cannot be built
    // from that.
    folder_ = std::string(getenv("QV_TEST_HOME")) + "/http";
    std::filesystem::create_directories(folder_);
  }

  // Writes the id into the record's uuid, under which the transport reports. Tests pass the same
  // id again as request_id, or the report would find no delegate.
  QV_TPHTTPCONFIG Record(const std::string& id, const std::string& path, const std::string& file = {},
                         int timeout = 0) {
    QV_TPHTTPCONFIG config{};
    QvSetRecordText(config.wszUuid, id);
    QvSetRecordText(config.wszUrl, server_.Url("http", path));
    QvSetRecordText(config.wszFilePath, file);
    config.nTimeout = timeout;
    return config;
  }
  std::string WriteFile(const std::string& name, const std::string& content) {
    const std::string path = folder_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the path is handed to an upload.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // Runs until the id has a final report, then a little longer so that a
  // second one would arrive too.
  std::vector<Event> FinalsOf(const std::string& id) {
    // ASSERT_TRUE cannot be used in a function that returns a value. When the wait fails, the list
    // is empty and the caller's check for one final report ends the test.
    EXPECT_TRUE(loop_.RunUntil([&] { return !delegate_->Finals(id).empty(); }));
    loop_.RunFor(300ms);
    // Looks at every event recorded so far, progress and other ids included.
    for (const Event& e : delegate_->events) EXPECT_EQ(e.thread, std::this_thread::get_id());
    return delegate_->Finals(id);
  }
  // Called before the transfers start, so that they stay unfinished long enough to be cancelled,
  // to time out or to meet a duplicate id.
  void Stall() { ASSERT_EQ(server_.Control("POST", "/transfers", R"({"mode": "stall"})"), 200); }

  qvtest::QvTestLoop loop_;
  qvtest::QvTestServer server_;
  std::string folder_;
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  // Declared last and so destroyed first, while the delegate, the server and the loop still exist.
  // It is built before SetUp allows plain URLs, which is early enough because the transport is
  // created at the first start.
  HttpConnectionMgr manager_;
};

TEST_F(HttpConnectionMgrTest, GetEndsWithTheBody) {
  QV_TPHTTPCONFIG config = Record("get-1", "/service/globalconfig.json");
  ASSERT_EQ(manager_.HttpGet(&config, nullptr, delegate_, "get-1"), 0);
  const std::vector<Event> finals = FinalsOf("get-1");
  ASSERT_EQ(finals.size(), 1u);
  EXPECT_EQ(finals[0].kind, Event::kComplete);
  EXPECT_FALSE(finals[0].upload);
  EXPECT_NE(finals[0].body.find("plans"), std::string::npos);
}

TEST_F(HttpConnectionMgrTest, UploadReportsProgressInOrderThenTheAnswer) {
  // 3 << 20 is 3 * 1,048,576 = 3,145,728 bytes, the total each progress report must name.
  const std::string content(3 << 20, 'u');
  const std::string file = WriteFile("up.bin", content);
  QV_TPHTTPCONFIG config = Record("up-1", std::string("/board/B1/up") + kToken, file);
  QvSetRecordText(config.headers[0].wszName, "Content-MD5");
  // The header takes the digest in Base64, while the answer below is compared with the same digest
  // in hex.
  QvSetRecordText(config.headers[0].wszValue, GetFileMD5Base64(file.c_str()));
  ASSERT_EQ(manager_.UploadFile(&config, nullptr, delegate_, "up-1"), 0);
  const std::vector<Event> finals = FinalsOf("up-1");
  ASSERT_EQ(finals.size(), 1u);
  ASSERT_EQ(finals[0].kind, Event::kComplete);
  EXPECT_TRUE(finals[0].upload);
  // The body is a serialized ClientResponse, not text; its message holds the digest.
  ClientResponse response;
  ASSERT_TRUE(response.ParseFromString(finals[0].body));
  EXPECT_EQ(response.message(), GetFileMD5Hex(file.c_str()));

  uint64_t last = 0;
  for (const Event& e : delegate_->events) {
    if (e.kind != Event::kProgress) continue;
    EXPECT_TRUE(e.upload);
    EXPECT_EQ(e.total, content.size());
    // Equal values in a row are accepted, a step back is not. Since last starts at 0, the check
    // after the loop also fails when no progress came at all.
    EXPECT_GE(e.current, last);
    last = e.current;
  }
  EXPECT_EQ(last, content.size());
  // No progress report may follow the final one.
  EXPECT_EQ(delegate_->events.back().kind, Event::kComplete);
}

TEST_F(HttpConnectionMgrTest, DownloadWritesTheFile) {
  const std::string target = folder_ + "/down.bin";
  QV_TPHTTPCONFIG config = Record("down-1", std::string("/board/B0000000000000000000002/30") + kToken, target);
  ASSERT_EQ(manager_.DownloadFile(&config, nullptr, delegate_, "down-1"), 0);
  const std::vector<Event> finals = FinalsOf("down-1");
  ASSERT_EQ(finals.size(), 1u);
  EXPECT_EQ(finals[0].kind, Event::kComplete);
  EXPECT_FALSE(finals[0].upload);
  std::ifstream in(target, std::ios::binary);
  // The empty braces make the end-of-stream iterator, so the whole file is compared; binary mode
  // keeps the newline as it was written.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "two tickets\n");
}

TEST_F(HttpConnectionMgrTest, CancelReportsTheKindOfTheExchange) {
  Stall();
  const std::string file = WriteFile("cancel.bin", "bytes");
  QV_TPHTTPCONFIG upload = Record("cancel-up", std::string("/board/B1/c") + kToken, file);
  // Both exchanges use the same path, so only their ids tell the reports apart.
  QV_TPHTTPCONFIG download = Record("cancel-down", std::string("/board/B1/c") + kToken, folder_ + "/c.out");
  ASSERT_EQ(manager_.UploadFile(&upload, nullptr, delegate_, "cancel-up"), 0);
  ASSERT_EQ(manager_.DownloadFile(&download, nullptr, delegate_, "cancel-down"), 0);
  // Lets both transfers get under way, so that running exchanges are cancelled.
  loop_.RunFor(300ms);
  // A result of 0 only means that the cancellation was accepted; the final report arrives while
  // the loop runs.
  EXPECT_EQ(manager_.CancelHttpRequest("cancel-up"), 0);
  EXPECT_EQ(manager_.CancelHttpRequest("cancel-down"), 0);
  // Both reports may arrive during the first wait. The second pass still finds its own, because
  // events are kept and filtered by id.
  for (const auto& [id, upload_flag] : {std::pair{"cancel-up", true}, std::pair{"cancel-down", false}}) {
    SCOPED_TRACE(id);
    const std::vector<Event> finals = FinalsOf(id);
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0].kind, Event::kError);
    EXPECT_EQ(finals[0].upload, upload_flag);
    EXPECT_EQ(finals[0].error, 0);
  }
}

TEST_F(HttpConnectionMgrTest, TimeoutIsAnErrorAndEndsTheExchange) {
  Stall();
  const std::string file = WriteFile("stall.bin", "bytes");
  // The last argument sets nTimeout to 1; the other tests leave it at 0.
  QV_TPHTTPCONFIG config = Record("stall-1", std::string("/board/B1/s") + kToken, file, 1);
  ASSERT_EQ(manager_.UploadFile(&config, nullptr, delegate_, "stall-1"), 0);
  const std::vector<Event> finals = FinalsOf("stall-1");
  ASSERT_EQ(finals.size(), 1u);
  EXPECT_EQ(finals[0].kind, Event::kError);
  EXPECT_TRUE(finals[0].upload);
  EXPECT_EQ(finals[0].error, HttpConnectionMgr::kErrorTimeout);
  EXPECT_EQ(finals[0].code_type, HttpConnectionMgr::kCodeTypeTimeout);
}

// Three ways to be refused: an id already running (9), a plain URL while those are not allowed (1)
// and no transport at all (kNoTransport). Each result is returned at once and also reported once
// to the delegate.
TEST_F(HttpConnectionMgrTest, RefusedStartsAreAnsweredOnce) {
  Stall();
  const std::string file = WriteFile("dup.bin", "bytes");
  QV_TPHTTPCONFIG config = Record("dup", std::string("/board/B1/d") + kToken, file);
  ASSERT_EQ(manager_.UploadFile(&config, nullptr, delegate_, "dup"), 0);
  // A delegate of its own shows that the refusal goes to whoever made the second call, not to the
  // owner of the running exchange.
  auto second = std::make_shared<RecordingDelegate>();
  EXPECT_EQ(manager_.UploadFile(&config, nullptr, second, "dup"), 9);

  AllowPlainUrls(false);
  QV_TPHTTPCONFIG plain = Record("plain", "/service/globalconfig.json");
  EXPECT_EQ(manager_.HttpGet(&plain, nullptr, delegate_, "plain"), 1);
  // Can be restored at once, since the refusal was already returned by HttpGet.
  AllowPlainUrls(true);

  // Declared before the manager that uses it, so it outlives that manager.
  TransportWrapper missing({});
  HttpConnectionMgr without(&missing);
  QV_TPHTTPCONFIG nowhere = Record("nowhere", "/service/globalconfig.json");
  EXPECT_EQ(without.HttpGet(&nowhere, nullptr, delegate_, "nowhere"), HttpConnectionMgr::kNoTransport);
  EXPECT_EQ(without.CancelHttpRequest("nowhere"), HttpConnectionMgr::kNoTransport);

  struct Case {
    std::shared_ptr<RecordingDelegate> delegate;
    const char* id;
    int error;
  };
  for (const Case& c : {Case{second, "dup", 9}, Case{delegate_, "plain", 1},
                        Case{delegate_, "nowhere", HttpConnectionMgr::kNoTransport}}) {
    SCOPED_TRACE(c.id);
    EXPECT_TRUE(loop_.RunUntil([&] { return !c.delegate->Finals(c.id).empty(); }));
    // Gives a second report for the same refusal time to show up before the count.
    loop_.RunFor(100ms);
    const std::vector<Event> finals = c.delegate->Finals(c.id);
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0].kind, Event::kError);
    EXPECT_EQ(finals[0].error, c.error);
    EXPECT_EQ(finals[0].code_type, HttpConnectionMgr::kCodeTypeStartFailed);
  }
  // The first exchange is still running and still the first delegate's.
  EXPECT_TRUE(delegate_->Finals("dup").empty());
}

TEST_F(HttpConnectionMgrTest, ADelegateGoneMeanwhileMissesItsReports) {
  QV_TPHTTPCONFIG config = Record("gone", "/service/globalconfig.json");
  auto gone = std::make_shared<RecordingDelegate>();
  ASSERT_EQ(manager_.HttpGet(&config, nullptr, gone, "gone"), 0);
  std::weak_ptr<RecordingDelegate> watch = gone;
  // Drops the only strong reference while the request is running; the manager holds just a weak
  // one.
  gone.reset();
  QV_TPHTTPCONFIG after = Record("after", "/service/globalconfig.json");
  // This second exchange keeps the loop running and shows that the manager still serves others
  // after losing a delegate.
  ASSERT_EQ(manager_.HttpGet(&after, nullptr, delegate_, "after"), 0);
  EXPECT_EQ(FinalsOf("after").size(), 1u);
  // Shows that nothing in the manager kept the delegate alive.
  EXPECT_TRUE(watch.expired());
}

}  // namespace
