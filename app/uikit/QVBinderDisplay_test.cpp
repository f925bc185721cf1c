// The shown names and tests of binders and members, on entities read from a
// FakeCoreApi with a signed-in user.
#include "app/uikit/QVBinderDisplay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/uikit/QVMemberDisplay.h"
#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderListModelImp.h"
#include "model/binder/QVOrgPublicBinder.h"
#include "model/member/QVBinderMember.h"
#include "model/member/QVContact.h"
#include "model/member/QVTeamMember.h"
#include "testing/fakes/FakeModelCore.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;

// One member to be written into the fake core; each field becomes one property of the member
// entity.
struct Person {
  std::string first;
  std::string email;
  bool myself;
  int type;
  std::string teamName;
};

// The defaults describe another person of type 0 without a team, so a test spells out only what
// differs.
Person P(std::string first, std::string email, bool myself = false, int type = 0, std::string teamName = "") {
  return {std::move(first), std::move(email), myself, type, std::move(teamName)};
}

class QVBinderDisplayTest : public testing::Test {
 protected:
  // U0 is the signed-in user and belongs to organisation O1. The tests of isOrgExternal, isInMyOrg
  // and sipPhoneNumber depend on that org_id.
  void SetUp() override {
    model_.signIn("U0");
    core().SetProperty("U0", "", "first_name", "Me");
    core().SetProperty("U0", "", "org_id", "O1");
  }
  // displayName can bring up the shared list model, so it is released here and the next test does
  // not meet one tied to this test's core.
  void TearDown() override { QVBinderListModelImp::releaseSharedInstance(); }
  FakeCoreApi& core() { return model_.core(); }

  // Binder B<n> with its inner board I<n> holding the people in order.
  std::shared_ptr<QVBinder> Binder(const std::string& title, bool conversation, uint64_t membersCount,
                                   const std::vector<Person>& people) {
    // Ids follow the order of creation within a test: the first call makes B1 with inner board I1
    // and members I1-0, I1-1 and so on. Tests name these ids directly, so adding a Binder call in
    // the middle of one shifts the later ids.
    const std::string n = std::to_string(++made_);
    const std::string id = "B" + n, inner = "I" + n;
    core().SetProperty("U0", id, "inner_board_id", inner);
    core().SetProperty("U0", id, "name", title);
    core().SetProperty("U0", id, "isconversation", conversation);
    // The count is stored apart from the list of people, so a case can claim 5 members and list 3.
    // displayName reads the count to choose its rule and the list to gather names.
    core().SetProperty("U0", id, "total_members", Json::UInt64(membersCount));
    Json::Value users(Json::arrayValue);
    for (size_t i = 0; i < people.size(); ++i) {
      const std::string member = inner + "-" + std::to_string(i);
      users.append(member);
      core().SetProperty(inner, member, "first_name", people[i].first);
      core().SetProperty(inner, member, "email", people[i].email);
      core().SetProperty(inner, member, "is_myself", people[i].myself);
      core().SetProperty(inner, member, "member_type", people[i].type);
      core().SetProperty(inner, member, "team_name", people[i].teamName);
    }
    // The order of this array is the order in which the expected names are joined.
    core().SetProperty(inner, "", "users", users);
    return std::make_shared<QVBinder>(id, "U0");
  }

  FakeModelCore model_;
  int made_ = 0;
};

// The user and two other people, shared by the tests. Only kMe has is_myself set, so it is the one
// left out of joined names.
const Person kMe = P("Me", "me@x", true);
const Person kBob = P("Bob", "bob@x");
const Person kCy = P("Cy", "cy@x");

