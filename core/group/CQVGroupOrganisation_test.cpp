// The organisation object: properties, look-ups, the visibility of
// integration boards, its requests and their answers, its lists and the
// merge of pushed updates, and the downloads that property reads wait for.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "boarddef.pb.h"
#include "core/group/CQVGroup.h"
#include "core/group/CQVGroupBoard.h"
#include "core/group/CQVGroupUnit.h"
#include "core/group/CQVGroupUser.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/PBObject.h"
#include "core/reflection/CCacheProto.h"
#include "core/user/CQVUser.h"
#include "core/useritems/CQVUserContact.h"
#include "testing/fakes/FakeObjectMgr.h"
#include "testing/fakes/ManagerOnFakeConnection.h"
#include "testing/fakes/UserTestSupport.h"

namespace {

using qvusertest::Compact;
using qvusertest::ParseText;

// The record most tests start from; its ids and sequences recur as literals further down, so a
// change here changes expectations there. The odd entries are deliberate test data: member 2 has
// no id and an empty e-mail, member 4 has no access, unit 12 is deleted inside a live unit, and
// board 21 is an app subscription.
const char kOrganisation[] = R"(
  id: "O1" name: "Org" type: GROUP_TYPE_ORG revision: 3
  members { sequence: 1 type: GROUP_OWNER_ACCESS status: GROUP_MEMBER user { id: "U-owner" email: "o@x" } }
  members { sequence: 2 type: GROUP_MEMBER_ACCESS status: GROUP_MEMBER user { email: "" } }
  members { sequence: 3 type: GROUP_MEMBER_ACCESS status: GROUP_MEMBER unit: "u-sales"
            user { id: "U3" email: "m3@x" first_name: "Ann" picture: 7
                   resources { sequence: 7 name: "avatar.png" hash: "h7" } } }
  members { sequence: 4 type: GROUP_NO_ACCESS status: GROUP_MEMBER user { id: "U4" } }
  units { sequence: 10 client_uuid: "u-top" name: "Head Office"
          units { sequence: 11 client_uuid: "u-sales" name: "Sales EMEA" }
          units { sequence: 12 client_uuid: "u-gone" name: "sales old" is_deleted: true } }
  boards { sequence: 20 board { id: "B20" } }
  boards { sequence: 21 board { id: "B21" is_app_subscription: true } }
  resources { sequence: 30 hash: "brand-hash" }
)";

// Runs a CQVGroup on a holder filled from text, with a fake object manager that records its
// requests and answers, and a fake user host that decides how downloads turn out.
class Organisation : public ::testing::Test {
 protected:
  // May be called again inside a test to start over with another record. The fake's dispatch
  // target is a plain pointer, so it has to be set anew with each group.
  void Make(const std::string& text) {
    holder = std::make_shared<PBObject>("O1");
    CacheObject object;
    *object.mutable_group() = ParseText<Group>(text);
    holder->SetObject(object, true);
    group = std::make_shared<CQVGroup>(holder);
    fake.dispatch_to = group.get();
  }
  void SetUp() override { Make(kOrganisation); }

  // The server's partial Group, merged into the holder as the disk cache does.
  void Push(const std::string& text) {
    CacheObject push;
    *push.mutable_group() = ParseText<Group>(text);
    // The merged record is stored before the group is told, because the group is handed only the
    // partial push and reads the full state from the holder. In the other order it would work on
    // the old record.
    CacheObject merged = holder->GetObject();
    CCacheProto::ForceMergeRevisionedData(&push, &merged);
    holder->SetObject(merged, true);
    group->OnObjectUpdate(push);
  }

  long Call(const std::string& json) { return fake.Call(*group, json); }
  // The latest answer of a request id as compact text. The placeholder for no answer keeps back()
  // away from an empty list and shows up readably in a failed expectation.
  std::string Last(const std::string& request_id) {
    auto answers = fake.AnswersOf(request_id);
    return answers.empty() ? "<none>" : Compact(*answers.back());
  }
  // An empty item_id asks the organisation itself; otherwise the id is that of one of its objects,
  // such as a member.
  CQVVariant Property(const std::string& name, const std::string& item_id = "") {
    long result = 0;
    return group->GetProperty("r", "O1", item_id, name, result);
  }

  qvtest::FakeObjectMgr fake;
  qvusertest::FakeUserHost host;
  std::shared_ptr<PBObject> holder;
  std::shared_ptr<CQVGroup> group;
};

TEST_F(Organisation, CapabilitiesOfAnOrganisationAndOfATeam) {
  struct Case {
    const char* group;
    const char* name;
    bool value;
  };
  // The org_ names read false for a team even where its group_caps set the capability, while
  // has_app_portal is read for a team as well. That is why the same capability appears in rows of
  // both types.
  const Case cases[] = {
      {"type: GROUP_TYPE_ORG", "org_has_branding", true},  // no group_caps: the schema default
      {"type: GROUP_TYPE_ORG", "org_has_sip", false},
      {"type: GROUP_TYPE_ORG group_caps { has_sip: true hide_quorvel_logo: true }", "org_is_hide_quorvel_logo", true},
      {"type: GROUP_TYPE_TEAM group_caps { has_sip: true has_branding: true }", "org_has_sip", false},
      {"type: GROUP_TYPE_TEAM group_caps { has_branding: true }", "org_has_branding", false},
      {"type: GROUP_TYPE_TEAM group_caps { has_app_portal: true }", "has_app_portal", true},
      {"type: GROUP_TYPE_ORG", "has_app_subscription", false},
  };
  for (const Case& c : cases) {
    // Each row replaces the whole record, so no capability is carried over from the row before.
    Make(c.group);
    EXPECT_EQ(Property(c.name).m_bValue, c.value) << c.group << " " << c.name;
  }
}

