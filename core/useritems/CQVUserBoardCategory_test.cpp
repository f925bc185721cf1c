// Board categories and team memberships: their properties, their "boards"
// lists and the category's requests.
#include <gtest/gtest.h>

#include "boarddef.pb.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserBoardCategory.h"
#include "core/useritems/CQVUserGroup.h"
#include "testing/fakes/UserTestSupport.h"

namespace {

using qvusertest::ParseText;
using qvusertest::UserFixture;

// Drives board categories and team memberships with JSON requests against a user parsed from text,
// then compares the answers and the messages recorded as sent. A request carries a request_id, and
// its answers are looked up by that id afterwards. Requests that need the server stay open until
// the test plays a response by its position in the sent list, so the order of the calls fixes the
// indexes used later. Team tests must also sign the user in before boards are counted or listed.
constexpr char kUser[] = R"(
  id: "U1"
  boards { sequence: 11 status: BOARD_MEMBER category: 21 board { id: "B11" name: "first" } }
  boards { sequence: 12 status: BOARD_MEMBER category: 21 board { id: "B12" name: "second" } }
  boards { sequence: 13 status: BOARD_MEMBER category: 21
           board { id: "B13" islive: true sessions { session { session_status: SESSION_STARTED } } } }
  boards { sequence: 14 status: BOARD_MEMBER board { id: "B14" } }
  categories { sequence: 21 name: "work" order_number: "2.5" }
  categories { sequence: 22 name: "empty" order_number: "nan" }
  groups { sequence: 31 group { id: "T1" type: GROUP_TYPE_TEAM name: "team" } order_number: "1" }
)";

// gtest builds a new fixture for each test, so subscriptions and sent requests left by one test
// cannot shift the counts or indexes another relies on.
class Categories : public ::testing::Test {
 protected:
  Categories() { f.Make(kUser); }
  CQVUserBoardCategoryPtr Category(uint64_t sequence) { return f.user->GetUserBoardCategory(sequence); }

  UserFixture f;
};

TEST_F(Categories, PropertiesOfACategory) {
  CQVUserBoardCategoryPtr work = Category(21);
  ASSERT_TRUE(work);
  f.Call(R"({"request_id":"p","type":"RETRIEVE_PROPERTY","item_id":")" + work->GetId() +
         R"(","data":{"properties":["name","boards_count","order_number","category_type","sequence","nothing"]}})");
  // boards_count is 2 although three entries name category 21: entry 13 is live with a session and
  // is left out. An unknown property name answers null instead of failing the request, and
  // order_number comes back as the stored text, not as a float.
  EXPECT_EQ(f.LastData("p"),
            R"({"properties":{"boards_count":2,"category_type":10,"name":"work","nothing":null,)"
            R"("order_number":"2.5","sequence":21}})");
  // Not a finite number: sorts as 0.
  EXPECT_EQ(Category(22)->GetOrderNumber(), 0.0f);
  // Presence and value are separate: the text "nan" still counts as having an order number while
  // its value reads as 0. A NaN let through would compare false with every number and spoil a
  // sort.
  EXPECT_TRUE(Category(22)->HasOrderNumber());
}

TEST_F(Categories, BoardsListSubscribesAndAnswersOnce) {
  CQVUserBoardCategoryPtr work = Category(21);
  // Starts with the quote that closes the type value, so request texts using it must stop right
  // after the type name with that quote left open.
  const std::string item = R"(","item_id":")" + work->GetId();
  f.Call(R"({"request_id":"l","type":"RETRIEVE_LIST)" + item +
         R"(","data":{"property":"boards","properties":["name"]},"options":{"is_subscribe":true}})");
  // Meetings are never listed; ids in ascending order of the entries.
  CQVUserBoardPtr first = f.user->GetUserBoardBySequence(11);
  CQVUserBoardPtr second = f.user->GetUserBoardBySequence(12);
  ASSERT_TRUE(first && second);
  // "id" is the entry's object id and "board_id" its inner board's id, not the record's "B11".
  // GetInnerBoardId fixes the id on first use and keeps it, so asking for it after the answer
  // gives the same text.
  EXPECT_EQ(f.LastData("l"), R"({"boards":[{"board_id":")" + first->GetInnerBoardId() + R"(","id":")" +
                                 first->GetId() + R"(","name":"first"},{"board_id":")" +
                                 second->GetInnerBoardId() + R"(","id":")" + second->GetId() +
                                 R"(","name":"second"}]})");
  EXPECT_EQ(work->GetSubscribers().count("l"), 1u);
  // The same request_id with is_subscribe false ends the subscription; no property has to be named
  // again. This call gets an answer too, which is the last one read below.
  f.Call(R"({"request_id":"l","type":"RETRIEVE_LIST)" + item + R"(","options":{"is_subscribe":false}})");
  EXPECT_TRUE(work->GetSubscribers().empty());
  EXPECT_EQ((*f.fake.AnswersOf("l").back())["code"].asString(), "RESPONSE_SUCCESS");
}

