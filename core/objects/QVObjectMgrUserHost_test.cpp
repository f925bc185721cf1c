// The signed-in user reaches the manager that created it: organisation
// values read through the manager's state, and a push whose events reach the
// manager's user subscriptions.
#include <gtest/gtest.h>

#include "core/user/CQVUser.h"
#include "testing/fakes/ManagerOnFakeConnection.h"

namespace {

using qvtest::ManagerOnFakeConnection;

// Member of the organisation G_ORG (alias "ada") and of the team T1.
constexpr const char* kUser = R"(user { id: 'U1' email: 'ada@example.test' revision: 3 tokens: 'tok'
  groups { group { id: 'G_ORG' type: GROUP_TYPE_ORG name: 'Mill Works' } status: GROUP_MEMBER sequence: 1
           revision: 3 member_alias: 'ada' }
  groups { group { id: 'T1' type: GROUP_TYPE_TEAM name: 'Looms' } status: GROUP_MEMBER sequence: 2
           revision: 3 } })";

std::string Read(QVObjectMgr& manager, const std::string& name) {
  long result = QV_RESULT_ANSWERED;
  return manager.GetProperty("r1", "U1", "", name, result).StringValue();
}

TEST(QVObjectMgrUserHost, TheOfflineUserReadsTheManagersOrganisation) {
  ManagerOnFakeConnection m{kUser};
  QVObjectMgr& manager = m.Manager();
  ASSERT_EQ(manager.GetCurrentUserId(), "U1");
  // The organisation's object, once its cache is known.
  m.AddHolder("G_ORG", R"(group { id: 'G_ORG' type: GROUP_TYPE_ORG revision: 2
      members { user { id: 'U1' } status: GROUP_MEMBER department: 'Weaving' } })");
  manager.InitGroups(false);
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {
      {"org_id", "G_ORG"},
      {"department", "Weaving"},
      // The memberships are only known to a user that was initialised.
      {"org_name", "Mill Works"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(manager, c.name), c.value);
  }
}

TEST(QVObjectMgrUserHost, AnAliasPushReachesTheManagerAndItsUserSubscribers) {
  ManagerOnFakeConnection m{kUser};
  m.Call(R"({"type":"SUBSCRIBE_USER","request_id":"u1","object_id":"U1"})");
  m.TakePosted();
  m.Push(R"(object { user { id: 'U1' revision: 4
      groups { group { id: 'G_ORG' type: GROUP_TYPE_ORG } status: GROUP_MEMBER sequence: 1 revision: 4
               member_alias: 'ada.l' } } })");
  EXPECT_EQ(m.Manager().GetOrgMemberAlias(), "ada.l");
  EXPECT_EQ(Read(m.Manager(), "org_member_alias"), "ada.l");
  std::vector<std::string> events;
  for (const auto& [id, answer] : m.TakePosted()) {
    if (id != "u1") continue;
    for (const Json::Value& event : answer["data"]["event"]) events.push_back(event["name"].asString());
  }
  EXPECT_EQ(events, std::vector<std::string>{"USER_LOCAL_UPDATED"});
}

// A meeting owner's capabilities asked of the user object itself are read by
// the manager: refused without a session key, else one board read is sent.
TEST(QVObjectMgrUserHost, TheMeetingOwnersCapabilitiesAskedOfTheUserAreReadByTheManager) {
  ManagerOnFakeConnection m{kUser};
  std::shared_ptr<CQVUser> user = m.Manager().GetCurrentUser();
  ASSERT_TRUE(user);
  const auto ask = [&](const std::string& id, const std::string& data, Json::Value& answer) {
    auto request = std::make_shared<Json::Value>();
    QVJsonUtility::ParseJson(R"({"type":"GET_MEET_OWNER_USER_CAP","request_id":")" + id +
                                 R"(","object_id":"U1","data":)" + data + "}",
                             *request);
    auto response = std::make_shared<Json::Value>();
    const long result = user->HandleSdkRequest(JsonRequestParameters(request), request, response);
    answer = *response;
    return result;
  };
  Json::Value answer;
  EXPECT_EQ(ask("c1", "{}", answer), QV_RESULT_FAILED);
  EXPECT_EQ(answer["error"]["description"].asString(), "session key is empty");
  const size_t sent = m.Sent().size();
  ask("c2", R"({"session_key":"555000111"})", answer);
  ASSERT_EQ(m.Sent().size(), sent + 1);
  EXPECT_EQ(m.Sent().back().request->type(), BOARD_REQUEST_READ);
  EXPECT_EQ(m.Sent().back().request->object().session().session_key(), "555000111");
}

}  // namespace