TEST_F(Organisation, PropertiesOfTheGroupAndOfItsMembers) {
  EXPECT_EQ(Property("plan_code").m_nType, VARIANT_TYPE_STRING);  // a field of Group
  EXPECT_EQ(Property("name").m_strValue, "Org");
  EXPECT_EQ(Property("email").m_nType, CQVVariant().m_nType);  // reserved, no value
  // Members without status or with no access get no object from the cache.
  const std::vector<std::string> ids = Property("group_users").m_vecValue;
  // Three of the four members: 1, 2 and 3. Member 2 counts although it has neither id nor e-mail;
  // member 4 is left out for its GROUP_NO_ACCESS.
  ASSERT_EQ(ids.size(), 3u);
  CQVGroupUserPtr ann = group->GetGroupUserBySequence(3);
  ASSERT_TRUE(ann);
  // The space after the first name stays when the record has no last name to follow it.
  EXPECT_EQ(Property("name", ann->GetId()).m_strValue, "Ann ");
  EXPECT_EQ(Property("email", ann->GetId()).m_strValue, "m3@x");
  EXPECT_EQ(Property("member_type", ann->GetId()).m_i32Value, 3);
  EXPECT_TRUE(Property("is_email_verified", ann->GetId()).m_bValue);
  // The record holds the unit's client_uuid "u-sales"; the property resolves it to the name found
  // in the organisation's unit tree.
  EXPECT_EQ(Property("user_all_units", ann->GetId()).m_vecValue, std::vector<std::string>{"Sales EMEA"});
  EXPECT_EQ(Property("status", ann->GetId()).m_nType, VARIANT_TYPE_INT32);  // a field of GroupUser
  // The look-up by sequence applies the same rule as the list: a member without access has no
  // object.
  EXPECT_EQ(group->GetGroupUserBySequence(4), nullptr);
}

TEST_F(Organisation, AMemberIsLookedUpByIdElseByEMailAndAnEmptyArgumentMatchesNobody) {
  // Member 2 would be the false hit here, since both of its keys are empty.
  EXPECT_EQ(group->GetGroupUser("", ""), nullptr);
  EXPECT_EQ(group->GetGroupUser("U3", "")->GetSequence(), 3u);
  EXPECT_EQ(group->GetGroupUser("", "m3@x")->GetSequence(), 3u);
  // Member 2 has neither id nor e-mail: a look-up by e-mail alone must not
  // find it for its empty id, nor a look-up by id for its empty e-mail.
  EXPECT_EQ(group->GetGroupUser("", "nobody@x"), nullptr);
  EXPECT_EQ(group->GetGroupUser("nobody", ""), nullptr);
}

TEST_F(Organisation, LookUpsFollowTheMemberMerges) {
  std::vector<CQVGroupUserPtr> members;
  // The members are listed before the push, so the merge meets an organisation whose members have
  // been asked for already.
  group->GetGroupUsers(members);
  // Ann changes her e-mail, the owner leaves, a newcomer takes Ann's old
  // address, and a second newcomer shares the newcomer's.
  Push(R"(id: "O1" revision: 4
          members { sequence: 3 revision: 4 type: GROUP_MEMBER_ACCESS status: GROUP_MEMBER
                    user { id: "U3" email: "ann@new" } }
          members { sequence: 1 revision: 4 is_deleted: true }
          members { sequence: 60 revision: 4 type: GROUP_MEMBER_ACCESS user { id: "U60" email: "m3@x" } }
          members { sequence: 61 revision: 4 type: GROUP_MEMBER_ACCESS user { id: "U61" email: "m3@x" } })");
  // Each row is one look-up after the push. "m3@x" is shared by 60 and 61, and the lowest wins.
  // With both arguments the lower hit wins, whichever key gave it: "U61" finds 61 and "m3@x" finds
  // 60, so 60; "U3" finds 3 and "m3@x" finds 60, so 3. An unknown id does not spoil a known
  // e-mail: "nobody" with "ann@new" gives 3.
  struct Case {
    const char* user_id;
    const char* email;
    uint64_t found;  // 0 for nobody
  } const cases[] = {
      {"U3", "", 3},       {"", "ann@new", 3}, {"", "m3@x", 60},      {"U61", "", 61},
      {"U-owner", "", 0},  {"", "o@x", 0},     {"U61", "m3@x", 60},   {"nobody", "ann@new", 3},
      {"U3", "m3@x", 3},   {"", "", 0},
  };
  for (const Case& c : cases) {
    CQVGroupUserPtr member = group->GetGroupUser(c.user_id, c.email);
    // A missing member is compared as sequence 0, the value the table uses for nobody.
    EXPECT_EQ(member ? member->GetSequence() : 0u, c.found) << c.user_id << " " << c.email;
  }
}

