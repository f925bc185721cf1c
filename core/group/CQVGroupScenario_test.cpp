// test-label: e2e
// test-timeout: 300
// The whole core against the protocol test server, signed in as the
// fixture's user, a member of an organisation: pushes of the organisation
// reach its subscribed lists and events; member searches of the organisation
// and of a unit; the organisation's requests, each answered once; following,
// updating and unfollowing a public board; a contact's picture, and a team's
// properties and the access it gives once its group is loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "boarddef.pb.h"
#include "core/group/CQVGroup.h"
#include "core/group/CQVGroupUnit.h"
#include "core/json/QVJsonUtility.h"
#include "core/member/CQVBoardUser.h"
#include "core/object/Singleton.h"
#include "core/objects/QVObjectMgr.h"
#include "core/request/QVHandlerResult.h"
#include "core/sdk/CQVSDKCore.h"
#include "core/user/CQVUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "testing/fakes/ManagerOnFakeConnection.h"
#include "testing/fakes/RecordingCoreSink.h"
#include "testing/fakes/ScenarioCoreConfig.h"
#include "testing/server/QvTestLoop.h"
#include "testing/server/QvTestServer.h"

namespace {

using quorvel::internal_sdk_core::CQVSDKCore;
using qvtest::JsonOf;

constexpr char kToken[] = "fixture-token-ada-0001";

// The organisation: Ada (sequence 1) owns it; Bob is a member of the sales unit.
const std::string kMemberRecords =
    "members { user { id: 'U0000000000000000000001' } status: GROUP_MEMBER type: GROUP_OWNER_ACCESS sequence: 1 "
    "revision: 5 } "
    "members { user { id: 'U_BOB' first_name: 'Bob' email: 'bob@example.test' } status: GROUP_MEMBER "
    "type: GROUP_MEMBER_ACCESS unit: 'u-sales' sequence: 2 revision: 5 } ";
// Strings at namespace scope in one file are built in the order they are written, so
// kMemberRecords must stay above this line and above kOrganisation. Revision 5 is one above the
// organisation's own 4, and the tests' later pushes to G_ORG go on from 6.
const std::string kMembers = "id: 'G_ORG' revision: 5 " + kMemberRecords;
// This text and the pushed ones are pasted unescaped between the double quotes of a JSON body, so
// they quote their own strings with single quotes. A double quote or backslash in them would break
// the request.
const std::string kOrganisation =
    "id: 'G_ORG' type: GROUP_TYPE_ORG name: 'Analytical' revision: 4 " + kMemberRecords +
    "units { sequence: 10 client_uuid: 'u-sales' name: 'Sales' } "
    "boards { sequence: 20 board { id: 'B_PUB' name: 'Handbook' } }";

// The event names, else the list operations, else the code that reached one request id.
std::vector<std::string> To(const qvtest::RecordingCoreSink& sink, const std::string& request_id) {
  std::vector<std::string> seen;
  // One answer can add several entries, one for each event or list operation, so the result counts
  // what happened and not how many answers came.
  for (const Json::Value& answer : sink.To(request_id)) {
    if (answer["data"].isMember("event")) {
      for (const Json::Value& event : answer["data"]["event"]) seen.push_back(event["name"].asString());
      continue;
    }
    // An array whose entries carry no "operation", such as the ids found by a search, leaves this
    // false, and the answer is then recorded by its code. Final and AnsweredOnce depend on that.
    bool listed = false;
    for (const std::string& key : answer["data"].getMemberNames()) {
      if (!answer["data"][key].isArray()) continue;
      for (const Json::Value& entry : answer["data"][key]) {
        if (entry.isMember("operation")) {
          seen.push_back(entry["operation"].asString());
          listed = true;
        }
      }
    }
    if (!listed) seen.push_back(answer["code"].asString());
  }
  return seen;
}

// Matches the whole name, and counts from the first answer the sink recorded for the id. Later
// steps of a test therefore see the earlier ones' total as well.
size_t Count(const qvtest::RecordingCoreSink& sink, const std::string& request_id, const std::string& what) {
  const std::vector<std::string> seen = To(sink, request_id);
  return static_cast<size_t>(std::count(seen.begin(), seen.end(), what));
}

// Gives each test its own server, sink and signed-in core, with G_ORG loaded and both of its
// members present. Requests go in through Ask or Org, changes come in through PushGroup, and late
// answers are read back from sink_ by request id, so a request id should be used once per test.
class GroupScenario : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start(std::string(QV_SOURCE_DIR) + "/testing/server/fixtures/organisation.textproto"));
    ASSERT_EQ(Control("POST", "/groups", R"({"group": ")" + kOrganisation + R"("})"), 200);
    // Puts the organisation among Ada's own groups. The group_sequence of 1 equals the sequence of
    // her member record in kMemberRecords, while 10 is the sequence of the entry in her user
    // object.
    ASSERT_EQ(Control("POST", "/push",
                      R"({"object": "user { id: 'U0000000000000000000001' groups { group { id: 'G_ORG' )"
                      R"(type: GROUP_TYPE_ORG } status: GROUP_MEMBER group_sequence: 1 sequence: 10 revision: 4 } }"})"),
              200);
    cache_ = qvtest::FreshTestFolder("group-scenario");
    core_ = CreateSDKCore(qvtest::ScenarioCoreConfig(server_, cache_), &sink_);
    qvtest::AllowPlainHttpTransfers();
    // Both subscriptions are made before ReConnect, so that the ORG_UPTODATE awaited below has the
    // request id "me" to arrive under.
    Ask(R"({"type":"SUBSCRIBE_USER_STATE","request_id":"state"})");
    Ask(R"({"type":"SUBSCRIBE_USER","request_id":"me","object_id":"U0000000000000000000001"})");
    core_->ReConnect(kToken);
    // An ASSERT that fails here ends SetUp, and googletest then skips the test body, so no test
    // runs on a half-loaded organisation.
    ASSERT_TRUE(loop_.RunUntil([&] { return Count(sink_, "me", "ORG_UPTODATE") > 0; }));
    // The organisation is subscribed without its members: they come with a push.
    PushGroup(kMembers);
    // A push is handled while the loop runs, not inside PushGroup. Waiting for both member records
    // lets the tests rely on Bob being there from their first line.
    ASSERT_TRUE(loop_.RunUntil([&] {
      CQVGroupPtr group = Manager().GetGroupById("G_ORG");
      return group && group->GetGroupRecord().members_size() == 2;
    }));
  }
  // The core was given the address of sink_, so it has to go before the fixture's members are
  // destroyed, which happens after TearDown.
  void TearDown() override { DestroySDKCore(core_); }

  // The object manager is one per process. Tests use it to look at the core's own objects where no
  // request shows the state they need.
  QVObjectMgr& Manager() { return *quorvel::Singleton<QVObjectMgr>::Instance(); }

  // Returns the result code and the answer given at once. After QV_RESULT_PENDING the real answer
  // comes later, through sink_ under the same request id, and only while loop_ runs.
  std::pair<long, Json::Value> Ask(const std::string& request) {
    std::string response;
    const long result = core_->HandleSdkRequest(request, JsonOf(request)["request_id"].asString(), response);
    return {result, JsonOf(response)};
  }
  // A request to the organisation; "rest" continues the JSON object.
  std::pair<long, Json::Value> Org(const std::string& type, const std::string& id, const std::string& rest = "") {
    // A non-empty "rest" has to begin with a comma. Org("LEAVE_GROUP", "leave") sends
    // {"type":"LEAVE_GROUP","request_id":"leave","object_id":"G_ORG"}, and a rest of
    // ,"item_id":"x" lands just before the closing brace.
    return Ask(R"({"type":")" + type + R"(","request_id":")" + id + R"(","object_id":"G_ORG")" + rest + "}");
  }
  // A pushed change of a group.
  void PushGroup(const std::string& group_text) {
    // A failing ASSERT leaves only this helper. The test is marked as failed but goes on, and
    // usually stops at its next wait.
    ASSERT_EQ(Control("POST", "/push",
                      R"({"response": "code: RESPONSE_SUBSCRIPTION_DATA object { group { )" + group_text + R"( } }"})"),
              200);
  }
  int Control(const std::string& method, const std::string& path, const std::string& json = {}) {
    return server_.Control(method, path, json);
  }
  // The list grows over the whole test: a second request of the same type makes it two entries
  // long, the newer one last.
  Json::Value Arrived(const std::string& type) {
    std::string body;
    server_.Control("GET", "/requests?type=" + type, {}, &body);
    return JsonOf(body)["requests"];
  }
  // Exactly one final answer reached the request id by now.
  bool AnsweredOnce(const std::string& id) {
    // A wait for the first answer cannot show that a second one follows. The extra 100 ms gives a
    // duplicate time to arrive before the two codes are added up.
    loop_.RunFor(std::chrono::milliseconds(100));
    return Count(sink_, id, "RESPONSE_SUCCESS") + Count(sink_, id, "RESPONSE_FAILED") == 1;
  }
  // Meant as a condition for RunUntil: it turns true with the first final answer, good or bad. Use
  // AnsweredOnce afterwards to rule out a second.
  bool Final(const std::string& id) {
    return Count(sink_, id, "RESPONSE_SUCCESS") + Count(sink_, id, "RESPONSE_FAILED") > 0;
  }
  // The "data" of the last answer to the request id.
  Json::Value Data(const std::string& id) {
    // With no answer yet this is a null JSON value, whose members read as null, empty strings or
    // size 0, so a caller's comparison fails instead of crashing.
    const auto answers = sink_.To(id);
    return answers.empty() ? Json::Value() : answers.back()["data"];
  }

  qvtest::QvTestLoop loop_;
  qvtest::QvTestServer server_;
  qvtest::RecordingCoreSink sink_;
  std::string cache_;
  CQVSDKCore* core_ = nullptr;
};