TEST_F(Categories, AssignAndRenameAreSentAndAnswered) {
  CQVUserBoardCategoryPtr work = Category(21);
  const std::string item = R"(","item_id":")" + work->GetId();
  CQVUserBoardPtr board = f.user->GetUserBoardBySequence(14);
  f.Call(R"({"request_id":"a","type":"ASSIGN_BOARD_TO_CATEGORY)" + item + R"(","data":{"userboard_id":")" +
         board->GetId() + R"("}})");
  f.Call(R"({"request_id":"b","type":"ASSIGN_BOARD_TO_CATEGORY)" + item + R"(","data":{"board_id":"B99"}})");
  f.Call(R"({"request_id":"r","type":"UPDATE_CATEGORY)" + item + R"(","data":{"category_name":"work"}})");
  f.Call(R"({"request_id":"e","type":"UPDATE_CATEGORY)" + item + R"(","data":{}})");
  f.Call(R"({"request_id":"m","type":"ASSIGN_BOARD_TO_CATEGORY)" + item + R"(","data":{}})");
  // Five calls but three messages: "e" and "m" lack what they need and are answered without
  // sending. An assertion, because the lines below index the list.
  ASSERT_EQ(f.fake.sent().size(), 3u);
  // A userboard_id is resolved to its entry and sent as that entry's sequence, 14. A board_id, as
  // in the next check, goes out as given, even for B99, which the user has no entry for.
  EXPECT_EQ(f.fake.sent()[0].request->object().DebugString(),
            ParseText<CacheObject>("user { boards { sequence: 14 category: 21 } }").DebugString());
  EXPECT_EQ(f.fake.sent()[1].request->object().DebugString(),
            ParseText<CacheObject>(R"(user { boards { board { id: "B99" } category: 21 } })").DebugString());
  EXPECT_NE(f.fake.SentText(2).find("USER_REQUEST_CATEGORY_RENAME"), std::string::npos);
  EXPECT_EQ((*f.fake.AnswersOf("e").back())["error"]["detail_code"].asInt(), 404);
  EXPECT_EQ((*f.fake.AnswersOf("m").back())["error"]["detail_code"].asInt(), 406);
  // Indexes follow the order of sending: 0 is "a", 1 is "b" and 2 is "r".
  f.fake.Respond(0, "code: RESPONSE_SUCCESS");
  f.fake.Respond(1, "code: RESPONSE_ERROR_PERMISSION");
  f.fake.Respond(2, "code: RESPONSE_SUCCESS");
  EXPECT_EQ((*f.fake.AnswersOf("a").back())["code"].asString(), "RESPONSE_SUCCESS");
  // The server's error code reaches the caller unchanged as the detail_code.
  EXPECT_EQ((*f.fake.AnswersOf("b").back())["error"]["detail_code"].asInt(), RESPONSE_ERROR_PERMISSION);
  EXPECT_TRUE(f.fake.AnswerProblems().empty());
}