TEST_F(Organisation, AMembersUnitsAreNamedOnceEachInTheOrderOfTheirKeys) {
  struct Case {
    const char* member;  // the member's unit fields
    std::vector<std::string> names;
  } const cases[] = {
      {R"(unit: "u-sales" units { client_uuid: "u-sales" } units { client_uuid: "u-top" } units { client_uuid: "u-sales" })",
       {"Sales EMEA", "Head Office"}},  // "u-sales" < "u-top": by key, not by name
      {R"(units { client_uuid: "u-gone" } units { client_uuid: "u-top" is_deleted: true } units { client_uuid: "" })",
       {}},  // a deleted unit of the tree has no name; deleted entries of the member count nothing
      {R"(unit: "u-nameless")", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    // Adds a unit without a name and the member U9 to the common record. The text leaves the
    // member's brace open, so that the row's unit fields fall inside it, and the brace is closed
    // after them.
    Make(std::string(kOrganisation) + R"(units { sequence: 13 client_uuid: "u-nameless" }
        members { sequence: 9 type: GROUP_MEMBER_ACCESS status: GROUP_MEMBER user { id: "U9" } )" +
         c.member + " }");
    // Filled beforehand to show that GetAllUnits replaces the content; if it only appended, the
    // rows that expect no names would fail.
    std::vector<std::string> names{"left over"};
    CQVGroupUserPtr member = group->GetGroupUser("U9", "");
    ASSERT_TRUE(member) << c.member;
    member->GetAllUnits(names);
    EXPECT_EQ(names, c.names) << c.member;
  }
}

TEST_F(Organisation, PublicTeamsFollowTheirMerges) {
  Make(std::string(kOrganisation) + R"(teams { sequence: 40 group { id: "T40" type: GROUP_TYPE_TEAM } }
      teams { sequence: 41 group { id: "T41" type: GROUP_TYPE_TEAM } })");
  // The list is subscribed, so the push below is reported under the same request id, where Last
  // finds it.
  ASSERT_EQ(Call(R"({"request_id":"T","type":"RETRIEVE_LIST","data":{"property":"org_public_teams"},
                     "options":{"is_subscribe":true}})"),
            QV_RESULT_ANSWERED);
  // The map goes from a team's group id to the sequence of its entry in the organisation.
  EXPECT_EQ(group->GetTeamSequences(), (std::map<std::string, uint64_t>{{"T40", 40}, {"T41", 41}}));
  // One renamed, one deleted, one new, one without group id, one deleted
  // that was never held.
  Push(R"(id: "O1" revision: 4
          teams { sequence: 40 revision: 4 group { name: "renamed" } }
          teams { sequence: 41 revision: 4 is_deleted: true }
          teams { sequence: 42 revision: 4 group { id: "T42" type: GROUP_TYPE_TEAM } }
          teams { sequence: 43 revision: 4 group { name: "no id" } }
          teams { sequence: 44 revision: 4 is_deleted: true group { id: "T44" } })");
  // T40 keeps its key although the push gave only a name, because the id is still in the merged
  // record. T41 is gone and T42 has come in; the team without an id and the deleted one that was
  // never held leave no trace.
  EXPECT_EQ(group->GetTeamSequences(), (std::map<std::string, uint64_t>{{"T40", 40}, {"T42", 42}}));
  Json::Value answer;
  QVJsonUtility::ParseJson(Last("T"), answer);
  std::map<std::string, std::string> operations;
  for (const Json::Value& entry : answer["data"]["org_public_teams"]) {
    operations[entry["id"].asString()] = entry["operation"].asString();
  }
  // Three entries for five pushed teams: the rename, the deletion and the new team. Entries 43 and
  // 44 must not be reported.
  ASSERT_EQ(operations.size(), 3u) << Last("T");
  std::vector<std::string> seen;
  // The answer names the teams by object ids, and the map is ordered by these, so only the
  // operations are compared, after sorting.
  for (const auto& [id, operation] : operations) seen.push_back(operation);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"ADD", "DELETE", "UPDATE"}));
}

TEST_F(Organisation, UnitsAreFoundByClientUuidAndNamed) {
  EXPECT_EQ(group->GetGroupUnitByClientUuid("u-sales")->GetSequence(), 11u);
  // The unit is deleted in the tree, so it is not found although its parent is live.
  EXPECT_EQ(group->GetGroupUnitByClientUuid("u-gone"), nullptr);
  group->InitUnitNames();
  EXPECT_EQ(group->GetUnitName("u-top"), "Head Office");
  // A deleted unit and an empty client_uuid both give an empty name rather than an error.
  EXPECT_EQ(group->GetUnitName("u-gone"), "");
  EXPECT_EQ(group->GetUnitName(""), "");
}

TEST(IntegrationVisibility, OneRuleOfMembersAndUnits) {
  struct Case {
    const char* audience;
    const char* membership;  // nullptr: no membership
    bool visible;
  };
  // An audience that names anybody is closed to a user without membership. Otherwise one match is
  // enough: the member's sequence, or a unit given either in the single group_unit or in the
  // repeated group_units. Two empty unit ids do not count as a match.
  const Case cases[] = {
      {"", nullptr, true},  // an audience of nobody is everybody's
      {"members { sequence: 5 }", nullptr, false},
      {"members { sequence: 5 }", "group_sequence: 5", true},
      {"members { sequence: 5 }", "group_sequence: 6", false},
      {"units { client_uuid: \"u1\" }", "group_units: \"u1\"", true},
      {"units { client_uuid: \"u1\" }", "group_unit: \"u1\"", true},
      {"units { client_uuid: \"u1\" }", "group_units: \"u2\"", false},
      {"units { client_uuid: \"\" }", "group_unit: \"\"", false},
  };
  for (const Case& c : cases) {
    GroupIntegration integration;
    *integration.mutable_group() = ParseText<Group>(c.audience);
    UserGroup membership;
    if (c.membership) membership = ParseText<UserGroup>(c.membership);
    // No membership is passed as a null pointer, which is a different input from an empty
    // UserGroup.
    EXPECT_EQ(qvgroup::IsIntegrationVisible(integration, c.membership ? &membership : nullptr), c.visible)
        << c.audience << " / " << (c.membership ? c.membership : "none");
  }
}