TEST_F(QVBinderDisplayTest, DisplayName) {
  const Person nameless = P("", "anon@x");
  // The user's own entry of type 1 with nothing but a team name, so it must be both kept and named
  // by the last resort before the e-mail.
  const Person team = P("", "", true, 1, "Sales");
  // Each case gives the title, the conversation flag, the stored member count and the people, then
  // the name expected from them.
  struct Case {
    const char* name;
    std::string title;
    bool conversation;
    uint64_t count;
    std::vector<Person> people;
    std::string shown;
  } const cases[] = {
      {"a binder by its title", "Plans", false, 3, {kMe, kBob}, "Plans"},
      {"an untitled binder by its members", "", false, 2, {kMe, kBob}, "Bob"},
      {"a direct chat titled Chat", "Chat", true, 2, {kMe, kBob}, "Bob"},
      {"a titled group conversation", "Design", true, 5, {kMe, kBob, kCy}, "Design"},
      {"a two-member conversation ignores its title", "Design", true, 2, {kMe, kBob}, "Bob"},
      {"a group titled Chat", "Chat", true, 3, {kMe, kBob, kCy}, "Bob, Cy"},
      {"New Chat", "New Chat", true, 3, {kBob, kMe, kCy}, "Bob, Cy"},
      {"Conversation", "Conversation", true, 4, {kBob, kCy}, "Bob, Cy"},
      {"untitled", "", true, 3, {kMe, kBob, kCy}, "Bob, Cy"},
      {"four names at most",
       "",
       true,
       7,
       {kMe, P("A", "a@x"), P("B", "b@x"), P("C", "c@x"), P("D", "d@x"), P("E", "e@x"), P("F", "f@x")},
       "A, B, C, D"},
      {"a member by e-mail", "", true, 3, {kMe, nameless, kBob}, "anon@x, Bob"},
      {"the user's own team counts", "", true, 3, {team, kBob}, "Sales, Bob"},
      {"only the user", "", true, 1, {kMe}, "Me"},
      {"only the user without a name", "", true, 1, {P("", "me@x", true)}, "me@x"},
      {"trimmed at both ends", "", true, 2, {kMe, P(" \tBob\t ", "b@x")}, "Bob"},
      {"no members", "", true, 0, {}, ""},
  };
  for (const Case& c : cases) {
    // Adds the case's name to a failure message, as all cases share one expectation.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QVBinderDisplay::displayName(*Binder(c.title, c.conversation, c.count, c.people)), c.shown);
  }
}

// B9 gets no inner_board_id and no name of its own, so a correct name can only come from the list
// entry.
TEST_F(QVBinderDisplayTest, BinderWithoutInnerBoardIsNamedByTheListEntry) {
  core().SetProperty("U0", "B9", "id", "R9");
  core().SetProperty("U0", "B9", "isconversation", true);
  core().SetProperty("U0", "B9", "is_external", false);
  // The scripted answer leads from the requested board to B8, whose title and external flag are
  // set just below.
  core().Script("GET_BOARD", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"boards":[{"id":"B8"}]}})", {}, {}});
  core().SetProperty("U0", "B8", "name", "Remote");
  core().SetProperty("U0", "B8", "is_external", true);
  // Five members let a conversation go by its title. With two, the title "Remote" would be
  // ignored.
  core().SetProperty("U0", "B9", "total_members", 5);
  const auto binder = std::make_shared<QVBinder>("B9", "U0");
  EXPECT_EQ(QVBinderDisplay::displayName(*binder), "Remote");
  // B9 itself says it is not external while B8 says it is, so this passes only if the entry
  // overrules the binder.
  EXPECT_TRUE(QVBinderDisplay::isOrgExternal(*binder));
  // The request carries the "id" property R9, not the entity's own id B9.
  EXPECT_EQ(core().RequestsOf("GET_BOARD").at(0)["data"]["id"], "R9");
}