// Runs one organisation through pushes of rising revision. The counts under each request id add up
// from step to step, so the order of the pushes matters to the numbers expected.
TEST_F(GroupScenario, PushesReachTheOrganisationsListsAndEvents) {
  // A push of a group the core does not hold yet makes its object.
  Ask(R"({"type":"SUBSCRIBE_GROUP","request_id":"ev_team","object_id":"G_TEAM"})");
  PushGroup("id: 'G_TEAM' type: GROUP_TYPE_TEAM name: 'Crew' revision: 1");
  // The subscription was made while the core had no G_TEAM, so this event shows that the request
  // was kept and was served once the push made the group.
  ASSERT_TRUE(loop_.RunUntil([&] { return Count(sink_, "ev_team", "GROUP_SUBSCRIBED") > 0; }));
  EXPECT_TRUE(Manager().GetGroupById("G_TEAM"));

  // The id "ev" stays subscribed to the end of the test and gathers the owner change and the
  // updates checked further down.
  Ask(R"({"type":"SUBSCRIBE_GROUP","request_id":"ev","object_id":"G_ORG"})");
  // The name of the list doubles as the request id, so Count(sink_, "boards", ...) looks at the
  // changes of that list alone.
  for (const char* list : {"group_users", "boards", "org_public_boards", "org_public_teams"}) {
    const auto [result, answer] = Org("RETRIEVE_LIST", list, std::string(R"(,"data":{"property":")") + list +
                                                                R"("},"options":{"is_subscribe":true})");
    // The present content comes back at once in the response, which leaves the sink to record the
    // changes that follow.
    EXPECT_EQ(result, QV_RESULT_ANSWERED) << list;
  }
  // Members: one new, Bob renamed, one deleted; a new public board and team.
  PushGroup("id: 'G_ORG' revision: 6 "
            "members { sequence: 3 revision: 6 status: GROUP_MEMBER type: GROUP_MEMBER_ACCESS user { id: 'U_CY' } } "
            "members { sequence: 2 revision: 6 user { id: 'U_BOB' first_name: 'Robert' } } "
            "boards { sequence: 21 revision: 6 board { id: 'B_PUB2' } } "
            "teams { sequence: 30 revision: 6 group { id: 'G_TEAM' type: GROUP_TYPE_TEAM } }");
  ASSERT_TRUE(loop_.RunUntil([&] {
    return Count(sink_, "group_users", "ADD") > 0 && Count(sink_, "org_public_boards", "ADD") > 0 &&
           Count(sink_, "org_public_teams", "ADD") > 0;
  }));
  // Bob's rename is the one change to an existing member in this push. There is no further wait,
  // so it must have reached the list by the time the ADD did.
  EXPECT_EQ(Count(sink_, "group_users", "UPDATE"), 1u);
  // The deletions name their records by sequence alone: 3 is the member U_CY and 21 the board
  // B_PUB2, both added by the push before. No user or board id is needed.
  PushGroup("id: 'G_ORG' revision: 7 members { sequence: 3 revision: 7 is_deleted: true } "
            "boards { sequence: 21 revision: 7 is_deleted: true }");
  ASSERT_TRUE(loop_.RunUntil([&] {
    return Count(sink_, "group_users", "DELETE") > 0 && Count(sink_, "org_public_boards", "DELETE") > 0;
  }));

  // A new owner: one event; the same push again: none.
  const std::string owner = "id: 'G_ORG' revision: 8 members { sequence: 2 revision: 8 type: GROUP_OWNER_ACCESS "
                            "user { id: 'U_BOB' } }";
  // Bob's record, sequence 2, goes from GROUP_MEMBER_ACCESS to GROUP_OWNER_ACCESS, and that change
  // of type is what raises the event.
  PushGroup(owner);
  ASSERT_TRUE(loop_.RunUntil([&] { return Count(sink_, "ev", "GROUP_OWNER_CHANGED") > 0; }));
  // Revision 9 makes the record newer, yet Bob's type is what it already was. The event must
  // follow a change of owner, not merely a newer record.
  PushGroup("id: 'G_ORG' revision: 9 members { sequence: 2 revision: 9 type: GROUP_OWNER_ACCESS "
            "user { id: 'U_BOB' } }");
  // Something that should not happen cannot be waited for, so the loop runs for a fixed time
  // before the count is checked.
  loop_.RunFor(std::chrono::milliseconds(300));
  EXPECT_EQ(Count(sink_, "ev", "GROUP_OWNER_CHANGED"), 1u);

  // A rename with tags: updated twice.
  PushGroup("id: 'G_ORG' revision: 10 name: 'Difference' tags { sequence: 1 name: 'k' string_value: 'v' }");
  // The wait ends at two updates and the check after a further 200 ms wants exactly two, so a
  // third would be caught. The count starts at the subscription, which means the pushes of
  // revisions 6 to 9 must have added none.
  ASSERT_TRUE(loop_.RunUntil([&] { return Count(sink_, "ev", "GROUP_UPDATED") >= 2; }));
  loop_.RunFor(std::chrono::milliseconds(200));
  EXPECT_EQ(Count(sink_, "ev", "GROUP_UPDATED"), 2u);
}

