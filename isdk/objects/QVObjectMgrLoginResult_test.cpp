// What the core's login step, a rejected token and the log-outs leave in the
// manager and on disk, through a core over a fake connection. The last-user
// record is read back with protoc.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <sstream>

#include "OutsideTool.h"
#include "objects/ManagerOnFakeConnection.h"
#include "objects/QVObjectMgr.h"
#include "user/CQVUser.h"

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

void Authenticate(ManagerOnFakeConnection& env, const std::string& response_text) {
  auto response = std::make_shared<ClientResponse>(ParseText<ClientResponse>(response_text));
  response->set_type(CLIENT_REQUEST_CONNECT);
  env.Core().OnConnectAuthenticateResponse(response);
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

}  // namespace
