// The signed-in user's request dispatch and its list reads with their
// subscriptions.
#include <gtest/gtest.h>

#include "core/user/CQVUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserBoardCategory.h"
#include "core/useritems/CQVUserContact.h"
#include "core/useritems/CQVUserGroup.h"
#include "testing/fakes/UserTestSupport.h"

namespace {

using qvusertest::Compact;
using qvusertest::UserFixture;

// The records are built to trip the list code: category 2 has the higher order number, so it sorts
// after category 3; board 12 names category 9, which is not among the categories; board 11 belongs
// to team T4; the tags stand out of sequence order and tag 32 is deleted. The expected answers
// below depend on these numbers, so a change here has to be followed through the tests.
constexpr char kUser[] = R"(id: "U1"
    categories { sequence: 2 name: "later" order_number: "2" }
    categories { sequence: 3 name: "first" order_number: "1" }
    groups { sequence: 4 group { id: "T4" type: GROUP_TYPE_TEAM } }
    groups { sequence: 5 group { id: "O5" type: GROUP_TYPE_ORG } }
    boards { sequence: 10 status: BOARD_MEMBER category: 2 board { id: "B10" } }
    boards { sequence: 11 status: BOARD_MEMBER category: 2 is_group: true
             board { id: "B11" users { group { id: "T4" } } } }
    boards { sequence: 12 status: BOARD_MEMBER category: 9 board { id: "B12" } }
    contacts { sequence: 20 user { id: "C20" } }
    tags { sequence: 31 name: "b" } tags { sequence: 30 name: "a" } tags { sequence: 32 is_deleted: true })";

// Joins the request as plain text. The options and properties arguments go in unquoted and must
// already be valid JSON, while the id and the name are put between quotes without escaping.
std::string ListRead(const std::string& id, const std::string& name, const std::string& options = "{}",
                     const std::string& properties = "[]") {
  return R"({"request_id":")" + id + R"(","type":"RETRIEVE_LIST","object_id":"U1","data":{"property":")" + name +
         R"(","properties":)" + properties + R"(},"options":)" + options + "}";
}

// Item ids of the fixture's items, by what they stand for.
std::string Ids(CQVUser& user, const std::string& text) {
  // Generated item ids cannot be written into the expected answers, so those use tokens such as
  // $B10, which are replaced here.
  std::string out = text;
  // Each look-up is dereferenced at once, so the user must hold every one of these items even when
  // the text names only a few. That holds for users made from kUser.
  const std::pair<std::string, std::string> items[] = {
      {"$B10", user.GetUserBoardBySequence(10)->GetId()}, {"$B11", user.GetUserBoardBySequence(11)->GetId()},
      {"$B12", user.GetUserBoardBySequence(12)->GetId()}, {"$T4", user.GetUserGroup("T4")->GetId()},
      {"$O5", user.GetUserGroup("O5")->GetId()},          {"$C20", user.GetUserContactBySequence(20)->GetId()},
      {"$D", user.GetUserBoardCategory(0)->GetId()},      {"$K2", user.GetUserBoardCategory(2)->GetId()},
      {"$K3", user.GetUserBoardCategory(3)->GetId()},
  };
  for (const auto& [name, id] : items) {
    // The search starts again from the front after each replacement, so a token that occurs twice
    // is replaced twice. It ends because an item id does not contain its own token.
    for (auto at = out.find(name); at != std::string::npos; at = out.find(name)) out.replace(at, name.size(), id);
  }
  return out;
}

