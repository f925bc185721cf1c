/*
 * Pushes responses written as protobuf text through a fake connection into a live object manager,
 * then checks what came out: cached records, loaded objects, posted events and requests sent to
 * the server. The fixture signs in one user and subscribes to that user's events and to
 * notifications before a test body runs. Posted answers pile up until they are taken, so a test
 * drains them after its preparation and reads what its own push caused. Sent requests are not
 * drained, so their indexes count from the start of the test.
 */
#include <gtest/gtest.h>

#include "core/board/CQVBoard.h"
#include "core/object/Singleton.h"
#include "testing/fakes/ManagerOnFakeConnection.h"

namespace {

using qvtest::ManagerOnFakeConnection;

// Member of the organisation G_ORG (whose plan is "pro") and of the team T1.
constexpr const char* kUser = R"(user { id: 'U1' email: 'ada@example.test' revision: 3 tokens: 'tok'
  email_verified: true
  groups { group { id: 'G_ORG' type: GROUP_TYPE_ORG name: 'Org' plan_code: 'pro' } status: GROUP_MEMBER
           sequence: 1 revision: 3 }
  groups { group { id: 'T1' type: GROUP_TYPE_TEAM } status: GROUP_MEMBER sequence: 2 revision: 3 } })";

// The names of the events posted, in order, with their first property.
std::vector<std::string> Events(const std::vector<std::pair<std::string, Json::Value>>& posted) {
  std::vector<std::string> names;
  for (const auto& [id, answer] : posted) {
    // An answer without an event list adds no name, so a notification has to be looked for by its
    // request id instead.
    for (const Json::Value& event : answer["data"]["event"]) {
      std::string text = event["name"].asString();
      for (const std::string& key : event.getMemberNames()) {
        // The member names come sorted, so the text is stable: an event with is_verified false
        // reads "EMAIL_VERIFY_CHANGED is_verified=false".
        if (key != "name") text += " " + key + "=" + QVJsonUtility::ValueText(event[key]);
      }
      names.push_back(text);
    }
    // An invitation is recognised by the state of the answer, not by an entry in its event list.
    if (answer["data"]["state"].asString() == "ORG_INVITED") names.push_back("ORG_INVITED");
  }
  return names;
}

class Pushes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(m.Manager().GetCurrentUserId(), "U1");
    m.Call(R"({"type":"SUBSCRIBE_USER","request_id":"u1","object_id":"U1"})");
    m.Call(R"({"type":"SUBSCRIBE_TARNEL_NOTIFICATION","request_id":"n1"})");
    // Drops whatever the two subscriptions posted, so that exact comparisons in the tests start
    // from an empty list.
    m.TakePosted();
  }
  ManagerOnFakeConnection m{kUser};
};

TEST_F(Pushes, ThePartsOfOnePushAreAppliedBoardUserSessionGroupMessage) {
  m.AddHolder("B1", "board { id: 'B1' revision: 7 }");
  // B1 is neither subscribed nor loaded, so its part changes the cache without an event. The
  // verification event precedes USER_LOCAL_UPDATED because the manager announces it before it
  // updates the loaded user. The group's plan_code alone is enough for the organisation event.
  m.Push(R"(object {
      board { id: 'B1' revision: 8 local_revision: 8 name: 'Mill' }
      user { id: 'U1' revision: 4 local_revision: 4 email_verified: false }
      group { id: 'G_ORG' type: GROUP_TYPE_ORG plan_code: 'max' revision: 2 } }
    client_message { apn_payload_json: '{"alert":"hi"}' })");
  const auto posted = m.TakePosted();
  EXPECT_EQ(Events(posted), (std::vector<std::string>{"EMAIL_VERIFY_CHANGED is_verified=false", "USER_LOCAL_UPDATED",
                                                      "SUBCRIBE_ORG_CHANGED is_successed=true"}));
  ASSERT_FALSE(posted.empty());
  // The message is applied after the object parts, so the notification's answer is the last one
  // posted.
  EXPECT_EQ(posted.back().first, "n1");
  EXPECT_EQ(m.Cached("B1").board().name(), "Mill");
  EXPECT_EQ(m.Cached("U1").user().revision(), 4u);
  EXPECT_EQ(m.Cached("G_ORG").group().plan_code(), "max");
  // A group pushed for the first time is loaded.
  EXPECT_NE(m.Manager().GetGroupById("G_ORG"), nullptr);
}

TEST_F(Pushes, EmailVerificationChangesAreToldWithTheirNewValue) {
  struct Case {
    const char* user;
    std::vector<std::string> events;
  } cases[] = {
      {"id: 'U1' revision: 4 local_revision: 4 email_verified: false",
       {"EMAIL_VERIFY_CHANGED is_verified=false", "USER_LOCAL_UPDATED"}},
      {"id: 'U1' revision: 5 local_revision: 5 email_verified: true",
       {"EMAIL_VERIFY_CHANGED is_verified=true", "USER_LOCAL_UPDATED"}},
      {"id: 'U1' revision: 6 local_revision: 6 email_verified: true", {"USER_LOCAL_UPDATED"}},
      {"id: 'U1' revision: 7 local_revision: 7 name: 'Ada'", {"USER_LOCAL_UPDATED"}},
  };
  // The cases share one manager and build on each other: the cached flag goes from true to false,
  // back to true, then stays. The last push leaves the flag out, which counts as no change.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    m.Push(std::string("object { user { ") + c.user + " } }");
    EXPECT_EQ(Events(m.TakePosted()), c.events);
  }
}

