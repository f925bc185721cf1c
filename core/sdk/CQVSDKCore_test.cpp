/*
 * Drives a core through its JSON request entry, its typed reads and the callbacks a connection
 * makes, then compares the immediate answers and the events that a recording sink collected. The
 * plain tests build a core from a small configuration; the fixture first installs a factory that
 * gives the core fake connections, so a test can set the connection's state, read what was sent
 * and play the server. Events arrive during the call that causes them, so no test here waits on a
 * loop. The connection factory, the manager singletons and the cache path are shared by the whole
 * process, which is why the order of set-up and tear-down matters. The cache path test runs in a
 * child process because it changes that process's root.
 */
#include "core/sdk/CQVSDKCore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "boarddef.pb.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/net/IWebSocket.h"
#include "core/object/Singleton.h"
#include "core/objects/QVObjectMgr.h"
#include "core/settings/CoreSettings.h"
#include "core/util/CCacheUtil.h"
#include "testing/OutsideTool.h"
#include "testing/QvTracerTesting.h"
#include "testing/fakes/FakeConnection.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using quorvel::internal_sdk_core::CQVSDKCore;
using quorvel::internal_sdk_core::IWebSocket;
using quorvel::internal_sdk_core::IWebSocketSink;
using qvtest::FakeConnection;
using qvtest::RecordingCoreSink;
using qvtest::JsonOf;

// Puts the cache below QV_TEST_HOME, or below /tmp when that is unset, so the path is absolute as
// long as the variable is; a core is refused a relative one. No application version is set, and
// the first connection's agent is accordingly expected as "Quorvel/" with nothing after the slash.
SDKCoreConfig Config(const std::string& domain) {
  SDKCoreConfig config;
  const char* home = std::getenv("QV_TEST_HOME");
  config.cachePath = std::string(home ? home : "/tmp") + "/cache";
  config.domainWSS = domain;
  config.appName = "Quorvel";
  return config;
}

TEST(CQVSDKCore, ChoosesLongPollingOnlyForDomainsBeginningWithHttp) {
  struct Case {
    const char* domain;
    bool web_socket;
  } cases[] = {{"http://a.example", false},
               {"https://a.example", false},
               {"httpx", false},
               {"wss://a.example", true},
               {"wss://http.example", true},
               {"", true},
               {"htt", true}};
  RecordingCoreSink sink;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain);
    // Each round's core is destroyed before the next is built, as its managers are process-wide
    // singletons that two cores would share.
    CQVSDKCore core(Config(c.domain), &sink);
    EXPECT_EQ(core.UsesWebSocket(), c.web_socket);
  }
}

// The managers live exactly as long as the core: the object manager is also the registered poster,
// and both global pointers must read null after the core is destroyed. The saved manager pointer
// is dangling from then on and is not used again.
TEST(CQVSDKCore, CreatesTheManagersAndReleasesThem) {
  RecordingCoreSink sink;
  CQVSDKCore* core = CreateSDKCore(Config("wss://a.example"), &sink);
  QVObjectMgr* manager = quorvel::Singleton<QVObjectMgr>::Instance();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(QVCoreServices::Poster(), manager);
  EXPECT_EQ(core->GetUserState(), CQVSDKCore::kUserStateNone);
  DestroySDKCore(core);
  EXPECT_EQ(quorvel::Singleton<QVObjectMgr>::Instance(), nullptr);
  EXPECT_EQ(QVCoreServices::Poster(), nullptr);
}

