// test-label: e2e
// Downloads through the resource manager, the HTTP connection manager and the
// real transport library from the protocol test server, which serves its
// fixture's files and can stall or refuse the next transfers. Every request
// that is not answered at once gets exactly one answer, and a key is free
// again after its download ends, however it ends.
#include "core/resource/CResourcesMgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/interfaces/CQVResourcesMgrDelegateBase.h"
#include "core/net/HttpConnectionMgr.h"
#include "core/net/TransportWrapper.h"
#include "core/object/Singleton.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVHandlerResult.h"
#include "core/settings/CoreSettings.h"
#include "core/util/FileUtil.h"
#include "testing/QvTracerTesting.h"
#include "testing/server/QvTestLoop.h"
#include "testing/server/QvTestServer.h"

namespace {

using namespace quorvel::internal_sdk_core;

using namespace std::chrono_literals;

// kCookie repeats this id as its c_user, and the refusal test builds a folder path from it, so a
// change here has to reach both.
constexpr char kAda[] = "U0000000000000000000001";
constexpr char kCookie[] = "c_user=U0000000000000000000001; token=fixture-token-ada-0001";
// A fixture file, and its MD5 as `openssl md5` gives it.
constexpr char kPngUrl[] = "/board/B0000000000000000000001/20/21";
// Eight bytes: the hex escape \x89 stops at P, which is no hex digit. The array itself holds nine
// with the closing zero, hence the sizeof minus 1 in the length check below.
constexpr char kPngContent[] = "\x89PNG\r\n\x1a\n";
// Its 32 letters and digits make it an MD5 key, so a download under this key has its content
// checked against the key. It must be recomputed whenever kPngContent changes.
constexpr char kPngMd5[] = "e9dd2797018cad79186e03e8c5aec8dc";

// One delegate callback as it arrived. The path is filled for kReady alone; error and code_type
// stay 0 unless the kind is kError.
struct Answer {
  enum Kind { kProgress, kReady, kError } kind;
  std::string key;
  std::string context;
  std::string path;
  int error = 0;
  uint32_t code_type = 0;
};

// Keeps progress reports apart from the final answers.
class Requester : public CQVResourcesMgrDelegateBase {
 public:
  // The two numbers are dropped: the tests ask whether a requester was told of progress, not how
  // far it had come.
  void OnResourceDownloadProgress(const std::string& key, long, long, const std::string& context) override {
    progress.push_back({Answer::kProgress, key, context, {}});
  }
  // Ready and error answers go into the same list, in order of arrival, so a request answered
  // twice shows up as one entry too many whichever kinds the two answers are.
  void OnResourceDownloadReady(const std::string& key, const std::string& path, const std::string& context) override {
    finals.push_back({Answer::kReady, key, context, path});
  }
  void OnResourceDownloadError(const std::string& key, int error, uint32_t code_type, const std::string&,
                               const std::string& context) override {
    finals.push_back({Answer::kError, key, context, {}, error, code_type});
  }
  // Table-driven tests call this between cases because Finals() counts from the start of the list,
  // not from the last request.
  void Clear() {
    progress.clear();
    finals.clear();
  }

  std::vector<Answer> progress;
  std::vector<Answer> finals;
};

// Reads in binary so that the \r\n inside the PNG bytes survives on every platform. A file that
// cannot be opened gives "", which then fails the comparison in the test.
std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

class CResourcesMgrDownloadTest : public testing::Test {
 protected:
  // The server comes first because its URL becomes the base of the downloads, and the connection
  // manager exists before the manager that uses it. QV_TEST_HOME must be set, since a std::string
  // cannot be built from a null pointer.
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    AcceptPlainHttp(true);
    g_strDomainUrl = server_.Url("http", "");
    // A global that the failure test changes. Cleared here too, because an assertion that ends
    // that test early skips its own reset.
    g_strResourceURL.clear();
    root_ = std::string(getenv("QV_TEST_HOME")) + "/download-" +
            testing::UnitTest::GetInstance()->current_test_info()->name();
    // Files left by an earlier run of the same test would be served from the cache, and a request
    // expected to be pending would be answered at once.
    std::filesystem::remove_all(root_);
    quorvel::Singleton<HttpConnectionMgr>::Create();
    manager_ = NewManager();
    ASSERT_TRUE(manager_->SetUserId(kAda));
  }
  // Reverse of SetUp: the manager goes while the connection manager still exists. Release() has to
  // bear a second call, as one test has already released the singleton by itself.
  void TearDown() override {
    manager_.reset();
    quorvel::Singleton<HttpConnectionMgr>::Release();
  }

