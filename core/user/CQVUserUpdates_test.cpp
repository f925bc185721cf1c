// Pushed changes of the signed-in user reach the subscribers of its lists as
// ADD, UPDATE and DELETE, and the subscribers of the user as events.
#include <gtest/gtest.h>

#include <vector>

#include "boarddef.pb.h"
#include "core/board/CQVInnerBoard.h"
#include "core/feed/CQVFeed.h"
#include "core/object/QVContentKit.h"
#include "core/user/CQVUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserBoardCategory.h"
#include "core/useritems/CQVUserContact.h"
#include "core/useritems/CQVUserGroup.h"
#include "core/workflow/CQVBoardFlowHandler.h"
#include "core/workflow/CQVFlow.h"
#include "testing/fakes/MakeTestBoard.h"
#include "testing/fakes/UserTestSupport.h"

namespace {

using qvusertest::UserFixture;

// Each collection holds two entries, so a test can update one and delete the other. The digits in
// the ids repeat the sequences: B10 is the board of entry 10.
constexpr char kUser[] = R"(id: "U1"
    groups { sequence: 4 group { id: "T4" type: GROUP_TYPE_TEAM } }
    groups { sequence: 5 group { id: "O5" type: GROUP_TYPE_ORG } }
    categories { sequence: 2 name: "two" }
    categories { sequence: 3 name: "three" }
    boards { sequence: 10 status: BOARD_MEMBER board { id: "B10" } }
    boards { sequence: 11 status: BOARD_MEMBER board { id: "B11" } }
    contacts { sequence: 20 user { id: "C20" email: "c20@x" } }
    contacts { sequence: 21 user { id: "C21" email: "c21@x" } })";

// The first answer to this request is the list itself; later pushes are answered under the same
// request id.
std::string Subscribe(UserFixture& f, const std::string& id, const std::string& list) {
  f.Call(R"({"request_id":")" + id + R"(","type":"RETRIEVE_LIST","object_id":"U1","data":{"property":")" + list +
         R"("},"options":{"is_subscribe":true}})");
  return id;
}

// "OPERATION sequence, ..." of the last answer to the request, under the
// list name; items made from the user's entries have sequence object ids.
std::string Operations(const UserFixture& f, const std::string& request_id, const std::string& list) {
  std::vector<JsonValuePtr> answers = f.fake.AnswersOf(request_id);
  // A single answer is just the list read at subscription, so no change has been reported yet.
  if (answers.size() < 2) return "none";
  std::string text;
  for (const Json::Value& entry : (*answers.back())["data"][list]) {
    const std::string id = entry["id"].asString();
    // Takes what follows the last hyphen. Without a hyphen, rfind gives npos, adding 1 wraps to 0,
    // and the whole id is used.
    const std::string digits = id.substr(id.rfind('-') + 1);
    // Going through a number drops leading zeros, so digits such as 0010 read as 10.
    text += entry["operation"].asString() + " " + std::to_string(std::stoull(digits)) + ", ";
  }
  return text;
}