// Text that does not parse and a well-formed request for an unknown object both return failed, but
// differ in the detail code: 400 for the first, 404 for the second. The response text is filled in
// either way, so a caller can parse it even after a failure.
TEST(CQVSDKCore, AnswersRequestsThatReachNoObject) {
  RecordingCoreSink sink;
  CQVSDKCore core(Config("wss://a.example"), &sink);
  struct Case {
    const char* request;
    int detail_code;
    const char* description;
  } cases[] = {
      {"not json", 400, "unrecognized request content"},
      {R"({"request_id":"r1","type":"RETRIEVE_PROPERTY","object_id":"B9"})", 404, "object not found"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    std::string response;
    EXPECT_EQ(core.HandleSdkRequest(c.request, "r1", response), QV_RESULT_FAILED);
    const Json::Value answer = JsonOf(response);
    EXPECT_EQ(answer["code"].asString(), "RESPONSE_FAILED");
    EXPECT_EQ(answer["error"]["detail_code"].asInt(), c.detail_code);
    EXPECT_EQ(answer["error"]["description"].asString(), c.description);
  }
  EXPECT_EQ(core.Reserved(), QV_RESULT_FAILED);
}

// The request starts without a sequence, so the 36 characters found afterwards come from the core,
// which assigns them before it finds the connection missing. The caller's response object is
// filled with detail code 3000 although no delegate and no tag were given.
TEST(CQVSDKCore, SendingWithoutAConnectionAnswersDisconnectedAfterGivingASequence) {
  RecordingCoreSink sink;
  CQVSDKCore core(Config("wss://a.example"), &sink);
  ClientRequestPtr request = std::make_shared<ClientRequest>();
  JsonValuePtr sdk_request = std::make_shared<Json::Value>(JsonOf(R"({"request_id":"r1"})"));
  JsonValuePtr sdk_response = std::make_shared<Json::Value>();
  EXPECT_EQ(core.SendClientRequest(request, sdk_request, sdk_response, {}, nullptr), QV_RESULT_DISCONNECTED);
  EXPECT_EQ(request->sequence().size(), 36u);
  EXPECT_EQ((*sdk_response)["error"]["detail_code"].asInt(), 3000);
  EXPECT_EQ((*sdk_response)["error"]["description"].asString(), "network disconnected");
  EXPECT_FALSE(core.IsNetworkValid());
}

// A missing object reads as false, empty text, 0 or an empty list. Only is_deleted turns the
// default round, so a caller asking about an object that is not there learns that it is gone.
TEST(CQVSDKCore, TypedReadsOfAMissingObjectGiveDefaultsButIsDeletedTrue) {
  RecordingCoreSink sink;
  CQVSDKCore core(Config("wss://a.example"), &sink);
  EXPECT_TRUE(core.BoolValueWithPropertyName("B9", "", "is_deleted"));
  EXPECT_FALSE(core.BoolValueWithPropertyName("B9", "", "is_archived"));
  EXPECT_EQ(core.StringValueWithPropertyName("B9", "", "name"), "");
  EXPECT_EQ(core.UInt64ValueWithPropertyName("B9", "", "revision"), 0u);
  EXPECT_TRUE(core.StringArrayValueWithPropertyName("B9", "", "tags").empty());
}

// The sink's request id is taken from the posted JSON itself. An answer without one is still
// delivered, with an empty id, rather than dropped.
TEST(CQVSDKCore, PostedAnswersReachTheSinkWithTheirRequestId) {
  RecordingCoreSink sink;
  CQVSDKCore core(Config("wss://a.example"), &sink);
  quorvel::Singleton<QVObjectMgr>::Instance()->PostSdkResponse(
      std::make_shared<Json::Value>(JsonOf(R"({"request_id":"r7","code":"RESPONSE_SUCCESS"})")));
  quorvel::Singleton<QVObjectMgr>::Instance()->PostSdkResponse(
      std::make_shared<Json::Value>(JsonOf(R"({"a":1})")));
  ASSERT_EQ(sink.answers.size(), 2u);
  EXPECT_EQ(sink.answers[0].first, "r7");
  EXPECT_EQ(sink.answers[0].second["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(sink.answers[1].first, "");
}

// The child's status when it cannot change its root (not the administrator):
// it ran nothing of the core.
constexpr int kNoOwnRoot = 77;

// Run by the test below in a child whose root is a folder of the test's: a
// core that made its folders at the root, or where the process runs, could
// harm nothing of the machine's. Nothing of the core runs unless the root is
// that folder.
TEST(CQVSDKCore, DISABLED_InAFolderOfItsOwnCachePathsThatAreNotAbsoluteGetNoCore) {
  const char* root = std::getenv("QV_CORE_ROOT");
  // The tests run from left to right, so chroot sees only an absolute path. The chdir is needed
  // because chroot leaves the working directory where it was, and relative cache paths would then
  // resolve outside the new root. _exit ends the child without running destructors or exit
  // handlers, with a status the parent can tell from a failure.
  if (!root || *root != '/' || chroot(root) != 0 || chdir("/work") != 0) _exit(kNoOwnRoot);
  RecordingCoreSink sink;
  SDKCoreConfig config = Config("wss://a.example");
  // From /work these paths would land in /work/cache or /elsewhere, and the empty one at the root
  // itself. All of these lie inside the folder that the parent lists afterwards, so a stray folder
  // shows up there as well as in the pointer check.
  for (const char* path : {"", "cache", "./cache", "../elsewhere"}) {
    config.cachePath = path;
    EXPECT_EQ(CreateSDKCore(config, &sink), nullptr) << "[" << path << "]";
  }
  // An absolute path makes the core, and its folders below that path.
  config.cachePath = "/cache";
  CQVSDKCore* core = CreateSDKCore(config, &sink);
  EXPECT_NE(core, nullptr);
  DestroySDKCore(core);
}

// A core configured with an empty or relative cache path reports its error
// (no core) and makes or changes nothing: the root of the child it ran in
// keeps its shared 1777 tmp and gets no meetlogs; only the absolute cache
// path of the last start is new.
TEST(CQVSDKCore, ACachePathThatIsNotAbsoluteGetsNoCoreAndChangesNothing) {
  const std::string root = std::string(std::getenv("QV_TEST_HOME")) + "/core-root";
  // The listing below is compared as a whole, so anything left by an earlier run would fail it.
  std::filesystem::remove_all(root);
  for (const char* folder : {"/work", "/tmp"}) std::filesystem::create_directories(root + folder);
  // The modes are set explicitly because those of newly created folders depend on the umask, while
  // the listing expects exact values. The 1777 on tmp makes a core that reset that folder's
  // permissions visible.
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  ASSERT_EQ(chmod((root + "/work").c_str(), 0755), 0);
  ASSERT_EQ(chmod((root + "/tmp").c_str(), 01777), 0);
  qvtest::EnvOverrides env{{"QV_CORE_ROOT", root}};
#ifdef __SANITIZE_ADDRESS__
  // The leak check reads the child's threads from /proc, which its root of
  // its own does not have: it would fail the child at its end, so it is off
  // for that child only.
  const char* options = std::getenv("ASAN_OPTIONS");
  // Appended after the inherited options so that it overrides an earlier detect_leaks among them,
  // while the rest stay in force.
  env.emplace_back("ASAN_OPTIONS", std::string(options ? options : "") + ":detect_leaks=0");
#endif
  // The name must match the disabled test above, prefix included, or the child would run no test
  // of that name.
  const qvtest::ChildResult child = qvtest::RunChildTest(
      "CQVSDKCore.DISABLED_InAFolderOfItsOwnCachePathsThatAreNotAbsoluteGetNoCore", env);
  // The exit status means something only for a child that exited by itself, so WIFEXITED comes
  // first. A child killed by a signal is not skipped; it fails the next check.
  if (WIFEXITED(child.status) && WEXITSTATUS(child.status) == kNoOwnRoot) {
    GTEST_SKIP() << "the child could not take a root of its own (it needs the administrator)";
  }
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0)
      << "the child failed: " << child.status;
  // The prune keeps find from listing or entering ./cache, the one folder expected to be new. All
  // else goes to stat, and the sort by name removes the dependence on find's order. One extra
  // folder or one changed mode alters the text and fails the comparison.
  EXPECT_EQ(qvtest::RunTool("cd " + qvtest::ShellQuote(root) +
                            " && find . -path ./cache -prune -o -exec stat -c '%a %n' {} + | sort -k2")
                .output,
            "755 .\n1777 ./tmp\n755 ./work\n");
  // The child's /cache is this folder seen from outside its root, so the last start, with the
  // absolute path, did make its folders there.
  EXPECT_TRUE(std::filesystem::is_directory(root + "/cache/tmp"));
}

// Base64 by coreutils, not by the code under test.
std::string Base64(const std::string& bytes) {
  const std::string path = ::testing::TempDir() + "/token.bin";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the command reads it. A file is used because the bytes may hold zeros or
  // characters special to a shell.
  std::ofstream(path, std::ios::binary) << bytes;
  // Without -w0 the tool would wrap long output and end it with a newline, and a raw newline would
  // break the JSON string the token is placed in.
  FILE* pipe = popen(("base64 -w0 " + path).c_str(), "r");
  std::string text;
  // The character is kept as an int so that EOF stays distinct from every byte. If the pipe could
  // not be opened, the loop ends at once and the text stays empty.
  for (int c; pipe && (c = fgetc(pipe)) != EOF;) text += static_cast<char>(c);
  if (pipe) pclose(pipe);
  return text;
}

// A core whose connections are fakes, each kept alive for inspection.
class CoreWithFakeConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be installed before the core is built, since the core asks for its first connection
    // while it is constructed. The lambda holds this fixture's address, so it may not stay
    // installed after the test.
    CQVSDKCore::SetConnectionFactory([this](bool, IWebSocketSink* sink) {
      auto* connection = new FakeConnection;
      connection->SetSink(sink);
      // This reference belongs to the test. It keeps a connection readable after the core has
      // replaced and released it; TearDown gives it back.
      connection->Retain();
      connections.push_back(connection);
      return connection;
    });
    core = std::make_unique<CQVSDKCore>(Config("wss://ws.quorvel.example"), &sink);
  }
  // The order matters: the core goes first, while its connections and sink still exist, then the
  // factory that points into this fixture, and last the test's own references to the fakes.
  void TearDown() override {
    core.reset();
    CQVSDKCore::SetConnectionFactory(nullptr);
    for (FakeConnection* connection : connections) connection->Release();
  }
  // Runs one request; returns its result and the parsed immediate answer.
  std::pair<long, Json::Value> Call(const std::string& request, const std::string& request_id) {
    // The id is handed over beside the text, as a caller of the core does, and need not equal the
    // one inside the JSON.
    std::string response;
    const long result = core->HandleSdkRequest(request, request_id, response);
    return {result, JsonOf(response)};
  }
  // The events that reached the sink since the last call, as (request id, answer).
  std::vector<std::pair<std::string, Json::Value>> TakeEvents() {
    std::vector<std::pair<std::string, Json::Value>> events;
    // Swapping with an empty list also clears the sink, so the next call returns only newer
    // events.
    events.swap(sink.answers);
    return events;
  }
  // The newest connection, which changes with every reconnection; older ones stay reachable
  // through the list.
  FakeConnection* Connection() { return connections.back(); }

  RecordingCoreSink sink;
  std::vector<FakeConnection*> connections;
  std::unique_ptr<CQVSDKCore> core;
};