  // The test server speaks plain HTTP, which the transport refuses unless told.
  static void AcceptPlainHttp(bool accept) {
    // Zero-initialised, so every field but the one set below is 0. The setting belongs to the
    // shared transport and outlasts a test, which is why SetUp turns it on again each time.
    QV_TPCERTCONFIG cert{};
    cert.bIgnoreBadCert = accept;
    TransportWrapper::GetInstance()->SetCertConfig(&cert);
  }
  // Every manager of a test shares root_, so a second one finds the files and index of the first.
  // No user is set here; a test that wants the user's folders calls SetUserId itself.
  std::shared_ptr<CResourcesMgr> NewManager() {
    auto manager = std::make_shared<CResourcesMgr>(root_, nullptr);
    manager->SetCookie(kCookie);
    return manager;
  }
  long Download(const std::string& key, const std::string& context, std::string& path, int progress = 0,
                const std::string& url = kPngUrl) {
    return manager_->DownloadResource(key, url, context, path, progress, requester_);
  }
  // Runs until the requester has n final answers, then a little longer so
  // that a second answer to any request would show.
  std::vector<Answer> Finals(size_t n) {
    // An EXPECT, because ASSERT cannot be used in a function that returns a value. After 20
    // seconds the list comes back as it is, perhaps too short, so callers assert its size before
    // they index it.
    EXPECT_TRUE(loop_.RunUntil([&] { return requester_->finals.size() >= n; }, 20s));
    loop_.RunFor(300ms);
    return requester_->finals;
  }
  // A failed ASSERT in here leaves this helper but not the calling test, which runs on without the
  // rule.
  void Transfers(const std::string& json) { ASSERT_EQ(server_.Control("POST", "/transfers", json), 200); }

  qvtest::QvTestLoop loop_;
  qvtest::QvTestServer server_;
  std::string root_;
  std::shared_ptr<Requester> requester_ = std::make_shared<Requester>();
  std::shared_ptr<CResourcesMgr> manager_;
};

TEST_F(CResourcesMgrDownloadTest, RequestersOfOneKeyShareTheDownloadThenTheCacheServesIt) {
  std::string path;
  EXPECT_EQ(Download(kPngMd5, "first", path), QV_RESULT_PENDING);
  // The second asks for progress, which the first then gets too.
  EXPECT_EQ(Download(kPngMd5, "second", path, 1), QV_RESULT_PENDING);
  // A pending result leaves the path alone; the file's place is told later by the ready answer.
  EXPECT_EQ(path, "");
  const std::vector<Answer> finals = Finals(2);
  ASSERT_EQ(finals.size(), 2u);
  const std::string expected = manager_->GetResourcesFolder() + "/" + kPngMd5;
  EXPECT_EQ(finals[0].context, "first");
  EXPECT_EQ(finals[1].context, "second");
  for (const Answer& a : finals) {
    EXPECT_EQ(a.kind, Answer::kReady);
    EXPECT_EQ(a.key, kPngMd5);
    EXPECT_EQ(a.path, expected);
  }
  // The first requester passed 0 for progress and still appears here: the reports belong to the
  // shared exchange, and each requester gets them with its own context.
  for (const char* context : {"first", "second"}) {
    EXPECT_TRUE(std::any_of(requester_->progress.begin(), requester_->progress.end(),
                            [&](const Answer& a) { return a.context == context; }))
        << context;
  }
  EXPECT_EQ(Content(expected), kPngContent);
  ASSERT_NE(manager_->Index().Get(kPngMd5), nullptr);
  EXPECT_EQ(manager_->Index().Get(kPngMd5)->content_length(), sizeof(kPngContent) - 1);
  EXPECT_EQ(manager_->PendingDownloads(), 0u);

  // From now on the network would hold any request: the cache answers at once.
  Transfers(R"({"mode": "stall"})");
  path.clear();
  EXPECT_EQ(Download(kPngMd5, "third", path), QV_RESULT_ANSWERED);
  EXPECT_EQ(path, expected);
  std::string cached;
  EXPECT_EQ(manager_->GetResourceFromCache(kPngMd5, cached), QV_RESULT_ANSWERED);
  EXPECT_EQ(cached, expected);
  EXPECT_EQ(manager_->PendingDownloads(), 0u);
}

