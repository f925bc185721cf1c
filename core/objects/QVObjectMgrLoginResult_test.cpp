// What the core's login step, a rejected token and the log-outs leave in the
// manager and on disk, through a core over a fake connection. The last-user
// record is read back with protoc.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <fstream>
#include <sstream>

#include "core/board/CQVBoard.h"
#include "core/board/CQVInnerBoard.h"
#include "core/cache/PBMessageFile.h"
#include "core/interfaces/IQVResourceFiles.h"
#include "core/object/Singleton.h"
#include "core/objects/QVObjectMgr.h"
#include "core/resource/CResourcesMgr.h"
#include "core/user/CQVUser.h"
#include "testing/OutsideTool.h"
#include "testing/fakes/ManagerOnFakeConnection.h"
#include "testing/server/QvTestLoop.h"

namespace {

namespace fs = boost::filesystem;
using qvtest::ManagerOnFakeConnection;
using qvtest::ParseText;

std::string DecodeLastUser() {
  std::ifstream in(qvtest::TestCachePath() + "/lastuser.pb", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const qvtest::ToolResult decoded = qvtest::RunTool(
      "protoc --decode=User -I " + qvtest::ShellQuote(QV_SOURCE_DIR "/proto") + " boarddef.proto", bytes.str());
  EXPECT_EQ(decoded.status, 0);
  return decoded.output;
}

void Authenticate(ManagerOnFakeConnection& env, ClientResponse answer) {
  auto response = std::make_shared<ClientResponse>(std::move(answer));
  response->set_type(CLIENT_REQUEST_CONNECT);
  env.Core().OnConnectAuthenticateResponse(response);
}

void Authenticate(ManagerOnFakeConnection& env, const std::string& response_text) {
  Authenticate(env, ParseText<ClientResponse>(response_text));
}

TEST(QVObjectMgrLoginResult, LoginAnswersInstallTheUserAndTheLastUserRecord) {
  struct Case {
    const char* name;
    const char* cached;  // the user signed in offline before, or empty
    const char* answer;
    int state;
    const char* user_id;
    const char* last_user;  // protoc's text of "lastuser.pb"; null: no file
  } cases[] = {
      {"first login", "",
       R"(code: RESPONSE_CONNECTION_TOKEN_VERIFIED
          object { user { id: "U1" email: "a@x" tokens: "T1" unique_id: "u-1" user_tokens { token: "T0" } } })",
       2, "U1", "id: \"U1\"\nemail: \"a@x\"\nunique_id: \"u-1\"\ntokens: \"T1\"\nuser_tokens {\n  token: \"T0\"\n}\n"
                "isdk_version: \"5.2.0\"\n"},
      {"same user, new token", R"(user { id: "U1" email: "a@x" tokens: "T1" })",
       R"(code: RESPONSE_CONNECTION_TOKEN_VERIFIED object { user { id: "U1" tokens: "T9" } })", 2, "U1",
       "id: \"U1\"\nemail: \"a@x\"\ntokens: \"T9\"\nisdk_version: \"5.2.0\"\n"},
      {"another user", R"(user { id: "U0" email: "o@x" tokens: "T0" })",
       R"(code: RESPONSE_CONNECTION_TOKEN_VERIFIED object { user { id: "U1" email: "a@x" tokens: "T1" } })", 2,
       "U1", "id: \"U1\"\nemail: \"a@x\"\ntokens: \"T1\"\nisdk_version: \"5.2.0\"\n"},
      {"answer without user id", "", R"(code: RESPONSE_CONNECTION_TOKEN_VERIFIED object { user { email: "a@x" } })",
       0, "", nullptr},
      {"token refused", R"(user { id: "U1" email: "a@x" tokens: "T1" })", R"(code: RESPONSE_ERROR_INVALID_TOKEN)", 0,
       "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerOnFakeConnection env(c.cached);
    Authenticate(env, c.answer);
    EXPECT_EQ(env.Core().GetUserState(), c.state);
    QVObjectMgr& manager = env.Manager();
    EXPECT_EQ(manager.GetCurrentUserId(), c.user_id);
    ASSERT_EQ(manager.GetCurrentUser() != nullptr, *c.user_id != 0);
    if (*c.user_id) {
      // The user reads its own cache, which the folder of its id holds.
      EXPECT_EQ(manager.GetCurrentUser()->GetUserId(), c.user_id);
      EXPECT_EQ(manager.GetObjectById(c.user_id), manager.GetCurrentUser());
      EXPECT_TRUE(fs::exists(qvtest::TestCachePath() + "/" + c.user_id + "/" + c.user_id + ".pb"));
    }
    if (c.last_user) {
      EXPECT_EQ(DecodeLastUser(), c.last_user);
    } else {
      EXPECT_FALSE(fs::exists(qvtest::TestCachePath() + "/lastuser.pb"));
    }
  }
}

// U1's login answer with thousands of binders: its write to disk takes more
// than one turn of the main loop.
ClientResponse LargeLoginAnswer() {
  ClientResponse answer = ParseText<ClientResponse>(
      R"(code: RESPONSE_CONNECTION_TOKEN_VERIFIED object { user { id: "U1" email: "a@x" tokens: "T1" } })");
  User* user = answer.mutable_object()->mutable_user();
  for (int b = 0; b < 5000; ++b) {
    Board* board = user->add_boards()->mutable_board();
    board->set_id("B" + std::to_string(b));
    for (int m = 0; m < 40; ++m) {
      User* member = board->add_users()->mutable_user();
      member->set_id("member-" + std::to_string(m));
      member->set_email("member-" + std::to_string(m) + "@example.test");
    }
  }
  return answer;
}

// A sign-in whose write of the user's object is cut after its first slice
// (the core ends before the next turn of the main loop, as a process that
// ends would leave it): the next offline start restores the user whose
// object was last written whole, with its binders, or nobody; never a user
// without binders.
TEST(QVObjectMgrLoginResult, ASignInCutInItsWriteLeavesTheLastWholeUser) {
  struct Case {
    const char* name;
    const char* cached;  // signed in offline before
    bool refused;        // the connection refused the cached user's token first
    const char* restored;
  } cases[] = {
      {"first sign-in", "", false, ""},
      {"after another user", R"(user { id: "U0" tokens: "T0" boards { board { id: "B0" } } })", false, "U0"},
      {"after a refused token, over the earlier whole file",
       R"(user { id: "U1" tokens: "T0" boards { board { id: "B0" } } })", true, "U1"},
  };
  const std::string written = qvtest::TestCachePath() + "/U1/U1.pb";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Installed, never run: the slices after the first wait for a turn.
      qvtest::QvTestLoop loop;
      ManagerOnFakeConnection env(c.cached);
      if (c.refused) Authenticate(env, "code: RESPONSE_ERROR_INVALID_TOKEN");
      Authenticate(env, LargeLoginAnswer());
      ASSERT_EQ(env.Core().GetUserState(), 2);
      CacheObject on_disk;
      ASSERT_FALSE(PBMessageFile::Read(written, &on_disk) == PBMessageFile::ReadResult::kOk &&
                   on_disk.user().boards_size() == 5000)
          << "written in one turn: too few binders to cut the write";
    }
    const auto next = std::make_shared<QVObjectMgr>(qvtest::TestCachePath(), nullptr);
    EXPECT_EQ(next->InitWithOfflineUser(), *c.restored != 0);
    EXPECT_EQ(next->GetCurrentUserId(), c.restored);
    if (*c.restored) {
      ASSERT_NE(next->GetCurrentUser(), nullptr);
      const User& user = next->GetCurrentUser()->GetCacheObject().user();
      ASSERT_EQ(user.boards_size(), 1);
      EXPECT_EQ(user.boards(0).board().id(), "B0");
    }
  }
}