// Type names are matched letter by letter, misspellings included: SUBSCIBE_NETWORK_STATE is a core
// type, while the correctly spelt form falls through to the object manager and gets 404.
// Correcting a spelling here would therefore change which code answers.
TEST_F(CoreWithFakeConnection, CoreRequestTypesAnswerAtOnce) {
  struct Case {
    const char* request;
    long result;
    const char* code;
    int detail_code;
    const char* description;
  } cases[] = {
      {R"({"type":"UNSUBSCIBE_NETWORK_STATE","request_id":"x"})", QV_RESULT_ANSWERED, "RESPONSE_SUCCESS", 0,
       ""},
      {R"({"type":"UNSUBSCRIBE_USER_STATE","request_id":"x"})", QV_RESULT_ANSWERED, "RESPONSE_SUCCESS", 0,
       ""},
      {R"({"type":"SUBSCIBE_GCM_PUSH_NOTIFICATION","request_id":"x"})", QV_RESULT_ANSWERED,
       "RESPONSE_SUCCESS", 0, ""},
      {R"({"type":"UNSUBSCRIBE_TARNEL_NOTIFICATION"})", QV_RESULT_ANSWERED, "RESPONSE_SUCCESS", 0, ""},
      {R"({"type":"SUBSCIBE_CLOUD_STORAGE_USAGE_STATUS"})", QV_RESULT_ANSWERED, "RESPONSE_SUCCESS", 0, ""},
      {R"({"type":"SUBSCRIBE_GROUP_STATE","request_id":"g"})", QV_RESULT_ANSWERED, "RESPONSE_SUCCESS", 0, ""},
      {R"({"type":"UNSUBSCRIBE_GROUP_STATE","request_id":"never"})", QV_RESULT_ANSWERED, "RESPONSE_SUCCESS",
       0, ""},
      {R"({"type":"UNSUBSCRIBE_GROUP_STATE"})", QV_RESULT_FAILED, "RESPONSE_FAILED", 406,
       "can't find request id"},
      {R"({"type":"UPDATE_DEVICE_TOKEN","request_id":"d","data":{"device_token":"t"}})", QV_RESULT_FAILED,
       "RESPONSE_FAILED", 400, "user is not online or device token is empty"},
      {R"({"type":"LOGOUT"})", QV_RESULT_FAILED, "RESPONSE_FAILED", 400, ""},
      {R"({"type":"decode_invitation_token","request_id":"t","data":{}})", QV_RESULT_FAILED,
       "RESPONSE_FAILED", 400, "token is empty"},
      {R"({"type":"decode_invitation_token","request_id":"t","data":{"token":"===="}})", QV_RESULT_FAILED,
       "RESPONSE_FAILED", 500, "parse token failed"},
      // Misspelt the other way round: no core type, so the object manager answers.
      {R"({"type":"SUBSCRIBE_NETWORK_STATE","request_id":"n"})", QV_RESULT_FAILED, "RESPONSE_FAILED", 404,
       "object not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // All requests are passed with the separate id "r1", yet UNSUBSCRIBE_GROUP_STATE without an id
    // in its JSON gets 406: that type looks for its id in the text.
    const auto [result, answer] = Call(c.request, "r1");
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(answer["code"].asString(), c.code);
    // A detail code of 0 marks the rows that succeed, for which no error part is checked.
    if (c.detail_code) {
      EXPECT_EQ(answer["error"]["detail_code"].asInt(), c.detail_code);
      EXPECT_EQ(answer["error"]["description"].asString(), c.description);
    }
  }
  // None of these requests, accepted or refused, put anything on the connection.
  EXPECT_TRUE(Connection()->binary.empty());
}

// "Bxyz" comes back as a board id just as it stands, without user or email, while a Base64 token
// is decoded and parsed into its fields. Base64 whose bytes are no token message still counts as
// answered, with an empty object, unlike the text "====" in the test above, which is refused with
// 500.
TEST_F(CoreWithFakeConnection, DecodesInvitationTokens) {
  PublicViewToken token;
  token.set_type(BOARD_INVITATION_TOKEN);
  token.set_user_email("a@quorvel.example");
  token.set_user_id("U1");
  token.set_board_id("B7");
  const std::string bytes = token.SerializeAsString();
  struct Case {
    std::string token;
    const char* decoded;
  } cases[] = {
      {"Bxyz", R"({"boardid":"Bxyz","type":"board"})"},
      {Base64(bytes), R"({"boardid":"B7","email":"a@quorvel.example","type":"board","userid":"U1"})"},
      {Base64("\xff\xff\xff"), "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    const auto [result, answer] = Call(
        R"({"type":"decode_invitation_token","request_id":"t","data":{"token":")" + c.token + R"("}})", "t");
    EXPECT_EQ(result, QV_RESULT_ANSWERED);
    EXPECT_EQ(answer["data"]["decoded_data"], JsonOf(c.decoded));
  }
}

TEST_F(CoreWithFakeConnection, NetworkEventsReachSubscribersInRequestIdOrderAndOpenTheNetworkOnce) {
  // The first subscription opens the network, and its answer still tells the state from before
  // that. The URL is the configured domain with /board added.
  EXPECT_EQ(
      Call(R"({"type":"SUBSCIBE_NETWORK_STATE","request_id":"n2"})", "n2").second["data"]["state"].asString(),
      "NETWORK_STATE_NONE");
  EXPECT_EQ(Connection()->connects, 1);
  EXPECT_EQ(Connection()->url, "wss://ws.quorvel.example/board");
  EXPECT_EQ(Connection()->agent, "Quorvel/");
  // The fake now reports state 1, and the second subscriber must not cause another connect.
  Connection()->state = 1;
  Call(R"({"type":"SUBSCIBE_NETWORK_STATE","request_id":"n1"})", "n1");
  EXPECT_EQ(Connection()->connects, 1);
  // Removing an id that was not subscribed succeeds and leaves the other subscribers in place.
  Call(R"({"type":"UNSUBSCIBE_NETWORK_STATE","request_id":"other"})", "other");
  // n1 subscribed after n2 but hears the event first, as subscribers are served in the order of
  // their ids. The two arguments arrive as ERROR_CODE 7 and ERROR_CODE_TYPE 4.
  core->OnWebSocketDisConnected(7, 4);
  const auto events = TakeEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "n1");
  EXPECT_EQ(events[1].first, "n2");
  EXPECT_EQ(events[1].second["data"],
            JsonOf(R"({"state":"NETWORK_STATE_DISCONNECTED","ERROR_CODE":7,"ERROR_CODE_TYPE":4})"));
  // The callback alone does not change the reported state: it is still the 1 set on the fake.
  EXPECT_EQ(core->GetNetworkState(), 1);
}