// Searches for the same member twice, first by keyword over the whole organisation and then by
// unit, and compares both the objects found and what the server was sent.
TEST_F(GroupScenario, MemberSearchesOfTheOrganisationAndOfAUnit) {
  // The keyword is in capitals while the member is called "Bob", so the search has to ignore case.
  // Members are looked up by the server, hence the pending result.
  ASSERT_EQ(Org("SEARCH_ORG_MEMBER", "m1", R"(,"data":{"keyword":"BOB","start":0,"limit":5})").first,
            QV_RESULT_PENDING);
  ASSERT_TRUE(loop_.RunUntil([&] { return Final("m1"); }));
  const Json::Value found = Data("m1")["group_users"];
  ASSERT_EQ(found.size(), 1u);
  // This is the id of the core's object for Bob, not the user id 'U_BOB'. Requests take it as
  // their item_id.
  const std::string bob = found[0]["id"].asString();
  const auto [result, names] = Org("RETRIEVE_PROPERTY", "p1",
                                   R"(,"item_id":")" + bob + R"(","data":{"properties":["name","picture"]})");
  EXPECT_EQ(result, QV_RESULT_ANSWERED);
  // Bob's record has a first name and no last name, and the name expected here keeps the space
  // that follows the first name.
  EXPECT_EQ(names["data"]["properties"]["name"].asString(), "Bob ");
  const Json::Value sent = Arrived("GROUP_REQUEST_READ_MEMBERS");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["json"]["params"].size(), 4u) << sent[0]["text"].asString();  // text, unit "", start, size

  // The unit's own search names the unit.
  const auto [units_result, units] = Org("SEARCH_ORG_UNIT", "u1", R"(,"data":{"keyword":"sal"})");
  // Units are searched in the group the core already holds, so the answer is immediate and no
  // request has to be awaited. "sal" finds 'Sales' in spite of the capital.
  ASSERT_EQ(units_result, QV_RESULT_ANSWERED);
  ASSERT_EQ(units["data"]["org_units"].size(), 1u);
  const std::string unit = units["data"]["org_units"][0]["id"].asString();
  // With empty data there is no keyword, which asks for the members of the unit as a whole.
  ASSERT_EQ(Org("SEARCH_ORG_MEMBER", "m2", R"(,"item_id":")" + unit + R"(","data":{}})").first, QV_RESULT_PENDING);
  ASSERT_TRUE(loop_.RunUntil([&] { return Final("m2"); }));
  // Both searches must lead to the same object for Bob, so a client can match the entries of one
  // list with those of the other.
  EXPECT_EQ(Data("m2")["group_users"][0]["id"].asString(), bob);
  const Json::Value by_unit = Arrived("GROUP_REQUEST_READ_MEMBERS");
  // Two, because the request made by the first search is still in the list; the unit's own is at
  // index 1.
  ASSERT_EQ(by_unit.size(), 2u);
  EXPECT_NE(by_unit[1]["text"].asString().find("u-sales"), std::string::npos) << by_unit[1]["text"].asString();
}

