// The organisation object: properties, look-ups, the visibility of
// integration boards, its requests and their answers, its lists and the
// merge of pushed updates, and the downloads that property reads wait for.
#include <gtest/gtest.h>

#include "cache/CCacheProto.h"
#include "boarddef.pb.h"
#include "cache/PBObject.h"
#include "fakes/FakeObjectMgr.h"
#include "group/CQVGroup.h"
#include "group/CQVGroupBoard.h"
#include "group/CQVGroupUnit.h"
#include "group/CQVGroupUser.h"
#include "group/CQVUserContact.h"
#include "user/UserTestSupport.h"

namespace {

using qvusertest::Compact;
using qvusertest::ParseText;

// Each record serves a case. Member 2 has neither id nor e-mail, member 3 has a unit and a picture
// that names resource 7, and member 4 has no access. Unit 12 is deleted although its name contains
// "sales", and board 21 is an app subscription.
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

// Drives a group through a fake object manager: Call hands in a JSON request, Last reads the
// newest answer to a request id, and Push plays a server update. Each test starts with
// kOrganisation and may call Make again for another group; the fakes and what they recorded stay.
class Organisation : public ::testing::Test {
 protected:
  void Make(const std::string& text) {
    holder = std::make_shared<PBObject>("O1");
    CacheObject object;
    *object.mutable_group() = ParseText<Group>(text);
    // The holder must have its data before the group is made, because the CQVGroup constructor
    // copies id and name from it.
    holder->SetObject(object, true);
    group = std::make_shared<CQVGroup>(holder);
    // A raw pointer, so each Make has to set it anew: the assignment above gives up the fixture's
    // hold on the previous group.
    fake.dispatch_to = group.get();
  }
  void SetUp() override { Make(kOrganisation); }

  // The server's partial Group, merged into the holder as the disk cache does.
  void Push(const std::string& text) {
    CacheObject push;
    *push.mutable_group() = ParseText<Group>(text);
    // A copy, because GetObject gives the holder's own object; the merge result replaces it as a
    // whole through SetObject.
    CacheObject merged = holder->GetObject();
    CCacheProto::ForceMergeRevisionedData(&push, &merged);
    holder->SetObject(merged, true);
    // Comes after SetObject so that the group finds merged data in the holder while it handles the
    // push. It is given the push itself, which names just the changed records.
    group->OnObjectUpdate(push);
  }

  long Call(const std::string& json) { return fake.Call(*group, json); }
  std::string Last(const std::string& request_id) {
    auto answers = fake.AnswersOf(request_id);
    return answers.empty() ? "<none>" : Compact(*answers.back());
  }
  // An empty item_id asks the group itself, otherwise the item with that object id. The result
  // code is dropped; the tests judge the variant alone.
  CQVVariant Property(const std::string& name, const std::string& item_id = "") {
    long result = 0;
    return group->GetProperty("r", "O1", item_id, name, result);
  }

