// The organisation object and the items of the signed-in user and of an
// organisation: identity, records found anew in their container's current
// content, and the answer to request types they do not serve.
#include "core/group/CQVGroup.h"

#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>

#include "boarddef.pb.h"
#include "core/group/CQVGroupBoard.h"
#include "core/group/CQVGroupUnit.h"
#include "core/group/CQVGroupUser.h"
#include "core/object/PBObject.h"
#include "core/user/CQVUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserBoardCategory.h"
#include "core/useritems/CQVUserCallLog.h"
#include "core/useritems/CQVUserContact.h"
#include "core/useritems/CQVUserGroup.h"
#include "core/useritems/CQVUserTag.h"
#include "core/util/CCacheUtil.h"
#include "testing/fakes/FakeObjectMgr.h"

namespace {

// Two text-format records feed the fixture: its constructor parses them, puts each into a cache
// object with a holder, and builds a user and an organisation on top. The tests pass records out
// of those two objects to item constructors and compare what the items read back. No top-level
// sequence occurs twice across the two texts, so a look-up that ends in the wrong list or
// container shows up as a wrong number. The last steps of some tests replace the holder's content
// or drop an owner, so their order matters.
const char kUser[] = R"(
  id: "U1"
  boards { sequence: 11 category: 0 board { id: "B11" } }
  boards { sequence: 12 board { id: "B12" islive: true sessions { session { topic: "standup" } } } }
  group_boards { sequence: 13 board { id: "B13" } }
  categories { sequence: 21 name: "work" order_number: "2.5" }
  groups { sequence: 31 group { id: "T1" type: GROUP_TYPE_TEAM name: "team" } }
  contacts { sequence: 41 revision: 1 }
  call_logs { sequence: 51 }
)";

// The integration carries two sequences, 81 on the record and 1 on the nested user; the bot item
// must report 81. Unit 72 lies inside unit 71 and not in the group's own list.
const char kGroup[] = R"(
  id: "O1"
  type: GROUP_TYPE_ORG
  revision: 9
  members { sequence: 61 user { id: "M1" } }
  units { sequence: 71 name: "top" units { sequence: 72 name: "inner" } }
  integrations { sequence: 81 user { sequence: 1 user { id: "BOT" } } }
  teams { sequence: 91 group { id: "T2" type: GROUP_TYPE_TEAM } }
  boards { sequence: 101 board { id: "B101" } }
)";

// A text that does not parse marks the test as failed but does not stop it: EXPECT_TRUE is
// non-fatal, and the message is returned as far as it was filled. An empty text gives a default
// message.
template <class T>
T Parse(const char* text) {
  T message;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &message));
  return message;
}

std::shared_ptr<PBObject> Holder(const CacheObject& object) {
  auto holder = std::make_shared<PBObject>("key");
  holder->SetObject(object, true);
  return holder;
}

// GoogleTest builds a new fixture for each test, so one test may reset the user or swap the
// holder's content without touching the others.
class GroupItems : public ::testing::Test {
 protected:
  GroupItems() {
    CacheObject user_object;
    *user_object.mutable_user() = Parse<User>(kUser);
    user_holder = Holder(user_object);
    user = std::make_shared<CQVUser>(user_holder, nullptr);
    CacheObject group_object;
    *group_object.mutable_group() = Parse<Group>(kGroup);
    group = std::make_shared<CQVGroup>(Holder(group_object));
  }

  // Both return references into the holder's current content. Fetch them again after SetObject
  // instead of keeping them, and do not call UserRecord once user has been reset.
  const User& UserRecord() { return user->GetCacheObject().user(); }
  const Group& GroupRecord() { return group->GetCacheObject().group(); }

  // Declared first, so it is built before the user and the group and destroyed after them.
  qvtest::FakeObjectMgr fake;
  // Kept beside the user so that a test can give it new content under a living user; the group's
  // holder is not kept, as its content stays the same.
  std::shared_ptr<PBObject> user_holder;
  std::shared_ptr<CQVUser> user;
  std::shared_ptr<CQVGroup> group;
};

