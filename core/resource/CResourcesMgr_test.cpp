// test-label: e2e
// test-timeout: 300
// Uploads through the resource manager, the HTTP connection manager and the
// real transport library to the protocol test server, which checks each body
// (MD5s, and the multipart shape with Python's e-mail parser) and lists what
// arrived. Every upload ends in exactly one answer to its requester.
#include "core/resource/CResourcesMgr.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/net/HttpConnectionMgr.h"
#include "core/net/TransportWrapper.h"
#include "core/object/Singleton.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientFailure.h"
#include "core/request/QVHandlerResult.h"
#include "core/resource/ICloudStorageUsageStatusDelegate.h"
#include "core/settings/CoreSettings.h"
#include "core/user/CQVAnonymousUser.h"
#include "core/util/FileUtil.h"
#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"
#include "testing/fakes/ManagerOnFakeConnection.h"
#include "testing/server/QvTestLoop.h"
#include "testing/server/QvTestServer.h"

namespace {

using namespace quorvel::internal_sdk_core;

using namespace std::chrono_literals;

// This id does three jobs: the folder name below the cache root, c_user in the cookie, and the
// anonymous visitor's id in one test, which shows that the visitor's folder is not named by it.
constexpr char kAda[] = "U0000000000000000000001";
constexpr char kBoard[] = "B0000000000000000000001";

// One record for each upload callback, filled by aggregate initialisation in declaration order, so
// a field added in the middle would shift the values in the three push_back calls below. Fields a
// callback does not carry stay zero, empty or false.
struct Answer {
  enum Kind { kProgress, kReady, kError } kind;
  std::string uuid;
  long current = 0;
  long total = 0;
  int error = 0;
  uint32_t code_type = 0;
  int response_code = 0;
  std::string path;
  bool made_on_client = false;  // the response says the server never decided
};

// Records upload callbacks in the order they come, so tests can check both the final answers and
// the progress before them. Download callbacks are dropped, as nothing here downloads.
class Requester : public IResourcesMgrDelegate {
 public:
  void OnResourceDownloadProgress(const std::string&, long, long, const std::string&) override {}
  void OnResourceDownloadReady(const std::string&, const std::string&, const std::string&) override {}
  void OnResourceDownloadError(const std::string&, int, uint32_t, const std::string&, const std::string&) override {}
  void OnResourceUploadProgress(const std::string& uuid, long current, long total, ClientRequestPtr,
                                ClientResponsePtr, CQVResponseTagPtr) override {
    answers.push_back({Answer::kProgress, uuid, current, total, 0, 0, 0, {}});
  }
  void OnResourceUploadReady(const std::string& uuid, const std::string& path, ClientRequestPtr,
                             ClientResponsePtr response, CQVResponseTagPtr) override {
    // An answer may come without a response; its code is then recorded as 0.
    answers.push_back({Answer::kReady, uuid, 0, 0, 0, 0, response ? response->code() : 0, path});
  }
  void OnResourceUploadError(const std::string& uuid, int error, uint32_t code_type, const std::string&,
                             ClientRequestPtr, ClientResponsePtr response, CQVResponseTagPtr) override {
    // The null check comes first because IsMadeOnClient takes the response by reference.
    answers.push_back({Answer::kError, uuid, 0, 0, error, code_type, response ? response->code() : 0, {},
                       response && qvkit::IsMadeOnClient(*response)});
  }

  // Leaves out progress records and keeps order, so index 0 is the first upload to end, not
  // necessarily the first one started.
  std::vector<Answer> Finals() const {
    std::vector<Answer> finals;
    for (const Answer& a : answers) {
      if (a.kind != Answer::kProgress) finals.push_back(a);
    }
    return finals;
  }