  // The fakes are declared before the holder and the group, so they are destroyed after them.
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
  // The org_ names need an organisation: a team with has_branding set is still expected to give
  // false for org_has_branding. has_app_portal has no such condition and is true for a team.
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
    // Replaces the fixture's group, so a row sees only the capabilities in its own text.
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
  // Four members are cached; number 4 drops out for GROUP_NO_ACCESS.
  ASSERT_EQ(ids.size(), 3u);
  CQVGroupUserPtr ann = group->GetGroupUserBySequence(3);
  ASSERT_TRUE(ann);
  // Only first_name is set, and the expected name keeps a blank after it.
  EXPECT_EQ(Property("name", ann->GetId()).m_strValue, "Ann ");
  EXPECT_EQ(Property("email", ann->GetId()).m_strValue, "m3@x");
  EXPECT_EQ(Property("member_type", ann->GetId()).m_i32Value, 3);
  EXPECT_TRUE(Property("is_email_verified", ann->GetId()).m_bValue);
  // The member record holds the unit's client uuid "u-sales"; the property is expected to give the
  // unit's name instead.
  EXPECT_EQ(Property("user_all_units", ann->GetId()).m_vecValue, std::vector<std::string>{"Sales EMEA"});
  EXPECT_EQ(Property("status", ann->GetId()).m_nType, VARIANT_TYPE_INT32);  // a field of GroupUser
  EXPECT_EQ(group->GetGroupUserBySequence(4), nullptr);
}

TEST_F(Organisation, AMemberIsLookedUpByIdElseByEMailAndAnEmptyArgumentMatchesNobody) {
  EXPECT_EQ(group->GetGroupUser("", ""), nullptr);
  // A look-up by one argument leaves the other empty, and the empty one must not take part in the
  // match.
  EXPECT_EQ(group->GetGroupUser("U3", "")->GetSequence(), 3u);
  EXPECT_EQ(group->GetGroupUser("", "m3@x")->GetSequence(), 3u);
  // Member 2 has neither id nor e-mail: a look-up by e-mail alone must not
  // find it for its empty id, nor a look-up by id for its empty e-mail.
  EXPECT_EQ(group->GetGroupUser("", "nobody@x"), nullptr);
  EXPECT_EQ(group->GetGroupUser("nobody", ""), nullptr);
}

TEST_F(Organisation, UnitsAreFoundByClientUuidAndNamed) {
  // The unit is nested in unit 10, so the look-up has to go below the top level.
  EXPECT_EQ(group->GetGroupUnitByClientUuid("u-sales")->GetSequence(), 11u);
  EXPECT_EQ(group->GetGroupUnitByClientUuid("u-gone"), nullptr);
  // Names are asked for after this call. The deleted unit and the empty uuid are both expected to
  // give an empty name, not a failure.
  group->InitUnitNames();
  EXPECT_EQ(group->GetUnitName("u-top"), "Head Office");
  EXPECT_EQ(group->GetUnitName("u-gone"), "");
  EXPECT_EQ(group->GetUnitName(""), "");
}

// The rule is a free function over an integration and a membership, so no group or fixture is
// needed.
TEST(IntegrationVisibility, OneRuleOfMembersAndUnits) {
  struct Case {
    const char* audience;
    const char* membership;  // nullptr: no membership
    bool visible;
  };
  // A member matches when group_sequence equals its sequence: 5 against 5 is visible, 5 against 6
  // is not. A unit matches through the group_units list or the single group_unit. In the last row
  // both uuids are empty, and this must not count as a match.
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
    // A missing membership is passed as a null pointer, not as an empty UserGroup, so the first
    // two rows cover the null case.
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
  // The answer column is a piece of text to be found in the JSON answer, not the whole answer. The
  // team rows use requests that only an organisation takes.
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
    // The fake keeps its answers across Make, so each row needs an id of its own; otherwise Last
    // could return the answer of an earlier row.
    const std::string id = "refused" + std::to_string(n++);
    request["request_id"] = id;
    request["object_id"] = "O1";
    EXPECT_EQ(Call(Compact(request)), QV_RESULT_FAILED) << c.request;
    EXPECT_NE(Last(id).find(c.answer), std::string::npos) << c.request << " -> " << Last(id);
  }
  // Checked once for all rows, since the fake collects what is sent over the whole loop.
  EXPECT_TRUE(fake.sent().empty());
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

TEST_F(Organisation, MemberSearchSendsItsParametersAndAnswersWithMemberObjects) {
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
  // The request had empty data: start and limit are still sent, as 0, in 2013 and 2014.
  EXPECT_EQ(params(0), "2030=;2013=0;2014=0;");
  // The keyword "ANN" is expected in lower case, with start 20 and limit 10 as given.
  EXPECT_EQ(params(1), "2012=ann;2013=20;2014=10;");

  // Member 3 comes with its sequence only and must be answered with the object the group already
  // has. Member 50 is not in the cache, so its object has to be made from the response.
  fake.Respond(0, R"(code: RESPONSE_SUCCESS object { group { members { sequence: 3 }
                     members { sequence: 50 user { id: "U50" first_name: "Zed" } } } })");
  // Success without a group in it has nothing to list, so the caller is expected to get an error.
  fake.Respond(1, "code: RESPONSE_SUCCESS");
  const std::string found = Last("s1");
  EXPECT_NE(found.find(group->GetGroupUserBySequence(3)->GetId()), std::string::npos) << found;
  CQVGroupUserPtr zed = group->GetGroupUserBySequence(50);
  ASSERT_TRUE(zed);
  EXPECT_EQ(Property("name", zed->GetId()).m_strValue, "Zed ");
  EXPECT_NE(Last("s2").find("\"no org in response\""), std::string::npos);
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

