// The signed-in user and the anonymous viewer: identity, the collections built
// from the cached record, the look-ups, the category order and the current
// object with offline changes merged over the server object.
#include "core/user/CQVUser.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/user/CQVAnonymousUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserBoardCategory.h"
#include "core/useritems/CQVUserContact.h"
#include "core/useritems/CQVUserGroup.h"
#include "testing/fakes/UserTestSupport.h"

namespace {

using qvusertest::ParseText;
using qvusertest::UserFixture;

std::shared_ptr<CacheObject> NameChange(const std::string& name) {
  auto change = std::make_shared<CacheObject>();
  change->mutable_user()->set_name(name);
  return change;
}

TEST(CQVUser, IdentityComesFromTheCurrentUserRecord) {
  UserFixture f;
  f.Make(R"(id: "U1" revision: 7)");
  EXPECT_EQ(f.user->GetObjectId(), "U1");
  EXPECT_EQ(f.user->GetRevision(), 7u);
  EXPECT_TRUE(f.user->IsUser());
  EXPECT_FALSE(f.user->IsBoard());

  const CQVUser without_holder(nullptr, nullptr);
  EXPECT_EQ(without_holder.GetUserId(), "");
  EXPECT_FALSE(without_holder.GetCacheObject().has_user());
}

TEST(CQVUser, InitializeBuildsCollectionsLeavingDuplicatesOut) {
  UserFixture f;
  f.Make(R"(id: "U1"
    groups { sequence: 1 group { id: "T1" type: GROUP_TYPE_TEAM } }
    groups { sequence: 1 group { id: "T2" type: GROUP_TYPE_TEAM } }
    groups { sequence: 2 group { id: "T1" type: GROUP_TYPE_TEAM } }
    groups { sequence: 3 is_deleted: true group { id: "T3" } }
    categories { sequence: 4 name: "work" }
    categories { sequence: 5 name: "gone" is_deleted: true }
    boards { sequence: 10 status: BOARD_MEMBER board { id: "B10" } }
    boards { sequence: 11 status: BOARD_INVITED board { id: "B11" } }
    boards { sequence: 12 status: BOARD_MEMBER_REQUESTED board { id: "B12" } }
    boards { sequence: 13 status: BOARD_VISITED board { id: "B13" } }
    boards { sequence: 14 status: BOARD_MEMBER board { id: "B14" isnote: true } }
    boards { sequence: 15 status: BOARD_MEMBER is_filter: true board { id: "B15" } }
    boards { sequence: 16 status: BOARD_MEMBER
             board { id: "B16" islive: true sessions { session { session_status: SESSION_ENDED } } } }
    boards { sequence: 17 status: BOARD_MEMBER is_group: true
             board { id: "B17" users { group { id: "T1" } } users { group { id: "X" } } } }
    contacts { sequence: 20 user { id: "C1" email: "a@x" } }
    contacts { sequence: 21 user { id: "C2" email: "a@x" } }
    contacts { sequence: 22 user { id: "C3" } }
  )");
  CQVUser& user = *f.user;
  // Memberships: the first of a sequence stays; a second of the same group enters too.
  ASSERT_NE(user.GetUserGroup("T1"), nullptr);
  EXPECT_EQ(user.GetUserGroup("T1")->GetSequence(), 1u);
  EXPECT_EQ(user.GetUserGroup("T2"), nullptr);
  EXPECT_EQ(user.GetUserGroup("T3"), nullptr);
  EXPECT_EQ(user.GetGroupIdBySequence(2), "T1");
  // Categories: the default one under 0, deleted ones left out.
  ASSERT_NE(user.GetUserBoardCategory(0), nullptr);
  EXPECT_EQ(user.GetUserBoardCategory(0)->GetCategoryType(), IBoardCategory::kDefaultCategory);
  EXPECT_NE(user.GetUserBoardCategory(4), nullptr);
  EXPECT_EQ(user.GetUserBoardCategory(5), nullptr);
  // Boards: members and invitees only; notes, filters and inactive meets not.
  const std::pair<uint64_t, bool> boards[] = {{10, true},  {11, true},  {12, false}, {13, false},
                                              {14, false}, {15, false}, {16, false}, {17, true}};
  for (const auto& [sequence, made] : boards) {
    EXPECT_EQ(user.GetUserBoardBySequence(sequence) != nullptr, made) << sequence;
  }
  // The inactive meet's id is indexed all the same.
  EXPECT_EQ(user.GetBoardSequenceByBoardId("B16", true), 16u);
  // A team board is filed under the user's teams only.
  std::vector<CQVUserBoardPtr> team_boards;
  user.GetUserGroupBoards("T1", team_boards);
  ASSERT_EQ(team_boards.size(), 1u);
  EXPECT_EQ(team_boards[0]->GetSequence(), 17u);
  // Contacts: the first of an e-mail keeps it.
  EXPECT_EQ(user.GetContactByEmail("a@x"), user.GetUserContactBySequence(20));
  EXPECT_NE(user.GetUserContactBySequence(21), nullptr);
  EXPECT_EQ(user.FindContact("", "a@x"), user.GetUserContactBySequence(20));
  EXPECT_EQ(user.FindContact("C3", ""), user.GetUserContactBySequence(22));
  EXPECT_EQ(user.FindContact("", ""), nullptr);
  // Every item answers by its item id.
  EXPECT_EQ(user.GetItemObject(user.GetUserBoardBySequence(10)->GetId()), user.GetUserBoardBySequence(10));

  // A second run adds nothing twice.
  user.Initialize();
  std::vector<IBoardCategoryPtr> order;
  user.GetOrderedCategories(order);
  EXPECT_EQ(order.size(), 3u);
}

TEST(CQVUser, BoardIdIndexIsRebuiltFromFilterEntriesOnce) {
  UserFixture f;
  f.Make(R"(id: "U1"
    boards { sequence: 5 status: BOARD_MEMBER board { id: "B5" } }
    boards { sequence: 6 is_filter: true board { id: "F6" } }
    boards { sequence: 7 is_filter: true is_deleted: true board { id: "F7" } })");
  CQVUser& user = *f.user;
  EXPECT_EQ(user.GetUserBoardByBoardId("F6", true), nullptr);
  CQVUserBoardPtr made = user.GetUserBoardByBoardId("F6");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetSequence(), 6u);
  EXPECT_EQ(user.GetUserBoardByBoardId("F6"), made);
  // Indexed, but a deleted entry makes no user board.
  EXPECT_EQ(user.GetUserBoardByBoardId("F7"), nullptr);
  // After the one rebuild a filter entry the record gains stays unknown.
  CacheObject object = f.holder->GetObject();
  *object.mutable_user()->add_boards() = ParseText<UserBoard>(R"(sequence: 8 is_filter: true board { id: "F8" })");
  f.holder->SetObject(object, true);
  EXPECT_EQ(user.GetUserBoardByBoardId("F8"), nullptr);
  EXPECT_EQ(user.GetUserBoardByBoardId(""), nullptr);
  EXPECT_EQ(user.GetUserBoardBySequence(0), nullptr);
}