  std::vector<Answer> answers;
};

// Counts the storage limit calls the manager makes. The manager is handed a raw pointer to it, so
// it has to outlive the manager.
class StorageLimits : public ICloudStorageUsageStatusDelegate {
 public:
  void OnExceedCloudStorageMonthlyLimitation(ClientResponsePtr&) override { ++monthly; }
  void OnExceedCloudStorageLimitation(ClientResponsePtr&) override { ++total; }
  int monthly = 0;
  int total = 0;
};

mode_t ModeOf(const std::string& path) {
  // Zeroed first, so a path that stat cannot read gives mode 0, which matches neither the 0600 nor
  // the 0700 the tests expect.
  struct stat status {};
  ::stat(path.c_str(), &status);
  // The mask strips the file type bits: a regular file's 0100600 becomes 0600.
  return status.st_mode & 0777;
}

class CResourcesMgrTest : public testing::Test {
 protected:
  void SetUp() override {
    // The server comes first because its address goes into the domain URL below.
    ASSERT_TRUE(server_.Start());
    QV_TPCERTCONFIG cert{};
    // The test server is reached over plain HTTP, which the transport refuses without this
    // setting.
    cert.bIgnoreBadCert = 1;
    TransportWrapper::GetInstance()->SetCertConfig(&cert);
    g_strDomainUrl = server_.Url("http", "");
    g_strResourceURL.clear();
    // Each test has a cache root of its own, named after it and emptied first, so files and
    // indexes left by an earlier run cannot change the result.
    root_ = std::string(getenv("QV_TEST_HOME")) + "/cache-" +
            testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ + "/files");
    // Created before the manager, whose uploads run through it.
    quorvel::Singleton<HttpConnectionMgr>::Create();
    manager_ = std::make_shared<CResourcesMgr>(root_, &limits_);
    ASSERT_TRUE(manager_->SetUserId(kAda));
    manager_->SetCookie(std::string("c_user=") + kAda + "; token=fixture-token-ada-0001");
  }
  void TearDown() override {
    // The manager goes first, while the connection manager its uploads run through still exists.
    manager_.reset();
    quorvel::Singleton<HttpConnectionMgr>::Release();
  }