TEST_F(GroupItems, TheOrganisationTakesItsIdentityFromItsCachedGroup) {
  EXPECT_EQ(group->GetObjectId(), "O1");
  EXPECT_EQ(group->GetRevision(), 9u);
  EXPECT_TRUE(group->IsGroup());
  EXPECT_FALSE(group->IsUser());
  EXPECT_TRUE(group->IsOrganization());

  // Without a holder the getters fall back to "" and 0.
  CQVGroup empty(nullptr);
  EXPECT_EQ(empty.GetObjectId(), "");
  EXPECT_EQ(empty.GetRevision(), 0u);
}

TEST_F(GroupItems, EveryItemFindsItsRecordAndRefusesTypesItDoesNotServe) {
  struct Case {
    QVItemObjectPtr item;
    const char* class_name;
    uint64_t sequence;
  };
  auto category = std::make_shared<CQVUserBoardCategory>(user, UserRecord().categories(0));
  // A class is listed twice where its record can come from two places: group boards from the
  // user's list or the organisation's, groups from a user or an organisation, group users from
  // members or integrations. The tag has no container at all and still reports its own sequence,
  // 52.
  const Case cases[] = {
      {std::make_shared<CQVUserBoard>(std::weak_ptr<IQVEntryBoard>(), user, UserRecord().boards(0)), "CQVUserBoard", 11},
      {std::make_shared<CQVGroupBoard>(std::weak_ptr<IQVEntryBoard>(), user, UserRecord().group_boards(0)),
       "CQVGroupBoard", 13},
      {std::make_shared<CQVGroupBoard>(std::weak_ptr<IQVEntryBoard>(), GroupRecord().boards(0)), "CQVGroupBoard", 101},
      {category, "CQVUserBoardCategory", 21},
      {std::make_shared<CQVUserGroup>(user, UserRecord().groups(0)), "CQVUserGroup", 31},
      {std::make_shared<CQVUserGroup>(group, GroupRecord().teams(0)), "CQVUserGroup", 91},
      {std::make_shared<CQVUserContact>(user, UserRecord().contacts(0)), "CQVUserContact", 41},
      {std::make_shared<CQVUserCallLog>(user, UserRecord().call_logs(0)), "CQVUserCallLog", 51},
      {std::make_shared<CQVUserTag>(Parse<UserTag>("sequence: 52 name: \"k\"")), "CQVUserTag", 52},
      {std::make_shared<CQVGroupUser>(group, GroupRecord().members(0)), "CQVGroupUser", 61},
      {std::make_shared<CQVGroupUser>(group, GroupRecord().integrations(0)), "CQVGroupUser", 81},
      {std::make_shared<CQVGroupUnit>(group, std::weak_ptr<CQVGroupUnit>(), GroupRecord().units(0)), "CQVGroupUnit",
       71},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sequence);
    EXPECT_STREQ(c.item->GetClassName(), c.class_name);
    EXPECT_EQ(c.item->GetSequence(), c.sequence);
    // The rows send r0 to r11, so no two share a request id.
    const std::string id = "r" + std::to_string(n++);
    EXPECT_EQ(fake.Call(*c.item, R"({"request_id":")" + id + R"(","type":"NO_SUCH_TYPE"})"), QV_RESULT_FAILED);
    // The refusal has two parts: the call returns QV_RESULT_FAILED, and an error answer is posted,
    // which is the newest one here.
    const Json::Value& answer = *fake.answers().back();
    EXPECT_EQ(answer["code"].asString(), "RESPONSE_FAILED");
    EXPECT_EQ(answer["error"]["detail_code"].asInt(), 400);
    EXPECT_EQ(answer["error"]["description"].asString(), "unsupported request type");
  }
  EXPECT_EQ(fake.Call(*group, R"({"request_id":"g","type":"NO_SUCH_TYPE"})"), QV_RESULT_FAILED);
  EXPECT_EQ((*fake.answers().back())["error"]["detail_code"].asInt(), 400);
  // Checked last, so that it covers the twelve items and the organisation's own refusal.
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