TEST(QVObjectMgrLoginResult, OfflineLogoutKeepsItsRecordThroughTheCacheClearing) {
  ManagerOnFakeConnection env(R"(user { id: "U1" tokens: "T1" boards { board { id: "B1" } } })");
  ASSERT_EQ(env.Core().GetUserState(), 1);
  const auto [result, answer] = env.Call(R"({"request_id":"r1","type":"LOGOUT"})");
  EXPECT_EQ(result, QV_RESULT_ANSWERED);
  EXPECT_EQ(answer["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(env.Core().GetUserState(), 0);
  const std::string root = qvtest::TestCachePath();
  std::set<std::string> left;
  for (fs::directory_iterator it(root), end; it != end; ++it) left.insert(it->path().filename().string());
  // The cache root was emptied but for the pending log-out; the version is
  // written anew (the fresh managers make their own folders).
  EXPECT_EQ(left.count("pendinglogout.pb"), 1u);
  EXPECT_EQ(left.count("isdk_conf.pb"), 1u);
  EXPECT_EQ(left.count("U1"), 0u);
  EXPECT_EQ(left.count("lastuser.pb"), 0u);
  // The fresh manager knows nobody, but the next connection sends the log-out.
  EXPECT_EQ(env.Manager().GetCurrentUser(), nullptr);
  EXPECT_TRUE(env.Manager().SendPendingLogout());
}

// ---- A meeting log whose upload the lost connection cut ----

// The core's resource manager, except that meeting-log uploads are only
// recorded and never answered: the connection that carried them went away.
class CutLogUploads : public IQVResourceFiles {
 public:
  CutLogUploads() {
    current_ = this;
    InstallLookup([]() -> IQVResourceFiles* { return current_; });
  }
  ~CutLogUploads() {
    current_ = nullptr;
    InstallLookup([]() -> IQVResourceFiles* {
      return quorvel::Singleton<quorvel::internal_sdk_core::CResourcesMgr>::Instance();
    });
  }
  CutLogUploads(const CutLogUploads&) = delete;
  CutLogUploads& operator=(const CutLogUploads&) = delete;

  // The files whose upload was started, in order.
  std::vector<std::string> started;

  long UploadFile(CQVResponseTagPtr& tag, ClientRequestPtr& request, const std::string& file,
                  const std::string& url_path, bool delete_after_success, DelegatePtr delegate) override {
    if (url_path == "/user/log") {
      started.push_back(file);
      return QV_RESULT_PENDING;
    }
    return Real().UploadFile(tag, request, file, url_path, delete_after_success, std::move(delegate));
  }
  // Its log uploads never reached the real manager, which carries none of them.
  bool IsUploading(const CQVResponseTagPtr& tag) const override { return Real().IsUploading(tag); }
  bool SetUserId(const std::string& user_id) override { return Real().SetUserId(user_id); }
  void SetCookie(const std::string& cookie) override { Real().SetCookie(cookie); }
  void SetAWSELBCookie(const std::string& value) override { Real().SetAWSELBCookie(value); }
  const std::string& GetMeetLogsFolder() const override { return Real().GetMeetLogsFolder(); }
  std::string GetLocalFilePath(const std::string& path) const override { return Real().GetLocalFilePath(path); }
  std::string CopyToResourceFolder(const std::string& source) override {
    return Real().CopyToResourceFolder(source);
  }
  std::string GetCachePath(const std::string& key) const override { return Real().GetCachePath(key); }
  long GetResourceFromCache(const std::string& key, std::string& file_path) override {
    return Real().GetResourceFromCache(key, file_path);
  }
  long UploadBoardResource(CQVResponseTagPtr& tag, ClientRequestPtr& request, DelegatePtr delegate) override {
    return Real().UploadBoardResource(tag, request, std::move(delegate));
  }
  long UploadAppConfigByAccessToken(const std::string& access_token, CQVResponseTagPtr& tag,
                                    ClientRequestPtr& request, DelegatePtr delegate) override {
    return Real().UploadAppConfigByAccessToken(access_token, tag, request, std::move(delegate));
  }
  long DownloadResource(const std::string& key, const std::string& url, const std::string& context,
                        std::string& file_path, int report_progress, DelegatePtr delegate) override {
    return Real().DownloadResource(key, url, context, file_path, report_progress, std::move(delegate));
  }

 private:
  static quorvel::internal_sdk_core::CResourcesMgr& Real() {
    return *quorvel::Singleton<quorvel::internal_sdk_core::CResourcesMgr>::Instance();
  }
  static inline CutLogUploads* current_ = nullptr;
};

// The upload of a meeting log is under way when the connection goes; its
// answer never comes. The next log-in answer, after the connection is back
// (or another user's sign-in on it), sends that file again.
TEST(QVObjectMgrLoginResult, ALogInSendsAgainTheMeetingLogWhoseUploadWasCut) {
  struct Case {
    const char* name;
    const char* next_answer;
  } cases[] = {
      {"same user after a reconnect",
       R"(code: RESPONSE_CONNECTION_TOKEN_VERIFIED object { user { id: "U1" tokens: "T1" } })"},
      {"another user signs in",
       R"(code: RESPONSE_CONNECTION_TOKEN_VERIFIED object { user { id: "U2" tokens: "T2" } })"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerOnFakeConnection env;
    CutLogUploads uploads;
    Authenticate(env, R"(code: RESPONSE_CONNECTION_TOKEN_VERIFIED object { user { id: "U1" tokens: "T1" } })");
    ASSERT_EQ(env.Core().GetUserState(), 2);
    env.Call(R"({"type":"POST_LOG","request_id":"log","data":{"meet_key":"K1","log":[{"message":"joined",
                "platform":"desktop"}]}})");
    env.Call(R"({"type":"SAVE_CACHE","request_id":"save"})");
    ASSERT_EQ(uploads.started.size(), 1u);
    const std::string cut = uploads.started[0];
    ASSERT_TRUE(fs::exists(cut));

    env.Connection().state = qvtest::FakeConnection::kStateDisconnected;
    env.Core().OnWebSocketDisConnected(0, 1);
    env.Connection().state = qvtest::FakeConnection::kStateAuthenticated;
    env.Core().OnWebSocketConnected();
    Authenticate(env, c.next_answer);
    ASSERT_EQ(env.Core().GetUserState(), 2);

    ASSERT_EQ(uploads.started.size(), 2u) << "the cut upload was not started again";
    EXPECT_EQ(uploads.started[1], cut);
    EXPECT_TRUE(fs::exists(cut));
  }
}