// The subscriber gets the state twice: in the immediate answer, and as an event that also carries
// an error type.
TEST_F(CoreWithFakeConnection, UserStateSubscriberHearsTheStateAtOnce) {
  const auto [result, answer] = Call(R"({"type":"SUBSCRIBE_USER_STATE","request_id":"u"})", "u");
  EXPECT_EQ(answer["data"]["state"].asString(), "USER_STATE_NONE");
  const auto events = TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second["data"], JsonOf(R"({"state":"USER_STATE_NONE","error_type":2})"));
}

TEST_F(CoreWithFakeConnection, LogoutWaitsForTheServerAndIsAnsweredWhenTheConnectionGoes) {
  Call(R"({"type":"SUBSCRIBE_USER_STATE","request_id":"u"})", "u");
  // Drops the event that subscribing itself caused, so the counts below cover only the log-outs.
  TakeEvents();
  auto [result, answer] = Call(R"({"type":"LOGOUT","request_id":"L1"})", "L1");
  EXPECT_EQ(result, QV_RESULT_PENDING);
  EXPECT_EQ(answer["code"].asString(), "RESPONSE_PENDING");
  // The request id travels as the sequence of the server request, which is how the later answer
  // finds its way back to L1.
  ASSERT_EQ(Connection()->binary.size(), 1u);
  ClientRequest sent;
  ASSERT_TRUE(sent.ParseFromString(Connection()->binary[0]));
  EXPECT_EQ(sent.type(), USER_REQUEST_LOGOUT);
  EXPECT_EQ(sent.sequence(), "L1");
  // A refused answer: the local state stays.
  auto refused = std::make_shared<ClientResponse>();
  refused->set_type(USER_REQUEST_LOGOUT);
  refused->set_code(RESPONSE_ERROR_INVALID_TOKEN);
  refused->set_sequence("L1");
  // The 100 expected below comes from this detail code, not from the response code. The single
  // event also shows that the user state subscriber heard nothing.
  refused->set_detail_code(EXCEED_USER_BOARDS_MAX);
  refused->set_message("no");
  core->OnCommandResponse(refused);
  auto events = TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second,
            JsonOf(R"({"request_id":"L1","code":"RESPONSE_FAILED","error":{"code":100,"description":"no"}})"));
  // A second log-out whose connection goes away before the answer.
  Call(R"({"type":"LOGOUT","request_id":"L2"})", "L2");
  // The loss of the connection settles the waiting log-out with 3000, so its requester is not left
  // without an answer.
  core->OnWebSocketDisConnected(0, 1);
  events = TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second["error"]["code"].asInt(), 3000);
  // Nothing is waiting any more: a late answer is ignored.
  refused->set_sequence("L2");
  core->OnCommandResponse(refused);
  EXPECT_TRUE(TakeEvents().empty());
  // A connection that does not take the log-out: answered at once.
  Connection()->send_result = 0;
  std::tie(result, answer) = Call(R"({"type":"LOGOUT","request_id":"L3"})", "L3");
  EXPECT_EQ(result, QV_RESULT_FAILED);
  EXPECT_EQ(answer["error"]["detail_code"].asInt(), 3000);
}