  std::string WriteFile(const std::string& name, const std::string& content) {
    const std::string path = root_ + "/files/" + name;
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the path is returned. Writing a name again replaces the old content.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  ClientRequestPtr Request(const std::string& sequence) {
    auto request = std::make_shared<ClientRequest>();
    request->set_type(BOARD_REQUEST_UPDATE);
    request->set_sequence(sequence);
    request->mutable_object()->mutable_board()->set_id(kBoard);
    return request;
  }
  // A board resource upload of the file at path, named by its file name.
  ClientRequestPtr ResourceRequest(const std::string& sequence, const std::string& path,
                                   const std::string& client_uuid) {
    ClientRequestPtr request = Request(sequence);
    BoardResource* resource = request->mutable_object()->mutable_board()->add_resources();
    resource->set_name(std::filesystem::path(path).filename().string());
    resource->set_path(path);
    resource->set_client_uuid(client_uuid);
    return request;
  }
  // Runs until the requester has n final answers, then a little longer so
  // that a second answer to any of them would show.
  std::vector<Answer> Finals(size_t n, std::chrono::milliseconds limit = 30s) {
    // The count covers every answer since the list was last cleared, so a test's second upload
    // waits for 2, not 1. On a timeout this returns whatever came; callers check the size with
    // ASSERT before they index.
    EXPECT_TRUE(loop_.RunUntil([&] { return requester_->Finals().size() >= n; }, limit));
    loop_.RunFor(300ms);
    return requester_->Finals();
  }
  // Asks the server afresh on each call. The list covers the whole test, as each test starts its
  // own server, and clearing the requester's answers does not shorten it.
  Json::Value Uploads() {
    std::string body;
    EXPECT_EQ(server_.Control("GET", "/uploads", {}, &body), 200);
    Json::Value uploads;
    Json::Reader().parse(body, uploads);
    return uploads["uploads"];
  }
  // Sets how the server treats the transfers that follow. With "times": 1 the rule is used up by
  // the first one; without it the rule stays. A failing ASSERT here returns from this helper, not
  // from the test.
  void Transfers(const std::string& json) { ASSERT_EQ(server_.Control("POST", "/transfers", json), 200); }

  qvtest::QvTestLoop loop_;
  qvtest::QvTestServer server_;
  std::string root_;
  // Declared before manager_, so it is destroyed after it and the pointer the manager holds stays
  // valid.
  StorageLimits limits_;
  std::shared_ptr<Requester> requester_ = std::make_shared<Requester>();
  CQVResponseTagPtr tag_ = std::make_shared<CQVResponseTag>();
  std::shared_ptr<CResourcesMgr> manager_;
};

// Starts six uploads of different kinds before the loop runs, then matches what the server
// received to the local files by MD5, since the order of arrival is not fixed.
TEST_F(CResourcesMgrTest, EveryBuilderKindArrivesWhole) {
  // The line breaks and dashes resemble multipart delimiters, so a body split at them would show
  // up as a wrong MD5.
  const std::string original = WriteFile("page.png", std::string(300000, '\x89') + "\r\n--\r\nPNG\0tail");
  const std::string thumbnail = WriteFile("thumb.jpg", "\xff\xd8 small \r\n\r\n image");
  const std::string signature = WriteFile("sign.png", std::string(70000, 's'));
  const std::string attachment = WriteFile("notes.txt", "notes for the board\n");
  const std::string log = WriteFile("crash.log", "a crash report\n");

  ClientRequestPtr page = Request("page-1");
  BoardPage* p = page->mutable_object()->mutable_board()->add_pages();
  p->set_client_uuid("PAGE-UUID-1");
  p->set_original_path(original);
  p->set_thumbnail_path(thumbnail);
  ClientRequestPtr comment = Request("comment-1");
  BoardComment* c = comment->mutable_object()->mutable_board()->add_comments();
  c->set_client_uuid("COMMENT-UUID-1");
  c->set_resource_path(attachment);
  ClientRequestPtr sign = Request("sign-1");
  sign->mutable_object()->mutable_user()->set_signature_path(signature);
  ClientParam* type = sign->add_params();
  type->set_name(RESOURCE_REQUEST_RESOURCE_TYPE);
  type->set_string_value("signature");
  ClientRequestPtr resource = Request("resource-1");
  BoardResource* r = resource->mutable_object()->mutable_board()->add_resources();
  r->set_name("notes for you.txt");
  r->set_path(attachment);
  r->set_client_uuid("RES-1");
  ClientRequestPtr config = Request("config-1");

  // Pending means the result comes later through the requester, once the loop runs.
  EXPECT_EQ(manager_->UploadPage(tag_, page, requester_), QV_RESULT_PENDING);
  EXPECT_EQ(manager_->UploadComment(tag_, comment, requester_), QV_RESULT_PENDING);
  EXPECT_EQ(manager_->UploadSignatureImage(tag_, sign, requester_), QV_RESULT_PENDING);
  EXPECT_EQ(manager_->UploadBoardResource(tag_, resource, requester_), QV_RESULT_PENDING);
  // With true the file is deleted after its upload, as checked below; the other UploadFile calls
  // here pass false and the source is left alone.
  EXPECT_EQ(manager_->UploadFile(tag_, config, log, "/board/crash/upload", true, requester_), QV_RESULT_PENDING);
  EXPECT_EQ(manager_->UploadAppConfigByAccessToken("fixture-token-ada-0001", tag_, config, requester_),
            QV_RESULT_PENDING);

  const std::vector<Answer> finals = Finals(6);
  ASSERT_EQ(finals.size(), 6u);
  for (const Answer& a : finals) EXPECT_EQ(a.kind, Answer::kReady) << a.uuid << " error " << a.error;

  // A raw upload has one MD5 for its body and is noted by its path; a multipart one has an MD5 for
  // each part and is noted by the part's name.
  std::map<std::string, std::string> arrived;  // md5 -> how it arrived
  for (const Json::Value& upload : Uploads()) {
    if (upload.isMember("md5")) arrived[upload["md5"].asString()] = upload["path"].asString();
    for (const Json::Value& part : upload["parts"]) arrived[part["md5"].asString()] = part["name"].asString();
  }
  EXPECT_EQ(arrived[GetFileMD5Hex(original.c_str())], "original");
  EXPECT_EQ(arrived[GetFileMD5Hex(thumbnail.c_str())], "thumbnail");
  // The comment and the resource send the same file, so the later upload overwrites the earlier
  // one under this MD5. Hence just the start of the path is checked, which rfind with position 0
  // does.
  EXPECT_EQ(arrived[GetFileMD5Hex(attachment.c_str())].rfind("/board/", 0), 0u);
  EXPECT_EQ(arrived[GetFileMD5Hex(signature.c_str())], "/user/upload");
  // Six requests although seven files were named or built: the page's original and thumbnail
  // travel as two parts of one body.
  EXPECT_EQ(Uploads().size(), 6u);

  // Raw uploads are filed under their MD5, private to the user; the sent
  // crash log went after its upload; multipart bodies are gone.
  const std::string filed = manager_->GetCachePath(GetFileMD5Hex(signature.c_str()));
  EXPECT_EQ(GetFileMD5Hex(filed.c_str()), GetFileMD5Hex(signature.c_str()));
  EXPECT_EQ(ModeOf(filed), 0600u);
  EXPECT_NE(manager_->Index().Get(GetFileMD5Hex(signature.c_str())), nullptr);
  EXPECT_FALSE(std::filesystem::exists(log));
  EXPECT_TRUE(std::filesystem::exists(signature));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ + "/" + kAda)) {
    EXPECT_NE(entry.path().extension(), ".multipart") << entry.path();
  }
}