// Each row gives a list name, its options, the expected result and the expected data. The contacts
// list stays null until is_initall_contact is given, an unknown list name is still answered, with
// null data, and only an empty name fails.
TEST(CQVUserLists, ListAnswers) {
  struct Case {
    const char* name;
    const char* options;
    long result;
    const char* data;
  } const cases[] = {
      {"boards", "{}", QV_RESULT_ANSWERED, R"({"boards":[{"id":"$B10"},{"id":"$B11"},{"id":"$B12"}]})"},
      {"meets", R"({"is_initall":true})", QV_RESULT_ANSWERED, R"({"meets":null})"},
      {"contacts", "{}", QV_RESULT_ANSWERED, R"({"contacts":null})"},
      {"contacts", R"({"is_initall_contact":"yes"})", QV_RESULT_ANSWERED, R"({"contacts":[{"id":"$C20"}]})"},
      {"teams", "{}", QV_RESULT_ANSWERED, R"({"teams":[{"id":"$T4"}]})"},
      {"groups", "{}", QV_RESULT_ANSWERED,
       R"({"groups":[{"id":"$T4","is_public_team":false},{"id":"$O5","is_public_team":false}]})"},
      {"favorites", "{}", QV_RESULT_ANSWERED, R"({"favorites":null})"},
      {"user-org-units", "{}", QV_RESULT_ANSWERED, R"({"user-org-units":null})"},
      {"no_such_list", "{}", QV_RESULT_ANSWERED, "null"},
      {"", "{}", QV_RESULT_FAILED, "null"},
  };
  // Each row gets its own user, so nothing that one read loads can change the answer of the next.
  for (const Case& c : cases) {
    UserFixture f;
    f.Make(kUser);
    EXPECT_EQ(f.Call(ListRead("r", c.name, c.options)), c.result) << c.name;
    // The data is compared as text, so the order of the entries and of the keys counts as well as
    // the values.
    EXPECT_EQ(f.LastData("r"), Ids(*f.user, c.data)) << c.name;
  }
}

// The fixture holds the tags as 31, 30 and a deleted 32; the answer must hold two, 30 before 31.
TEST(CQVUserLists, TagsAreListedBySequence) {
  UserFixture f;
  f.Make(kUser);
  f.Call(ListRead("r", "tags"));
  const Json::Value& tags = (*f.fake.answers().back())["data"]["tags"];
  // An ASSERT and not an EXPECT, so that a short list ends the test before the entries are
  // indexed.
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(f.user->GetItemObject(tags[0]["id"].asString())->GetSequence(), 30u);
  EXPECT_EQ(f.user->GetItemObject(tags[1]["id"].asString())->GetSequence(), 31u);
}

// Board 11 is counted twice, once for category 2 and once for team T4, which is among its users.
// Board 10 makes the second board of category 2, and board 12 is the one counted for the default
// category. T4 and O5 tie at 0 and come in sequence order, 4 before 5.
TEST(CQVUserLists, CategoriesInOrderWithTheirBoardCounts) {
  UserFixture f;
  f.Make(kUser);
  f.Call(ListRead("r", "categories", "{}", R"(["boards_count","name"])"));
  // The default category and the teams sort as 0; a board whose category is
  // gone counts for the default category.
  EXPECT_EQ(f.LastData("r"), Ids(*f.user, R"({"categories":[)"
                                          R"({"boards_count":1,"id":"$D","name":"Default Category"},)"
                                          R"({"boards_count":1,"id":"$T4","name":""},)"
                                          R"({"boards_count":0,"id":"$O5","name":""},)"
                                          R"({"boards_count":0,"id":"$K3","name":"first"},)"
                                          R"({"boards_count":2,"id":"$K2","name":"later"}]})"));
}

