// The timeline read ("RETRIEVE_TIMELINE_V1") of a small user, answer by
// answer: which entries it lists and in what order, each value of the row's
// properties, the meetings it registers as active, and its subscription.
// The expected answers were written by the first form of the read, which
// gathered every value through the entry's generic read by name.
#include <gtest/gtest.h>

#include <string>

#include "core/group/CQVGroup.h"
#include "core/object/PBObject.h"
#include "core/user/CQVUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "testing/fakes/UserTestSupport.h"

namespace {

using qvusertest::Compact;
using qvusertest::ParseText;
using qvusertest::UserFixture;

// Plain binders (one invited, one with a badge of unread feeds, one without
// a feed), meetings (started, ended, an invitation that ends far ahead, one
// scheduled whose owner is the user, which waits for its start), and the
// organisation's public boards: one the user belongs to, one followed.
constexpr char kUser[] = R"(id: "U1" revision: 1
  boards { sequence: 10 status: BOARD_MEMBER feed_unread_count: 3 is_favorite: true
           board { id: "B10" name: "Ten" feeds { sequence: 1 timestamp: 1700000000010 } } }
  boards { sequence: 11 status: BOARD_INVITED board { id: "B11" name: "Eleven"
           feeds { sequence: 1 timestamp: 1700000000011 } } }
  boards { sequence: 12 status: BOARD_MEMBER board { id: "B12" } }
  boards { sequence: 9 status: BOARD_MEMBER feed_unread_count: 18446744073709551615
           board { id: "B9" feeds { sequence: 2 timestamp: 18446744073709551615 } } }
  boards { sequence: 20 status: BOARD_MEMBER board { id: "M20" islive: true
           users { sequence: 1 type: BOARD_OWNER user { id: "U1" } }
           sessions { session { session_status: SESSION_STARTED } } } }
  boards { sequence: 21 status: BOARD_MEMBER board { id: "M21" islive: true
           users { sequence: 1 type: BOARD_OWNER user { id: "U1" } }
           sessions { session { session_status: SESSION_ENDED } } } }
  boards { sequence: 22 status: BOARD_INVITED board { id: "M22" islive: true
           sessions { session { session_status: SESSION_SCHEDULED scheduled_end_time: 4102444800000 } } } }
  boards { sequence: 23 status: BOARD_MEMBER board { id: "M23" islive: true
           users { sequence: 1 type: BOARD_OWNER user { id: "U1" } }
           sessions { session { session_status: SESSION_SCHEDULED scheduled_end_time: 4102444800000 } } } }
  boards { sequence: 30 status: BOARD_MEMBER board { id: "PB2" } }
  group_boards { sequence: 50 accessed_time: 7 is_favorite: true board { id: "PB1" } }
)";
constexpr char kOrganization[] = R"(id: "ORG" type: GROUP_TYPE_ORG
  boards { sequence: 1 board { id: "PB1" name: "One" feeds { sequence: 1 timestamp: 1700000000001 } } }
  boards { sequence: 2 board { id: "PB2" name: "Two" } }
)";

// The row's five properties, two the entry computes under other names, a
// field of the record, and "board_id", which replaces the entry's own.
constexpr char kProperties[] = R"(["status","is_meet","last_feed_timestamp","feed_unread_count",
  "is_org_public_board","name","is_owner","is_favorite","board_id","is_meet"])";

// The entries the reads list, in the order of their item ids, each with the
// values the entry's generic read by name gave.
constexpr char kPlainRows[] =
    R"({"board_id":"B9","feed_unread_count":-1,"id":"00000000-0000-0000-0000-000000000009","is_favorite":false,)"
    R"("is_meet":false,"is_org_public_board":null,"is_owner":false,"last_feed_timestamp":-1,"name":"",)"
    R"("real_board_id":"B9","status":0},)"
    R"({"board_id":"B10","feed_unread_count":3,"id":"00000000-0000-0000-0000-000000000010","is_favorite":true,)"
    R"("is_meet":false,"is_org_public_board":null,"is_owner":false,"last_feed_timestamp":1700000000010,)"
    R"("name":"Ten","real_board_id":"B10","status":0},)"
    R"({"board_id":"B11","feed_unread_count":0,"id":"00000000-0000-0000-0000-000000000011","is_favorite":false,)"
    R"("is_meet":false,"is_org_public_board":null,"is_owner":false,"last_feed_timestamp":1700000000011,)"
    R"("name":"Eleven","real_board_id":"B11","status":10},)"
    R"({"board_id":"B12","feed_unread_count":0,"id":"00000000-0000-0000-0000-000000000012","is_favorite":false,)"
    R"("is_meet":false,"is_org_public_board":null,"is_owner":false,"last_feed_timestamp":0,"name":"",)"
    R"("real_board_id":"B12","status":0},)";