TEST(Teams, BoardsListInOrderNumberThenSequenceOrder) {
  // A(1, s5) < C(2, s1) < B(-, s3) < A cycles under "order number when both
  // have one, else sequence"; keyed with 0 for a missing number it is
  // B(0, s3) < A(1, s5) < C(2, s1).
  UserFixture f;
  f.Make(R"(
    id: "U1"
    boards { sequence: 5 order_number: "1" status: BOARD_MEMBER is_group: true board { id: "A" users { group { id: "T1" } } } }
    boards { sequence: 1 order_number: "2" status: BOARD_MEMBER is_group: true board { id: "C" users { group { id: "T1" } } } }
    boards { sequence: 3 status: BOARD_MEMBER is_group: true board { id: "B" users { group { id: "T1" } } } }
    groups { sequence: 31 group { id: "T1" type: GROUP_TYPE_TEAM name: "team" } })");
  // A team's boards are the signed-in user's, so without this the list would be empty.
  f.SignIn();
  CQVUserGroupPtr team = f.user->GetUserGroup("T1");
  ASSERT_TRUE(team);
  f.Call(R"({"request_id":"l","type":"RETRIEVE_LIST","item_id":")" + team->GetId() +
         R"(","data":{"property":"boards","properties":["name"]}})");
  std::vector<std::string> order;
  for (const Json::Value& entry : (*f.fake.AnswersOf("l").back())["data"]["boards"]) {
    // Answers carry object ids, so each is mapped back to its entry to compare the readable board
    // ids.
    order.push_back(f.user->FindUserBoardItem(entry["id"].asString())->GetBoardId());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"B", "A", "C"}));

  f.Call(R"({"request_id":"p","type":"RETRIEVE_PROPERTY","item_id":")" + team->GetId() +
         R"(","data":{"properties":["id","name","type","category_type","boards_count","is_public_team",)"
         R"("members_count","is_owner"]}})");
  EXPECT_EQ(f.LastData("p"),
            R"({"properties":{"boards_count":3,"category_type":20,"id":"T1","is_owner":false,)"
            R"("is_public_team":false,"members_count":0,"name":"team","type":10}})");
}

// A membership that a contact, a board member or a meeting roster holds
// counts and lists the signed-in user's boards of its group, as the user's
// own membership does; with nobody signed in there are none.
TEST(Teams, BoardsOfAMembershipAreTheSignedInUsers) {
  UserFixture f;
  f.Make(R"(
    id: "U1"
    boards { sequence: 5 status: BOARD_MEMBER is_group: true board { id: "A" users { group { id: "T1" } } } }
    boards { sequence: 6 status: BOARD_MEMBER is_group: true board { id: "B" users { group { id: "T1" } } } }
    groups { sequence: 31 group { id: "T1" type: GROUP_TYPE_TEAM name: "team" } })");
  // This membership owns its record and is not in the user's groups; it shares only the group id
  // T1 with the user's own.
  auto held = std::make_shared<CQVUserGroup>(
      std::make_unique<UserGroup>(ParseText<UserGroup>(R"(group { id: "T1" type: GROUP_TYPE_TEAM })")));
  const CQVUserGroupPtr own = f.user->GetUserGroup("T1");
  ASSERT_TRUE(own);
  // Both boards are already in the user's record, yet the count stays 0 until the sign-in below.
  EXPECT_EQ(held->GetBoardCount(), 0u);
  EXPECT_EQ(own->GetBoardCount(), 0u);

  f.SignIn();
  for (const CQVUserGroupPtr& team : {held, own}) {
    EXPECT_EQ(team->GetBoardCount(), 2u);
    long result = 0;
    EXPECT_EQ(team->GetProperty("p", "", "", "boards_count", result).Int64Value(), 2);
    // The request is handed straight to the object under test. Both rounds use the id "l", so the
    // last answer is the current round's.
    f.fake.Call(*team, R"({"request_id":"l","type":"RETRIEVE_LIST","item_id":")" + team->GetId() +
           R"(","data":{"property":"boards"}})");
    EXPECT_EQ((*f.fake.AnswersOf("l").back())["data"]["boards"].size(), 2u);
  }
}

// The given set is replaced, not added to: "old" goes. The single unit and the repeated ones are
// merged, with the duplicate "A" and the empty unit dropped.
TEST(Teams, UnitsOfAMembership) {
  auto team = std::make_shared<CQVUserGroup>(std::make_unique<UserGroup>(
      qvusertest::ParseText<UserGroup>(R"(group_unit: "A" group_units: "A" group_units: "" group_units: "B")")));
  std::set<std::string> units = {"old"};
  team->GetGroupUnits(units);
  EXPECT_EQ(units, (std::set<std::string>{"A", "B"}));
}

}  // namespace