TEST(CQVUser, CategoryOrderIsByOrderNumberThenSequenceAndStrict) {
  UserFixture f;
  f.Make(R"(id: "U1"
    categories { sequence: 1 name: "c1" order_number: "10" }
    categories { sequence: 2 name: "c2" order_number: "1.5" }
    categories { sequence: 3 name: "c3" }
    categories { sequence: 4 name: "c4" order_number: "nan" }
    categories { sequence: 5 name: "c5" order_number: "-1" }
    groups { sequence: 6 order_number: "2" group { id: "T6" type: GROUP_TYPE_TEAM name: "t6" } })");
  std::vector<IBoardCategoryPtr> order;
  f.user->GetOrderedCategories(order);
  std::vector<std::string> names;
  for (const IBoardCategoryPtr& category : order) names.push_back(category->GetName());
  // Absent and not-a-number order numbers count as 0.
  EXPECT_EQ(names, (std::vector<std::string>{"c5", "c3", "c4", "c2", "t6", "c1"}));
  for (const IBoardCategoryPtr& a : order) {
    EXPECT_FALSE(CQVUser::CompareCategoryOrder(*a, *a)) << a->GetName();
    for (const IBoardCategoryPtr& b : order) {
      EXPECT_FALSE(CQVUser::CompareCategoryOrder(*a, *b) && CQVUser::CompareCategoryOrder(*b, *a));
    }
  }
}

TEST(CQVUser, OfflineChangesAreMergedOverTheServerObjectUntilDropped) {
  UserFixture f;
  f.Make(R"(id: "U1" name: "server" contacts { sequence: 1 } contacts { sequence: 2 })");
  CQVUser& user = *f.user;
  auto first = NameChange("first");
  first->mutable_user()->add_contacts()->set_sequence(2);
  user.AddOfflineChange(first, "r1");
  user.AddOfflineChange(NameChange("second"), "r2");
  user.UpdateCurrentObject();
  EXPECT_EQ(user.GetCacheObject().user().name(), "second");
  EXPECT_EQ(user.GetCacheObject().user().contacts_size(), 2);

  ASSERT_TRUE(user.RemoveOfflineChange("r1"));
  ASSERT_TRUE(user.RemoveOfflineChange("r2"));
  user.UpdateCurrentObject();
  EXPECT_EQ(user.GetCacheObject().user().name(), "server");
}