// Each push mixes a new, a known and a deleted entry. Some also hold an entry that must stay
// silent: a visited board, or the deletion of a sequence the user does not hold.
TEST(CQVUserUpdates, CollectionChangesReachTheirListSubscribersOnce) {
  struct Case {
    const char* list;
    const char* push;
    const char* operations;
  } const cases[] = {
      {"boards",
       R"(boards { sequence: 9 status: BOARD_INVITED board { id: "B9" } }
          boards { sequence: 10 status: BOARD_MEMBER board { id: "B10" name: "new name" } }
          boards { sequence: 11 is_deleted: true board { id: "B11" } }
          boards { sequence: 12 status: BOARD_VISITED board { id: "B12" } })",
       "ADD 9, UPDATE 10, DELETE 11, "},
      {"categories",
       R"(categories { sequence: 6 name: "six" } categories { sequence: 2 name: "renamed" }
          categories { sequence: 3 is_deleted: true } categories { sequence: 7 is_deleted: true })",
       "ADD 6, UPDATE 2, DELETE 3, "},
      {"contacts",
       R"(contacts { sequence: 22 user { id: "C22" } } contacts { sequence: 20 user { id: "C20" } }
          contacts { sequence: 21 is_deleted: true } contacts { sequence: 23 is_deleted: true })",
       "ADD 22, UPDATE 20, DELETE 21, "},
      {"groups",
       R"(groups { sequence: 6 group { id: "T6" type: GROUP_TYPE_TEAM } }
          groups { sequence: 4 group { id: "T4" type: GROUP_TYPE_TEAM } }
          groups { sequence: 5 is_deleted: true })",
       "ADD 6, UPDATE 4, DELETE 5, "},
  };
  for (const Case& c : cases) {
    // A fresh user for each list keeps the changes of one case out of the next.
    UserFixture f;
    f.Make(kUser);
    Subscribe(f, "sub", c.list);
    f.Push(c.push);
    // One answer for the list and one for the push: the three changes arrive together, not one by
    // one.
    EXPECT_EQ(f.fake.AnswersOf("sub").size(), 2u) << c.list;
    EXPECT_EQ(Operations(f, "sub", c.list), c.operations) << c.list;
  }
}

TEST(CQVUserUpdates, DeletedItemsLeaveTheItemMapAfterTheAnswers) {
  UserFixture f;
  f.Make(kUser);
  // The ids are read before the push, because afterwards the sequences no longer lead to these
  // items.
  const std::string board = f.user->GetUserBoardBySequence(11)->GetId();
  const std::string contact = f.user->GetUserContactBySequence(21)->GetId();
  f.Push(R"(boards { sequence: 11 is_deleted: true } contacts { sequence: 21 is_deleted: true })");
  EXPECT_EQ(f.user->GetItemObject(board), nullptr);
  EXPECT_EQ(f.user->GetItemObject(contact), nullptr);
  // A deletion without e-mail still clears the contact's e-mail entry.
  EXPECT_EQ(f.user->GetContactByEmail("c21@x"), nullptr);
  // The other contact's address still works, so the cleanup removed one entry and did not empty
  // the index.
  EXPECT_NE(f.user->GetContactByEmail("c20@x"), nullptr);
}

TEST(CQVUserUpdates, TeamBoardsReportToTheTeamAndItsCategory) {
  UserFixture f;
  f.Make(kUser);
  Subscribe(f, "cats", "categories");
  // Both boards name team T4 as a member, and T4 is the group of entry 4, which is why the
  // categories list reports sequence 4.
  f.Push(R"(boards { sequence: 13 status: BOARD_MEMBER is_group: true
                     board { id: "B13" users { group { id: "T4" } } } }
            boards { sequence: 14 status: BOARD_MEMBER is_group: true
                     board { id: "B14" users { group { id: "T4" } } } })");
  // The category is reported once for each board, so two boards give two updates of the same team.
  EXPECT_EQ(Operations(f, "cats", "categories"), "UPDATE 4, UPDATE 4, ");
  std::vector<CQVUserBoardPtr> boards;
  f.user->GetUserGroupBoards("T4", boards);
  EXPECT_EQ(boards.size(), 2u);
  // Leaving its last team takes the board off the team's list.
  f.Push(R"(boards { sequence: 13 revision: 2 status: BOARD_MEMBER is_group: false board { id: "B13" } })");
  // Emptied so that the boards found earlier cannot count in the next check.
  boards.clear();
  f.user->GetUserGroupBoards("T4", boards);
  ASSERT_EQ(boards.size(), 1u);
  // Board 14 still names the team and stays; only 13 has left.
  EXPECT_EQ(boards[0]->GetSequence(), 14u);
}

