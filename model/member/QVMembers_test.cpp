// The member entities against a FakeCoreApi: display names, organisation ids
// by member type, a team that is an organisation, lists of ids made into
// reused entities, member equality and the lists that key members by item id,
// the kept values, and picture fetches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/binder/QVBinder.h"
#include "model/member/QVBinderMember.h"
#include "model/member/QVBizGroupUnit.h"
#include "model/member/QVContact.h"
#include "model/member/QVCurrentUser.h"
#include "model/member/QVOrg.h"
#include "model/member/QVTeam.h"
#include "model/member/QVTeamMember.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using qvtest::FakeModelCore;
using qvtest::JsonOf;

// Each row gets a fresh core, so no name leaks into the next case. The rows with "x" show that
// "name" is not used while a first name exists; the other two must fall back to it.
TEST(QVMembers, DisplayNames) {
  struct Case {
    Json::Value first, last, name;
    const char* shown;
  } const cases[] = {
      {"Ada", "Lovelace", "x", "Ada Lovelace"},
      {"Ada", "", "x", "Ada"},
      {"", "Lovelace", "The Countess", "The Countess"},
      {Json::Value(), Json::Value(), "Named", "Named"},
  };
  for (const Case& c : cases) {
    FakeModelCore model;
    model.core().SetProperty("U0", "C1", "first_name", c.first);
    model.core().SetProperty("U0", "C1", "last_name", c.last);
    model.core().SetProperty("U0", "C1", "name", c.name);
    EXPECT_EQ(std::make_shared<QVContact>("C1", "U0")->name(), c.shown);
  }
}

// Both properties hold different texts, so the result shows which one was read. The base chooses
// by member type, while the team member and the signed-in user override that choice.
TEST(QVMembers, OrganisationIdsByMemberType) {
  FakeModelCore model;
  // Item "M" serves the member entities, and the empty item serves the signed-in user, whose reads
  // go to the object itself.
  for (const char* item : {"M", ""}) {
    model.core().SetProperty("O", item, "org_id", "from-org-id");
    model.core().SetProperty("O", item, "group_id", "from-group-id");
  }
  model.core().SetProperty("O", "M", "member_type", 4);
  EXPECT_EQ(std::make_shared<QVBinderMember>("M", "O")->orgId(), "from-org-id");
  model.core().SetProperty("O", "M", "member_type", 2);
  EXPECT_EQ(std::make_shared<QVBinderMember>("M", "O")->orgId(), "from-group-id");
  // M still has type 2 here, for which the base would read group_id, so this answer proves that
  // the override is used.
  EXPECT_EQ(std::make_shared<QVTeamMember>("M", "O")->orgId(), "from-org-id");
  EXPECT_EQ(std::make_shared<QVCurrentUser>("", "O")->orgId(), "from-org-id");
  // The signed-in user's own organisation reads.
  const auto user = std::make_shared<QVCurrentUser>("", "O");
  // Nothing has set org_type yet, so the default is returned. The same entity sees the later value
  // because the type is not kept.
  EXPECT_EQ(user->orgType(), "quorvel-business-single");
  model.core().SetProperty("O", "", "org_type", "quorvel-business-org");
  EXPECT_EQ(user->orgType(), "quorvel-business-org");
  EXPECT_EQ(user->org()->objectId(), "from-org-id");
  EXPECT_NE(user->org(), user->org());
  EXPECT_TRUE(user->isMyself());
  model.core().SetProperty("O", "", "org_member_alias", "ada%20l");
  EXPECT_EQ(user->alias(), "ada l");
  EXPECT_EQ(user->originalAlias(), "ada%20l");
  model.core().SetProperty("O", "", "sip_configuration", R"({"server":"sip.example"})");
  EXPECT_EQ((*user->sipConfigInfo())["server"].asString(), "sip.example");
  // Text that does not parse gives the same absent result as empty text.
  model.core().SetProperty("O", "", "sip_configuration", "not json");
  EXPECT_FALSE(user->sipConfigInfo());
}

TEST(QVMembers, ATeamOfTheOrganisationTypeIsAnOrganisation) {
  FakeModelCore model;
  model.core().SetProperty("U0", "G1", "type", 0);
  model.core().SetProperty("U0", "G2", "type", 10);
  const std::shared_ptr<QVTeam> org = QVTeam::initWithId("G1", "U0");
  // The cast succeeds only if the factory built a QVOrg instead of returning the plain team it
  // read the type with.
  ASSERT_TRUE(std::dynamic_pointer_cast<QVOrg>(org));
  EXPECT_EQ(org->uuid(), "G1");
  EXPECT_EQ(org->objectId(), "U0");
  EXPECT_FALSE(std::dynamic_pointer_cast<QVOrg>(QVTeam::initWithId("G2", "U0")));
  // The portal needs a portal and a domain.
  const auto portal = std::make_shared<QVOrg>("", "G1");
  // Only has_app_portal changes between the two checks, so the missing flag alone makes the
  // address absent here.
  EXPECT_FALSE(portal->portalURL());
  model.core().SetProperty("G1", "", "has_app_portal", true);
  EXPECT_EQ(portal->portalURL(), "https://server.example/latest/webapp/#/appPortal");
}