// Covers one request refused inside the core and six that go to the server together, one of which
// the server is told to refuse.
TEST_F(GroupScenario, EveryOrganisationRequestIsAnsweredOnce) {
  // The owner may not leave: refused before anything is sent.
  const auto [leave, refusal] = Org("LEAVE_GROUP", "leave");
  EXPECT_EQ(leave, QV_RESULT_FAILED);
  EXPECT_EQ(refusal["error"]["detail_code"].asInt(), 403);
  EXPECT_EQ(Arrived("GROUP_REQUEST_LEAVE_TEAM").size(), 0u);

  const Json::Value users = Org("RETRIEVE_LIST", "users", R"(,"data":{"property":"group_users"})").second;
  // Index 0 is Ada and index 1 is Bob, as in kMemberRecords. Were the list shorter, the id would
  // read as empty and the next line would stop the test.
  const std::string bob = users["data"]["group_users"][1]["id"].asString();
  ASSERT_FALSE(bob.empty());
  // RESPONSE_ERROR_PERMISSION.
  ASSERT_EQ(Control("POST", "/rules", R"({"type":"GROUP_REQUEST_UPDATE_ALIAS","code":403,"message":"no"})"), 200);
  // The type is also used as the request id below, so the same type must not stand in this table
  // twice.
  const std::vector<std::pair<std::string, std::string>> requests = {
      {"GROUP_INVITE", R"(,"data":{"emails":["eve@example.test"]})"},
      {"GROUP_REMOVE_MEMBER", R"(,"data":{"member_id":")" + bob + R"("})"},
      {"UPDATE_GROUP_ALIAS", R"(,"data":{"alias":"AE"})"},
      {"GROUP_ASSIGN_OWNER", R"(,"item_id":")" + bob + R"(")"},
      {"add_integration", R"(,"data":{"integration_sequence":5})"},
      {"remove_integration", R"(,"data":{"integration_sequence":5})"},
  };
  // All six are sent before the loop runs again, so they are under way at the same time and each
  // answer has to find its own request.
  for (const auto& [type, rest] : requests) EXPECT_EQ(Org(type, type, rest).first, QV_RESULT_PENDING) << type;
  ASSERT_TRUE(loop_.RunUntil([&] {
    return std::all_of(requests.begin(), requests.end(), [&](const auto& request) { return Final(request.first); });
  }));
  for (const auto& [type, rest] : requests) EXPECT_TRUE(AnsweredOnce(type)) << type;
  // The 403 rule covers the alias request alone. Of the other five only the change of owner has
  // its success checked; the rest need just one final answer of either kind.
  EXPECT_EQ(Count(sink_, "UPDATE_GROUP_ALIAS", "RESPONSE_FAILED"), 1u);
  EXPECT_EQ(Count(sink_, "GROUP_ASSIGN_OWNER", "RESPONSE_SUCCESS"), 1u);
}