// ---- Requests that wait when the user logs out or the core goes ----

// Signed in offline, with a personal room (PR1 on PRB), a user board B2, a
// team T1, a loaded board B3 with a to-do and a binder IB1 read through an
// access token (whose requests wait in the user, the boards and the to-do
// themselves).
constexpr const char* kWaitingUser = R"(user { id: "U1" email: "ada@example.test" tokens: "T1"
  personal_rooms { board { id: "PRB" islive: true sessions { sequence: 7 session { session_key: "PR1" board_id: "PRB" } } }
                   sequence: 1 }
  boards { board { id: "B2" name: "Plans" } sequence: 2 }
  groups { group { id: "T1" type: GROUP_TYPE_TEAM } status: GROUP_MEMBER sequence: 3 } })";

// Every kind of request the manager keeps waiting for the server, and the
// requests a loaded board keeps: each goes out and waits.
const char* const kWaitingRequests[][2] = {
    {"START_MEET", "{}"},
    {"JOIN_MEET", R"({"meet_key":"K5"})"},
    {"CREATE_BOARD", R"({"name":"Fresh"})"},
    {"DELETE_BOARD", R"({"object_id":"B2"})"},
    {"DELETE_MEET", R"({"object_id":"B2"})"},
    {"GROUP_ACCEPT", R"({"id":"T_INV"})"},
    {"GROUP_DECLINE", R"({"id":"T_INV"})"},
    {"DELETE_TEAM", R"({"object_id":"T1"})"},
    {"LEAVE_TEAM", R"({"object_id":"T1"})"},
    {"T1:UPDATE_GROUP", R"({"name":"Mill"})"},
    {"T1:GROUP_ADD_MEMBER", R"({"emails":["b@x.test"]})"},
    {"REGISTER", R"({"email":"a@x","passcode":"p"})"},
    {"VERIFY_EMAIL", R"({"email":"a@x"})"},
    {"VERIFY_EMAIL_CODE", R"({"email":"a@x","verification_code":"1"})"},
    {"GET_PASSWORD_RULE", "{}"},
    {"READ_APP_CONFIG", R"({"client_id":"c"})"},
    {"READ_APP_RESOURCE", R"({"url":"/app/a.json"})"},
    {"READ_BOARD_BY_ACCESS_TOKEN", R"({"access_token":"vt"})"},
    {"CREATE_COMMENT_TO_BOARD", R"({"text":"t","to_board_id":"B2"})"},
    {"CREATE_INSTANT_COMMENT", R"({"text":"t","to_board_id":"B2"})"},
    {"GET_PERSONAL_ROOM_BY_ALIAS", R"({"org_alias":"o","org_member_alias":"m"})"},
    {"CREATE_PERSONAL_ROOM", R"({"topic":"Mine"})"},
    {"SUBSCRIBE_PERSONAL_MEET_ROOM", R"({"meet_key":"PR1"})"},
    {"CHECK_PERSONAL_ROOM", R"({"meet_key":"K8"})"},
    {"B3:UPDATE_BOARD", R"({"name":"Renamed"})"},
    {"B3:SEARCH_BOARD_CONTENT", R"({"keyword":"k"})"},
    // An item of the board: its to-do of sequence 5.
    {"B3#00000000-0000-0000-0000-000000000005:UPDATE_TODO", R"({"name":"Renamed"})"},
    // The signed-in user's own.
    {"U1:UPDATE_ME", R"({"name":"Ada Renamed"})"},
    {"U1:CREATE_TEAM", R"({"name":"Crew"})"},
    {"U1:ADD_CONTACT", R"({"email":"cora@example.test"})"},
    // A binder read through an access token.
    {"IB1:SEARCH_BOARD_CONTENT", R"({"keyword":"k"})"},
};