TEST_F(Organisation, RequestsRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* group;
    const char* request;
    const char* answer;
  };
  // The third column is searched for in the answer as it stands, so the spelling of these messages
  // is part of the expectation. The last three rows send organisation requests to a team, which is
  // refused for its type before the empty data matters.
  const Case cases[] = {
      {kOrganisation, R"({"type":"GROUP_REMOVE_MEMBER","data":{}})", "406"},
      {kOrganisation, R"({"type":"GROUP_REMOVE_MEMBER","data":{"member_id":"nobody"}})", "404"},
      {kOrganisation, R"({"type":"GROUP_INVITE","data":{}})", "\"invite nobody\""},
      {kOrganisation, R"({"type":"SEARCH_ORG_UNIT","data":{}})", "\"missing keyword\""},
      {kOrganisation, R"({"type":"RETRIEVE_PROPERTY","item_id":"missing"})", "\"item object not found\""},
      {kOrganisation, R"({"type":"UNFOLLOW_ORG_PUBLIC_BOARD","item_id":"missing"})", "\"no group board exist in param\""},
      {kOrganisation, R"({"type":"NOT_A_TYPE"})", "\"unsupported request type\""},
      {"type: GROUP_TYPE_TEAM", R"({"type":"SEARCH_ORG_MEMBER","data":{}})", "\"unsupport request\""},
      {"type: GROUP_TYPE_TEAM", R"({"type":"UPDATE_GROUP_ALIAS","data":{}})", "\"unsupport request\""},
      {"type: GROUP_TYPE_TEAM", R"({"type":"add_integration","data":{}})", "\"unsupport not org group\""},
  };
  int n = 0;
  for (const Case& c : cases) {
    Make(c.group);
    Json::Value request;
    QVJsonUtility::ParseJson(c.request, request);
    // The fake lives through the whole table, so each row needs an id of its own; with a shared
    // one, Last could show the answer of an earlier row.
    const std::string id = "refused" + std::to_string(n++);
    request["request_id"] = id;
    request["object_id"] = "O1";
    // Refusal has two sides: the call returns the failed result and the request is still answered
    // with the reason.
    EXPECT_EQ(Call(Compact(request)), QV_RESULT_FAILED) << c.request;
    EXPECT_NE(Last(id).find(c.answer), std::string::npos) << c.request << " -> " << Last(id);
  }
  // Checked after the loop, as the fake has gathered whatever any of the rows sent.
  EXPECT_TRUE(fake.sent().empty());
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

TEST_F(Organisation, MemberSearchSendsItsParametersAndAnswersWithMemberObjects) {
  // The first search has no data and the second has a keyword, a start and a limit. Their order
  // fixes the indexes 0 and 1 used for the sent requests and the responses below.
  ASSERT_EQ(Call(R"({"request_id":"s1","type":"SEARCH_ORG_MEMBER","object_id":"O1","data":{}})"), QV_RESULT_PENDING);
  ASSERT_EQ(Call(R"({"request_id":"s2","type":"SEARCH_ORG_MEMBER","object_id":"O1",
                    "data":{"keyword":"ANN","recursively":true,"start":20,"limit":10}})"),
            QV_RESULT_PENDING);
  EXPECT_NE(fake.SentText(0).find("type: GROUP_REQUEST_READ_MEMBERS"), std::string::npos);
  // Parameter numbers are shared with other requests' names: compare numbers.
  auto params = [this](std::size_t index) {
    std::string text;
    for (const ClientParam& param : fake.sent().at(index).request->params()) {
      text += std::to_string(param.name()) + "=" + param.string_value() + ";";
    }
    return text;
  };
  // Start and limit go out as 0 when the request leaves them out, and as 20 and 10 when it gives
  // them. The keyword "ANN" is sent in lower case.
  EXPECT_EQ(params(0), "2030=;2013=0;2014=0;");
  EXPECT_EQ(params(1), "2012=ann;2013=20;2014=10;");

  // Member 3 is in the organisation's record and is named by its sequence alone; member 50 is
  // known only from this response and brings its user along.
  fake.Respond(0, R"(code: RESPONSE_SUCCESS object { group { members { sequence: 3 }
                     members { sequence: 50 user { id: "U50" first_name: "Zed" } } } })");
  fake.Respond(1, "code: RESPONSE_SUCCESS");
  const std::string found = Last("s1");
  EXPECT_NE(found.find(group->GetGroupUserBySequence(3)->GetId()), std::string::npos) << found;
  // The search result has become an object of the group: 50 can be looked up by sequence and read
  // like any member, although no push ever added it.
  CQVGroupUserPtr zed = group->GetGroupUserBySequence(50);
  ASSERT_TRUE(zed);
  EXPECT_EQ(Property("name", zed->GetId()).m_strValue, "Zed ");
  // A successful code is not enough; a response without a group object is answered with this
  // error.
  EXPECT_NE(Last("s2").find("\"no org in response\""), std::string::npos);
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