// The server holds what it accepted, whatever the cache makes of it: a raw
// upload is answered ready with the file that holds it, its cache copy where
// one is filed (also a file that already is that copy, filed where it lies),
// else the requester's own file, with nothing indexed.
TEST_F(CResourcesMgrTest, AnUploadTheServerTookIsReadyWithTheFileThatHoldsIt) {
  struct Case {
    const char* name;
    bool folder_at_target;  // a folder where the copy would go: the copy fails, even as root
  };
  const Case cases[] = {{"cannot be filed", true}, {"already its own cache copy", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that Finals(1) waits for this round's answer and not the previous one's.
    requester_->answers.clear();
    // The case name is the content, so the two rounds have different MD5s and the folder left at
    // the first target does not get in the way of the second.
    const std::string written = WriteFile(std::string(c.name) + ".txt", std::string(c.name) + "\n");
    const std::string md5 = GetFileMD5Hex(written.c_str());
    const std::string target = manager_->GetCachePath(md5);
    std::string path = written;
    if (c.folder_at_target) {
      std::filesystem::create_directories(target);
    } else {
      // Moves the file to where its cache copy would be, so source and destination are the same
      // path.
      std::filesystem::rename(written, target);
      path = target;
    }
    const std::string line = "src file path is the same with dst file path, path = [" + target + "]";
    // The log keeps growing across rounds, so the check compares the count before and after
    // instead of expecting a fixed number.
    const size_t before = qvtest::CountInAppLog(line);
    ClientRequestPtr resource = ResourceRequest("resource-" + md5, path, "RES-" + md5);
    ASSERT_EQ(manager_->UploadBoardResource(tag_, resource, requester_), QV_RESULT_PENDING);
    const std::vector<Answer> finals = Finals(1);
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0].kind, Answer::kReady) << finals[0].error;
    // In the first round this is the requester's own file, in the second the cache path it was
    // moved to.
    EXPECT_EQ(finals[0].path, path);
    EXPECT_EQ(manager_->Index().Get(md5) != nullptr, !c.folder_at_target);
    EXPECT_EQ(qvtest::CountInAppLog(line), before + (c.folder_at_target ? 0u : 1u));
  }
  EXPECT_EQ(Uploads().size(), 2u);
}

