// The manager's start-up on a disk cache laid out by the test: the version
// check, the offline user, the cookie, the pending log-out record. The files
// are read back with protoc, not with our own schema code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <sstream>

#include "core/cache/PBObjectMgr.h"
#include "core/objects/QVObjectMgr.h"
#include "testing/OutsideTool.h"
#include "testing/fakes/ManagerOnFakeConnection.h"

namespace {

namespace fs = boost::filesystem;
using qvtest::ParseText;

// protoc's text form of a file as the named message of the schema.
std::string Decode(const std::string& path, const std::string& type) {
  // A file that cannot be opened gives no bytes, and protoc decodes no bytes as an empty message
  // with status 0. A missing file therefore shows up in the caller's comparison of the text, not
  // in the status check below.
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const qvtest::ToolResult decoded = qvtest::RunTool(
      "protoc --decode=" + type + " -I " + qvtest::ShellQuote(QV_SOURCE_DIR "/proto") + " boarddef.proto",
      bytes.str());
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning a
  // string cannot do.
  EXPECT_EQ(decoded.status, 0) << path;
  return decoded.output;
}

JsonValuePtr JsonOf(const char* text) {
  auto value = std::make_shared<Json::Value>();
  QVJsonUtility::ParseJson(text, *value);
  return value;
}

// The test and the manager meet in the data folder: store_ lays out the files, then Start() builds
// a manager that is given the folder's path, not the store. Each case therefore runs in the order
// SetUp, cache files, Start.
class QVObjectMgrStartupTest : public ::testing::Test {
 protected:
  // Also between the cases of a table: an empty data folder again.
  void SetUp() override {
    // A table calls SetUp again while the last case's manager and store still exist, so both must
    // go before their folder is deleted. On the first call both are null and this does nothing.
    TearDown();
    fs::remove_all(data_);
    fs::create_directories(data_);
    store_ = new PBObjectMgr(data_, nullptr);
  }
  void TearDown() override {
    // Ahead of the early return, so the manager goes even when there is no store, and goes before
    // the store is stopped.
    manager_.reset();
    if (!store_) return;
    store_->Stop();
    store_->Release();
    // TearDown runs from SetUp and again from the test framework; the null makes a repeated call
    // return early instead of releasing the store twice.
    store_ = nullptr;
  }
  // The files of a signed-in user U1 as an earlier run left them.
  void CacheUser(const std::string& user_text) {
    // A failed ASSERT in here leaves this helper only; the calling test runs on. The last user
    // lands beside the user's folder (lastuser.pb), the full object inside it (U1/U1.pb), which is
    // why the folder is set before the object is saved.
    const CacheObject object = ParseText<CacheObject>(user_text);
    ASSERT_TRUE(store_->SaveLastUser(object.user()));
    store_->SetUserFolder(object.user().id());
    ASSERT_TRUE(store_->InitUserFolder(object));
    ASSERT_TRUE(store_->SaveObjectToDisk(object.user().id(), object, false));
  }
  QVObjectMgr& Start() {
    // Held by a shared_ptr because the manager uses weak_from_this. The returned reference is good
    // until the next Start, SetUp or TearDown.
    manager_ = std::make_shared<QVObjectMgr>(data_, nullptr);
    return *manager_;
  }

  const std::string data_ = qvtest::TestCachePath();
  PBObjectMgr* store_ = nullptr;
  std::shared_ptr<QVObjectMgr> manager_;
};

const char kAda[] = R"(user { id: "U1" email: "ada@example.test" tokens: "T1" revision: 5
                          boards { board { id: "B1" } } })";