TEST_F(Organisation, ServerRequestsAreAnsweredOnceWithTheServerFailure) {
  std::vector<CQVGroupUserPtr> members;
  group->GetGroupUsers(members);
  const std::string ann = group->GetGroupUserBySequence(3)->GetId();
  // The position in this array is also the index of the sent request and of its response, so "a"
  // to "f" stand for 0 to 5 below. Inserting a request in the middle shifts them all.
  const std::string requests[] = {
      R"({"request_id":"a","type":"GROUP_INVITE","data":{"emails":["x@y"],"user_ids":["U9",7]}})",
      R"({"request_id":"b","type":"GROUP_REMOVE_MEMBER","data":{"member_id":")" + ann + R"("}})",
      R"({"request_id":"c","type":"LEAVE_GROUP"})",
      R"({"request_id":"d","type":"UPDATE_GROUP_ALIAS","data":{}})",
      R"({"request_id":"e","type":"add_integration","data":{"integration_sequence":8}})",
      R"({"request_id":"f","type":"remove_integration","data":{"integration_sequence":8}})",
  };
  for (const std::string& request : requests) EXPECT_EQ(Call(request), QV_RESULT_PENDING) << request;
  // Only the string user id becomes a member; the e-mail travels in the note.
  EXPECT_NE(fake.SentText(0).find("members {\n      user {\n        id: \"U9\""), std::string::npos)
      << fake.SentText(0);
  // The caller names the member by object id, and the request carries the member's sequence
  // instead.
  EXPECT_NE(fake.SentText(1).find("members {\n      sequence: 3\n    }"), std::string::npos) << fake.SentText(1);
  // An alias missing from the data is sent as an empty string, not left out.
  EXPECT_NE(fake.SentText(3).find("alias: \"\""), std::string::npos);
  EXPECT_NE(fake.SentText(4).find("GROUP_REQUEST_ADD_INTEGRATION_SUBSCRIBER"), std::string::npos);
  fake.Respond(0, "code: RESPONSE_SUCCESS");
  // This failure carries a detail code and the next one does not, which gives the two cases of the
  // detail_code checks below.
  fake.Respond(1, "code: RESPONSE_ERROR_PERMISSION detail_code: EXCEED_USER_BOARDS_MAX message: \"no\"");
  fake.Respond(2, "code: RESPONSE_ERROR_PERMISSION message: \"no\"");
  for (int i = 3; i < 6; ++i) fake.Respond(i, "code: RESPONSE_SUCCESS");
  fake.Respond(0, "code: RESPONSE_SUCCESS");  // a second answer finds nobody waiting
  EXPECT_NE(Last("a").find("RESPONSE_SUCCESS"), std::string::npos);
  EXPECT_EQ(Last("c").find("RESPONSE_SUCCESS"), std::string::npos);
  // Without a detail code in the response, the one answered is derived from the response code,
  // here 403. For "b" the server's own detail code takes its place and gives 100.
  EXPECT_NE(Last("c").find("\"detail_code\":403"), std::string::npos) << Last("c");
  EXPECT_NE(Last("b").find("\"detail_code\":100"), std::string::npos) << Last("b");
  // Read last, so that it also covers the second response to request 0.
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

TEST_F(Organisation, UnitSearchIgnoresCaseAtAnyDepthAndSkipsDeletedUnits) {
  // Units are searched in the group's own record, so the answer is there when the call returns and
  // no response has to be played.
  ASSERT_EQ(Call(R"({"request_id":"u","type":"SEARCH_ORG_UNIT","data":{"keyword":"SALES"}})"), QV_RESULT_ANSWERED);
  const std::string answer = Last("u");
  // "SALES" matches "Sales EMEA", one level below the top. "sales old" would match as well but is
  // deleted and gets no object, and "Head Office" does not contain the word.
  EXPECT_NE(answer.find(group->GetGroupUnit(11)->GetId()), std::string::npos) << answer;
  EXPECT_EQ(group->GetGroupUnit(12), nullptr);
  EXPECT_EQ(answer.find(group->GetGroupUnit(10)->GetId()), std::string::npos);
}

TEST_F(Organisation, SubscribedListsReceiveTheChangesOfAPush) {
  ASSERT_EQ(Call(R"({"request_id":"L1","type":"RETRIEVE_LIST","data":{"property":"group_users"},
                     "options":{"is_subscribe":true}})"),
            QV_RESULT_ANSWERED);
  ASSERT_EQ(Call(R"({"request_id":"L2","type":"RETRIEVE_LIST","data":{"property":"org_public_boards"},
                     "options":{"is_subscribe":true}})"),
            QV_RESULT_ANSWERED);
  EXPECT_NE(Last("L2").find(group->GetOrgPublicBoard("B20")->GetId()), std::string::npos);
  EXPECT_EQ(group->GetOrgPublicBoard("B21"), nullptr);  // an app subscription is no public board
  const std::string ann = group->GetGroupUserBySequence(3)->GetId();
  // One push with each kind of change: member 3 is updated, member 2 deleted, member 60 added, and
  // member 61 deleted without ever having been held. Board 22 is for the second list.
  Push(R"(id: "O1" revision: 4
          members { sequence: 3 revision: 4 user { id: "U3" first_name: "Anne" } }
          members { sequence: 2 revision: 4 is_deleted: true }
          members { sequence: 60 revision: 4 type: GROUP_MEMBER_ACCESS user { id: "U60" } }
          members { sequence: 61 revision: 4 is_deleted: true }
          boards { sequence: 22 revision: 4 board { id: "B22" } })");
  // Last gives only the newest answer, so the three operations have to stand together in one
  // answer, not in three.
  const std::string users = Last("L1");
  EXPECT_NE(users.find("\"ADD\""), std::string::npos) << users;
  EXPECT_NE(users.find("\"UPDATE\""), std::string::npos);
  EXPECT_NE(users.find("\"DELETE\""), std::string::npos);
  // The object id taken before the push still works, so the update kept the member's object and
  // did not replace it.
  EXPECT_EQ(Property("first_name", ann).m_strValue, "Anne");  // the member reads the merged record
  EXPECT_NE(Last("L2").find("\"ADD\""), std::string::npos);
  EXPECT_EQ(group->GetGroupUserBySequence(61), nullptr);

  // The same request id with is_subscribe false ends the subscription; no property name is needed
  // for that.
  Call(R"({"request_id":"L1","type":"RETRIEVE_LIST","options":{"is_subscribe":false}})");
  // Counted after the unsubscribing call, so that an answer to the call itself does not matter.
  // The second list is still subscribed, which is why the push below touches a member and no
  // board.
  const size_t before = fake.answers().size();
  Push(R"(id: "O1" revision: 5 members { sequence: 3 revision: 5 user { id: "U3" first_name: "A" } })");
  EXPECT_EQ(fake.answers().size(), before);
}