// A deleted entry comes without its category and a moved board leaves its
// old one: each category hears of the boards it held.
TEST(CQVUserUpdates, BoardsLeaveTheCategoryTheyWereFiledUnder) {
  UserFixture f;
  f.Make(R"(id: "U1" categories { sequence: 2 name: "two" } categories { sequence: 3 name: "three" }
            boards { sequence: 10 status: BOARD_MEMBER category: 2 board { id: "B10" } }
            boards { sequence: 11 status: BOARD_MEMBER category: 2 board { id: "B11" } })");
  Subscribe(f, "cats", "categories");
  // Board 10 moves from category 2 to 3, and board 11 is deleted without naming its category,
  // which therefore has to be known from before.
  f.Push(R"(boards { sequence: 10 revision: 2 status: BOARD_MEMBER category: 3 board { id: "B10" } }
            boards { sequence: 11 revision: 2 is_deleted: true })");
  // The move reports the old category and then the new one, 2 and 3; the deletion adds the second
  // update of 2.
  EXPECT_EQ(Operations(f, "cats", "categories"), "UPDATE 2, UPDATE 3, UPDATE 2, ");
  std::vector<CQVUserBoardPtr> boards;
  f.user->GetUserBoardsInCategory(*f.user->GetUserBoardCategory(3), boards);
  // Board 10 is the only one filed under category 3, so the move reached the category's contents
  // and not just the notification.
  ASSERT_EQ(boards.size(), 1u);
  EXPECT_EQ(boards[0]->GetSequence(), 10u);
}

// Favourites and mentions are inner boards that the object manager keeps: a
// favourite pushed again is new again under the same id, a mention is
// updated; each shows its own copy of the entry's board.
TEST(CQVUserUpdates, FavouritesAndMentionsAreInnerBoardsOfTheirOwn) {
  UserFixture f;
  f.Make(kUser);
  Subscribe(f, "favs", "favorites");
  Subscribe(f, "ments", "mentionmes");
  // Collects the entries of every answer in order, with full ids, whereas Operations reads the
  // last answer only and shortens ids to sequences. The history is needed here to tell a second
  // ADD from an UPDATE.
  const auto events = [&](const std::string& request_id, const std::string& list) {
    std::vector<std::string> seen;
    for (const JsonValuePtr& answer : f.fake.AnswersOf(request_id)) {
      for (const Json::Value& entry : (*answer)["data"][list]) {
        seen.push_back(entry["operation"].asString() + " " + entry["id"].asString());
      }
    }
    return seen;
  };
  const char* push = R"(favorites { sequence: 7 revision: 2 board { id: "B10" name: "first" feeds { sequence: 1 type: FEED_BOARD_CREATE } } }
                        mentionmes { sequence: 8 revision: 2 board { id: "B11" name: "first" } })";
  f.Push(push);
  ASSERT_EQ(f.host.inner_boards.size(), 2u);
  // Cuts off the four characters of "ADD " and keeps the id; at() throws if no event arrived,
  // which fails the test here.
  const std::string favourite = events("favs", "favorites").at(0).substr(4);
  const std::string mention = events("ments", "mentionmes").at(0).substr(4);
  EXPECT_NE(favourite, mention);
  // Holding the object itself across the next pushes shows whether a mention is updated in place.
  std::shared_ptr<CQVInnerBoard> shown = f.host.inner_boards.at(mention);
  ASSERT_NE(f.host.inner_boards.at(favourite)->GetLastFeed(), nullptr);
  // The favourite's last feed must be marked as such; the feed comes from the board inside the
  // pushed entry.
  EXPECT_TRUE(f.host.inner_boards.at(favourite)->GetLastFeed()->IsUserFavorite());
  f.Push(R"(favorites { sequence: 7 revision: 3 board { id: "B10" name: "second" } }
            mentionmes { sequence: 8 revision: 3 board { id: "B11" name: "second" } })");
  // The favourite keeps its id, yet its second push is reported as ADD again, while the mention
  // below goes from ADD to UPDATE.
  EXPECT_EQ(events("favs", "favorites"), (std::vector<std::string>{"ADD " + favourite, "ADD " + favourite}));
  EXPECT_EQ(events("ments", "mentionmes"), (std::vector<std::string>{"ADD " + mention, "UPDATE " + mention}));
  // Read through the pointer taken before the push, so the same inner board now shows the new
  // name.
  EXPECT_EQ(shown->GetContent().name(), "second");
  EXPECT_EQ(f.user->GetMentionMeSequence(mention), 8u);
  // The user's record changes under the inner boards: each still reads its own copy.
  f.Push(R"(boards { sequence: 12 status: BOARD_MEMBER board { id: "B12" name: "moved" } }
            mentionmes { sequence: 9 revision: 4 board { id: "B12" name: "other" } })");
  // Adding board 12 and mention 9 alters the lists in the user's record; an inner board that
  // merely pointed into them could now show another entry.
  EXPECT_EQ(shown->GetContent().name(), "second");
  EXPECT_EQ(shown->GetContent().id(), "B11");
  // Favourite 70 was not held, so its deletion must add no event after the one for favourite 7.
  f.Push(R"(favorites { sequence: 7 revision: 5 is_deleted: true } mentionmes { sequence: 8 revision: 5 is_deleted: true }
            favorites { sequence: 70 is_deleted: true })");
  EXPECT_EQ(events("favs", "favorites").back(), "DELETE " + favourite);
  EXPECT_EQ(events("ments", "mentionmes").back(), "DELETE " + mention);
  EXPECT_EQ(f.host.inner_boards.count(favourite) + f.host.inner_boards.count(mention), 0u);
  // Zero is the answer for an id that no longer belongs to a mention.
  EXPECT_EQ(f.user->GetMentionMeSequence(mention), 0u);
}