// With nobody signed in (a board opened through a view token) the content of
// a raw upload is filed in the anonymous user's folder.
TEST_F(CResourcesMgrTest, ARawUploadWithNobodySignedInIsFiledInTheAnonymousUsersFolder) {
  qvtest::ManagerOnFakeConnection core;  // nobody signed in
  // Set again after core is built, so the upload reaches this test's server whatever that did to
  // the global.
  g_strDomainUrl = server_.Url("http", "");
  User visitor;
  visitor.set_id(kAda);
  core.Manager().SetAnonymousUser(std::make_shared<CQVAnonymousUser>("VISITOR1", visitor));
  // SetUserId is not called on this manager, so the folder has to come from the anonymous user set
  // above.
  auto nobody = std::make_shared<CResourcesMgr>(root_ + "/nobody", &limits_);
  nobody->SetCookie(std::string("c_user=") + kAda + "; token=fixture-token-ada-0001");
  const std::string attachment = WriteFile("visitor.txt", "left by a visitor\n");
  ClientRequestPtr resource = ResourceRequest("resource-visitor", attachment, "RES-VISITOR");
  ASSERT_EQ(nobody->UploadBoardResource(tag_, resource, requester_), QV_RESULT_PENDING);
  const std::vector<Answer> finals = Finals(1);
  ASSERT_EQ(finals.size(), 1u);
  ASSERT_EQ(finals[0].kind, Answer::kReady) << finals[0].error;
  const std::string md5 = GetFileMD5Hex(attachment.c_str());
  // The folder is VISITOR1, the first argument of CQVAnonymousUser, not the id of the User object.
  EXPECT_EQ(finals[0].path, root_ + "/nobody/VISITOR1/Resources/" + md5);
  EXPECT_EQ(GetFileMD5Hex(finals[0].path.c_str()), md5);
  EXPECT_NE(nobody->Index().Get(md5), nullptr);
}

TEST_F(CResourcesMgrTest, ProgressComesInOrderBeforeTheOneAnswer) {
  const std::string file = WriteFile("big.bin", std::string(8 << 20, 'b'));
  ClientRequestPtr request = Request("big");
  EXPECT_EQ(manager_->UploadFile(tag_, request, file, "/board/big/upload", false, requester_), QV_RESULT_PENDING);
  ASSERT_EQ(Finals(1).size(), 1u);
  long last = 0;
  // Visits all records but the last, which should be the final answer. Writing i + 1 on the left
  // avoids size() - 1, which would wrap round on an empty list.
  for (size_t i = 0; i + 1 < requester_->answers.size(); ++i) {
    const Answer& a = requester_->answers[i];
    ASSERT_EQ(a.kind, Answer::kProgress);
    EXPECT_EQ(a.total, 8 << 20);
    EXPECT_GE(a.current, last);
    last = a.current;
  }
  // Progress has to reach the full 8388608 bytes before the answer.
  EXPECT_EQ(last, 8 << 20);
  EXPECT_EQ(requester_->answers.back().kind, Answer::kReady);
}