TEST_F(Organisation, ADownloadKeepsOnlyTheRequestsItWillAnswer) {
  // Cached and refused downloads are answered at once and leave nobody waiting.
  host.download_result = QV_RESULT_ANSWERED;
  host.cached_path = "/cache/f";
  std::string path;
  EXPECT_EQ(group->DownloadGroupResource("k", "/p", "r1", "picture", path), QV_RESULT_ANSWERED);
  EXPECT_EQ(path, "/cache/f");
  host.download_result = QV_RESULT_FAILED;
  EXPECT_EQ(group->DownloadGroupResource("k", "/p", "r2", "picture", path), QV_RESULT_FAILED);
  // Neither r1 nor r2 may be left waiting, or a later transfer of "k" would answer them a second
  // time.
  EXPECT_EQ(group->WaitingDownloads("k"), 0u);

  // Two reads during one download are answered once each by its end.
  host.download_result = QV_RESULT_PENDING;
  std::vector<CQVGroupUserPtr> members;
  group->GetGroupUsers(members);
  const std::string id = group->GetGroupUserBySequence(3)->GetId();
  // Both reads ask for the same picture while its transfer runs, so they share one key but have
  // separate request ids.
  for (const char* request_id : {"p1", "p2"}) {
    const std::string json = std::string(R"({"request_id":")") + request_id +
                             R"(","type":"RETRIEVE_PROPERTY","item_id":")" + id +
                             R"(","data":{"properties":["picture2x"]}})";
    EXPECT_EQ(Call(json), QV_RESULT_PENDING);
  }
  // The two direct calls above and the two reads. The second read asks the host as well, although
  // the first is already waiting for that key.
  ASSERT_EQ(host.downloads.size(), 4u);
  // Keyed by the file's hash; the path names the member's sequence.
  EXPECT_EQ(host.downloads.back().key, "h7");
  EXPECT_EQ(host.downloads.back().url, "/group/O1/member/3/7");
  // Two request ids wait under the one key, and a single end of the transfer has to serve both.
  EXPECT_EQ(group->WaitingDownloads("h7"), 2u);
  group->OnResourceDownloadReady("h7", "/cache/h7", "");
  group->OnResourceDownloadReady("h7", "/cache/h7", "");  // never again
  EXPECT_NE(Last("p1").find("/cache/h7"), std::string::npos) << Last("p1");
  EXPECT_NE(Last("p2").find("/cache/h7"), std::string::npos);
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

// The organisation's own entry of a public board the signed-in user follows
// is followed: its updates go to the user's followed boards.
TEST(OrganisationPublicBoard, FollowedByTheSignedInUser) {
  qvusertest::UserFixture f;
  // The user's entry and the organisation's board share sequence 20, and that is what IsFollow
  // compares; the board id plays no part in it.
  f.Make(R"(id: "U1" group_boards { sequence: 20 board { id: "B20" } })");
  auto holder = std::make_shared<PBObject>("O1");
  CacheObject object;
  *object.mutable_group() = ParseText<Group>(kOrganisation);
  holder->SetObject(object, true);
  auto group = std::make_shared<CQVGroup>(holder);
  CQVUserBoardPtr board = group->GetOrgPublicBoard("B20");
  ASSERT_TRUE(board);
  long result = 0;
  // Nobody is signed in yet, so there is no list to look in and the answer is false.
  EXPECT_FALSE(board->GetProperty("r", "O1", board->GetId(), "is_follow", result).m_bValue);

  f.SignIn();
  // The same board object now answers true, since the state is worked out at each read.
  EXPECT_TRUE(board->GetProperty("r", "O1", board->GetId(), "is_follow", result).m_bValue);
  ASSERT_EQ(f.fake.Call(*group, R"({"request_id":"f1","type":"UPDATE_ORG_PUBLIC_BOARD","item_id":")" +
                                    board->GetId() + R"(","data":{"is_favorite":true}})"),
            QV_RESULT_PENDING);
  // The whole object is compared, which also shows what must be absent: a favourite mark alone
  // brings no accessed_time, and nothing is added to the user's plain boards list.
  EXPECT_EQ(f.fake.sent().at(0).request->object().DebugString(),
            ParseText<CacheObject>("user { group_boards { sequence: 20 is_favorite: true } }").DebugString());
  EXPECT_NE(f.fake.SentText(0).find("USER_REQUEST_UPDATE_GROUP_BOARD\n"), std::string::npos) << f.fake.SentText(0);
}