TEST_F(GroupScenario, FollowUpdateAndUnfollowAPublicBoard) {
  const Json::Value boards = Org("RETRIEVE_LIST", "pub", R"(,"data":{"property":"org_public_boards"})").second;
  // The organisation starts with one public board, 'B_PUB'; what is read here is the id of the
  // core's object for it.
  const std::string board = boards["data"]["org_public_boards"][0]["id"].asString();
  ASSERT_FALSE(board.empty());
  const std::string item = R"(,"item_id":")" + board + R"(")";
  EXPECT_EQ(Org("FOLLOW_ORG_PUBLIC_BOARD", "follow", item).first, QV_RESULT_PENDING);
  EXPECT_EQ(Org("UPDATE_ORG_PUBLIC_BOARD", "update", item + R"(,"data":{"accessed_time":5})").first,
            QV_RESULT_PENDING);
  // Unfollowing is asked for before the follow has been answered, so none of the three may depend
  // on another's answer having come in.
  EXPECT_EQ(Org("UNFOLLOW_ORG_PUBLIC_BOARD", "unfollow", item).first, QV_RESULT_PENDING);
  ASSERT_TRUE(loop_.RunUntil([&] { return Final("follow") && Final("update") && Final("unfollow"); }));
  for (const char* id : {"follow", "update", "unfollow"}) EXPECT_TRUE(AnsweredOnce(id)) << id;
  // Each client request must lead to one request at the server. The update goes out as
  // USER_REQUEST_UPDATE_USER_BOARD_ENTER.
  EXPECT_EQ(Arrived("USER_REQUEST_FOLLOW_GROUP_BOARD").size(), 1u);
  EXPECT_EQ(Arrived("USER_REQUEST_UNFOLLOW_GROUP_BOARD").size(), 1u);
  EXPECT_EQ(Arrived("USER_REQUEST_UPDATE_USER_BOARD_ENTER").size(), 1u);
}