TEST_F(Pushes, AnotherUsersRecordGoesIntoItsOwnHolderOnly) {
  m.AddHolder("U2", "user { id: 'U2' revision: 1 tokens: 't2' }");
  // For the signed-in user, this flag and this invitation would both raise events. The differing
  // id keeps them from being looked at.
  m.Push(R"(object { user { id: 'U2' revision: 2 email_verified: false
      groups { group { id: 'G_X' type: GROUP_TYPE_ORG plan_code: 'x' } status: GROUP_INVITED sequence: 9 } } })");
  EXPECT_TRUE(m.TakePosted().empty());
  EXPECT_TRUE(m.Sent().empty());
  EXPECT_EQ(m.Cached("U2").user().revision(), 2u);
  // The push carries no token, and the one already in the holder must survive it.
  EXPECT_EQ(m.Cached("U2").user().tokens(0), "t2");
  EXPECT_TRUE(m.Cached("U1").user().email_verified());
}

TEST_F(Pushes, GroupMembershipsDecideTheServerSubscriptions) {
  m.Manager().SubscribeGroup("T1", "", "");
  m.Call(R"({"type":"SUBSCRIBE_GROUP_STATE","request_id":"g1"})");
  m.TakePosted();
  // One entry for each outcome: G_ORG is deleted but was never subscribed, so nothing is sent for
  // it; T1 is deleted and subscribed; T5 is a new membership; T6 and G_NEW are invitations, which
  // are not subscribed.
  m.Push(R"(object { user { id: 'U1' revision: 4
      groups { group { id: 'G_ORG' } status: GROUP_MEMBER is_deleted: true sequence: 1 revision: 4 }
      groups { group { id: 'T1' } status: GROUP_MEMBER is_deleted: true sequence: 2 revision: 4 }
      groups { group { id: 'T5' type: GROUP_TYPE_TEAM } status: GROUP_MEMBER sequence: 5 revision: 4 }
      groups { group { id: 'T6' type: GROUP_TYPE_TEAM } status: GROUP_INVITED sequence: 6 revision: 4 }
      groups { group { id: 'G_NEW' type: GROUP_TYPE_ORG name: 'New' } status: GROUP_INVITED sequence: 7
               revision: 4 } } })");
  // The organisation membership went: the organisation is forgotten.
  const std::vector<std::string> events = Events(m.TakePosted());
  EXPECT_EQ(std::count(events.begin(), events.end(), "SUBCRIBE_ORG_CHANGED is_successed=true"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "ORG_INVITED"), 1);
  std::vector<std::pair<int, std::string>> sent;
  // Index 0 is the subscription to T1 made above, before the push.
  for (size_t i = 1; i < m.Sent().size(); ++i) {
    sent.emplace_back(m.Sent()[i].request->type(), m.Sent()[i].request->object().group().id());
  }
  EXPECT_EQ(sent, (std::vector<std::pair<int, std::string>>{{GROUP_REQUEST_UNSUBSCRIBE, "T1"},
                                                            {GROUP_REQUEST_SUBSCRIBE, "T5"}}));
  EXPECT_EQ(m.Manager().GetSubscribedGroups(), std::set<std::string>{"T5"});
}

TEST_F(Pushes, OrganisationPlanChangesAreTold) {
  // The organisation's group comes with the answer to its subscription.
  m.Manager().SubscribeGroup("G_ORG", "", "");
  // Loads the organisation with plan "pro", the value that the pushed plans are compared with.
  m.Answer(0, "code: RESPONSE_SUCCESS object { group { id: 'G_ORG' type: GROUP_TYPE_ORG plan_code: 'pro' } }");
  m.TakePosted();
  struct Case {
    const char* plan;
    size_t events;
  } cases[] = {{"pro", 0}, {"max", 1}, {"", 1}};
  // "pro" equals the held plan and is silent, while "max" differs. The empty plan is still a field
  // that is set, so it is compared too and differs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    // Without a user id the push counts as the signed-in user's but is not merged into the cache,
    // so no USER_LOCAL_UPDATED adds to the number of events.
    m.Push(std::string("object { user { groups { group { id: 'G_ORG' type: GROUP_TYPE_ORG plan_code: '") + c.plan +
           "' } status: GROUP_MEMBER sequence: 1 } } }");
    EXPECT_EQ(Events(m.TakePosted()).size(), c.events);
  }
}