TEST_F(Organisation, APublicBoardLeavesTheAnswersOfOtherRequestsToTheUserBoard) {
  CQVUserBoardPtr board = group->GetOrgPublicBoard("B20");
  ASSERT_TRUE(board);
  long result = 0;
  EXPECT_TRUE(board->GetProperty("r", "O1", board->GetId(), "is_org_public_board", result).m_bValue);
  // No user has been signed in by this test and the follow flag is not set, so the update below
  // takes the path of an unfollowed board.
  EXPECT_FALSE(board->GetProperty("r", "O1", board->GetId(), "is_follow", result).m_bValue);
  ASSERT_EQ(Call(R"({"request_id":"f1","type":"UPDATE_ORG_PUBLIC_BOARD","item_id":")" + board->GetId() +
                 R"(","data":{"is_favorite":true}})"),
            QV_RESULT_PENDING);
  const std::string sent = fake.SentText(0);
  // The line break belongs to the match: without it, USER_REQUEST_UPDATE_USER_BOARD_ENTER would
  // pass too, as it begins with the same words.
  EXPECT_NE(sent.find("USER_REQUEST_UPDATE_USER_BOARD\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("is_favorite: true"), std::string::npos);
  // Together with the type above this shows that marking a favourite is not sent as a visit.
  EXPECT_EQ(sent.find("accessed_time"), std::string::npos);
  fake.Respond(0, "code: RESPONSE_SUCCESS");
  EXPECT_NE(Last("f1").find("RESPONSE_SUCCESS"), std::string::npos);
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

TEST_F(Organisation, ListsOfMembersUnitsAndContactsAreAlwaysAnswered) {
  std::vector<CQVGroupUserPtr> members;
  group->GetGroupUsers(members);
  CQVGroupUnitPtr unit = group->GetGroupUnitByClientUuid("u-top");
  // A contact whose user pointer is empty, so it has nowhere to find units; the request must be
  // answered all the same.
  auto contact = std::make_shared<CQVUserContact>(std::weak_ptr<CQVUser>(), UserContact());
  // The text starts by closing the request id's string, so each call puts its own id in front of
  // it.
  const std::string list = R"(","type":"RETRIEVE_LIST","data":{"property":"org_units"}})";
  EXPECT_EQ(fake.Call(*members[0], R"({"request_id":"l1)" + list), QV_RESULT_ANSWERED);
  EXPECT_EQ(fake.Call(*contact, R"({"request_id":"l2)" + list), QV_RESULT_ANSWERED);
  EXPECT_EQ(fake.Call(*unit, R"({"request_id":"l3)" + list), QV_RESULT_ANSWERED);
  EXPECT_NE(Last("l3").find(group->GetGroupUnit(11)->GetId()), std::string::npos) << Last("l3");
  // Property and Call of the fixture dereference this pointer, so neither may be used from here
  // on; the unit is called directly through the fake.
  group.reset();  // the organisation is gone: the unit answers, it does not drop the request
  EXPECT_EQ(fake.Call(*unit, R"({"request_id":"l4)" + list), QV_RESULT_FAILED);
  EXPECT_NE(Last("l4").find("\"invalid group object\""), std::string::npos) << Last("l4");
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

// With the object manager: the signed-in user's subscriptions and own
// entries meet the organisation's boards.
class OrganisationOfSignedInUser : public ::testing::Test {
 protected:
  // The user U1 belongs to O1 and subscribes to integration 81. Board 8 is the user's own and
  // board 9 belongs to U2; both ids appear among the organisation's public boards too, which sets
  // up the merge test.
  OrganisationOfSignedInUser()
      : m(R"(user { id: 'U1' revision: 3 tokens: 'tok'
             groups { group { id: 'O1' type: GROUP_TYPE_ORG } status: GROUP_MEMBER group_sequence: 1 sequence: 1 }
             app_subscriptions { sequence: 81 }
             boards { sequence: 8 status: BOARD_MEMBER board { id: 'B_MINE' users { sequence: 1 user { id: 'U1' }
                      type: BOARD_OWNER } } }
             boards { sequence: 9 status: BOARD_MEMBER board { id: 'B_PUB' users { sequence: 1 user { id: 'U2' }
                      type: BOARD_OWNER } } } })") {
    // Three integrations for everybody: free and subscribed, free, and one
    // the user cannot drop; two public boards.
    m.AddHolder("O1", R"(group { id: 'O1' type: GROUP_TYPE_ORG revision: 3
        integrations { sequence: 81 revision: 3 is_free_subscription: true board { sequence: 50 board { id: 'B50' } } group { } }
        integrations { sequence: 82 revision: 3 is_free_subscription: true board { sequence: 51 board { id: 'B51' } } group { } }
        integrations { sequence: 83 revision: 3 board { sequence: 52 board { id: 'B52' } } group { } }
        boards { sequence: 50 revision: 3 board { id: 'B50' } }
        boards { sequence: 51 revision: 3 board { id: 'B51' } }
        boards { sequence: 52 revision: 3 board { id: 'B52' } }
        boards { sequence: 20 revision: 3 board { id: 'B_PUB' } }
        boards { sequence: 21 revision: 3 board { id: 'B_MINE' } } })");
    // The organisation is subscribed first and then fetched from the manager, and the tests check
    // the pointer before they use it.
    m.Manager().SubscribeGroup("O1", "", "");
    organisation = m.Manager().GetGroupById("O1");
  }

  Json::Value Properties(const std::string& item, const std::string& names) {
    return m.Call(R"({"type":"RETRIEVE_PROPERTY","request_id":"p","object_id":"O1","item_id":")" + item +
                  R"(","data":{"properties":)" + names + "}}")
        .second["data"]["properties"];
  }
  // The operations that reached a request id, by item id.
  static std::map<std::string, std::string> Operations(const std::vector<std::pair<std::string, Json::Value>>& posted,
                                                       const std::string& request_id, const std::string& list) {
    // If an item occurs several times for the request id, the last operation stands, so a test
    // should collect one push at a time.
    std::map<std::string, std::string> operations;
    for (const auto& [id, answer] : posted) {
      if (id != request_id) continue;
      for (const Json::Value& entry : answer["data"][list]) {
        operations[entry["id"].asString()] = entry["operation"].asString();
      }
    }
    return operations;
  }

  qvtest::ManagerOnFakeConnection m;
  CQVGroupPtr organisation;
};