TEST_F(CoreWithFakeConnection, ReconnectionsReCreateTheConnectionWithTheirRecords) {
  Call(R"({"type":"SUBSCIBE_NETWORK_STATE","request_id":"n"})", "n");
  TakeEvents();
  // The agent is read from this global on each connect: the first connection had "Quorvel/" from
  // the configuration, the next one has this text.
  g_strAppName = "Quorvel";
  core->ReConnect("tok");
  ASSERT_EQ(connections.size(), 2u);
  // The replaced connection has lost its sink, so a late callback from it cannot reach the core.
  // Reading it here relies on the fixture's extra reference.
  EXPECT_EQ(connections[0]->sink, nullptr);
  EXPECT_EQ(Connection()->url, "wss://ws.quorvel.example/board?access_token=tok");
  EXPECT_EQ(Connection()->agent, "Quorvel");
  EXPECT_EQ(TakeEvents()[0].second["data"],
            JsonOf(R"({"state":"NETWORK_STATE_DISCONNECTED","ERROR_CODE":0,"ERROR_CODE_TYPE":10})"));
  // With a stored token a reconnection event re-creates the connection.
  core->OnWebSocketReconnecting();
  EXPECT_EQ(connections.size(), 3u);
  // With a user id given, the credentials move from the URL to the cookie: U1 and tok are its
  // first two values and the address has no query.
  core->ReConnect("U1", "tok");
  EXPECT_EQ(Connection()->url, "wss://ws.quorvel.example/board");
  EXPECT_EQ(Connection()->cookie, "o_plmk=U1; slxdd=tok; xtbci.vuiffmps=8;");
  SDKProxyConfig proxy;
  proxy.proxy = "proxy.example";
  EXPECT_EQ(core->Reconnect(&proxy), 0);
  EXPECT_TRUE(Connection()->with_proxy);
  // A null configuration drops the earlier proxy instead of keeping it.
  EXPECT_EQ(core->Reconnect(nullptr), 0);
  EXPECT_FALSE(Connection()->with_proxy);
}