// Each case makes the server fail one transfer, with two uploads of the same content queued. The
// first must fail once and the second succeed, showing that a failure releases the uuid.
TEST_F(CResourcesMgrTest, AFailedOrStalledUploadAnswersOnceAndTheNextRuns) {
  struct Case {
    const char* name;
    const char* rule;
    int error;
    uint32_t code_type;
    int storage_limit_calls;
    bool made_on_client;
  };
  const Case cases[] = {
      {"refused by the server", R"({"status": 413, "times": 1})", 413, 10, 1, false},
      {"stalled", R"({"mode": "stall", "times": 1})", HttpConnectionMgr::kErrorTimeout,
       HttpConnectionMgr::kCodeTypeTimeout, 0, true},
  };
  // A short limit, so the stalled transfer is given up well within the 30 seconds Finals waits.
  manager_->SetTransferIdleTimeout(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    requester_->answers.clear();
    limits_.total = 0;
    Transfers(c.rule);
    // The same content twice: the second waits for the first's uuid to end.
    const std::string file = WriteFile("same.bin", std::string(1000, 'q'));
    ClientRequestPtr request = Request("same");
    manager_->UploadFile(tag_, request, file, "/board/same/upload", false, requester_);
    manager_->UploadFile(tag_, request, file, "/board/same/upload", false, requester_);
    const std::vector<Answer> finals = Finals(2);
    ASSERT_EQ(finals.size(), 2u);
    EXPECT_EQ(finals[0].kind, Answer::kError);
    EXPECT_EQ(finals[0].error, c.error);
    EXPECT_EQ(finals[0].code_type, c.code_type);
    EXPECT_EQ(finals[0].response_code, RESPONSE_ERROR_FAILED);
    EXPECT_EQ(finals[0].made_on_client, c.made_on_client);
    EXPECT_EQ(finals[1].kind, Answer::kReady);
    // The 413 answer triggers the storage limit call once; a timeout says nothing about storage
    // and triggers none.
    EXPECT_EQ(limits_.total, c.storage_limit_calls);
    // Nothing may stay behind, running or queued, or later uploads of the same content would wait
    // for it.
    EXPECT_EQ(manager_->UploadsInFlight() + manager_->WaitingUploads(), 0u);
  }
}

// The transport refuses plain HTTP unless told: a start refused so is refused
// again at every resend, so it fails this upload and the next one runs.
TEST_F(CResourcesMgrTest, AStartTheTransportRefusesFailsThatUploadOnce) {
  QV_TPCERTCONFIG strict{};
  // The setting lives in a singleton shared by all uploads, so it is put back to plain HTTP before
  // the next upload below.
  TransportWrapper::GetInstance()->SetCertConfig(&strict);
  ClientRequestPtr request = Request("refused");
  manager_->UploadFile(tag_, request, WriteFile("refused.bin", "refused at the start"), "/board/r/upload", false,
                       requester_);
  const std::vector<Answer> finals = Finals(1);
  ASSERT_EQ(finals.size(), 1u);
  EXPECT_EQ(finals[0].kind, Answer::kError);
  EXPECT_EQ(finals[0].error, QV_RESULT_FAILED);
  EXPECT_EQ(finals[0].code_type, HttpConnectionMgr::kCodeTypeStartFailed);
  EXPECT_EQ(finals[0].response_code, RESPONSE_ERROR_FAILED);
  // A refused start is not marked as made on the client, unlike a timeout, a proxy refusal or a
  // cancel in the other tests.
  EXPECT_FALSE(finals[0].made_on_client);
  EXPECT_EQ(manager_->UploadsInFlight() + manager_->WaitingUploads(), 0u);

  QV_TPCERTCONFIG plain{};
  plain.bIgnoreBadCert = 1;
  TransportWrapper::GetInstance()->SetCertConfig(&plain);
  ClientRequestPtr next = Request("next");
  manager_->UploadFile(tag_, next, WriteFile("next.bin", "the next one"), "/board/n/upload", false, requester_);
  const std::vector<Answer> after = Finals(2);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].kind, Answer::kReady);
  // The refused upload did not reach the server, so just the second is listed.
  EXPECT_EQ(Uploads().size(), 1u);
}