TEST_F(QVObjectMgrStartupTest, VersionCheckClearsOnlyACacheWithoutVersion) {
  // CheckVersion does not compare versions: an older 4.9.1 and a newer 9.0.0 both keep the cache,
  // and only an absent version clears it.
  struct Case {
    const char* stored;  // empty: no version file
    bool cleared;
  } cases[] = {{"", true}, {"5.2.0", false}, {"4.9.1", false}, {"9.0.0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    SetUp();
    CacheUser(kAda);
    ASSERT_TRUE(store_->SaveLastLogoutToDisk(ParseText<User>(R"(id: "U0" tokens: "T0")")));
    if (*c.stored) {
      ASSERT_TRUE(store_->SetIsdkVersion(c.stored));
    }
    QVObjectMgr& manager = Start();
    manager.CheckVersion();
    // The upgrading flag and the clearing hang on the same condition, an empty stored version, so
    // one column checks both.
    EXPECT_EQ(manager.IsUpgrading(), c.cleared);
    EXPECT_EQ(fs::exists(data_ + "/U1/U1.pb"), !c.cleared);
    // The last user and a log-out the server has not heard of survive.
    EXPECT_TRUE(fs::exists(data_ + "/lastuser.pb"));
    EXPECT_NE(Decode(data_ + "/pendinglogout.pb", "User").find("tokens: \"T0\""), std::string::npos);
    // The current version is written whatever was stored: the 9.0.0 case also ends with 5.2.0.
    EXPECT_EQ(Decode(data_ + "/isdk_conf.pb", "IsdkConfig"), "version: \"5.2.0\"\n");
  }
}

TEST_F(QVObjectMgrStartupTest, OfflineStartRestoresTheLastUser) {
  struct Case {
    const char* name;
    const char* user;  // empty: nobody cached
    bool drop_cache;   // the user's cache file is gone
    bool restored;
    bool signed_in;
  } cases[] = {
      {"nobody", "", false, false, false},
      {"cached", kAda, false, true, true},
      {"cache gone", kAda, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (*c.user) CacheUser(c.user);
    // lastuser.pb stays, so the manager still learns the id U1 from it.
    if (c.drop_cache) fs::remove(data_ + "/U1/U1.pb");
    QVObjectMgr& manager = Start();
    EXPECT_EQ(manager.InitWithOfflineUser(), c.restored);
    EXPECT_EQ(manager.GetCurrentUser() != nullptr, c.signed_in);
    EXPECT_EQ(manager.GetCurrentUserId(), c.restored ? "U1" : "");
    if (c.drop_cache) {
      // With no cached object, InitWithOfflineUser saves a stub holding just the id and loads that
      // back; email, tokens and boards are not in it.
      EXPECT_EQ(Decode(data_ + "/U1/U1.pb", "CacheObject"), "user {\n  id: \"U1\"\n}\n");
    }
  }
}

TEST_F(QVObjectMgrStartupTest, CookieCarriesTheUserTheSessionAndTheRevisions) {
  struct Case {
    const char* name;
    const char* user;
    const char* session;
    const char* cookie;
  } cases[] = {
      {"nobody", "", "", ""},
      {"session only", "", "S1", "sessionid=S1; group.revision=0; group.nomember=1;"},
      {"user", kAda, "", "c_user=U1; token=T1; user.revision=5; group.revision=0; group.nomember=1;"},
      {"user and session", kAda, "S1",
       "c_user=U1; token=T1; user.revision=5; sessionid=S1; group.revision=0; group.nomember=1;"},
      {"device user", R"(user { id: "U1" type: USER_TYPE_DEVICE unique_id: "D1" tokens: "T1" })", "",
       "c_user=U1; token=D1; user.revision=0; group.revision=0; group.nomember=1;"},
      {"organisation", R"(user { id: "U1" tokens: "T1" groups { group { id: "G1" type: GROUP_TYPE_ORG } } })",
       "", "c_user=U1; token=T1; user.revision=0; group.revision=7; group.nomember=1;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (*c.user) {
      CacheUser(c.user);
      // Written for every user row, but only the organisation row has a group entry naming G1.
      // That entry has no status, so InitGroups accepts it and loads this file, giving
      // group.revision=7; the other rows stay at 0.
      ASSERT_TRUE(store_->SaveObjectToDisk("G1", ParseText<CacheObject>(R"(group { id: "G1" revision: 7 })"), false));
    }
    QVObjectMgr& manager = Start();
    // The result is ignored because the rows without a user rightly return false.
    manager.InitWithOfflineUser();
    // May follow the user's restore, since GetHttpCookie builds the cookie anew at each call.
    manager.SetSessionId(c.session);
    EXPECT_EQ(manager.GetHttpCookie(), c.cookie);
  }
}

TEST_F(QVObjectMgrStartupTest, TokenIsTheFirstTokenElseTheNewestLiveUserToken) {
  // An entry in tokens wins over user_tokens. Otherwise the last usable user token counts: in the
  // third row the empty one and the deleted C are passed over, leaving B.
  struct Case {
    const char* user;
    const char* token;
  } cases[] = {
      {R"(tokens: "A" user_tokens { token: "B" })", "A"},
      {R"(user_tokens { token: "B" } user_tokens { token: "C" })", "C"},
      {R"(user_tokens { token: "B" } user_tokens { token: "C" is_deleted: true } user_tokens { token: "" })", "B"},
      {R"(user_tokens { token: "B" is_deleted: true })", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    EXPECT_EQ(QVObjectMgr::TokenOf(ParseText<User>(c.user)), c.token);
  }
}

TEST_F(QVObjectMgrStartupTest, PendingLogoutKeepsIdAndTokensWithoutTheUsersLists) {
  CacheUser(R"(user { id: "U1" email: "ada@example.test" tokens: "T1" user_tokens { token: "T2" }
                      boards { board { id: "B1" } } groups { group { id: "G1" } } contacts { sequence: 1 } })");
  QVObjectMgr& manager = Start();
  // The record is made from the signed-in user, so the user has to be restored first.
  ASSERT_TRUE(manager.InitWithOfflineUser());
  manager.SavePendingLogout();
  const std::string path = data_ + "/pendinglogout.pb";
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The record holds tokens, so its owner alone may read or write it. The mask drops the file type
  // bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The whole text is compared, so a board, group or contact list left in the record would fail
  // here.
  EXPECT_EQ(Decode(path, "User"),
            "id: \"U1\"\nemail: \"ada@example.test\"\ntokens: \"T1\"\nuser_tokens {\n  token: \"T2\"\n}\n");
}

TEST_F(QVObjectMgrStartupTest, PendingLogoutThatNobodyCanSendIsRemoved) {
  // A record needs both an id and a token to be sent; with either missing it is deleted and the
  // call returns false.
  struct Case {
    const char* record;
    bool sent;
  } cases[] = {{R"(id: "U1")", false}, {R"(tokens: "T1")", false}, {R"(id: "U1" tokens: "T1")", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    SetUp();
    ASSERT_TRUE(store_->SaveLastLogoutToDisk(ParseText<User>(c.record)));
    // Without the HTTP manager nothing goes out: the record waits for its answer.
    EXPECT_EQ(Start().SendPendingLogout(), c.sent);
    EXPECT_EQ(fs::exists(data_ + "/pendinglogout.pb"), c.sent);
  }
  // No record at all.
  SetUp();
  EXPECT_FALSE(Start().SendPendingLogout());
}

TEST_F(QVObjectMgrStartupTest, ClearKeepsOnlyTheLatestLoginWhenAsked) {
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    SetUp();
    QVObjectMgr& manager = Start();
    auto call = [&](const char* json) {
      JsonValuePtr request = JsonOf(json);
      auto answer = std::make_shared<Json::Value>();
      return manager.HandleSdkRequest(request, answer);
    };
    // A token login waits for the connection; another request waits beside it.
    EXPECT_EQ(call(R"({"type":"LOGIN","request_id":"L1","data":{"type":"token","token":"T"}})"),
              QV_RESULT_PENDING);
    // Added directly, not through a login, so its id is not among the login requests and it is
    // dropped in both rounds.
    ASSERT_TRUE(manager.AddSdkRequest(JsonOf(R"({"request_id":"R1"})")));
    manager.ResetForLogout(keep, keep);
    // L1 outlives the reset only when login requests are kept.
    EXPECT_EQ(manager.FindSdkRequestById("L1") != nullptr, keep);
    EXPECT_EQ(manager.FindSdkRequestById("R1"), nullptr);
  }
}

}  // namespace