TEST_F(Organisation, ServerRequestsAreAnsweredOnceWithTheServerFailure) {
  std::vector<CQVGroupUserPtr> members;
  group->GetGroupUsers(members);
  const std::string ann = group->GetGroupUserBySequence(3)->GetId();
  // The order matters: the indexes given to SentText and Respond below are positions in this
  // array, from 0 for the invitation to 5 for remove_integration.
  const std::string requests[] = {
      R"({"request_id":"a","type":"GROUP_INVITE","data":{"emails":["x@y"],"user_ids":["U9",7]}})",
      R"({"request_id":"b","type":"GROUP_REMOVE_MEMBER","data":{"member_id":")" + ann + R"("}})",
      R"({"request_id":"c","type":"LEAVE_GROUP"})",
      R"({"request_id":"d","type":"UPDATE_GROUP_ALIAS","data":{}})",
      R"({"request_id":"e","type":"add_integration","data":{"integration_sequence":8}})",
      R"({"request_id":"f","type":"remove_integration","data":{"integration_sequence":8}})",
  };
  // Pending means that the answer comes later, when the test plays the server through Respond.
  for (const std::string& request : requests) EXPECT_EQ(Call(request), QV_RESULT_PENDING) << request;
  // Only the string user id becomes a member; the e-mail travels in the note.
  EXPECT_NE(fake.SentText(0).find("members {\n      user {\n        id: \"U9\""), std::string::npos)
      << fake.SentText(0);
  // The caller names the member by its object id; the server is sent the member's sequence, 3.
  EXPECT_NE(fake.SentText(1).find("members {\n      sequence: 3\n    }"), std::string::npos) << fake.SentText(1);
  // An alias missing from the request is still sent, as an empty string.
  EXPECT_NE(fake.SentText(3).find("alias: \"\""), std::string::npos);
  EXPECT_NE(fake.SentText(4).find("GROUP_REQUEST_ADD_INTEGRATION_SUBSCRIBER"), std::string::npos);
  fake.Respond(0, "code: RESPONSE_SUCCESS");
  fake.Respond(1, "code: RESPONSE_ERROR_PERMISSION detail_code: EXCEED_USER_BOARDS_MAX message: \"no\"");
  fake.Respond(2, "code: RESPONSE_ERROR_PERMISSION message: \"no\"");
  for (int i = 3; i < 6; ++i) fake.Respond(i, "code: RESPONSE_SUCCESS");
  fake.Respond(0, "code: RESPONSE_SUCCESS");  // a second answer finds nobody waiting
  EXPECT_NE(Last("a").find("RESPONSE_SUCCESS"), std::string::npos);
  EXPECT_EQ(Last("c").find("RESPONSE_SUCCESS"), std::string::npos);
  // The server gave request c no detail_code, and 403 is expected in its place.
  EXPECT_NE(Last("c").find("\"detail_code\":403"), std::string::npos) << Last("c");
  // Request b had a detail_code from the server, so its answer carries that code's number and not
  // the 403 of request c.
  EXPECT_NE(Last("b").find("\"detail_code\":100"), std::string::npos) << Last("b");
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

TEST_F(Organisation, UnitSearchIgnoresCaseAtAnyDepthAndSkipsDeletedUnits) {
  // Answered within the call, as opposed to the member search, which is pending until the server
  // responds. "SALES" has to find "Sales EMEA" one level down.
  ASSERT_EQ(Call(R"({"request_id":"u","type":"SEARCH_ORG_UNIT","data":{"keyword":"SALES"}})"), QV_RESULT_ANSWERED);
  const std::string answer = Last("u");
  EXPECT_NE(answer.find(group->GetGroupUnit(11)->GetId()), std::string::npos) << answer;
  // Unit 12 would match by name, but being deleted it has no object whose id could appear in the
  // answer.
  EXPECT_EQ(group->GetGroupUnit(12), nullptr);
  // Unit 10, "Head Office", is the parent of the match and must not be listed for that.
  EXPECT_EQ(answer.find(group->GetGroupUnit(10)->GetId()), std::string::npos);
}

TEST_F(Organisation, SubscribedListsReceiveTheChangesOfAPush) {
  // The subscription goes by its request id: later changes arrive as further answers to L1, which
  // is why Last("L1") shows them after a push.
  ASSERT_EQ(Call(R"({"request_id":"L1","type":"RETRIEVE_LIST","data":{"property":"group_users"},
                     "options":{"is_subscribe":true}})"),
            QV_RESULT_ANSWERED);
  ASSERT_EQ(Call(R"({"request_id":"L2","type":"RETRIEVE_LIST","data":{"property":"org_public_boards"},
                     "options":{"is_subscribe":true}})"),
            QV_RESULT_ANSWERED);
  EXPECT_NE(Last("L2").find(group->GetOrgPublicBoard("B20")->GetId()), std::string::npos);
  EXPECT_EQ(group->GetOrgPublicBoard("B21"), nullptr);  // an app subscription is no public board
  const std::string ann = group->GetGroupUserBySequence(3)->GetId();
  // Member 3 is known and changes, member 2 is deleted, and member 60 is new. Member 61 is deleted
  // without ever having been known, so it must not get an object. Board 22 is there for the second
  // subscription.
  Push(R"(id: "O1" revision: 4
          members { sequence: 3 revision: 4 user { id: "U3" first_name: "Anne" } }
          members { sequence: 2 revision: 4 is_deleted: true }
          members { sequence: 60 revision: 4 type: GROUP_MEMBER_ACCESS user { id: "U60" } }
          members { sequence: 61 revision: 4 is_deleted: true }
          boards { sequence: 22 revision: 4 board { id: "B22" } })");
  // Read after the push, so this is the change answer and not the first list.
  const std::string users = Last("L1");
  EXPECT_NE(users.find("\"ADD\""), std::string::npos) << users;
  EXPECT_NE(users.find("\"UPDATE\""), std::string::npos);
  EXPECT_NE(users.find("\"DELETE\""), std::string::npos);
  EXPECT_EQ(Property("first_name", ann).m_strValue, "Anne");  // the member reads the merged record
  EXPECT_NE(Last("L2").find("\"ADD\""), std::string::npos);
  EXPECT_EQ(group->GetGroupUserBySequence(61), nullptr);

  // The request id alone names the subscription to end; no property is given.
  Call(R"({"request_id":"L1","type":"RETRIEVE_LIST","options":{"is_subscribe":false}})");
  // Counted after the unsubscribe call, so an answer to that call does not matter.
  const size_t before = fake.answers().size();
  // Holds a member change only: L2 is still subscribed to the public boards, and a board here
  // could add an answer and change the count.
  Push(R"(id: "O1" revision: 5 members { sequence: 3 revision: 5 user { id: "U3" first_name: "A" } })");
  EXPECT_EQ(fake.answers().size(), before);
}