TEST_F(QVBinderDisplayTest, ShareTopicAndTests) {
  const auto chat = Binder("Chat", true, 2, {kMe, kBob});
  // The same chat is "Bob" to the user, but its topic for sharing is the user's own name.
  EXPECT_EQ(QVBinderDisplay::nameForShareTopic(*chat), "Me");
  EXPECT_TRUE(QVBinderDisplay::isDirectChat(*chat));
  const auto group = Binder("Chat", true, 3, {kMe, kBob, kCy});
  EXPECT_EQ(QVBinderDisplay::nameForShareTopic(*group), "Bob, Cy");
  EXPECT_FALSE(QVBinderDisplay::isDirectChat(*group));
  // A single member is few enough, but this binder is no conversation, and both conditions must
  // hold.
  EXPECT_FALSE(QVBinderDisplay::isDirectChat(*Binder("Plans", false, 1, {kMe})));

  // Covers both sides of the rule: 200 and 300 may modify, 0 and 100 may not. B1 is the chat made
  // first in this test, and it is asked again after each change.
  for (const auto& [access, can] : std::vector<std::pair<int, bool>>{{0, false}, {100, false}, {200, true}, {300, true}}) {
    core().SetProperty("U0", "B1", "access_type", access);
    EXPECT_EQ(QVBinderDisplay::canModify(*chat), can) << access;
  }

  core().SetProperty("U0", "B1", "is_external", true);
  EXPECT_TRUE(QVBinderDisplay::isOrgExternal(*chat));
  // The binder stays external; only the user's organisation is taken away, which alone must turn
  // the answer to false.
  core().SetProperty("U0", "", "org_id", "");
  EXPECT_FALSE(QVBinderDisplay::isOrgExternal(*chat));

  // I2-0 is the user and is skipped, so the first other member is Bob at I2-1.
  EXPECT_EQ(QVBinderDisplay::otherMember(*group)->uuid(), "I2-1");
  // With no one else present, the user's entry of type 2 is returned and the plain entry kMe after
  // it does not replace it.
  const Person ownTeam = P("", "", true, 2, "Mine");
  EXPECT_EQ(QVBinderDisplay::otherMember(*Binder("", true, 2, {ownTeam, kMe}))->uuid(), "I4-0");
  // The user's only entry is a plain person, which is no substitute, so the result is null.
  EXPECT_FALSE(QVBinderDisplay::otherMember(*Binder("", true, 1, {kMe})));

  const auto teamBinder = Binder("Plans", false, 2, {kMe, P("", "", false, 1, "Sales")});
  // The team is reached in two steps: member I6-1 points to group G1, and G1's id is T1. The
  // comparison is with T1, not with the entity id G1.
  core().SetProperty("I6", "I6-1", "group", "G1");
  core().SetProperty("U0", "G1", "id", "T1");
  EXPECT_TRUE(QVBinderDisplay::asMemberWithTeamId(*teamBinder, "T1"));
  EXPECT_FALSE(QVBinderDisplay::asMemberWithTeamId(*teamBinder, "T2"));
  core().SetProperty("I6", "I6-1", "member_type", 0);
  EXPECT_FALSE(QVBinderDisplay::asMemberWithTeamId(*Binder("Plans", false, 2, {kMe, kBob}), "T1"));

  // The 123 milliseconds are dropped from the printed date but kept in the number after it. The
  // name is Bob because a two-member conversation ignores its title.
  core().SetProperty("U0", "B1", "updated_time", Json::UInt64(1700000000123));
  EXPECT_EQ(QVBinderDisplay::description(*chat), "<update time:2023-11-14 22:13:20 +0000  updatedTime:1700000000123  name:Bob>");
}