// A connected state is not enough: a reachability status of 0 makes the network invalid by itself,
// and 1 makes it valid again.
TEST_F(CoreWithFakeConnection, UnreachableNetworkRefusesSendsUntilItReturns) {
  Connection()->state = IWebSocket::kStateConnected;
  EXPECT_TRUE(core->IsNetworkValid());
  core->SetReachabilityNetworkStatus(0, nullptr);
  EXPECT_FALSE(core->IsNetworkValid());
  core->SetReachabilityNetworkStatus(1, nullptr);
  EXPECT_TRUE(core->IsNetworkValid());
}

TEST_F(CoreWithFakeConnection, ServerClockIsTakenOncePerMinute) {
  const uint64_t now = CCacheUtil::GetCurrentTimeMillis();
  // A server time of 0 is ignored and does not use up the minute's one sample; otherwise the next
  // call would be refused and the last check would fail.
  core->OnSyncClockFromServer(0);
  EXPECT_NEAR(static_cast<double>(core->GetServerTime()), static_cast<double>(now), 1000.0);
  core->OnSyncClockFromServer(now - 100000);
  // Arrives within the same minute, so it is dropped: the clock stays 100 seconds behind the local
  // one, not 500. The tolerance of one second covers the test's own running time.
  core->OnSyncClockFromServer(now - 500000);
  EXPECT_NEAR(static_cast<double>(core->GetServerTime()), static_cast<double>(now - 100000), 1000.0);
}