TEST(QVMembers, ListsOfIdsReuseTheirEntities) {
  FakeModelCore model;
  // The empty id is skipped, so three listed ids give two teams and G2 lands at index 1.
  model.core().SetProperty("U0", "", "teams", JsonOf(R"(["G1","","G2"])"));
  model.core().SetProperty("U0", "G1", "type", 10);
  model.core().SetProperty("U0", "G2", "type", 10);
  const auto user = std::make_shared<QVCurrentUser>("", "U0");
  const auto teams = user->teams();
  ASSERT_EQ(teams.size(), 2u);
  EXPECT_EQ(teams[1]->uuid(), "G2");
  // G1 leaves, G2 stays and G3 joins, so after the next call the user's map holds G2 and G3 only.
  model.core().SetProperty("U0", "", "teams", JsonOf(R"(["G2","G3"])"));
  const auto again = user->teams();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0], teams[1]);  // kept while listed
  EXPECT_EQ(again[1]->uuid(), "G3");
  model.core().SetProperty("U0", "", "teams", JsonOf(R"(["G1"])"));
  // The first list still owns the old G1, so its address cannot be used again and comparing the
  // pointers is meaningful.
  EXPECT_NE(user->teams()[0], teams[0]);  // dropped once it left
  // A team's members come from the team's own group.
  const auto team = std::make_shared<QVTeam>("G1", "U0");
  // members() reads this id first and then asks that object for group_users, so the list has to be
  // set on G1 and not on U0.
  model.core().SetProperty("U0", "G1", "id", "G1");
  model.core().SetProperty("G1", "", "group_users", JsonOf(R"(["GU1","GU2"])"));
  const auto members = team->members();
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0]->objectId(), "G1");
  // Comparing the vectors compares shared pointers, so equal means the same entities and not
  // merely the same ids.
  EXPECT_EQ(team->members(), members);
  // Units, with their parent.
  model.core().SetProperty("O", "U1", "org_units", JsonOf(R"(["U2"])"));
  model.core().SetProperty("O", "U1", "parent", "P");
  const auto unit = std::make_shared<QVBizGroupUnit>("U1", "O");
  EXPECT_EQ(unit->subUnits(), unit->subUnits());
  const auto parent = unit->parent();
  EXPECT_EQ(parent->uuid(), "P");
  // P has been read once, so clearing the property must not turn the parent into null.
  model.core().SetProperty("O", "U1", "parent", "");
  EXPECT_EQ(unit->parent(), parent);
}

// A and B share a user id, A, C and D share an address, and E has neither. Each pair below is
// therefore settled at a chosen step of the comparison.
TEST(QVMembers, Equality) {
  FakeModelCore model;
  const auto set = [&](const char* item, Json::Value user, Json::Value email) {
    model.core().SetProperty("U0", item, "user_id", user);
    model.core().SetProperty("U0", item, "email", email);
  };
  set("A", "U1", "a@x");
  set("B", "U1", "b@x");
  set("C", "", "a@x");
  set("D", "U2", "a@x");
  set("E", "", "");
  const auto a = std::make_shared<QVContact>("A", "U0");
  const auto b = std::make_shared<QVContact>("B", "U0");
  const auto c = std::make_shared<QVContact>("C", "U0");
  const auto d = std::make_shared<QVContact>("D", "U0");
  const auto e = std::make_shared<QVContact>("E", "U0");
  EXPECT_TRUE(a->isEqualToMember(*b));   // user ids
  EXPECT_TRUE(a->isEqualToMember(*c));   // e-mail addresses
  EXPECT_TRUE(c->isEqualToMember(*d));
  // U1 and U2 are both known and differ, which settles it before the shared address is looked at.
  EXPECT_FALSE(a->isEqualToMember(*d));  // so not transitive
  // F has no values in the core, so neither user ids nor addresses can decide and the item ids E
  // and F do.
  EXPECT_FALSE(e->isEqualToMember(*std::make_shared<QVContact>("F", "U0")));
  // The object ids U0 and U9 take no part: the equal item id is enough.
  EXPECT_TRUE(e->isEqualToMember(*std::make_shared<QVContact>("E", "U9")));
  // The team has the same item id, but it is no member, so the cast fails and no value is
  // compared.
  EXPECT_FALSE(a->isEqualToMember(*std::make_shared<QVTeam>("A", "U0")));
  // A list keeps members apart by item id: deleting one of two entries of the
  // same person leaves the other.
  QVEntityList<QVContact> list;
  QVEntityMap<QVContact> map;
  const QVCreateObject<QVContact> make = [](const std::string& id) { return std::make_shared<QVContact>(id, "U0"); };
  const QVListCallbacks<QVContact> none;
  // A and B are the same person by isEqualToMember, as both carry U1, yet both must enter the
  // list. The delete then names only A, and B has to remain in the list and in the map.
  QVEntryBase::updateList<QVContact>(
      QVISDKResponseData(JsonOf(R"({"c":[{"id":"A","operation":"ADD"},{"id":"B","operation":"ADD"}]})")), "c", list,
      map, make, &none);
  ASSERT_EQ(list.size(), 2u);
  QVEntryBase::updateList<QVContact>(QVISDKResponseData(JsonOf(R"({"c":[{"id":"A","operation":"DELETE"}]})")), "c",
                                     list, map, make, &none);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->uuid(), "B");
  EXPECT_EQ(map.count("B"), 1u);
}

