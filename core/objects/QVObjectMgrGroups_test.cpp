/*
 * Checks how the object manager subscribes to groups, judges membership and sends group requests,
 * with a fake connection in place of the server. Tests give the manager a user as text, call it
 * directly or with JSON through Call, and read what went out from Sent. Answer takes the position
 * of a sent request and the server's reply as text, and TakePosted hands over what the manager
 * posted. A test that compares later events takes the earlier ones away first.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/group/CQVGroup.h"
#include "testing/fakes/ManagerOnFakeConnection.h"

namespace {

using qvtest::ManagerOnFakeConnection;

// Member of the organisation G_ORG and of the team T1; invited to the team
// T_INV; no longer in G_OLD.
constexpr const char* kUser = R"(user { id: 'U1' email: 'ada@example.test' revision: 3 tokens: 'tok'
  groups { group { id: 'G_ORG' type: GROUP_TYPE_ORG name: 'Org' } status: GROUP_MEMBER sequence: 1 }
  groups { group { id: 'T1' type: GROUP_TYPE_TEAM } status: GROUP_MEMBER sequence: 2 }
  groups { group { id: 'T_INV' type: GROUP_TYPE_TEAM } status: GROUP_INVITED sequence: 3 }
  groups { group { id: 'G_OLD' type: GROUP_TYPE_TEAM } status: GROUP_MEMBER is_deleted: true sequence: 4 } })";

constexpr const char* kSubscribeUser = R"({"type":"SUBSCRIBE_USER","request_id":"u1","object_id":"U1"})";

// The names of the events posted, in order.
std::vector<std::string> EventNames(const std::vector<std::pair<std::string, Json::Value>>& posted) {
  // One posted answer may hold several events, and they are flattened into one list. An answer
  // without data.event adds nothing, since a const Json::Value gives null for a missing key and
  // null has no elements to loop over.
  std::vector<std::string> names;
  for (const auto& [id, answer] : posted) {
    for (const Json::Value& event : answer["data"]["event"]) names.push_back(event["name"].asString());
  }
  return names;
}

// The second plain subscription to T1 sends nothing, because the manager remembers the group, so
// two calls give one request. With a board each call sends its own, so two calls for B1 give two.
TEST(GroupSubscriptions, OneServerSubscriptionPerGroupUnlessForABoard) {
  struct Call {
    const char* group;
    const char* board;
  };
  struct Case {
    const char* name;
    // Added under the id T1 before the calls, so its revision 5 is what the request must carry;
    // without a holder the request carries 0.
    const char* cached_group;  // text of a cached holder, or ""
    std::vector<Call> calls;
    size_t sent;
    uint64_t revision;  // of the first request
    bool no_members;    // its parameter 2161
  } cases[] = {
      {"team twice", "", {{"T1", ""}, {"T1", ""}}, 1, 0, false},
      {"for a board twice", "", {{"T1", "B1"}, {"T1", "B1"}}, 2, 0, false},
      {"organisation", "", {{"G_ORG", ""}}, 1, 0, true},
      {"cached team", "group { id: 'T1' type: GROUP_TYPE_TEAM revision: 5 }", {{"T1", ""}}, 1, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerOnFakeConnection m(kUser);
    if (*c.cached_group) m.AddHolder("T1", c.cached_group);
    for (const Call& call : c.calls) EXPECT_TRUE(m.Manager().SubscribeGroup(call.group, call.board, ""));
    ASSERT_EQ(m.Sent().size(), c.sent);
    const ClientRequest& request = *m.Sent()[0].request;
    EXPECT_EQ(request.type(), GROUP_REQUEST_SUBSCRIBE);
    EXPECT_EQ(request.object().group().id(), c.calls[0].group);
    EXPECT_EQ(request.object().group().revision(), c.revision);
    // Revision 0 must be set explicitly: reading an unset field would give 0 as well, so the value
    // check alone can't tell them apart.
    EXPECT_TRUE(request.object().group().has_revision());
    // True only when the request has exactly one parameter and it is this one, which among the
    // cases holds for the organisation the user already belongs to.
    EXPECT_EQ(request.params_size() == 1 && request.params(0).name() == SUBSCRIBE_REQUEST_NO_GROUP_MEMBERS,
              c.no_members);
    EXPECT_FALSE(request.has_note());
    EXPECT_EQ(m.Sent()[0].tag->request_type, "GROUP_SUBSCRIBE");
    EXPECT_EQ(m.Sent()[0].tag->object_id, c.calls[0].group);
    const std::string board = c.calls[0].board;
    EXPECT_EQ(request.object().group().boards_size(), board.empty() ? 0 : 1);
    EXPECT_EQ(m.Sent()[0].tag->GetVariant("id").StringValue(), board);
    EXPECT_EQ(m.Manager().GetGroupById("T1") != nullptr, *c.cached_group != '\0');
  }
}

// A group enters the subscribed set even when nothing can be sent, and being in the set silences
// further plain calls. So the repeat at state 4 sends nothing, and only after the set is emptied
// does the same call send.
TEST(GroupSubscriptions, OfflineSubscriptionsAreKeptUntilAllAreForgotten) {
  ManagerOnFakeConnection m(kUser);
  m.Connection().state = 0;
  m.Manager().SubscribeGroup("T1", "", "");
  m.Connection().state = 4;
  m.Manager().SubscribeGroup("T1", "", "");
  EXPECT_TRUE(m.Sent().empty());
  EXPECT_EQ(m.Manager().GetSubscribedGroups(), std::set<std::string>{"T1"});

  m.Manager().UnsubscribeAllGroups();
  EXPECT_TRUE(m.Sent().empty());
  EXPECT_TRUE(m.Manager().GetSubscribedGroups().empty());
  m.Manager().SubscribeGroup("T1", "", "");
  EXPECT_EQ(m.Sent().size(), 1u);

  // Unsubscribing sends only for a group in the set.
  m.Manager().UnsubscribeGroup("T9", "");
  m.Manager().UnsubscribeGroup("T1", "");
  ASSERT_EQ(m.Sent().size(), 2u);
  EXPECT_EQ(m.Sent()[1].request->type(), GROUP_REQUEST_UNSUBSCRIBE);
  EXPECT_EQ(m.Sent()[1].request->object().group().id(), "T1");
  EXPECT_EQ(m.Sent()[1].tag->request_type, "GROUP_UNSUBSCRIBE");
  m.Answer(1, "code: RESPONSE_SUCCESS");
  m.TakePosted();
  // After the unsubscription the organisation is no longer known either.
  m.Manager().SubscribeGroup("G_ORG", "", "");
  // The same subscription carries one parameter in the organisation case above; here it has none,
  // so nothing asks the server to leave the members out.
  EXPECT_EQ(m.Sent()[2].request->params_size(), 0);
}

// Of the failing answers, only a disconnect on a plain subscription makes the manager send again;
// a refusal and a board subscription are left alone. Organisations raise events, the team raises
// none.
TEST(GroupSubscriptions, AnswersToGroupSubscriptions) {
  struct Case {
    const char* name;
    const char* user;
    const char* group;
    const char* board;
    const char* answer;
    std::vector<std::string> events;
    size_t resent;
  } cases[] = {
      {"team", kUser, "T1", "", "code: RESPONSE_SUCCESS object { group { id: 'T1' type: GROUP_TYPE_TEAM } }", {}, 0},
      {"known organisation", kUser, "G_ORG", "",
       "code: RESPONSE_SUCCESS object { group { id: 'G_ORG' type: GROUP_TYPE_ORG revision: 2 } }",
       {"ORG_UPTODATE"}, 0},
      {"new organisation", "user { id: 'U1' email: 'ada@example.test' revision: 3 tokens: 'tok' }", "G_NEW", "",
       "code: RESPONSE_SUCCESS object { group { id: 'G_NEW' type: GROUP_TYPE_ORG } }",
       {"ORG_UPTODATE", "SUBCRIBE_ORG_CHANGED"}, 0},
      {"lost connection", kUser, "T1", "", "code: RESPONSE_ERROR_DISCONNECTED", {}, 1},
      {"refused", kUser, "T1", "", "code: RESPONSE_ERROR_PERMISSION", {}, 0},
      {"for a board, lost connection", kUser, "T1", "B1", "code: RESPONSE_ERROR_DISCONNECTED", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerOnFakeConnection m(c.user);
    ASSERT_EQ(m.Manager().GetCurrentUserId(), "U1");
    m.Call(kSubscribeUser);
    m.TakePosted();
    m.Manager().SubscribeGroup(c.group, c.board, "");
    // Position 0 is the group subscription, because subscribing the user sends no request of its
    // own.
    m.Answer(0, c.answer);
    const auto posted = m.TakePosted();
    EXPECT_EQ(EventNames(posted), c.events);
    for (const auto& [id, answer] : posted) EXPECT_EQ(id, "u1");
    // The original subscription is subtracted: a lost connection leaves two requests, so 2 - 1 = 1
    // was sent again.
    EXPECT_EQ(m.Sent().size() - 1, c.resent);
    // A success must leave the group both in the manager and in the cache, also for G_NEW, which
    // the user's own list didn't contain.
    if (std::string(c.answer).find("SUCCESS") != std::string::npos) {
      EXPECT_NE(m.Manager().GetGroupById(c.group), nullptr);
      EXPECT_EQ(m.Cached(c.group).group().id(), c.group);
    }
  }
}

TEST(GroupSubscriptions, NewOrganisationEventsCarryTheGroup) {
  ManagerOnFakeConnection m("user { id: 'U1' email: 'ada@example.test' revision: 3 tokens: 'tok' }");
  m.Call(kSubscribeUser);
  m.TakePosted();
  m.Manager().SubscribeGroup("G_NEW", "", "");
  m.Answer(0, "code: RESPONSE_SUCCESS object { group { id: 'G_NEW' type: GROUP_TYPE_ORG } }");
  const auto posted = m.TakePosted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].second["data"]["event"][0]["group_id"].asString(), "G_NEW");
  EXPECT_TRUE(posted[1].second["data"]["event"][0]["is_successed"].asBool());
  // Now the organisation is known: its next subscription leaves the members out.
  m.Manager().UnsubscribeGroup("G_NEW", "");
  // Works only after the unsubscription: with G_NEW still in the set nothing would be sent, and
  // back() would return an older request.
  m.Manager().SubscribeGroup("G_NEW", "", "");
  EXPECT_EQ(m.Sent().back().request->params_size(), 1);
}

// Deletion outranks status: G_OLD is still marked GROUP_MEMBER but doesn't count, while T_INV
// counts with an invitation alone. An empty or unlisted id is no membership.
TEST(GroupSubscriptions, MembershipCountsInvitationsButNotDeletions) {
  {
    ManagerOnFakeConnection m(kUser);
    const std::pair<const char*, bool> cases[] = {
        {"G_ORG", true}, {"T1", true}, {"T_INV", true}, {"G_OLD", false}, {"", false}, {"T9", false}};
    for (const auto& [group, member] : cases) EXPECT_EQ(m.Manager().IsUserInGroup(group), member) << group;
  }
  ManagerOnFakeConnection nobody;
  EXPECT_FALSE(nobody.Manager().IsUserInGroup("T1"));
}

// Each row runs on a fresh manager, so no pending id or earlier request leaks from row to row. A
// refusal must leave nothing registered or sent; a request that was sent is answered as pending
// first and gets its final answer later.
TEST(GroupRequests, RefusalsAndWhatIsSent) {
  struct Case {
    const char* request;
    long result;
    int detail_code;
    const char* description;
    // For GROUP_ADD_MEMBER it follows the kind of group: the team T1 gives
    // GROUP_REQUEST_ADD_TEAM_MEMBER, the organisation G_ORG gives GROUP_REQUEST_INVITE. Refused
    // rows name a type too, but the loop moves on before comparing it.
    ClientRequestType type;
    const char* group_id;
    // Mostly the SDK type itself, but UPDATE_TEAM and UPDATE_GROUP share the tag UPDATE_GROUP.
    const char* tag;
  } cases[] = {
      {R"({"type":"GROUP_ACCEPT","data":{"id":"T_INV"}})", QV_RESULT_PENDING, 0, "", GROUP_REQUEST_JOIN, "T_INV",
       "GROUP_ACCEPT"},
      {R"({"type":"GROUP_ACCEPT","data":{}})", QV_RESULT_FAILED, 406, "group item id required",
       GROUP_REQUEST_JOIN, "", ""},
      {R"({"type":"GROUP_DECLINE","data":{"id":"T_INV"}})", QV_RESULT_PENDING, 0, "", GROUP_REQUEST_LEAVE, "T_INV",
       "GROUP_DECLINE"},
      {R"({"type":"GROUP_DECLINE","data":{"id":7}})", QV_RESULT_FAILED, 406, "group item id required",
       GROUP_REQUEST_LEAVE, "", ""},
      {R"({"type":"DELETE_TEAM","data":{"object_id":"T1"}})", QV_RESULT_PENDING, 0, "", GROUP_REQUEST_DELETE_TEAM,
       "T1", "DELETE_TEAM"},
      {R"({"type":"DELETE_TEAM"})", QV_RESULT_FAILED, 400, "can't find data", GROUP_REQUEST_DELETE_TEAM, "", ""},
      {R"({"type":"LEAVE_TEAM","data":{"object_id":""}})", QV_RESULT_FAILED, 400, "data.object_id field",
       GROUP_REQUEST_LEAVE_TEAM, "", ""},
      {R"({"type":"LEAVE_TEAM","data":{"object_id":"T1"}})", QV_RESULT_PENDING, 0, "", GROUP_REQUEST_LEAVE_TEAM,
       "T1", "LEAVE_TEAM"},
      {R"({"type":"UPDATE_TEAM","object_id":"T1","data":{"name":"Mill"}})", QV_RESULT_PENDING, 0, "",
       GROUP_REQUEST_UPDATE_TEAM, "T1", "UPDATE_GROUP"},
      {R"({"type":"UPDATE_GROUP","object_id":"T1","data":{"name":"Mill"}})", QV_RESULT_PENDING, 0, "",
       GROUP_REQUEST_UPDATE_TEAM, "T1", "UPDATE_GROUP"},
      {R"({"type":"UPDATE_GROUP","data":{"name":"Mill"}})", QV_RESULT_FAILED, 406, "empty object_id",
       GROUP_REQUEST_UPDATE_TEAM, "", ""},
      {R"({"type":"UPDATE_TEAM","object_id":"T1","data":{"name":""}})", QV_RESULT_FAILED, 406,
       "empty new group name", GROUP_REQUEST_UPDATE_TEAM, "", ""},
      {R"({"type":"GROUP_ADD_MEMBER","data":{"emails":["b@x.test"]}})", QV_RESULT_FAILED, 406, "empty object_id",
       GROUP_REQUEST_ADD_TEAM_MEMBER, "", ""},
      {R"({"type":"GROUP_ADD_MEMBER","object_id":"T9","data":{"emails":["b@x.test"]}})", QV_RESULT_FAILED, 406,
       "UserGroup not found", GROUP_REQUEST_ADD_TEAM_MEMBER, "", ""},
      {R"({"type":"GROUP_ADD_MEMBER","object_id":"T1","data":{}})", QV_RESULT_FAILED, 406,
       "nobody in member list", GROUP_REQUEST_ADD_TEAM_MEMBER, "", ""},
      {R"({"type":"GROUP_ADD_MEMBER","object_id":"T1","data":{"emails":["b@x.test"]}})", QV_RESULT_PENDING, 0, "",
       GROUP_REQUEST_ADD_TEAM_MEMBER, "T1", "GROUP_ADD_MEMBER"},
      {R"({"type":"GROUP_ADD_MEMBER","object_id":"G_ORG","data":{"user_ids":["U2"]}})", QV_RESULT_PENDING, 0, "",
       GROUP_REQUEST_INVITE, "G_ORG", "GROUP_ADD_MEMBER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    ManagerOnFakeConnection m(kUser);
    Json::Value request;
    QVJsonUtility::ParseJson(c.request, request);
    request["request_id"] = "r1";
    const auto [result, answer] = m.Call(QVJsonUtility::WriteJson(request));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(answer["request_id"].asString(), "r1");
    if (c.result == QV_RESULT_FAILED) {
      EXPECT_EQ(answer["error"]["detail_code"].asInt(), c.detail_code);
      EXPECT_EQ(answer["error"]["description"].asString(), c.description);
      EXPECT_TRUE(m.Sent().empty());
      EXPECT_EQ(m.Manager().FindSdkRequestById("r1"), nullptr);
      continue;
    }
    EXPECT_EQ(answer["code"].asString(), "RESPONSE_PENDING");
    ASSERT_EQ(m.Sent().size(), 1u);
    const ClientRequest& sent = *m.Sent()[0].request;
    EXPECT_EQ(sent.type(), c.type);
    EXPECT_EQ(sent.object().group().id(), c.group_id);
    EXPECT_EQ(m.Sent()[0].tag->request_type, c.tag);
    EXPECT_EQ(m.Sent()[0].tag->request_id, "r1");
    EXPECT_TRUE(sent.has_note());
    // The server's answer reaches the request once.
    m.Answer(0, "code: RESPONSE_SUCCESS");
    const auto posted = m.TakePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].second["code"].asString(), "RESPONSE_SUCCESS");
    // The answer also ends the registration, so a further reply would find no request to answer.
    EXPECT_EQ(m.Manager().FindSdkRequestById("r1"), nullptr);
  }
}

// Six entries shrink to two: the user's own e-mail and id go, and so do the number 3 and the
// object, which aren't strings. E-mails come before user ids in the result.
TEST(GroupRequests, NewMembersLeaveOutTheUserAndWhatIsNoText) {
  ManagerOnFakeConnection m(kUser);
  m.Call(R"({"type":"GROUP_ADD_MEMBER","request_id":"r1","object_id":"T1","data":{
      "emails":["ada@example.test","b@x.test",3],"user_ids":["U1","U2",{"id":"U3"}]}})");
  ASSERT_EQ(m.Sent().size(), 1u);
  const Group& group = m.Sent()[0].request->object().group();
  ASSERT_EQ(group.members_size(), 2);
  EXPECT_EQ(group.members(0).user().email(), "b@x.test");
  EXPECT_FALSE(group.members(0).user().has_id());
  EXPECT_EQ(group.members(1).user().id(), "U2");
  // Only the user's own e-mail: a request without members goes all the same.
  m.Call(R"({"type":"GROUP_ADD_MEMBER","request_id":"r2","object_id":"T1","data":{"emails":["ada@example.test"]}})");
  ASSERT_EQ(m.Sent().size(), 2u);
  // Differs from the refused row with empty data: here a list was given and only emptied by the
  // filtering, so the request is still sent.
  EXPECT_EQ(m.Sent()[1].request->object().group().members_size(), 0);
}

// A subscription made at state 0 stays in the set, but an SDK request fails at once with 3000 and
// gives up its id.
TEST(GroupRequests, AFailedSendLeavesNothingPending) {
  ManagerOnFakeConnection m(kUser);
  m.Connection().state = 0;
  const auto [result, answer] = m.Call(R"({"type":"GROUP_ACCEPT","request_id":"r1","data":{"id":"T_INV"}})");
  EXPECT_EQ(result, QV_RESULT_FAILED);
  EXPECT_EQ(answer["error"]["detail_code"].asInt(), 3000);
  EXPECT_EQ(m.Manager().FindSdkRequestById("r1"), nullptr);
}

}  // namespace