// Uploads take the proxy of the core's settings, as downloads do: a proxy
// that refuses the credentials fails them, one that takes them carries them.
TEST_F(CResourcesMgrTest, UploadsGoThroughTheConfiguredProxy) {
  qvtest::QvPeerProcess proxy;
  ASSERT_TRUE(proxy.Start({qvtest::kPython, std::string(QV_SOURCE_DIR) + "/testing/peers/http_tinyproxy.py",
                           qvtest::MakeTempDir("upload-proxy"), "qv", "pw"}));
  // The proxy prints the port it listens on. atoi gives 0 for text without a number, which the
  // next check catches.
  const int port = std::atoi(proxy.WaitForLine("PORT ").c_str());
  ASSERT_GT(port, 0);
  // Stores the proxy in the core's settings, where the next upload picks it up without the manager
  // being rebuilt.
  const auto use_proxy = [&](const std::string& password) {
    QV_TPNETWORKPROXY record{};
    record.nHttpEnabled = 1;
    QvSetRecordText(record.wszProxy, "127.0.0.1");
    record.nPort = static_cast<uint32_t>(port);
    record.nAuthentication = 1;
    QvSetRecordText(record.wszUserName, "qv");
    QvSetRecordText(record.wszPassword, password);
    StoreNetworkProxy(record);
  };
  use_proxy("wrong");
  ClientRequestPtr refused = Request("refused");
  manager_->UploadFile(tag_, refused, WriteFile("refused.bin", "stopped at the proxy"), "/board/p/upload", false,
                       requester_);
  std::vector<Answer> finals = Finals(1);
  ASSERT_EQ(finals.size(), 1u);
  EXPECT_EQ(finals[0].kind, Answer::kError);
  EXPECT_EQ(finals[0].error, 13);  // proxy authentication
  EXPECT_EQ(finals[0].code_type, 30u);
  EXPECT_TRUE(finals[0].made_on_client);
  EXPECT_EQ(Uploads().size(), 0u);

  use_proxy("pw");
  ClientRequestPtr carried = Request("carried");
  manager_->UploadFile(tag_, carried, WriteFile("carried.bin", "through the proxy"), "/board/p/upload", false,
                       requester_);
  finals = Finals(2);
  // Comes before the checks below, because a failing ASSERT returns at once and would skip it.
  StoreNetworkProxy(QV_TPNETWORKPROXY{});  // switched off for the tests that follow
  ASSERT_EQ(finals.size(), 2u);
  EXPECT_EQ(finals[1].kind, Answer::kReady);
  EXPECT_EQ(Uploads().size(), 1u);
}

TEST_F(CResourcesMgrTest, AFileThatCannotBeReadIsAnsweredOnce) {
  ClientRequestPtr request = Request("missing");
  // The missing file is not reported by the return value: the call is still pending and the error
  // comes through the requester, like any other failure.
  EXPECT_EQ(manager_->UploadFile(tag_, request, root_ + "/files/missing.bin", "/board/m/upload", false, requester_),
            QV_RESULT_PENDING);
  const std::vector<Answer> finals = Finals(1);
  ASSERT_EQ(finals.size(), 1u);
  EXPECT_EQ(finals[0].kind, Answer::kError);
  EXPECT_EQ(finals[0].error, CResourcesMgr::kErrorLocalFile);
}

TEST_F(CResourcesMgrTest, CancelAnswersTheRequesterOnce) {
  // No "times" here, so the transfer hangs until it is cancelled.
  Transfers(R"({"mode": "stall"})");
  const std::string file = WriteFile("cancel.bin", "to be cancelled");
  // CancelUpload finds the upload by this "item" value of its tag, so it is set before the upload
  // starts.
  tag_->SetVariant("item", CQVVariant(std::string("ITEM-1")));
  ClientRequestPtr request = Request("cancel");
  manager_->UploadFile(tag_, request, file, "/board/c/upload", false, requester_);
  // Waits until the transfer is running, so the cancel hits an active upload and not one still in
  // the queue.
  ASSERT_TRUE(loop_.RunUntil([&] { return manager_->UploadsInFlight() == 1; }));
  EXPECT_EQ(manager_->CancelUpload("ITEM-1"), QV_RESULT_PENDING);
  const std::vector<Answer> finals = Finals(1);
  ASSERT_EQ(finals.size(), 1u);
  EXPECT_EQ(finals[0].kind, Answer::kError);
  EXPECT_EQ(finals[0].response_code, RESPONSE_ERROR_FAILED);
  EXPECT_TRUE(finals[0].made_on_client);
  // Nothing is left to cancel under this item, so the second call reports that at once and the
  // requester gets no further answer.
  EXPECT_EQ(manager_->CancelUpload("ITEM-1"), QV_RESULT_ANSWERED);
}