TEST_F(GroupScenario, BrandingReadsDuringOneDownloadAreAnsweredOnceEach) {
  // The cover tag's value names this group and file 30, which is the sequence of the resource in
  // the same push. The watermark tag has the same form but names G_OTHER.
  PushGroup("id: 'G_ORG' revision: 6 resources { sequence: 30 revision: 6 hash: 'cover-hash' } "
            "tags { sequence: 1 revision: 6 name: 'Binder_Default_Cover' string_value: 'cover/G_ORG/file/30' } "
            "tags { sequence: 2 revision: 6 name: 'Show_Note_Watermark' string_value: '1' } "
            "tags { sequence: 3 revision: 6 name: 'Note_Watermark_Image' string_value: 'mark/G_OTHER/file/30' }");
  ASSERT_TRUE(loop_.RunUntil([&] { return Manager().GetGroupById("G_ORG")->GetGroupRecord().tags_size() == 3; }));
  const std::string cover = R"(,"data":{"properties":["branding_binder_cover_path"]})";
  EXPECT_EQ(Org("RETRIEVE_PROPERTY", "b1", cover).first, QV_RESULT_PENDING);
  // The loop does not run between the two reads, so the first download cannot have been completed
  // when the second read is made. Each read must still get an answer of its own.
  EXPECT_EQ(Org("RETRIEVE_PROPERTY", "b2", cover).first, QV_RESULT_PENDING);
  ASSERT_TRUE(loop_.RunUntil([&] { return Final("b1") && Final("b2"); }));
  EXPECT_TRUE(AnsweredOnce("b1"));
  EXPECT_TRUE(AnsweredOnce("b2"));
  // A tag naming another group's file is refused at once, nothing fetched.
  const auto [result, answer] =
      Org("RETRIEVE_PROPERTY", "w1", R"(,"data":{"properties":["branding_record_water_mark_path"]})");
  // The refusal comes back in the response itself, with an empty path. The check on the sink below
  // makes sure that no second answer follows later.
  EXPECT_NE(result, QV_RESULT_PENDING);
  EXPECT_EQ(answer["data"]["properties"]["branding_record_water_mark_path"].asString(), "");
  loop_.RunFor(std::chrono::milliseconds(200));
  EXPECT_TRUE(sink_.To("w1").empty());
}