// Favourites and mentions of boards the user has and that show an activity;
// mentions only when asked for all.
TEST(CQVUserLists, FavouritesAndMentions) {
  // Of the four favourites only 40 meets every condition: 41 has no feed, 42 names a board the
  // user does not have, and 43 is deleted.
  UserFixture f;
  f.Make(std::string(kUser) + R"(
      favorites { sequence: 40 board { id: "B10" feeds { sequence: 3 type: FEED_BOARD_CREATE } } }
      favorites { sequence: 41 board { id: "B10" } }
      favorites { sequence: 42 board { id: "NOT_MINE" feeds { sequence: 3 type: FEED_BOARD_CREATE } } }
      favorites { sequence: 43 is_deleted: true board { id: "B10" feeds { sequence: 3 type: FEED_BOARD_CREATE } } }
      mentionmes { sequence: 50 board { id: "B11" feeds { sequence: 4 type: FEED_BOARD_CREATE } } })");
  f.Call(ListRead("f", "favorites"));
  // Taken as a copy, since the calls further down add answers to the same store.
  const Json::Value favourites = (*f.fake.answers().back())["data"]["favorites"];
  ASSERT_EQ(favourites.size(), 1u) << Compact(favourites);
  EXPECT_EQ(f.host.inner_boards.count(favourites[0]["id"].asString()), 1u);
  // Mention 50 would qualify, yet the plain read gives null. The same read with
  // is_initall_mentiones then returns it, so the option alone makes the difference.
  f.Call(ListRead("m", "mentionmes"));
  EXPECT_EQ(f.LastData("m"), R"({"mentionmes":null})");
  f.Call(ListRead("m2", "mentionmes", R"({"is_initall_mentiones":true})"));
  const Json::Value mentions = (*f.fake.answers().back())["data"]["mentionmes"];
  ASSERT_EQ(mentions.size(), 1u);
  EXPECT_EQ(f.user->GetMentionMeSequence(mentions[0]["id"].asString()), 50u);
}

// Ending a subscription ends it in every list the request joined.
TEST(CQVUserLists, UnsubscribeLeavesEveryList) {
  UserFixture f;
  f.Make(kUser);
  // All five subscriptions share the request id "sub", which lets a single request end them
  // together.
  const char* const lists[] = {"boards", "categories", "agents", "contacts", "teams"};
  for (const char* list : lists) f.Call(ListRead("sub", list, R"({"is_subscribe":true})"));
  // The property names no real list: the subscription is found by its request id, not by the list
  // name.
  EXPECT_EQ(f.Call(ListRead("sub", "anything", R"({"is_subscribe":false})")), QV_RESULT_ANSWERED);
  const size_t before = f.fake.answers().size();
  // The push adds a category, a contact and a board, one change for each of three lists that were
  // joined. A subscription left behind would show up as an extra answer.
  f.Push(R"(categories { sequence: 6 name: "new" }
            contacts { sequence: 21 user { id: "C21" } }
            boards { sequence: 13 status: BOARD_MEMBER board { id: "B13" } })");
  EXPECT_EQ(f.fake.answers().size(), before);
}

// Each row gives a request, its result and the error text. Row "c" shows that type names are case
// sensitive, and row "b" that an unknown item id is refused before the type matters.
TEST(CQVUserDispatch, TypesInOrderItemsAndRefusals) {
  UserFixture f;
  f.Make(kUser);
  const std::string board_item = f.user->GetUserBoardBySequence(10)->GetId();
  struct Case {
    std::string request;
    long result;
    const char* description;
  } const cases[] = {
      // An item id hands the request to the item, whatever its type: a
      // board entry answers a list it does not hold as an empty one.
      {R"({"request_id":"a","type":"RETRIEVE_LIST","item_id":")" + board_item + R"(","data":{"property":"boards"}})",
       QV_RESULT_ANSWERED, ""},
      {R"({"request_id":"b","type":"ADD_CONTACT","item_id":"nobody"})", QV_RESULT_FAILED, "item object not found"},
      {R"({"request_id":"c","type":"retrieve_list"})", QV_RESULT_FAILED, "unsupported request type"},
      {R"({"request_id":"d","type":""})", QV_RESULT_FAILED, "unsupported request type"},
      // The user itself answers it, whatever item it names.
      {R"({"request_id":"e","type":"UNFOLLOW_ORG_PUBLIC_BOARD","item_id":"nobody"})", QV_RESULT_FAILED,
       "no group board exist in param"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.Call(c.request), c.result) << c.request;
    // A successful answer has no error member; jsoncpp then yields a null value whose string is
    // empty, which is why the answered row expects "".
    EXPECT_EQ((*f.fake.answers().back())["error"]["description"].asString(), c.description) << c.request;
  }
  EXPECT_TRUE(f.fake.AnswerProblems().empty());
}

}  // namespace