// Items keep their entry's key, not a pointer into the record: a queued
// change switches the current object to a merged copy, and a push inserts a
// board mid-list, yet an untouched item still reads its own entry.
TEST(CQVUser, ItemsReadTheirOwnEntryAcrossMergesAndPushes) {
  UserFixture f;
  f.Make(R"(id: "U1"
    boards { sequence: 10 status: BOARD_MEMBER board { id: "B10" name: "ten" } }
    boards { sequence: 30 status: BOARD_MEMBER board { id: "B30" name: "thirty" } })");
  CQVUserBoardPtr thirty = f.user->GetUserBoardBySequence(30);
  ASSERT_NE(thirty, nullptr);
  f.user->AddOfflineChange(NameChange("local"), "r1");
  f.user->UpdateCurrentObject();
  f.Push(R"(boards { sequence: 20 status: BOARD_MEMBER board { id: "B20" name: "twenty" } })");
  EXPECT_EQ(f.user->GetCacheObject().user().name(), "local");
  ASSERT_EQ(f.user->GetCacheObject().user().boards_size(), 3);
  EXPECT_EQ(thirty->GetSequence(), 30u);
  EXPECT_EQ(thirty->GetUserBoard()->board().name(), "thirty");
  EXPECT_EQ(thirty->GetBoardId(), "B30");
}

// A referenced team stays for the user's life: whoever built it may go while
// others still hold its item id.
TEST(CQVUser, ReferencedTeamsKeepTheFirstAndOutliveTheirMaker) {
  UserFixture f;
  f.Make(R"(id: "U1")");
  const auto record = ParseText<UserGroup>(R"(sequence: 9 group { id: "G1" })");
  auto first = std::make_shared<CQVUserGroup>(std::make_unique<UserGroup>(record));
  f.user->AddReferencedTeam(first);
  f.user->AddReferencedTeam(std::make_shared<CQVUserGroup>(std::make_unique<UserGroup>(record)));
  EXPECT_EQ(f.user->GetReferencedTeam("G1"), first);
  const std::string id = first->GetId();
  first.reset();
  ASSERT_NE(f.user->GetItemObject(id), nullptr);
  EXPECT_EQ(f.user->GetReferencedTeam("G1")->GetId(), id);
  EXPECT_EQ(f.user->GetReferencedTeam("G2"), nullptr);
}

TEST(CQVUser, TeamsOrderByTheirMembershipsCreatedTime) {
  UserFixture f;
  f.Make(R"(id: "U1"
    groups { sequence: 1 created_time: 200 group { id: "T1" } }
    groups { sequence: 2 created_time: 100 group { id: "T2" } }
    groups { sequence: 3 created_time: 200 group { id: "T3" } }
    groups { sequence: 4 group { id: "T4" } })");
  const auto team = [&f](const char* id) { return f.user->GetUserGroup(id); };
  struct Case {
    const char* first;
    const char* second;
    bool before;
  } const cases[] = {
      {"T2", "T1", true}, {"T1", "T2", false}, {"T1", "T3", false}, {"T3", "T1", false}, {"T4", "T2", true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(team(c.first) && team(c.second));
    EXPECT_EQ(CQVUser::CompareTeamsByCreatedTime(team(c.first), team(c.second)), c.before)
        << c.first << " " << c.second;
  }
  const auto detached = std::make_shared<CQVUserGroup>(std::weak_ptr<IQVSignedInUser>(), UserGroup());
  EXPECT_TRUE(CQVUser::CompareTeamsByCreatedTime(detached, team("T2")));
  EXPECT_FALSE(CQVUser::CompareTeamsByCreatedTime(team("T2"), nullptr));
}

TEST(CQVAnonymousUser, AnswersFromTheViewerUnderItsOwnId) {
  const auto viewer_record = ParseText<User>(R"(id: "A1" email: "a@example.com" name: "Ann")");
  auto viewer = std::make_shared<CQVAnonymousUser>("Anonymous_user_a@example.com", viewer_record);
  EXPECT_EQ(viewer->GetObjectId(), "Anonymous_user_a@example.com");
  EXPECT_EQ(viewer->GetUserId(), "A1");
  long result = QV_RESULT_ANSWERED;
  EXPECT_EQ(viewer->GetProperty("r", viewer->GetObjectId(), "", "name", result).StringValue(), "Ann");
  EXPECT_EQ(viewer->GetProperty("r", viewer->GetObjectId(), "", "email", result).StringValue(), "a@example.com");

  viewer->SetUser(ParseText<User>(R"(id: "A2")"));
  EXPECT_EQ(viewer->GetUserId(), "A2");
  EXPECT_EQ(viewer->GetObjectId(), "Anonymous_user_a@example.com");

  // A queued change merges over the viewer's record instead of dropping it.
  viewer->AddOfflineChange(NameChange("Bob"), "r1");
  viewer->UpdateCurrentObject();
  EXPECT_EQ(viewer->GetUserId(), "A2");
  EXPECT_EQ(viewer->GetName(), "Bob");
}

}  // namespace