TEST_F(OrganisationOfSignedInUser, IntegrationBoardsCarryTheirSubscriptionStates) {
  ASSERT_NE(organisation, nullptr);
  const Json::Value boards =
      m.Call(R"({"type":"RETRIEVE_LIST","request_id":"b","object_id":"O1","data":{"property":"boards"}})")
          .second["data"]["boards"];
  // One board for each integration; the public boards 20 and 21 do not appear in this list.
  ASSERT_EQ(boards.size(), 3u);
  // 81 is free and the user subscribes to it; 82 is free and not subscribed; 83 is not free, so it
  // counts as subscribed and forced without any entry of the user. The rows follow the order of
  // the returned list.
  struct Case {
    int64_t integration;
    bool has, forced;
  } const cases[] = {{81, true, false}, {82, false, false}, {83, true, true}};
  // The second name is spelled here as the property expects it; correcting the spelling would ask
  // for another property.
  const std::string names = R"(["has_subscribe","is_force_subscirbe","group_board_sequence"])";
  for (Json::Value::ArrayIndex i = 0; i < boards.size(); ++i) {
    const Json::Value p = Properties(boards[i]["id"].asString(), names);
    EXPECT_EQ(p["group_board_sequence"].asInt64(), cases[i].integration);
    EXPECT_EQ(p["has_subscribe"].asBool(), cases[i].has) << cases[i].integration;
    EXPECT_EQ(p["is_force_subscirbe"].asBool(), cases[i].forced) << cases[i].integration;
  }
  // The user subscribes the free one; the integration's next merge shows it.
  m.Push("object { user { id: 'U1' revision: 4 app_subscriptions { sequence: 82 revision: 4 } } }");
  m.Push("object { group { id: 'O1' revision: 4 integrations { sequence: 82 revision: 4 "
         "is_free_subscription: true board { sequence: 51 board { id: 'B51' } } group { } } } }");
  // Index 1 is integration 82. Its item id was read before both pushes and still names the same
  // board.
  EXPECT_TRUE(Properties(boards[1]["id"].asString(), names)["has_subscribe"].asBool());
}

TEST_F(OrganisationOfSignedInUser, PublicBoardMergesReachTheUsersOwnBoardList) {
  ASSERT_NE(organisation, nullptr);
  m.Call(R"({"type":"RETRIEVE_LIST","request_id":"pub","object_id":"O1","data":{"property":"org_public_boards"}})");
  m.Call(R"({"type":"RETRIEVE_LIST","request_id":"mine","object_id":"U1","data":{"property":"boards"},
             "options":{"is_subscribe":true}})");
  // The object ids are noted while both entries exist, because after the deletion the followed one
  // can no longer be looked up.
  std::shared_ptr<CQVUser> user = m.Manager().GetCurrentUser();
  const std::string followed = user->GetUserBoardByBoardId("B_PUB")->GetId();
  const std::string owned = user->GetUserBoardByBoardId("B_MINE")->GetId();
  // Takes away what the set-up calls posted, so that the next TakePosted holds only the effects of
  // the push.
  m.TakePosted();
  // Both renamed: the entry of a board the user does not own follows, and
  // the list hears of it; the user's own board is left alone.
  m.Push("object { group { id: 'O1' revision: 4 boards { sequence: 20 revision: 4 board { id: 'B_PUB' name: 'Handbook' } } "
         "boards { sequence: 21 revision: 4 board { id: 'B_MINE' name: 'Mine' } } } }");
  // The whole map is compared, so an operation for the user's own board would fail the test as
  // well.
  EXPECT_EQ(Operations(m.TakePosted(), "mine", "boards"), (std::map<std::string, std::string>{{followed, "UPDATE"}}));
  EXPECT_EQ(user->GetUserBoardByBoardId("B_PUB")->GetBoardName(), "Handbook");
  // The entry had no name before and still has none: the organisation's "Mine" is not copied to a
  // board the user owns.
  EXPECT_EQ(user->GetUserBoardByBoardId("B_MINE")->GetBoardName(), "");
  // The organisation deletes the public board (the push names no board):
  // the user's entry goes too.
  m.Push("object { group { id: 'O1' revision: 5 boards { sequence: 20 revision: 5 is_deleted: true } } }");
  // The push carried only sequence 20, so the entry had to be found through the board the
  // organisation held under that sequence.
  EXPECT_EQ(Operations(m.TakePosted(), "mine", "boards"), (std::map<std::string, std::string>{{followed, "DELETE"}}));
  EXPECT_EQ(user->GetUserBoardByBoardId("B_PUB", true), nullptr);
  EXPECT_FALSE(owned.empty());
}

}  // namespace