// Values are read, changed in the core and read again, so the second answer shows whether the
// entity kept the first.
TEST(QVMembers, KeptValues) {
  FakeModelCore model;
  model.core().SetProperty("U0", "C1", "phone_number", "1");
  model.core().SetProperty("U0", "C1", "is_myself", false);
  model.core().SetProperty("U0", "C1", "personal_room", "R1");
  const auto contact = std::make_shared<QVContact>("C1", "U0");
  // The constructor has already read the user id and found nothing, which must not count as a kept
  // answer.
  EXPECT_EQ(contact->userId(), "");  // read again while empty
  model.core().SetProperty("U0", "C1", "user_id", "U1");
  EXPECT_EQ(contact->userId(), "U1");
  EXPECT_EQ(contact->phoneNumber(), "1");
  const auto room = contact->personalMeet();
  ASSERT_TRUE(room);
  EXPECT_EQ(room->uuid(), "R1");
  // Asking now fixes the answer as false, before the core's value turns true below.
  EXPECT_FALSE(contact->isMyself());
  model.core().SetProperty("U0", "C1", "phone_number", "2");
  model.core().SetProperty("U0", "C1", "user_id", "U2");
  model.core().SetProperty("U0", "C1", "is_myself", true);
  model.core().SetProperty("U0", "C1", "personal_room", "R2");
  EXPECT_EQ(contact->phoneNumber(), "1");
  // Only the phone number may change: the user id stays U1 although the core now says U2.
  contact->cleanLocalCache();  // what an update does
  EXPECT_EQ(contact->phoneNumber(), "2");
  EXPECT_EQ(contact->userId(), "U1");
  EXPECT_FALSE(contact->isMyself());
  EXPECT_EQ(contact->personalMeet(), room);
  // The team of the member's group, remade when the group changes.
  model.core().SetProperty("U0", "C1", "group", "G1");
  const auto team = contact->team();
  ASSERT_TRUE(team);
  // The same group id must give the same pointer, and so must an empty one; only G2 replaces the
  // team.
  EXPECT_EQ(contact->team(), team);
  model.core().SetProperty("U0", "C1", "group", "");
  EXPECT_EQ(contact->team(), team);
  model.core().SetProperty("U0", "C1", "group", "G2");
  EXPECT_EQ(contact->team()->uuid(), "G2");
}

// Each row checks two things: what the completion heard and whether a request went to the core.
TEST(QVMembers, PictureFetches) {
  struct Case {
    int type;
    const char* known;  // the local path the core knows; null for none
    bool sent;
    const char* heard;
  } const cases[] = {
      {0, "/c/p.png", false, "path /c/p.png"},
      {1, nullptr, true, "path /fetched"},
      {2, nullptr, true, "path /fetched"},
      {3, "/c/w.png", true, "path /fetched"},  // always fetched
      {7, nullptr, false, "error 400"},        // answered at once, not never
      {-1, nullptr, false, "error 400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    FakeModelCore model;
    // The names are repeated here because both the known paths and the scripted replies are keyed
    // by them.
    static const char* const kNames[] = {"picture", "picture2x", "picture4x", "Webhook"};
    const bool known = c.type >= 0 && c.type <= 3;
    if (c.known) model.core().SetProperty("U0", "C1", kNames[c.type], c.known);
    // Types 7 and -1 have no name, so no reply is scripted for them. Type 0 gets one too, but it
    // must stay unused because the local path answers first.
    if (known) {
      model.core().Script("RETRIEVE_PROPERTY",
                          {10000,
                           std::string(R"({"code":"RESPONSE_SUCCESS","data":{"properties":{")") + kNames[c.type] +
                               R"(":"/fetched"}}})",
                           {},
                           {}});
    }
    const auto contact = std::make_shared<QVContact>("C1", "U0");
    std::vector<std::string> heard;
    contact->fetchProfilePicturePathWithType(c.type, [&](const QVErrorOpt& error, const std::optional<std::string>& path) {
      heard.push_back(error ? "error " + std::to_string(error->code) : "path " + path.value_or("none"));
    });
    // Nothing waits between the fetch and this check, so the answer must already be there.
    // Comparing the whole vector also fails when the completion runs twice or not at all.
    EXPECT_EQ(heard, std::vector<std::string>{c.heard});
    EXPECT_EQ(model.core().RequestsOf("RETRIEVE_PROPERTY").size(), c.sent ? 1u : 0u);
  }
}

}  // namespace