// Sends every waiting request through the core ("object#item:type"); the
// ids, each verified waiting.
std::vector<std::string> SendWaitingRequests(ManagerOnFakeConnection& env) {
  CacheObject board;
  board.mutable_board()->set_id("B3");
  board.mutable_board()->add_todos()->set_sequence(5);
  env.Manager().AddObject("B3", env.Manager().CreateBoardObject("B3", board));
  Board inner;
  inner.set_id("IB1");
  env.Manager().AddInnerBoard(std::make_shared<CQVInnerBoard>("IB1", &inner));
  std::vector<std::string> ids;
  for (const auto& [what, data] : kWaitingRequests) {
    const std::string text = what;
    const size_t colon = text.find(':');
    const std::string target = colon == std::string::npos ? "" : text.substr(0, colon);
    const std::string type = colon == std::string::npos ? text : text.substr(colon + 1);
    const size_t hash = target.find('#');
    const std::string object = target.substr(0, hash);
    const std::string item = hash == std::string::npos ? "" : target.substr(hash + 1);
    ids.push_back("w-" + text);
    const auto [result, answer] = env.Call(R"({"type":")" + type + R"(","request_id":")" + ids.back() +
                                           R"(","object_id":")" + object + R"(","item_id":")" + item +
                                           R"(","data":)" + data + "}");
    EXPECT_EQ(result, QV_RESULT_PENDING) << type << " does not wait: " << answer.toStyledString();
  }
  env.TakePosted();
  return ids;
}