constexpr char kMeetRows[] =
    R"({"board_id":"M20","feed_unread_count":0,"id":"00000000-0000-0000-0000-000000000020","is_favorite":false,)"
    R"("is_meet":true,"is_org_public_board":null,"is_owner":true,"last_feed_timestamp":0,"name":"",)"
    R"("real_board_id":"M20","status":0},)"
    R"({"board_id":"M22","feed_unread_count":0,"id":"00000000-0000-0000-0000-000000000022","is_favorite":false,)"
    R"("is_meet":true,"is_org_public_board":null,"is_owner":false,"last_feed_timestamp":0,"name":"",)"
    R"("real_board_id":"M22","status":10},)";
constexpr char kPublicRows[] =
    R"({"board_id":"PB2","feed_unread_count":0,"id":"00000000-0000-0000-0000-000000000030","is_favorite":false,)"
    R"("is_meet":false,"is_org_public_board":true,"is_owner":false,"last_feed_timestamp":0,"name":"Two",)"
    R"("real_board_id":"PB2","status":0},)"
    R"({"board_id":"PB1","feed_unread_count":0,"id":"00000000-0000-0000-0000-000000000050","is_favorite":true,)"
    R"("is_meet":false,"is_org_public_board":true,"is_owner":false,"last_feed_timestamp":1700000000001,)"
    R"("name":"One","real_board_id":"PB1","status":0})";

std::string Answer(const std::string& request_id, const std::string& rows) {
  return R"({"code":"RESPONSE_SUCCESS","data":{"boards":[)" + rows + R"(]},"request_id":")" + request_id + "\"}";
}

std::shared_ptr<CQVGroup> MakeOrganization() {
  auto holder = std::make_shared<PBObject>("org");
  CacheObject object;
  *object.mutable_group() = ParseText<Group>(kOrganization);
  holder->SetObject(object, true);
  return std::make_shared<CQVGroup>(holder);
}

std::string Timeline(UserFixture& f, const std::string& request_id, const std::string& filters) {
  f.Call(R"({"request_id":")" + request_id + R"(","type":"RETRIEVE_TIMELINE_V1","object_id":"U1",
              "filters":)" + filters + R"(,"data":{"properties":)" + kProperties + R"(},
              "options":{"show_org_public_board":true,"is_subscribe":true}})");
  const auto answers = f.fake.AnswersOf(request_id);
  return answers.size() == 1 ? Compact(*answers[0]) : "<" + std::to_string(answers.size()) + " answers>";
}

// Whether the user's entry of that sequence is registered as an active meet.
bool ActiveMeet(UserFixture& f, uint64_t sequence) {
  CQVUserBoardPtr entry = f.user->GetUserBoardBySequence(sequence);
  return entry && f.user->IsActiveMeetRegistered(entry->GetId());
}

TEST(CQVUserEntryRequests, TimelineAnswersEachEntryWithItsValues) {
  UserFixture f;
  f.Make(kUser);
  f.host.org_group = MakeOrganization();
  f.host.org_id = "ORG";
  // Without meetings, none is registered as active.
  EXPECT_EQ(Timeline(f, "x", R"(["except_meet"])"), Answer("x", std::string(kPlainRows) + kPublicRows));
  for (uint64_t sequence : {20, 21, 22, 23}) EXPECT_FALSE(ActiveMeet(f, sequence)) << sequence;
  EXPECT_EQ(Timeline(f, "t", "[]"), Answer("t", std::string(kPlainRows) + kMeetRows + kPublicRows));
  for (uint64_t sequence : {20, 21, 22, 23})
    EXPECT_EQ(ActiveMeet(f, sequence), sequence == 20 || sequence == 22) << sequence;
  EXPECT_TRUE(f.fake.AnswerProblems().empty());

  // Both reads subscribed: a binder added later reaches each.
  f.Push(R"(id: "U1" revision: 2 boards { sequence: 13 status: BOARD_MEMBER board { id: "B13" } })");
  const std::string added = f.user->GetUserBoardBySequence(13)->GetId();
  for (const char* request_id : {"x", "t"}) {
    const auto answers = f.fake.AnswersOf(request_id);
    ASSERT_EQ(answers.size(), 2u) << request_id;
    const Json::Value& change = (*answers[1])["data"]["boards"][0];
    EXPECT_EQ(Compact(change["operation"]) + " " + change["id"].asString(), "\"ADD\" " + added) << request_id;
  }
}

TEST(CQVUserEntryRequests, TimelineOfNoBinderIsNull) {
  UserFixture f;
  f.Make(R"(id: "U1" revision: 1)");
  EXPECT_EQ(Timeline(f, "t", "[]"), R"({"code":"RESPONSE_SUCCESS","data":{"boards":null},"request_id":"t"})");
}

}  // namespace