TEST_F(CoreWithFakeConnection, SubscriberEventsOfStorageAgentAndOrganisations) {
  Call(R"({"type":"SUBSCIBE_CLOUD_STORAGE_USAGE_STATUS","request_id":"c"})", "c");
  Call(R"({"type":"SUBSCRIBE_TARNEL_NOTIFICATION","request_id":"a"})", "a");
  Call(R"({"type":"SUBSCRIBE_GROUP_STATE","request_id":"g"})", "g");
  // A null response is accepted here; the event then carries only the error type.
  ClientResponsePtr none;
  core->OnExceedCloudStorageLimitation(none);
  auto monthly = std::make_shared<ClientResponse>();
  // This code shows up as detail_code 401, and the upload total that was not set is reported as 0.
  monthly->set_code(RESPONSE_ERROR_INVALID_TOKEN);
  monthly->set_message("limit");
  monthly->mutable_object()->mutable_user()->mutable_cap()->set_monthly_upload_max(9);
  core->OnExceedCloudStorageMonthlyLimitation(monthly);
  // Text that is not JSON still reaches the agent subscriber as an event.
  core->PostAgentNotification("not json");
  // An invitation with an empty name is not reported: of the two calls only the second gives an
  // event, which makes four in all.
  core->OnOrgInvited("G1", "");
  core->OnOrgInvited("G1", "Org");
  const auto events = TakeEvents();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(
      events[0].second,
      JsonOf(
          R"({"request_id":"c","code":"RESPONSE_FAILED","data":{"error_type":"EXCEET_CLOUD_STORAGE_LIMITATION"}})"));
  EXPECT_EQ(
      events[1].second["data"],
      JsonOf(
          R"({"error_type":"EXCEED_MONTHLY_UPLOAD_LIMITATION","is_org":false,"detail_code":401,"message":"limit",
                      "monthly_upload_current":0,"monthly_upload_max":9})"));
  EXPECT_EQ(events[2].first, "a");
  EXPECT_EQ(events[3].second["data"], JsonOf(R"({"state":"ORG_INVITED","org_id":"G1","org_name":"Org"})"));
}