TEST_F(GroupItems, AnItemReadsTheRecordOfTheCurrentContentAndNothingOnceItIsGone) {
  auto contact = std::make_shared<CQVUserContact>(user, UserRecord().contacts(0));
  EXPECT_EQ(contact->GetRevision(), 1u);

  // The holder takes new data: the old records are freed, the item follows.
  CacheObject next;
  *next.mutable_user() = Parse<User>(kUser);
  // The sequence stays 41 while the revision goes from 1 to 2, so the item can report 2 only by
  // looking its record up again.
  next.mutable_user()->mutable_contacts(0)->set_revision(2);
  user_holder->SetObject(next, true);
  EXPECT_EQ(contact->GetRevision(), 2u);

  next.mutable_user()->clear_contacts();
  user_holder->SetObject(next, true);
  // With no contact 41 left, the sequence reads 0; the item does not fall back on the number it
  // was made with.
  EXPECT_EQ(contact->GetRecord(), nullptr);
  EXPECT_EQ(contact->GetSequence(), 0u);

  auto call_log = std::make_shared<CQVUserCallLog>(user, UserRecord().call_logs(0));
  // Items do not keep their user alive: this drops the last owner, and the call log loses its
  // record although the holder still has it. It has to follow the contact checks, which need the
  // user.
  user.reset();
  EXPECT_EQ(call_log->GetRecord(), nullptr);
}

TEST_F(GroupItems, AUserBoardTellsItsBoardMeetingAndInnerBoardId) {
  const std::weak_ptr<IQVEntryBoard> no_board;
  CQVUserBoard plain(no_board, user, UserRecord().boards(0));
  CQVUserBoard meet(no_board, user, UserRecord().boards(1));
  EXPECT_EQ(plain.GetBoardId(), "B11");
  EXPECT_FALSE(plain.IsMeet());
  EXPECT_TRUE(meet.IsMeet());
  EXPECT_FALSE(plain.IsGroupBoard());
  EXPECT_FALSE(plain.IsOrgPublicBoard());
  // An entry with a sequence derives its inner id from it, here 11, so the id can be computed
  // again at any time.
  EXPECT_EQ(plain.GetInnerBoardId(), CCacheUtil::MakeSequenceObjectId(11, 16));

  // A session's meeting has a record of its own, without sequence: its inner
  // board id is a UUID, fixed once made.
  CQVUserBoard session(no_board, UserRecord().boards(1).board().sessions(0));
  EXPECT_TRUE(session.IsMeet());
  // The session's topic becomes the name of the board in the record made for it.
  EXPECT_EQ(session.GetUserBoard()->board().name(), "standup");
  const std::string inner = session.GetInnerBoardId();
  // A UUID in text form has 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(inner.size(), 36u);
  EXPECT_EQ(session.GetInnerBoardId(), inner);

  CQVGroupBoard from_group(no_board, GroupRecord().boards(0));
  EXPECT_TRUE(from_group.IsOrgPublicBoard());
  EXPECT_EQ(from_group.GetBoardId(), "B101");
  // A board from the organisation's own list starts as not followed until SetFollow changes it.
  EXPECT_FALSE(from_group.IsFollow());
  from_group.SetFollow(true);
  EXPECT_TRUE(from_group.IsFollow());
  // Listed among the user's followed boards.
  EXPECT_TRUE(CQVGroupBoard(no_board, user, UserRecord().group_boards(0)).IsFollow());

  // An entry keeps its own copy of its record, also once its user is gone.
  CQVUserBoard orphan(no_board, std::weak_ptr<CQVUser>(), UserRecord().boards(0));
  EXPECT_EQ(orphan.GetBoardId(), "B11");
  // Replaces the entry's copy, so the sequence goes from 11 to 12 without a user to look it up in.
  orphan.SetUserBoard(UserRecord().boards(1));
  EXPECT_EQ(orphan.GetSequence(), 12u);
}