TEST_F(Organisation, ADownloadKeepsOnlyTheRequestsItWillAnswer) {
  // Cached and refused downloads are answered at once and leave nobody waiting.
  host.download_result = QV_RESULT_ANSWERED;
  host.cached_path = "/cache/f";
  std::string path;
  // The path is an output argument, filled at once when the file is already cached.
  EXPECT_EQ(group->DownloadGroupResource("k", "/p", "r1", "picture", path), QV_RESULT_ANSWERED);
  EXPECT_EQ(path, "/cache/f");
  host.download_result = QV_RESULT_FAILED;
  EXPECT_EQ(group->DownloadGroupResource("k", "/p", "r2", "picture", path), QV_RESULT_FAILED);
  // Neither r1 nor r2 may be left waiting: both calls already told their outcome, and a later end
  // of the download would answer them a second time.
  EXPECT_EQ(group->WaitingDownloads("k"), 0u);

  // Two reads during one download are answered once each by its end.
  host.download_result = QV_RESULT_PENDING;
  std::vector<CQVGroupUserPtr> members;
  group->GetGroupUsers(members);
  const std::string id = group->GetGroupUserBySequence(3)->GetId();
  for (const char* request_id : {"p1", "p2"}) {
    // Asks for picture2x although the member has only picture set; the download checked below is
    // that of picture's file, "h7".
    const std::string json = std::string(R"({"request_id":")") + request_id +
                             R"(","type":"RETRIEVE_PROPERTY","item_id":")" + id +
                             R"(","data":{"properties":["picture2x"]}})";
    EXPECT_EQ(Call(json), QV_RESULT_PENDING);
  }
  // Two direct calls above and two property reads make four: the host is asked for the second read
  // too, even while the first is pending.
  ASSERT_EQ(host.downloads.size(), 4u);
  // Keyed by the file's hash; the path names the member's sequence.
  EXPECT_EQ(host.downloads.back().key, "h7");
  // The final 7 is the resource sequence that the member's picture field names.
  EXPECT_EQ(host.downloads.back().url, "/group/O1/member/3/7");
  // Both reads wait under the one key, so a single end of the download has to answer p1 and p2.
  EXPECT_EQ(group->WaitingDownloads("h7"), 2u);
  group->OnResourceDownloadReady("h7", "/cache/h7", "");
  group->OnResourceDownloadReady("h7", "/cache/h7", "");  // never again
  EXPECT_NE(Last("p1").find("/cache/h7"), std::string::npos) << Last("p1");
  EXPECT_NE(Last("p2").find("/cache/h7"), std::string::npos);
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