TEST_F(CResourcesMgrDownloadTest, AFailedDownloadAnswersEveryRequesterOnceAndARetryWorks) {
  // A null rule leaves the server's transfers as they are. An empty base leaves g_strDomainUrl,
  // the test server, in force. The error is the HTTP status where the server answered (404),
  // otherwise a code from below HTTP.
  struct Case {
    const char* name;
    const char* rule;
    const char* url;
    std::string base;
    bool refused_at_start;
    int error;
    uint32_t code_type;
  };
  const Case cases[] = {
      // Only the first transfer stalls: a second exchange would have succeeded.
      {"stalled", R"({"mode": "stall", "times": 1})", kPngUrl, "", false, HttpConnectionMgr::kErrorTimeout,
       HttpConnectionMgr::kCodeTypeTimeout},
      {"not on the server", nullptr, "/board/B0000000000000000000001/99", "", false, 404, 10},
      // The transport's "connect failed", without a proxy.
      {"no server there", nullptr, kPngUrl, "http://127.0.0.1:1", false, 4, 20},
      {"refused at the start", nullptr, kPngUrl, "", true, 1, HttpConnectionMgr::kCodeTypeStartFailed},
  };
  // The default of 60 seconds would outlast the 20 that Finals() waits, so the stalled case could
  // never be seen to fail.
  manager_->SetTransferIdleTimeout(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    requester_->Clear();
    if (c.rule) Transfers(c.rule);
    g_strResourceURL = c.base;
    AcceptPlainHttp(!c.refused_at_start);
    std::string path;
    // Pending even where the transport refuses the transfer at once: that failure also reaches the
    // requester through the delegate and not through the return value.
    EXPECT_EQ(Download(kPngMd5, "first", path, 0, c.url), QV_RESULT_PENDING);
    EXPECT_EQ(Download(kPngMd5, "second", path, 0, c.url), QV_RESULT_PENDING);
    const std::vector<Answer> finals = Finals(2);
    ASSERT_EQ(finals.size(), 2u);
    for (const Answer& a : finals) {
      EXPECT_EQ(a.kind, Answer::kError);
      EXPECT_EQ(a.error, c.error);
      EXPECT_EQ(a.code_type, c.code_type);
    }
    // No requester is left under the key and no index entry was made, so the retry below must
    // start a new exchange instead of joining a dead one or being served from the cache.
    EXPECT_EQ(manager_->PendingDownloads(), 0u);
    EXPECT_EQ(manager_->Index().Get(kPngMd5), nullptr);

    g_strResourceURL.clear();
    AcceptPlainHttp(true);
    EXPECT_EQ(Download(kPngMd5, "retry", path), QV_RESULT_PENDING);
    // The list was not cleared, so the two errors hold places 0 and 1 and the retry's answer is
    // the third, at index 2.
    const std::vector<Answer> retried = Finals(3);
    ASSERT_EQ(retried.size(), 3u);
    EXPECT_EQ(retried[2].kind, Answer::kReady);
    EXPECT_EQ(retried[2].context, "retry");
    // The next case starts from an empty cache.
    manager_->Index().Remove(manager_->Index().Get(kPngMd5));
  }
}

TEST_F(CResourcesMgrDownloadTest, AnErrorPageOfTheServerIsLoggedWithTheFailure) {
  struct Case {
    const char* content_type;
    bool logged;
  };
  // A web server in front of the service names the page's character set.
  const Case cases[] = {{"text/html; charset=utf-8", true}, {"text/html", true}, {"application/json", false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_type);
    // The running number makes each body unique ("503: busy 1", "503: busy 2"), so a line logged
    // for one case cannot be counted for another.
    const std::string body = "<html><body>503: busy " + std::to_string(++n) + "</body></html>";
    IHttpConnectionMgrDelegate::Headers headers{{"Content-Type", c.content_type}};
    // Called directly, with an id that no upload in flight has: there is no requester to answer,
    // and the log line is all that is tested.
    manager_->OnHttpError("upload-" + std::to_string(n), true, 503, 10, headers, body);
    EXPECT_EQ(qvtest::CountInAppLog(" >OnHttpError: " + body + "< "), c.logged ? 1u : 0u);
  }
}