TEST_F(GroupScenario, AContactsPictureAndATeamOnceItsGroupIsLoaded) {
  const std::string me = R"(,"object_id":"U0000000000000000000001")";
  // Gives the id of the only entry, or an empty string when the list has none or more than one.
  // The ASSERT_FALSE checks on the ids therefore also fail if the fixture gains a second contact,
  // board or team.
  auto user_list = [&](const std::string& id, const std::string& list, const std::string& options = "{}") {
    const Json::Value answer =
        Ask(R"({"type":"RETRIEVE_LIST","request_id":")" + id + R"(")" + me + R"(,"data":{"property":")" + list +
            R"("},"options":)" + options + "}")
            .second;
    const Json::Value& ids = answer["data"][list];
    return ids.size() == 1 ? ids[0]["id"].asString() : std::string();
  };
  auto read = [&](const std::string& id, const std::string& item, const std::string& names) {
    return Ask(R"({"type":"RETRIEVE_PROPERTY","request_id":")" + id + R"(")" + me + R"(,"item_id":")" + item +
               R"(","data":{"properties":)" + names + "}}");
  };

  // The contact's picture: fetched once, one answer with the served file.
  const std::string carol = user_list("contacts", "contacts", R"({"is_initall_contact":true})");
  ASSERT_FALSE(carol.empty());
  EXPECT_EQ(read("pic", carol, R"(["picture"])").first, QV_RESULT_PENDING);
  ASSERT_TRUE(loop_.RunUntil([&] { return Final("pic"); }));
  EXPECT_TRUE(AnsweredOnce("pic"));
  const std::string path = Data("pic")["properties"]["picture"].asString();
  // A file that cannot be opened leaves the stream empty, so the comparison fails and prints the
  // path that was answered.
  std::ifstream file(path);
  std::stringstream bytes;
  bytes << file.rdbuf();
  EXPECT_EQ(bytes.str(), "carol's picture\n") << path;

  // Before the team's group is loaded Ada reaches the binder directly only.
  const std::string binder = user_list("boards", "boards");
  const std::string team = user_list("teams", "teams");
  ASSERT_FALSE(binder.empty());
  ASSERT_FALSE(team.empty());
  const std::string team_names = R"(["name","members_count","is_owner"])";
  EXPECT_EQ(read("a1", binder, R"(["access_type"])").second["data"]["properties"]["access_type"].asInt(),
            BOARD_READ);
  // Until the group is loaded the core has only what Ada's own user record says of the team: the
  // name from when she joined, no members and no owner.
  Json::Value properties = read("t1", team, team_names).second["data"]["properties"];
  EXPECT_EQ(properties["name"].asString(), "Crew as first joined");
  EXPECT_EQ(properties["members_count"].asInt(), 0);
  EXPECT_FALSE(properties["is_owner"].asBool());

  // The team's group: Ada owns it, Bob is in it, Cy left it.
  const std::string crew =
      "id: 'G_CREW' type: GROUP_TYPE_TEAM name: 'Crew' revision: 2 "
      "members { sequence: 1 revision: 2 user { id: 'U0000000000000000000001' } status: GROUP_MEMBER "
      "type: GROUP_OWNER_ACCESS } "
      "members { sequence: 2 revision: 2 user { id: 'U_BOB' } status: GROUP_MEMBER type: GROUP_MEMBER_ACCESS } "
      "members { sequence: 3 revision: 2 user { id: 'U_CY' } status: GROUP_MEMBER is_deleted: true }";
  // The same text goes to the server's stored groups and into the push, so both sides hold the
  // same team.
  ASSERT_EQ(Control("POST", "/groups", R"({"group": ")" + crew + R"("})"), 200);
  PushGroup(crew);
  ASSERT_TRUE(loop_.RunUntil([&] {
    CQVGroupPtr group = Manager().GetGroupById("G_CREW");
    // The record keeps Cy's deleted entry, so it counts three members where the property
    // members_count below counts two.
    return group && group->GetGroupRecord().members_size() == 3;
  }));
  properties = read("t2", team, team_names).second["data"]["properties"];
  EXPECT_EQ(properties["name"].asString(), "Crew");
  // Cy is left out because of is_deleted, even though his status still reads GROUP_MEMBER.
  EXPECT_EQ(properties["members_count"].asInt(), 2);
  EXPECT_TRUE(properties["is_owner"].asBool());
  // Through the team Ada may write, and the team member stands for her.
  EXPECT_EQ(read("a2", binder, R"(["access_type"])").second["data"]["properties"]["access_type"].asInt(),
            BOARD_READ_WRITE);
  CQVUserBoardPtr entry = Manager().GetCurrentUser()->GetUserBoardByBoardId("B_CREW");
  ASSERT_NE(entry, nullptr);
  // Ada now reaches the binder both directly and through the team. The entry chosen for her has to
  // be the team's, the one that carries the write access.
  std::shared_ptr<CQVBoardUser> mine = entry->GetMyBoardUser();
  ASSERT_TRUE(mine && mine->GetBoardUser());
  EXPECT_EQ(mine->GetGroupId(), "G_CREW");
}

}  // namespace