TEST_F(QVBinderDisplayTest, Unread) {
  const auto binder = Binder("Plans", false, 2, {kMe, kBob});
  EXPECT_FALSE(QVBinderDisplay::hasUnread(*binder));
  core().SetProperty("U0", "B1", "feed_unread_count", 3);
  // Asks a new entity, so a count the first one may have kept cannot decide the result.
  EXPECT_TRUE(QVBinderDisplay::hasUnread(*std::make_shared<QVBinder>("B1", "U0")));

  // A public binder: a later last feed by someone else is unread.
  core().SetProperty("U0", "P1", "is_org_public_board", true);
  core().SetProperty("U0", "P1", "last_feed_timestamp", 2000);
  core().SetProperty("U0", "P1", "accessed_time", 1000);
  // The last feed is found through the user's property, then its actor through F1. A1 has no
  // is_myself yet, so it counts as someone else.
  core().SetProperty("U0", "", "last_feed", "F1");
  core().SetProperty("U0", "F1", "actor", "A1");
  // Makes the binder anew for each expectation, so each one sees the properties set just before
  // it.
  const auto publicBinder = [] { return QVBinder::initWithId("P1", "U0"); };
  // The cases below are about public binders, so the test stops here if initWithId gives another
  // kind.
  ASSERT_TRUE(std::dynamic_pointer_cast<QVOrgPublicBinder>(publicBinder()));
  EXPECT_TRUE(QVBinderDisplay::hasUnread(*publicBinder()));
  core().SetProperty("U0", "A1", "is_myself", true);
  EXPECT_FALSE(QVBinderDisplay::hasUnread(*publicBinder()));
  core().SetProperty("U0", "A1", "is_myself", false);
  // Feed and visit now have the same time, 2000. The feed must be strictly later to count, so
  // nothing is unread.
  core().SetProperty("U0", "P1", "accessed_time", 2000);
  EXPECT_FALSE(QVBinderDisplay::hasUnread(*publicBinder()));
  // The time rule no longer applies, yet one unread feed is enough by itself.
  core().SetProperty("U0", "P1", "feed_unread_count", 1);
  EXPECT_TRUE(QVBinderDisplay::hasUnread(*publicBinder()));
}

TEST_F(QVBinderDisplayTest, FlagsFollowTheEntity) {
  const auto binder = Binder("Plans", false, 2, {kMe, kBob});
  // A second entity of the same binder id. Each flag is set on only one of the two, to show that
  // they are not shared.
  const auto same = std::make_shared<QVBinder>(binder->uuid(), "U0");
  EXPECT_FALSE(QVBinderDisplay::isSelected(*binder));
  QVBinderDisplay::setSelected(*binder, true);
  QVBinderDisplay::setHasRingCall(*same, true);
  EXPECT_TRUE(QVBinderDisplay::isSelected(*binder));
  EXPECT_FALSE(QVBinderDisplay::isSelected(*same));
  EXPECT_TRUE(QVBinderDisplay::hasRingCall(*same));
  EXPECT_FALSE(QVBinderDisplay::hasRingCall(*binder));
  // Cleaning the local cache must not lose the selection; only setSelected below takes it back.
  binder->cleanLocalCache();
  EXPECT_TRUE(QVBinderDisplay::isSelected(*binder));
  QVBinderDisplay::setSelected(*binder, false);
  EXPECT_FALSE(QVBinderDisplay::isSelected(*binder));
}