// Only the first session counts: a deleted one followed by a live one still gives false. The
// deletion flag of the entry itself also rules a meeting out, even when its board is live.
TEST(IsMeetUserBoard, NeedsALiveBoardWithAFirstSessionNotDeleted) {
  const struct {
    const char* record;
    bool meet;
  } cases[] = {
      {R"(board { islive: true sessions {} })", true},
      {R"(board { islive: true sessions {} } is_deleted: true)", false},
      {R"(board { islive: true })", false},
      {R"(board { sessions {} })", false},
      {R"(board { islive: true sessions { is_deleted: true } sessions {} })", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(CQVUserBoard::IsMeetUserBoard(Parse<UserBoard>(c.record)), c.meet);
  }
}

TEST_F(GroupItems, CategoriesAndTeamsShareTheCategoryInterface) {
  CQVUserBoardCategory category(user, UserRecord().categories(0));
  CQVUserGroup team(user, UserRecord().groups(0));
  // This record names no group type, unlike T1 with GROUP_TYPE_TEAM, and counts as the
  // organisation below.
  CQVUserGroup organization(std::make_unique<UserGroup>(Parse<UserGroup>("group { id: \"O1\" }")));
  IBoardCategory& as_category = category;
  EXPECT_TRUE(as_category.HasOrderNumber());
  // The record stores the order number as the text "2.5"; the interface returns it as a float.
  EXPECT_FLOAT_EQ(as_category.GetOrderNumber(), 2.5f);
  EXPECT_EQ(as_category.GetName(), "work");
  EXPECT_EQ(as_category.GetCategorySequence(), 21u);
  EXPECT_EQ(as_category.GetCategoryType(), IBoardCategory::kUserCategory);
  as_category.SetCategoryType(IBoardCategory::kDefaultCategory);
  EXPECT_EQ(as_category.GetCategoryType(), IBoardCategory::kDefaultCategory);

  IBoardCategory& as_team = team;
  EXPECT_FALSE(as_team.HasOrderNumber());
  EXPECT_EQ(as_team.GetOrderNumber(), 0.0f);
  EXPECT_EQ(as_team.GetName(), "team");
  EXPECT_EQ(as_team.GetCategoryType(), IBoardCategory::kTeam);
  // A team's type follows from its record, so setting it has no effect, whereas the category above
  // takes the new value.
  as_team.SetCategoryType(IBoardCategory::kUserCategory);
  EXPECT_EQ(as_team.GetCategoryType(), IBoardCategory::kTeam);
  EXPECT_EQ(team.GetGroupId(), "T1");
  EXPECT_EQ(organization.GetCategoryType(), IBoardCategory::kOrganization);
  // No boards are filed until the user builds its board list.
  EXPECT_EQ(as_team.GetBoardCount(), 0u);
}

TEST_F(GroupItems, OrganisationMembersAndUnitsAreFoundInTheGroup) {
  auto bot = std::make_shared<CQVGroupUser>(group, GroupRecord().integrations(0));
  EXPECT_EQ(static_cast<const GroupUser*>(bot->GetRecord())->user().id(), "BOT");
  EXPECT_EQ(bot->GetAssigneeType(), ITodoAssignee::kGroupMember);
  EXPECT_FALSE(bot->IsMyself());

  // A member its organisation does not hold keeps a copy.
  auto stranger = std::make_shared<CQVGroupUser>(group, Parse<GroupUser>("sequence: 99 user { id: \"X\" }"));
  // Sequence 99 is in neither list of the group, so the value comes from the item's copy.
  EXPECT_EQ(stranger->GetSequence(), 99u);

  auto top = std::make_shared<CQVGroupUnit>(group, std::weak_ptr<CQVGroupUnit>(), GroupRecord().units(0));
  CQVGroupUnit inner(group, top, GroupRecord().units(0).units(0));
  EXPECT_EQ(static_cast<const GroupUnit*>(inner.GetRecord())->name(), "inner");
  EXPECT_EQ(inner.GetSequence(), 72u);
  // The inner unit reaches its record through its parent, which it does not keep alive. Once the
  // parent is gone the result is null, although the group still lists unit 72.
  top.reset();
  EXPECT_EQ(inner.GetRecord(), nullptr);
}

}  // namespace