TEST_F(Organisation, APublicBoardLeavesTheAnswersOfOtherRequestsToTheUserBoard) {
  // B20 comes from the organisation's own boards, not from a user's followed entries.
  CQVUserBoardPtr board = group->GetOrgPublicBoard("B20");
  ASSERT_TRUE(board);
  long result = 0;
  EXPECT_TRUE(board->GetProperty("r", "O1", board->GetId(), "is_org_public_board", result).m_bValue);
  // Nothing has called SetFollow on this board, so its flag is still false.
  EXPECT_FALSE(board->GetProperty("r", "O1", board->GetId(), "is_follow", result).m_bValue);
  ASSERT_EQ(Call(R"({"request_id":"f1","type":"UPDATE_ORG_PUBLIC_BOARD","item_id":")" + board->GetId() +
                 R"(","data":{"is_favorite":true}})"),
            QV_RESULT_PENDING);
  const std::string sent = fake.SentText(0);
  // The line break is part of the search, so a longer request type that begins with the same words
  // does not pass.
  EXPECT_NE(sent.find("USER_REQUEST_UPDATE_USER_BOARD\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("is_favorite: true"), std::string::npos);
  // Only the field the caller gave may be sent; accessed_time must not come along with it.
  EXPECT_EQ(sent.find("accessed_time"), std::string::npos);
  fake.Respond(0, "code: RESPONSE_SUCCESS");
  EXPECT_NE(Last("f1").find("RESPONSE_SUCCESS"), std::string::npos);
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

TEST_F(Organisation, ListsOfMembersUnitsAndContactsAreAlwaysAnswered) {
  std::vector<CQVGroupUserPtr> members;
  group->GetGroupUsers(members);
  // The local pointer keeps the unit alive when the group is released further down.
  CQVGroupUnitPtr unit = group->GetGroupUnitByClientUuid("u-top");
  // Made with an empty user pointer, so the contact has to answer without a user behind it.
  auto contact = std::make_shared<CQVUserContact>(std::weak_ptr<CQVUser>(), UserContact());
  // Starts with the quote that closes the request id, so each call below only puts its own id in
  // front.
  const std::string list = R"(","type":"RETRIEVE_LIST","data":{"property":"org_units"}})";
  EXPECT_EQ(fake.Call(*members[0], R"({"request_id":"l1)" + list), QV_RESULT_ANSWERED);
  EXPECT_EQ(fake.Call(*contact, R"({"request_id":"l2)" + list), QV_RESULT_ANSWERED);
  EXPECT_EQ(fake.Call(*unit, R"({"request_id":"l3)" + list), QV_RESULT_ANSWERED);
  // Unit 11 is the child of "u-top": a unit asked for org_units lists the units below it.
  EXPECT_NE(Last("l3").find(group->GetGroupUnit(11)->GetId()), std::string::npos) << Last("l3");
  group.reset();  // the organisation is gone: the unit answers, it does not drop the request
  // The result is a failure, yet an answer has to arrive as well, or the caller would wait for l4
  // without end.
  EXPECT_EQ(fake.Call(*unit, R"({"request_id":"l4)" + list), QV_RESULT_FAILED);
  EXPECT_NE(Last("l4").find("\"invalid group object\""), std::string::npos) << Last("l4");
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

}  // namespace