TEST_F(CResourcesMgrDownloadTest, WithoutTheConnectionManagerRequestersHearOfItAfterThePendingResult) {
  quorvel::Singleton<HttpConnectionMgr>::Release();
  std::string path;
  EXPECT_EQ(Download(kPngMd5, "first", path), QV_RESULT_PENDING);
  EXPECT_EQ(Download(kPngMd5, "second", path), QV_RESULT_PENDING);
  // loop_ has not run since the requests, so an answer here would mean that the delegate was
  // called from inside DownloadResource, before the caller held its result.
  EXPECT_TRUE(requester_->finals.empty());
  const std::vector<Answer> finals = Finals(2);
  ASSERT_EQ(finals.size(), 2u);
  for (const Answer& a : finals) {
    EXPECT_EQ(a.kind, Answer::kError);
    EXPECT_EQ(a.error, HttpConnectionMgr::kNoTransport);
  }
  EXPECT_EQ(manager_->PendingDownloads(), 0u);
}

TEST_F(CResourcesMgrDownloadTest, ADownloadThatLandsElsewhereIsAFailure) {
  std::string path;
  EXPECT_EQ(Download(kPngMd5, "moved", path), QV_RESULT_PENDING);
  // The user changes while the file is on its way to the first user's folder.
  ASSERT_TRUE(manager_->SetUserId("U2"));
  const std::vector<Answer> finals = Finals(1);
  ASSERT_EQ(finals.size(), 1u);
  EXPECT_EQ(finals[0].kind, Answer::kError);
  // The target was fixed at the request, in the first user's folder, while the key's cache path
  // now lies in the folder of U2. The finished file is not where the key is looked up, which
  // counts as a local file error even though the transfer itself succeeded.
  EXPECT_EQ(finals[0].error, CResourcesMgr::kErrorLocalFile);
  EXPECT_EQ(manager_->PendingDownloads(), 0u);
  // The index now in use is that of U2, and it must not list a file that its folder does not hold.
  EXPECT_EQ(manager_->Index().Get(kPngMd5), nullptr);
}

TEST_F(CResourcesMgrDownloadTest, OnlyMd5KeysAreCheckedAgainstTheirFile) {
  struct Case {
    const char* key;
    long result;
    const char* content;  // of the cached file once the request is answered
  };
  // Both keys fetch the same PNG and both files are then overwritten. The MD5 key notices and
  // downloads again; the other key carries no checksum, so its altered file is served.
  const Case cases[] = {
      {kPngMd5, QV_RESULT_PENDING, kPngContent},  // altered: fetched again
      {"picture-7", QV_RESULT_ANSWERED, "altered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    requester_->Clear();
    std::string path;
    ASSERT_EQ(Download(c.key, "fetch", path), QV_RESULT_PENDING);
    ASSERT_EQ(Finals(1).size(), 1u);
    // A new manager, as after a restart, knows the file only by its index entry.
    const std::string file = manager_->GetCachePath(c.key);
    // The old manager may not serve the second request: it remembers MD5 keys that matched once
    // and would accept the altered file without hashing it. It is gone before the new one loads
    // the index, which must have reached the disk by then.
    manager_.reset();
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "altered";
    manager_ = NewManager();
    ASSERT_TRUE(manager_->SetUserId(kAda));
    ASSERT_NE(manager_->Index().Get(c.key), nullptr);
    requester_->Clear();
    path.clear();
    EXPECT_EQ(Download(c.key, "again", path), c.result);
    if (c.result == QV_RESULT_PENDING) {
      ASSERT_EQ(Finals(1).size(), 1u);
      EXPECT_EQ(requester_->finals[0].kind, Answer::kReady);
      // The altered file's line carries its markers once, around the text.
      std::vector<std::string> lines;
      for (const std::string& line : qvtest::SplitLines(qvtest::ReadAppLog())) {
        if (line.find(std::string("CacheFile is invalid:") + c.key) != std::string::npos) lines.push_back(line);
      }
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find(std::string(" : *** ERROR ****** >CacheFile is invalid:") + c.key + "< *************"),
                std::string::npos) << lines[0];
      // First and last occurrence at the same position means that the marker stands in the line
      // once.
      EXPECT_EQ(lines[0].find("*** ERROR ******"), lines[0].rfind("*** ERROR ******")) << lines[0];
    } else {
      EXPECT_EQ(path, file);
    }
    EXPECT_EQ(Content(file), c.content);
  }
}