TEST_F(Pushes, OnlyTheUsersOwnOrganisationEndingSignsOut) {
  // Kept for comparing addresses only; after the sign-out it must not be dereferenced.
  const QVObjectMgr* before = &m.Manager();
  // Type and status are those of an ended organisation, so the id alone decides that the user
  // stays signed in.
  m.Push("object { group { id: 'G_OTHER' type: GROUP_TYPE_ORG status: GROUP_EXPIRED_SUBSCRIPTION } }");
  EXPECT_EQ(&m.Manager(), before);
  EXPECT_EQ(m.Manager().GetCurrentUserId(), "U1");
  m.TakePosted();

  m.Push(R"(object { group { id: 'G_ORG' type: GROUP_TYPE_ORG status: GROUP_EXPIRED_SUBSCRIPTION } }
            client_message { apn_payload_json: '{"alert":"late"}' })");
  // Signed out by a new manager; the rest of the push reached nobody.
  EXPECT_NE(&m.Manager(), before);
  EXPECT_TRUE(m.Manager().GetCurrentUserId().empty());
  // The group step ends the handling of the push, so the message that came with it is never handed
  // on.
  for (const auto& [id, answer] : m.TakePosted()) EXPECT_NE(id, "n1");
}

TEST_F(Pushes, BoardPushesUpdateTheCacheAndOnlyFollowedBoardsAreLoaded) {
  m.AddHolder("B1", "board { id: 'B1' revision: 7 }");
  m.AddHolder("B2", "board { id: 'B2' revision: 7 }");
  m.Call(R"({"type":"SUBSCRIBE_BOARD","request_id":"s1","object_id":"B1"})");
  // The subscription is still unanswered here; the push below clears the flag.
  ASSERT_TRUE(m.Manager().GetBoardById("B1")->IsSubscribing());
  m.Push("timestamp: 1700000000000 object { board { id: 'B1' revision: 8 local_revision: 8 name: 'Mill' } }");
  m.Push("object { board { id: 'B2' revision: 8 local_revision: 8 name: 'Store' } }");
  EXPECT_EQ(m.Manager().GetBoardById("B1")->GetContent().name(), "Mill");
  EXPECT_FALSE(m.Manager().GetBoardById("B1")->IsSubscribing());
  // The cache is updated before the manager asks whether the board is followed, so the new name is
  // stored although no object is loaded.
  EXPECT_EQ(m.Cached("B2").board().name(), "Store");
  EXPECT_EQ(m.Manager().GetBoardById("B2"), nullptr);
  // A live board is followed without a subscription.
  m.Push("object { board { id: 'B2' revision: 9 islive: true } }");
  EXPECT_NE(m.Manager().GetObjectById("B2"), nullptr);
}

TEST_F(Pushes, LocalSubscriptionsAreAnsweredAtOnceAndEndedByTheirOwnId) {
  struct Case {
    const char* subscribe;
    const char* unsubscribe;
    QVObjectMgr::SubscriberMap QVObjectMgr::*map;
  } cases[] = {
      {"SUBSCRIBE_GROUP", "UNSUBSCRIBE_GROUP", &QVObjectMgr::m_groupSubscribers},
      {"SUBSCRIBE_USER", "UNSUBSCRIBE_USER", &QVObjectMgr::m_userSubscribers},
      {"SUBSCRIBE_USER_AUDIT_LOG", "UNSUBSCRIBE_USER_AUDIT_LOG", &QVObjectMgr::m_auditLogSubscribers},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subscribe);
    for (const char* type : {c.subscribe, c.unsubscribe}) {
      const auto [result, answer] =
          m.Call(std::string(R"({"type":")") + type + R"(","request_id":"l1","object_id":"X1"})");
      EXPECT_EQ(result, QV_RESULT_ANSWERED);
      EXPECT_EQ(answer["code"].asString(), "RESPONSE_SUCCESS");
      // Compares pointers, not text, which works because type is copied from the same case. After
      // the unsubscription the key itself must be gone, not merely left with an empty entry.
      EXPECT_EQ((m.Manager().*c.map).count("X1"), type == c.subscribe ? 1u : 0u);
    }
  }
  EXPECT_TRUE(m.Sent().empty());
}

TEST_F(Pushes, ASubscriptionToALoadedGroupHearsThatItIsSubscribed) {
  // T1 is not loaded yet, so the subscription is recorded but nothing is posted.
  m.Call(R"({"type":"SUBSCRIBE_GROUP","request_id":"g0","object_id":"T1"})");
  EXPECT_TRUE(m.TakePosted().empty());
  m.Manager().SubscribeGroup("T1", "", "");
  m.Answer(0, "code: RESPONSE_SUCCESS object { group { id: 'T1' type: GROUP_TYPE_TEAM } }");
  m.TakePosted();
  // Now that the group is loaded, a new subscription notifies all its subscribers, so g0 hears the
  // event again along with g1.
  m.Call(R"({"type":"SUBSCRIBE_GROUP","request_id":"g1","object_id":"T1"})");
  std::vector<std::string> heard;
  for (const auto& [id, answer] : m.TakePosted()) heard.push_back(id + " " + Events({{id, answer}}).at(0));
  // Sorted so that the check does not depend on the order in which subscribers are told.
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (std::vector<std::string>{"g0 GROUP_SUBSCRIBED", "g1 GROUP_SUBSCRIBED"}));
}

}  // namespace