TEST_F(QVBinderDisplayTest, Members) {
  struct Case {
    int type;
    bool person;
  } const types[] = {{0, true}, {1, false}, {2, false}, {3, true}, {4, true}, {5, true}, {6, false}};
  // Types 0, 3, 4 and 5 are persons and 1, 2 and 6 are not. As is_myself is true throughout,
  // isMyselfAsPerson must give the same answer as isPersonnal.
  for (const Case& c : types) {
    core().SetProperty("I1", "M1", "member_type", c.type);
    core().SetProperty("I1", "M1", "is_myself", true);
    QVBinderMember member("M1", "I1");
    EXPECT_EQ(QVMemberDisplay::isPersonnal(member), c.person) << c.type;
    EXPECT_EQ(QVMemberDisplay::isMyselfAsPerson(member), c.person) << c.type;
  }

  QVBinderMember bob("M2", "I1");
  EXPECT_FALSE(QVMemberDisplay::havePhoneNumber(bob));
  core().SetProperty("I1", "M2", "work_phone_number", "555");
  EXPECT_TRUE(QVMemberDisplay::havePhoneNumber(*std::make_shared<QVBinderMember>("M2", "I1")));

  // A name equal to the e-mail is shown once; a different name is followed by the e-mail in
  // brackets.
  core().SetProperty("I1", "M2", "first_name", "bob@x");
  core().SetProperty("I1", "M2", "email", "bob@x");
  EXPECT_EQ(QVMemberDisplay::nameAndEmail(bob), "bob@x");
  core().SetProperty("I1", "M2", "first_name", "Bob");
  EXPECT_EQ(QVMemberDisplay::nameAndEmail(bob), "Bob(bob@x)");

  // Three steps: no group, a foreign group O2, then O1, the organisation given to the user in
  // SetUp.
  EXPECT_FALSE(QVMemberDisplay::isInMyOrg(bob));
  core().SetProperty("I1", "M2", "group_id", "O2");
  EXPECT_FALSE(QVMemberDisplay::isInMyOrg(bob));
  core().SetProperty("I1", "M2", "group_id", "O1");
  EXPECT_TRUE(QVMemberDisplay::isInMyOrg(bob));

  // The extension only inside the user's organisation.
  core().SetProperty("I1", "M3", "phone_number", "1");
  core().SetProperty("I1", "M3", "extension_phone_number", "2");
  core().SetProperty("I1", "M3", "group_id", "O2");
  // M3 has phone 1 and extension 2 but belongs to O2, so the extension is passed over. A work
  // number 3 then beats the phone, and once M3 is in O1 the extension beats both.
  EXPECT_EQ(QVMemberDisplay::sipPhoneNumber(*std::make_shared<QVBinderMember>("M3", "I1")), "1");
  core().SetProperty("I1", "M3", "work_phone_number", "3");
  EXPECT_EQ(QVMemberDisplay::sipPhoneNumber(*std::make_shared<QVBinderMember>("M3", "I1")), "3");
  core().SetProperty("I1", "M3", "group_id", "O1");
  EXPECT_EQ(QVMemberDisplay::sipPhoneNumber(*std::make_shared<QVBinderMember>("M3", "I1")), "2");

  // Invited: status 10 of a binder member, 30 of a team member, never a contact.
  core().SetProperty("I1", "M4", "status", 10);
  core().SetProperty("G1", "M4", "status", 30);
  core().SetProperty("U0", "M4", "status", 10);
  EXPECT_TRUE(QVMemberDisplay::isPending(QVBinderMember("M4", "I1")));
  // The statuses are swapped on purpose: 30 means nothing for a binder member, and 10 nothing for
  // a team member. Properties are kept by board and id, so one M4 can carry a different status on
  // each board.
  EXPECT_FALSE(QVMemberDisplay::isPending(QVBinderMember("M4", "G1")));
  EXPECT_TRUE(QVMemberDisplay::isPending(QVTeamMember("M4", "G1")));
  EXPECT_FALSE(QVMemberDisplay::isPending(QVTeamMember("M4", "I1")));
  EXPECT_FALSE(QVMemberDisplay::isPending(QVContact("M4", "U0")));
  // The contact is tried with both numbers, as either one means invited for some other kind of
  // member.
  core().SetProperty("U0", "M4", "status", 30);
  EXPECT_FALSE(QVMemberDisplay::isPending(QVContact("M4", "U0")));
}

TEST_F(QVBinderDisplayTest, EmailsLessMembers) {
  core().SetProperty("I1", "A", "email", "a@x");
  core().SetProperty("I1", "C", "email", "c@x");
  const std::vector<std::shared_ptr<QVBaseMember>> members = {std::make_shared<QVBinderMember>("A", "I1"),
                                                              std::make_shared<QVBinderMember>("C", "I1")};
  using Emails = std::vector<std::string>;
  // A member takes away one matching address, the first, so the second "a@x" stays and the order
  // of the rest is kept.
  EXPECT_EQ(QVMemberDisplay::validEmailsFromMembers({"a@x", "b@x", "a@x"}, members), (Emails{"b@x", "a@x"}));
  // The comparison respects case: "A@x" is not the member's "a@x" and stays, while "c@x" goes.
  EXPECT_EQ(QVMemberDisplay::validEmailsFromMembers({"A@x", "c@x"}, members), (Emails{"A@x"}));
  EXPECT_EQ(QVMemberDisplay::validEmailsFromMembers({}, members), Emails{});
  EXPECT_EQ(QVMemberDisplay::validEmailsFromMembers({"a@x"}, {}), (Emails{"a@x"}));
}

}  // namespace