// Push payloads reach only the push subscribers, each field that is set
// under its own name, numbers as numbers.
TEST_F(CoreWithFakeConnection, PushPayloadsTellTheirSetFields) {
  Call(R"({"type":"SUBSCIBE_GCM_PUSH_NOTIFICATION","request_id":"p"})", "p");
  Call(R"({"type":"SUBSCRIBE_TARNEL_NOTIFICATION","request_id":"a"})", "a");
  GCMPushNotificationData payload;
  payload.set_body("New file");
  payload.set_board_id("B1");
  payload.set_badge(3);
  // Set to 0 on purpose: a field counts by being set, not by its value, so the zero must appear in
  // the event.
  payload.set_board_feed_unread_count(0);
  core->OnGCMPushNotification(payload);
  // After this the second payload has no subscriber, so one event in total is expected.
  Call(R"({"type":"UNSUBSCIBE_GCM_PUSH_NOTIFICATION","request_id":"p"})", "p");
  core->OnGCMPushNotification(payload);
  const auto events = TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "p");
  EXPECT_EQ(events[0].second, JsonOf(R"({"request_id":"p","code":"RESPONSE_SUCCESS","data":{"body":"New file",
      "board_id":"B1","badge":3,"board_feed_unread_count":0}})"));
}

// The file-system diagnostic leaves in <root>/temp what each of its steps
// made: a hard link, a copy and the renamed file, each holding a deleted user.
TEST(CQVSDKCore, TheFileSystemCheckRunsEveryStepInTheTempFolder) {
  // The diagnostic reads its root from this global, so the test replaces it directly, without a
  // core, and puts it back at the end.
  const std::string saved = g_strCachePath;
  const std::string root = std::string(std::getenv("QV_TEST_HOME")) + "/fs-check";
  // Files from an earlier run would make the link and copy steps fail and could still satisfy the
  // checks below.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  g_strCachePath = root;
  CQVSDKCore::TestBoostFileSystemFunc();
  // file2 is the hard link, file3 the copy and file4 the renamed original. The link keeps its
  // content although the name it was made from is gone.
  for (const char* name : {"file2.pb", "file3.pb", "file4.pb"}) {
    User user;
    std::ifstream in(root + "/temp/" + name, std::ios::binary);
    EXPECT_TRUE(user.ParseFromIstream(&in)) << name;
    EXPECT_TRUE(user.is_deleted()) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(root + "/temp/file1.pb"));
  // Without a root nothing is made anywhere.
  g_strCachePath.clear();
  // The folder of the first run has to go before the second, or an empty root could not prove that
  // nothing was made.
  std::filesystem::remove_all(root + "/temp");
  CQVSDKCore::TestBoostFileSystemFunc();
  EXPECT_TRUE(std::filesystem::is_empty(root));
  g_strCachePath = saved;
}

}  // namespace