// Each request id of ids was answered exactly once, with a failure.
void ExpectEachFailedOnce(const std::vector<std::pair<std::string, Json::Value>>& posted,
                          const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    std::vector<Json::Value> finals;
    for (const auto& [to, answer] : posted) {
      const std::string code = answer["code"].asString();
      if (to == id && (code == "RESPONSE_SUCCESS" || code == "RESPONSE_FAILED")) finals.push_back(answer);
    }
    ASSERT_EQ(finals.size(), 1u) << id;
    EXPECT_EQ(finals[0]["code"].asString(), "RESPONSE_FAILED") << id;
    EXPECT_EQ(finals[0]["error"]["detail_code"].asInt(), 3000) << id;
  }
}

TEST(QVObjectMgrLoginResult, RequestsWaitingAtLogoutAreEachAnsweredOnce) {
  ManagerOnFakeConnection env(kWaitingUser);
  const std::vector<std::string> ids = SendWaitingRequests(env);
  EXPECT_EQ(env.Call(R"({"request_id":"out","type":"LOGOUT"})").first, QV_RESULT_ANSWERED);
  ExpectEachFailedOnce(env.TakePosted(), ids);
  // The server's late answers reach nobody any more.
  for (size_t i = 0; i < env.Sent().size(); ++i) env.Answer(i, "code: RESPONSE_SUCCESS");
  for (const auto& [to, answer] : env.TakePosted()) {
    EXPECT_EQ(std::find(ids.begin(), ids.end(), to), ids.end()) << to << " answered again";
  }
}

TEST(QVObjectMgrLoginResult, RequestsWaitingWhenTheCoreGoesAreEachAnsweredOnce) {
  ManagerOnFakeConnection env(kWaitingUser);
  const std::vector<std::string> ids = SendWaitingRequests(env);
  env.DestroyCore();
  ExpectEachFailedOnce(env.TakePosted(), ids);
}

}  // namespace