// Tag 42 arrives before anyone has read the list. It must appear in the first read, and from then
// on its changes are reported.
TEST(CQVUserUpdates, TagsArePushedOnlyOnceTheirListWasBuilt) {
  UserFixture f;
  f.Make(kUser);
  f.Push(R"(tags { sequence: 42 name: "early" })");
  Subscribe(f, "tags", "tags");
  ASSERT_EQ((*f.fake.AnswersOf("tags").back())["data"]["tags"].size(), 1u);
  const std::string id = (*f.fake.AnswersOf("tags").back())["data"]["tags"][0]["id"].asString();
  // The id shown in the list leads back to the item, so building the list also registered it with
  // the user.
  EXPECT_EQ(f.user->GetItemObject(id)->GetSequence(), 42u);
  f.Push(R"(tags { sequence: 42 is_deleted: true })");
  // The same kind of push that made no item before the first read now gives a DELETE.
  EXPECT_EQ(Operations(f, "tags", "tags"), "DELETE 42, ");
}

// An entry pushed before a collection's first read neither hides the cached
// entries nor is lost: the first read lists both.
TEST(CQVUserUpdates, AnEntryPushedBeforeTheFirstReadJoinsTheCachedOnes) {
  // These three collections are built at their first read, and their pushes are ignored by the
  // item merge until then.
  struct Case {
    const char* list;
    const char* cached;
    const char* pushed;
  } const cases[] = {
      {"agents", R"(agents { sequence: 30 agent { id: "A30" } })", R"(agents { sequence: 31 agent { id: "A31" } })"},
      {"tags", R"(tags { sequence: 40 name: "old" })", R"(tags { sequence: 41 name: "new" })"},
      {"call_logs", R"(call_logs { sequence: 50 })", R"(call_logs { sequence: 51 })"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    UserFixture f;
    // The cached entry is part of the user from the start, before any push.
    f.Make(std::string(R"(id: "U1" )") + c.cached);
    f.Push(c.pushed);
    Subscribe(f, "read", c.list);
    ASSERT_FALSE(f.fake.AnswersOf("read").empty());
    // Two entries mean the cached and the pushed one; a list started by the push alone would hold
    // one.
    EXPECT_EQ((*f.fake.AnswersOf("read").back())["data"][c.list].size(), 2u);
  }
}

TEST(CQVUserUpdates, UserEventsInTheirOrder) {
  UserFixture f;
  f.Make(kUser);
  // Subscribes to the user as a whole, not to one of its lists, so only user events come under
  // this id.
  f.host.SubscribeUser("U1", "me");
  // Same order again: no event.
  f.Push(R"(id: "U1" categories { sequence: 2 name: "two" })");
  // Renaming category 2 updates the item, but the order is compared by id and stays the same.
  EXPECT_TRUE(f.fake.AnswersOf("me").empty());
  // The order number "-1" puts category 3 ahead of category 2, so 2, 3 becomes 3, 2. The push also
  // carries a local revision and a first personal room, one cause for each of the three events.
  f.Push(R"(id: "U1" local_revision: 3 categories { sequence: 3 order_number: "-1" revision: 5 }
            personal_rooms { sequence: 1 board { id: "ROOM" } })");
  std::vector<std::string> events;
  // Each event travels in an answer of its own, so reading index 0 of every answer gives the full
  // list.
  for (const JsonValuePtr& answer : f.fake.AnswersOf("me")) events.push_back((*answer)["data"]["event"][0]["name"].asString());
  EXPECT_EQ(events, (std::vector<std::string>{"CATEGORY_ORDER_UPDATED", "USER_LOCAL_UPDATED",
                                              "USER_PERSONAL_MEET_ROOM_UPDATED"}));
  // The same room again says nothing.
  f.Push(R"(id: "U1" personal_rooms { sequence: 1 board { id: "ROOM" } })");
  // The count is still the three answers from the previous push.
  EXPECT_EQ(f.fake.AnswersOf("me").size(), 3u);
}

// Counts only this event, so other answers to the same subscriber do not disturb the result.
int LocalUpdates(const UserFixture& f) {
  int count = 0;
  for (const JsonValuePtr& answer : f.fake.AnswersOf("me")) {
    count += (*answer)["data"]["event"][0]["name"].asString() == "USER_LOCAL_UPDATED";
  }
  return count;
}

TEST(CQVUserUpdates, OrganisationAliasChangeIsALocalUpdate) {
  UserFixture f;
  f.Make(kUser);
  f.host.SubscribeUser("U1", "me");
  // Membership 5 is already held, so this is an update of a known organisation that brings an
  // alias.
  f.Push(R"(id: "U1" groups { sequence: 5 revision: 2 member_alias: "boss" group { id: "O5" type: GROUP_TYPE_ORG } })");
  EXPECT_EQ(f.host.org_alias, "boss");
  EXPECT_EQ(LocalUpdates(f), 1);
  // A new organisation membership sets the alias without that event.
  f.Push(R"(id: "U1" groups { sequence: 7 member_alias: "new" group_sequence: 70
                                 group { id: "O7" type: GROUP_TYPE_ORG } })");
  EXPECT_EQ(f.host.org_alias, "new");
  EXPECT_EQ(f.host.org_group_sequence, 70u);
  // The count stays at 1 from the first push: the new membership has changed the host's alias and
  // group sequence but added no event.
  EXPECT_EQ(LocalUpdates(f), 1);
}