TEST_F(CResourcesMgrTest, UserIdsAreSingleFolderNamesWithIndexesOfTheirOwn) {
  // The first and third would climb out of the user's place below the root, the second would nest
  // folders, and the empty one would name the root itself. Each refusal leaves the current user in
  // place.
  for (const char* bad : {"../x", "a/b", "..", ""}) {
    EXPECT_FALSE(manager_->SetUserId(bad)) << bad;
    EXPECT_EQ(manager_->GetResourcesFolder(), root_ + "/" + kAda + "/Resources");
  }
  EXPECT_EQ(manager_->GetCachePath("../x"), "");
  auto item = std::make_shared<ResourceItem>();
  item->set_hash("first-users-file");
  manager_->Index().Add(item);
  // Every folder made for the user is the user's alone, whatever the umask.
  const mode_t umask_before = ::umask(022);
  const bool set = manager_->SetUserId("U2");
  ::umask(umask_before);
  ASSERT_TRUE(set);
  for (const char* folder : {"/U2", "/U2/Resources", "/U2/tmp"}) EXPECT_EQ(ModeOf(root_ + folder), 0700u) << folder;
  EXPECT_EQ(manager_->Index().Get("first-users-file"), nullptr);
  ASSERT_TRUE(manager_->SetUserId(kAda));
  // Going back to the first user brings the entry back: switching hides an index but does not lose
  // it.
  EXPECT_NE(manager_->Index().Get("first-users-file"), nullptr);
}

TEST_F(CResourcesMgrTest, AWSELBValuesLeadTheCookie) {
  manager_->SetCookie("C");
  manager_->SetAWSELBCookie("");
  manager_->SetAWSELBCookie("A");
  manager_->SetAWSELBCookie("B");
  // The empty value adds nothing, A goes in front of C, then B in front of A; earlier values are
  // kept.
  EXPECT_EQ(manager_->GetCookie(), "AWSELB=B; AWSELB=A; C");
}

TEST_F(CResourcesMgrTest, TwoGibSparseFileUploadsWith64BitProgress) {
  const std::string file = root_ + "/files/sparse.bin";
  // 2147483648 bytes, one more than a signed 32-bit integer can hold.
  constexpr uint64_t kSize = uint64_t{2} << 30;
  {
    std::ofstream out(file, std::ios::binary);
  }
  // Growing the empty file leaves a hole that reads as zeros, so the test need not write 2 GiB.
  std::filesystem::resize_file(file, kSize);
  Transfers(R"({"mode": "discard"})");
  ClientRequestPtr request = Request("sparse");
  manager_->UploadFile(tag_, request, file, "/board/sparse/upload", false, requester_);
  // The long wait stays below the 300 seconds the test label allows.
  const std::vector<Answer> finals = Finals(1, 240s);
  ASSERT_EQ(finals.size(), 1u);
  EXPECT_EQ(finals[0].kind, Answer::kReady);
  long last = 0;
  for (const Answer& a : requester_->answers) {
    if (a.kind != Answer::kProgress) continue;
    EXPECT_EQ(static_cast<uint64_t>(a.total), kSize);
    EXPECT_GE(a.current, last);
    last = a.current;
  }
  // Past what 32 bits hold; the transport may skip the last report before the answer.
  EXPECT_GT(static_cast<uint64_t>(last), kSize / 2);
  // A count that had wrapped to a negative number would become a huge unsigned value in this cast
  // and fail here.
  EXPECT_LE(static_cast<uint64_t>(last), kSize);
  const Json::Value uploads = Uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0]["length"].asUInt64(), kSize);
  // The uuid of a plain file upload is the MD5 of its content, which is why two uploads of equal
  // content wait for each other.
  EXPECT_EQ(uploads[0]["md5"].asString(), finals[0].uuid);
}

}  // namespace