TEST_F(CResourcesMgrDownloadTest, AFileStillBeingUploadedIsServedFromWhereItLies) {
  // Keeps the upload from finishing, since the local file of a part is known by its MD5 just while
  // the upload runs.
  Transfers(R"({"mode": "stall"})");
  std::filesystem::create_directories(root_ + "/files");
  const std::string original = root_ + "/files/page.png";
  std::ofstream(original, std::ios::binary) << "a page being uploaded";
  auto request = std::make_shared<ClientRequest>();
  request->set_type(BOARD_REQUEST_UPDATE);
  request->set_sequence("page-1");
  request->mutable_object()->mutable_board()->set_id("B0000000000000000000001");
  BoardPage* page = request->mutable_object()->mutable_board()->add_pages();
  page->set_client_uuid("PAGE-UUID-1");
  page->set_original_path(original);
  auto tag = std::make_shared<CQVResponseTag>();
  ASSERT_EQ(manager_->UploadPage(tag, request, requester_), QV_RESULT_PENDING);
  // UploadPage returns while the file is still being hashed off the main thread. Until the item is
  // in flight, its MD5 would not lead to the file.
  ASSERT_TRUE(loop_.RunUntil([&] { return manager_->UploadsInFlight() == 1; }));
  std::string path;
  EXPECT_EQ(Download(GetFileMD5Hex(original.c_str()), "", path), QV_RESULT_ANSWERED);
  EXPECT_EQ(path, original);
}

TEST_F(CResourcesMgrDownloadTest, KeysAndUrlsThatCannotBeUsedAreRefused) {
  // The first four keys are empty or not a single path component. A url is appended to a base that
  // ends in the host or port, so one starting with "@" would turn that host into user information,
  // and one starting with "." would lengthen its name; either way another host would be asked. The
  // last key has 64 characters, one over the limit.
  const std::pair<std::string, std::string> cases[] = {
      {"../outside", kPngUrl}, {"a/b", kPngUrl}, {"..", kPngUrl}, {"", kPngUrl}, {kPngMd5, ""},
      {kPngMd5, "@evil.example/x"}, {kPngMd5, ".evil.example/x"},
      // Its exchange's name would come back cut and find nobody.
      {std::string(CResourcesMgr::kMaxDownloadKeyLength + 1, 'k'), kPngUrl},
  };
  for (const auto& [key, url] : cases) {
    std::string path;
    EXPECT_EQ(manager_->DownloadResource(key, url, "", path, 0, requester_), QV_RESULT_FAILED) << key << url;
    // This call reports QV_RESULT_ANSWERED even for a key it cannot use; the path left empty is
    // what tells the caller that there is no file.
    EXPECT_EQ(manager_->GetResourceFromCache(key, path), QV_RESULT_ANSWERED) << key;
    EXPECT_EQ(path, "") << key;
  }
  EXPECT_EQ(manager_->PendingDownloads(), 0u);
  // A refusal is complete with its return value. Running the loop gives a stray delegate answer
  // the time to show itself.
  loop_.RunFor(300ms);
  EXPECT_TRUE(requester_->finals.empty());
  // Where "../outside" would have landed, one level above the Resources folder.
  EXPECT_FALSE(std::filesystem::exists(root_ + "/" + kAda + "/outside"));
}

TEST_F(CResourcesMgrDownloadTest, AKeyOfTheLongestNameComesBackWhole) {
  // Exactly 63 characters, the longest accepted. It is not an MD5 text, so the manager does not
  // check the content, and the test compares it itself.
  const std::string key(CResourcesMgr::kMaxDownloadKeyLength, 'k');
  std::string path;
  EXPECT_EQ(Download(key, "long", path), QV_RESULT_PENDING);
  const std::vector<Answer> finals = Finals(1);
  ASSERT_EQ(finals.size(), 1u);
  EXPECT_EQ(finals[0].kind, Answer::kReady);
  EXPECT_EQ(finals[0].key, key);
  EXPECT_EQ(Content(finals[0].path), kPngContent);
  EXPECT_EQ(manager_->PendingDownloads(), 0u);
}

TEST_F(CResourcesMgrDownloadTest, WithoutAUserFilesGoToTheTemporaryFolder) {
  // Replaces the manager from SetUp, which has a user, with one that has none; its cache path is
  // then <temporary folder>/<key>.
  manager_ = NewManager();
  std::string path;
  EXPECT_EQ(Download("ticket", "", path, 0, "/board/B0000000000000000000002/30"), QV_RESULT_PENDING);
  const std::vector<Answer> finals = Finals(1);
  ASSERT_EQ(finals.size(), 1u);
  EXPECT_EQ(finals[0].kind, Answer::kReady);
  EXPECT_EQ(finals[0].path, root_ + "/tmp/ticket");
  EXPECT_EQ(Content(finals[0].path), "two tickets\n");
}

}  // namespace