TEST(CQVUserUpdates, AppSubscriptionsFollowPushes) {
  UserFixture f;
  // The deleted entry is in the user's record but must not count as a subscription.
  f.Make(R"(id: "U1" app_subscriptions { sequence: 1 } app_subscriptions { sequence: 2 is_deleted: true })");
  EXPECT_TRUE(f.user->IsAppSubscribed(1));
  EXPECT_FALSE(f.user->IsAppSubscribed(2));
  // One push takes 1 out and puts 3 in, so both directions are applied to the set built from the
  // record.
  f.Push(R"(app_subscriptions { sequence: 1 is_deleted: true } app_subscriptions { sequence: 3 })");
  EXPECT_FALSE(f.user->IsAppSubscribed(1));
  EXPECT_TRUE(f.user->IsAppSubscribed(3));
}

// A board shared with the organisation (a live member entry of its group) is
// held as an organisation public board once a timeline asked for those; the
// class follows the board's sharing on every update, and the new object takes
// the old one's place in the team lists as well.
TEST(CQVUserUpdates, BoardsSharedWithTheOrganisationAreGroupBoards) {
  // The two texts differ only in the deleted mark on organisation O5. Team T4 is a member in both,
  // so the board stays on the team's list whatever its class.
  constexpr char kShared[] = R"(users { group { id: "O5" } } users { group { id: "T4" } })";
  constexpr char kUnshared[] = R"(users { group { id: "O5" } is_deleted: true } users { group { id: "T4" } })";
  struct Case {
    const char* name;
    bool timeline;      // a timeline asked for the organisation's boards first
    const char* first;  // the board's members when it is added
    const char* then;   // and on its next update
    // What IsGroupBoard must say after the first and after the second push; differing values mean
    // the object has to be replaced by one of the other class.
    bool group_first, group_then;
  } const cases[] = {
      {"timeline not asked", false, kShared, kShared, false, false},
      {"shared from the start", true, kShared, kShared, true, true},
      {"deleted member entry", true, kUnshared, kUnshared, false, false},
      {"becomes shared", true, kUnshared, kShared, false, true},
      {"stops being shared", true, kShared, kUnshared, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserFixture f;
    f.Make(kUser);
    // The organisation is matched by this id against the board's member groups, so it has to be
    // the O5 of the texts above.
    f.host.org_id = "O5";
    // Asked before the board arrives. The first case leaves this out and expects an ordinary board
    // although its members include the organisation.
    if (c.timeline) {
      f.Call(R"({"request_id":"t","type":"RETRIEVE_TIMELINE_V1","object_id":"U1",
                 "options":{"show_org_public_board":true}})");
    }
    Subscribe(f, "sub", "boards");
    f.Push(std::string(R"(boards { sequence: 13 revision: 1 status: BOARD_MEMBER is_group: true board { id: "B13" )") +
           c.first + " } }");
    // Kept so that the object after the second push can be compared with it.
    CQVUserBoardPtr first = f.user->GetUserBoardBySequence(13);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->IsGroupBoard(), c.group_first);
    f.Push(std::string(R"(boards { sequence: 13 revision: 2 status: BOARD_MEMBER is_group: true board { id: "B13" name: "n" )") +
           c.then + " } }");
    // Subscribers see a plain update even when the class changes, not a DELETE followed by an ADD.
    EXPECT_EQ(Operations(f, "sub", "boards"), "UPDATE 13, ");
    CQVUserBoardPtr then = f.user->GetUserBoardBySequence(13);
    ASSERT_TRUE(then);
    EXPECT_EQ(then->IsGroupBoard(), c.group_then);
    // The id must survive a replacement, since subscribers know the board by it.
    EXPECT_EQ(then->GetId(), first->GetId());
    EXPECT_EQ(then->GetBoardName(), "n");
    // The item map has to lead to the object now in use, not to the replaced one.
    EXPECT_EQ(f.user->GetItemObject(then->GetId()), then);
    std::vector<CQVUserBoardPtr> team;
    f.user->GetUserGroupBoards("T4", team);
    // Exactly one entry: a replacement that was added beside the old object would give two.
    ASSERT_EQ(team.size(), 1u);
    EXPECT_EQ(team[0], then);
  }
}


// The user has to know which board holds the flow, and that board has to be open. With either one
// missing, neither the flow's subscriber nor the feed list hears of the deletion.
TEST(CQVUserUpdates, ADeletedBoardEndsTheFlowBasedOnItInTheBoardThatHoldsIt) {
  // recorded: the flow's board was noted as holding a flow on user board 11;
  // loaded: that board is open.
  struct Case {
    bool recorded;
    bool loaded;
    bool told;
  } const cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const Case& c : cases) {
    UserFixture f;
    f.Make(kUser);
    // Comment 21 is what the flow is about, and feed 51 is the feed that shows this comment, so
    // the end of the flow should update that feed.
    CQVBoardPtr board = MakeTestBoard(R"(id: "B1"
        comments { sequence: 21 client_uuid: "ca" text: "hello" }
        feeds { sequence: 51 type: FEED_BOARD_COMMENT timestamp: 9 board { comments { sequence: 21 } } })");
    board->Reset();
    auto flow = std::make_shared<CQVFlow>(board, ParseTestBoard(R"(comments { sequence: 21 })"));
    board->AddItemObject(flow);
    // The flow is filed under the item id of user board 11, the entry deleted below.
    const std::string base = f.user->GetUserBoardBySequence(11)->GetId();
    board->GetFlowHandler()->AddFlowByBaseObjectId(base, flow);
    // Two subscribers listen: one to the flow itself, one to the feeds of the board that holds it.
    f.fake.Call(*flow, R"({"request_id":"flow","type":"SUBSCRIBE_BOARD_FLOW"})");
    f.fake.Call(*board, R"({"request_id":"feeds","type":"RETRIEVE_LIST","object_id":"B1","data":{"property":"feeds"},
                            "options":{"is_subscribe":true}})");
    if (c.recorded) f.user->SetFlowBaseBoard(11, "B1");
    if (c.loaded) f.host.boards["B1"] = board;
    // Board 10 is deleted in the same push but has no flow based on it, so the handling must pick
    // out the right one of the two.
    f.Push(R"(boards { sequence: 10 is_deleted: true } boards { sequence: 11 is_deleted: true })");
    const std::vector<JsonValuePtr> flow_answers = f.fake.AnswersOf("flow");
    const std::vector<JsonValuePtr> feed_answers = f.fake.AnswersOf("feeds");
    ASSERT_FALSE(flow_answers.empty());
    ASSERT_FALSE(feed_answers.empty());
    // Compares two truth values, so the check also demands that the event is absent in the cases
    // that should stay silent.
    EXPECT_EQ((*flow_answers.back())["data"]["event"][0]["name"].asString() == "FLOW_DELETED", c.told)
        << c.recorded << c.loaded;
    // The type and size tests come first and stop the expression early, so an answer of another
    // shape counts as not told.
    const Json::Value& feeds = (*feed_answers.back())["data"]["feeds"];
    // The list's own answer names the feed without an operation.
    EXPECT_EQ(feeds.size() == 1 && feeds[0].isObject() && feeds[0].get("operation", "").asString() == "UPDATE" &&
                  feeds[0].get("id", "").asString() == board->GetFeed(51, "", false)->GetId(),
              c.told)
        << c.recorded << c.loaded;
  }
}

// While changes wait, a push merges again only what it names; the user then
// reads exactly what the whole merge of every change over the server's record
// gives. Each push goes through the holder's own merge, as a server push does.
TEST(CQVUserUpdates, APushWhileChangesWaitReadsAsTheWholeMerge) {
  // All entries start at revision 1. The pushes raise it to 2 and 3, and most of the waiting
  // changes use 7 or 8.
  constexpr char kRevisioned[] = R"(id: "U1" revision: 1 name: "server"
      categories { sequence: 2 revision: 1 name: "two" }
      boards { sequence: 10 revision: 1 status: BOARD_MEMBER board { id: "B10" name: "ten" } }
      boards { sequence: 11 revision: 1 status: BOARD_MEMBER board { id: "B11" name: "eleven" } }
      boards { sequence: 13 revision: 1 status: BOARD_MEMBER board { id: "B13" name: "thirteen" } })";
  struct Case {
    const char* name;
    // Changes made here that still wait, applied in this order; when two touch the same entry,
    // their order matters to the merge.
    std::vector<const char*> changes;
    // Applied one after another with a comparison after each, so an error left by the first push
    // shows before the second.
    std::vector<const char*> pushes;
    // Changes the holder by something other than the push, so that a merge limited to what the
    // push names has to notice the difference.
    bool token_between = false;
  } const cases[] = {
      {"a change on the pushed board",
       {R"(boards { sequence: 10 revision: 7 board { id: "B10" name: "mine" } })"},
       {R"(revision: 2 boards { sequence: 10 revision: 2 status: BOARD_MEMBER board { id: "B10" name: "theirs" } })"}},
      {"a change on another board",
       {R"(boards { sequence: 11 revision: 7 board { id: "B11" name: "mine" } })"},
       {R"(revision: 2 boards { sequence: 10 revision: 2 status: BOARD_MEMBER board { id: "B10" name: "theirs" } })",
        R"(revision: 3 boards { sequence: 13 revision: 3 status: BOARD_MEMBER board { id: "B13" name: "later" } })"}},
      {"a waiting delete, the board pushed",
       {R"(boards { sequence: 11 revision: 7 is_deleted: true })"},
       {R"(revision: 2 boards { sequence: 11 revision: 2 status: BOARD_MEMBER board { id: "B11" name: "theirs" } })"}},
      {"a pushed delete under a waiting change",
       {R"(boards { sequence: 10 revision: 7 board { id: "B10" name: "mine" } })"},
       {R"(revision: 2 boards { sequence: 10 revision: 2 is_deleted: true })"}},
      {"a user-level field waits",
       {R"(name: "queued")"},
       {R"(revision: 2 boards { sequence: 10 revision: 2 status: BOARD_MEMBER board { id: "B10" name: "x" } })",
        R"(revision: 3 name: "renamed on the server" email: "u1@x")"}},
      {"a board made here waits, the server adds another",
       {R"(boards { client_uuid: "local" board { id: "BL" name: "made here" } })"},
       {R"(revision: 2 boards { sequence: 12 revision: 2 status: BOARD_MEMBER board { id: "B12" } })",
        R"(revision: 3 boards { sequence: 14 revision: 3 client_uuid: "local" status: BOARD_MEMBER
                               board { id: "BL" name: "numbered" } })"}},
      {"a change on a board the server adds",
       {R"(boards { sequence: 12 revision: 7 board { id: "B12" name: "early" } })"},
       {R"(revision: 2 boards { sequence: 12 revision: 2 status: BOARD_MEMBER board { id: "B12" name: "late" } })"}},
      {"two changes in turn, one pushed list and another",
       {R"(boards { sequence: 10 revision: 7 board { id: "B10" name: "first" } } name: "a")",
        R"(boards { sequence: 10 revision: 8 board { id: "B10" name: "second" } } categories { sequence: 2 name: "c" })"},
       {R"(revision: 2 boards { sequence: 10 revision: 2 status: BOARD_MEMBER board { id: "B10" } }
                     categories { sequence: 2 revision: 2 name: "server two" })"}},
      {"a pushed record without sequence",
       {R"(boards { sequence: 11 revision: 7 board { id: "B11" name: "mine" } })"},
       {R"(revision: 2 boards { client_uuid: "pushed" revision: 2 board { id: "BP" } })"}},
      {"the holder changed by more than the push",
       {R"(boards { sequence: 10 revision: 7 board { id: "B10" name: "mine" } })"},
       {R"(revision: 2 boards { sequence: 11 revision: 2 status: BOARD_MEMBER board { id: "B11" name: "x" } })"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserFixture f;
    f.Make(kRevisioned);
    std::vector<CacheObjectPtr> changes;
    for (const char* text : c.changes) {
      auto change = std::make_shared<CacheObject>();
      *change->mutable_user() = qvusertest::ParseText<User>(text);
      // Each change gets its own id from the number already queued: queued0, then queued1.
      f.user->AddOfflineChange(change, "queued" + std::to_string(changes.size()));
      // Brings the waiting change into the current object, so the pushes start from a user that
      // already shows it.
      f.user->UpdateCurrentObject();
      changes.push_back(change);
    }
    for (const char* text : c.pushes) {
      if (c.token_between) f.holder->SetUserToken("token");
      CacheObject push;
      *push.mutable_user() = qvusertest::ParseText<User>(std::string(R"(id: "U1" )") + text);
      // The holder takes the push first and the user is told second; the other way round, the user
      // would merge over a record without the push.
      f.holder->UpdateObject(push);
      f.user->OnObjectUpdate(push);
      CacheObject whole;
      // The reference result: all changes merged from scratch over the holder's record, with
      // nothing reused from earlier pushes.
      qvkit::MergeOfflineChanges(f.holder->GetObject(), changes, &whole);
      // The text form is compared first because a mismatch can be read in the test output; the
      // serialised form then covers the whole cache object, not just its user.
      EXPECT_EQ(f.user->GetCacheObject().user().DebugString(), whole.user().DebugString()) << text;
      EXPECT_EQ(f.user->GetCacheObject().SerializeAsString(), whole.SerializeAsString()) << text;
    }
  }
}

}  // namespace
