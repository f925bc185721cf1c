// The signed-in user's property reads: the reserved names, the token, and
// picture reads that wait for one download shared by every waiting request.
#include <gtest/gtest.h>

#include "core/group/CQVGroup.h"
#include "core/user/CQVUser.h"
#include "testing/fakes/UserTestSupport.h"

namespace {

using qvusertest::Compact;
using qvusertest::ParseText;
using qvusertest::UserFixture;

// Renders a value as compact JSON text, so the case tables can hold their expectations as
// literals: a string keeps its quotes, while true or 3 stand bare. String lists are built into an
// array by hand here; the other types go through VariantToJson.
std::string ValueText(const CQVVariant& value) {
  if (value.m_nType == VARIANT_TYPE_STRING_LIST) {
    Json::Value list(Json::arrayValue);
    for (const std::string& text : value.StringListValue()) list.append(text);
    return Compact(list);
  }
  Json::Value json;
  QVJsonUtility::VariantToJson(value, json);
  return Compact(json);
}

// Builds the organization group a test hands to the host: the parsed text goes into a cache
// object, the holder takes that object, and only then is the group made on top of the holder.
std::shared_ptr<CQVGroup> MakeOrganization(const std::string& group_text) {
  auto holder = std::make_shared<PBObject>("org");
  CacheObject object;
  *object.mutable_group() = ParseText<Group>(group_text);
  holder->SetObject(object, true);
  return std::make_shared<CQVGroup>(holder);
}

TEST(CQVUserProperties, TheThirtySixReservedNames) {
  const char* const names[] = {
      "member_type", "name", "division", "department", "user_id", "unique_id", "is_disabled", "is_email_verified",
      "is_online", "is_myself", "is_quorvel_user", "is_presence", "picture2x", "picture4x", "badge_number",
      "org_tags", "org_id", "org_name", "org_member_alias", "org_type", "is_org_invited", "is_org_owner", "teams",
      "has_signature", "has_initials", "signature", "initials", "is_sip_registered", "sip_registration_message",
      "current_user_token", "personal_room", "ORG_HAS_SUBSCRIBED", "user_all_units", "latest_mentionme_time",
      "appproxy_server_time", "user_type"};
  for (const char* name : names) EXPECT_TRUE(CQVUser::IsReservedProperty(name)) << name;
  // Matching is exact and case-sensitive: "name" is reserved but "Name" is not. A name that is not
  // reserved can still be readable, as the "email" case of ReservedValues shows.
  for (const char* name : {"email", "Name", "", "revision"}) EXPECT_FALSE(CQVUser::IsReservedProperty(name)) << name;
}

// A device answers with its unique id even when it has tokens. Otherwise the first entry of tokens
// wins over user_tokens. With user_tokens alone, the last entry that is neither empty nor deleted
// counts: from "old", "new", "" and a deleted "gone" the result is "new". If nothing usable is
// left, the token is empty.
TEST(CQVUserProperties, TokenByUserKind) {
  struct Case {
    const char* user;
    const char* token;
  } const cases[] = {
      {R"(type: USER_TYPE_DEVICE unique_id: "dev" tokens: "t1")", "dev"},
      {R"(tokens: "t1" tokens: "t2" user_tokens { token: "u" })", "t1"},
      {R"(user_tokens { token: "old" } user_tokens { token: "new" } user_tokens { token: "" }
          user_tokens { token: "gone" is_deleted: true })", "new"},
      {R"(user_tokens { token: "gone" is_deleted: true } user_tokens { token: "" })", ""},
  };
  for (const Case& c : cases) {
    UserFixture f;
    f.Make(c.user, false);
    EXPECT_EQ(f.user->GetToken(), c.token) << c.user;
  }
}

// Each case sets entries that count beside entries that must not. For the badge, 5 is the 4 of B2
// plus 1: neither the 9 of the invited board nor the 7 of B3, whose hidden index 8 lies past its
// revision 5, is added in full. An invitation to O1 reads as false once the user is a member of
// O2. Of two SIGNATURE tags the later wins, and a picture path is returned as it stands, without a
// download for resource 5.
TEST(CQVUserProperties, ReservedValues) {
  struct Case {
    const char* name;
    const char* user;
    const char* value;
  } const cases[] = {
      {"name", R"(name: "Ann" last_name: "Lee")", R"("Ann")"},
      {"name", R"(last_name: "Lee")", R"("Lee")"},
      {"email", R"(email: "a@x")", R"("a@x")"},
      {"is_quorvel_user", "", "true"},
      {"member_type", "", "3"},
      {"badge_number",
       R"(boards { sequence: 1 status: BOARD_INVITED feed_unread_count: 9 board { id: "B1" } }
          boards { sequence: 2 status: BOARD_MEMBER feed_unread_count: 4 feed_hidden_index: 3
                   board { id: "B2" revision: 5 } }
          boards { sequence: 3 status: BOARD_MEMBER feed_unread_count: 7 feed_hidden_index: 8
                   board { id: "B3" revision: 5 } })",
       "5"},
      {"teams",
       R"(groups { sequence: 1 group { id: "O1" type: GROUP_TYPE_ORG } }
          groups { sequence: 2 group { id: "T2" type: GROUP_TYPE_TEAM } }
          groups { sequence: 3 is_deleted: true group { id: "T3" type: GROUP_TYPE_TEAM } })",
       R"(["00000000-0000-0000-0000-000000000001","00000000-0000-0000-0000-000000000002"])"},
      {"is_org_invited",
       R"(groups { sequence: 1 status: GROUP_INVITED group { id: "O1" type: GROUP_TYPE_ORG } }
          groups { sequence: 2 status: GROUP_MEMBER group { id: "O2" type: GROUP_TYPE_ORG } })",
       "false"},
      {"is_org_invited", R"(groups { sequence: 1 status: GROUP_INVITED group { id: "O1" type: GROUP_TYPE_ORG } })",
       "true"},
      {"signature", R"(tags { name: "SIGNATURE" string_value: "old" } tags { name: "SIGNATURE" string_value: "new" })",
       R"("new")"},
      {"has_signature", R"(signature_path: "/s.png")", "true"},
      {"picture2x", R"(picture2x_path: "/p.png" picture2x: 5)", R"("/p.png")"},
      {"is_sip_registered", "", "false"},
      {"user_type", "type: USER_TYPE_DEVICE", "10"},
      {"latest_mentionme_time",
       R"(mentionmes { sequence: 1 board { feeds { updated_time: 7 } } }
          mentionmes { sequence: 2 board { } })",
       "7"},
      {"org_tags", "", R"("{\"a\":\"1\",\"b\":\"2\"}\n")"},
      {"org_name", R"(groups { sequence: 1 group { id: "O1" type: GROUP_TYPE_ORG name: "Acme" } })", R"("Acme")"},
      {"department", R"(id: "U1")", R"("Sales")"},
  };
  for (const Case& c : cases) {
    UserFixture f;
    f.host.org_id = "O1";
    // The organization is the source for org_tags and department. Its tags come out sorted by
    // name, a before b, without the deleted and the nameless one. The department is that of the
    // member whose id is U1. The group has no name, so "Acme" can only come from the user's own
    // groups entry.
    f.host.org_group = MakeOrganization(R"(id: "O1"
        tags { name: "b" string_value: "2" } tags { name: "a" string_value: "1" }
        tags { name: "c" string_value: "3" is_deleted: true } tags { string_value: "nameless" }
        members { user { id: "U1" } status: GROUP_MEMBER department: "Sales" })");
    f.Make(c.user);
    long result = QV_RESULT_FAILED;
    const CQVVariant value = f.user->GetProperty("r", f.user->GetUserId(), "", c.name, result);
    EXPECT_EQ(ValueText(value), c.value) << c.name << " of " << c.user;
  }
}

TEST(CQVUserProperties, AllUnitsAreThoseOfTheUsersOwnMemberEntry) {
  struct Case {
    const char* user;
    std::vector<std::string> units;
  } cases[] = {
      // In the order the member entry gives them (by unit key).
      {R"(id: "U1" email: "u1@example.test")", {"Sales EMEA", "Head Office"}},
      // Found by e-mail when the entry has no id.
      {R"(id: "U9" email: "nine@example.test")", {"Sales EMEA"}},
      // Nobody's entry: no units, not those of a member without id or e-mail.
      {R"(id: "U5")", {}},
  };
  for (const Case& c : cases) {
    UserFixture f;
    f.host.org_id = "O1";
    // The third member has neither id nor e-mail, and U5 has no e-mail either. Were two empty
    // e-mails taken as a match, U5 would wrongly get "Head Office".
    f.host.org_group = MakeOrganization(R"(id: "O1" type: GROUP_TYPE_ORG
        members { sequence: 1 user { id: "U1" email: "u1@example.test" } type: GROUP_MEMBER_ACCESS
                  status: GROUP_MEMBER unit: "u-top" units { client_uuid: "u-sales" } }
        members { sequence: 2 user { email: "nine@example.test" } type: GROUP_MEMBER_ACCESS status: GROUP_MEMBER
                  unit: "u-sales" }
        members { sequence: 3 user { } type: GROUP_MEMBER_ACCESS status: GROUP_MEMBER unit: "u-top" }
        units { sequence: 10 client_uuid: "u-top" name: "Head Office"
                units { sequence: 11 client_uuid: "u-sales" name: "Sales EMEA" } })");
    f.Make(c.user);
    long result = QV_RESULT_FAILED;
    const CQVVariant value = f.user->GetProperty("r", f.user->GetUserId(), "", "user_all_units", result);
    // Compares the whole vector, so the order of the units matters as well as their names.
    EXPECT_EQ(value.m_vecValue, c.units) << c.user;
  }
}

TEST(CQVUserProperties, OrganizationTagsWithoutLiveTagsAreEmpty) {
  UserFixture f;
  f.host.org_group = MakeOrganization(R"(tags { name: "c" string_value: "3" is_deleted: true }
                                          tags { name: "Show_Note_Watermark" string_value: "1" })");
  f.Make("");
  EXPECT_EQ(f.user->GetGroupTagValue("Show_Note_Watermark"), "1");
  EXPECT_EQ(f.user->GetGroupTagValue("c"), "");
  // The organization is swapped after the user was made, and the next read must follow it: the
  // user may not keep tags from an earlier group.
  f.host.org_group = MakeOrganization(R"(tags { name: "c" string_value: "3" is_deleted: true })");
  // With no live tag left the text is empty, not an empty JSON object.
  EXPECT_EQ(f.user->GetOrgTags(), "");
  // Having no organization at all is a valid state, and both reads then give an empty string.
  f.host.org_group = nullptr;
  EXPECT_EQ(f.user->GetOrgTags(), "");
  EXPECT_EQ(f.user->GetGroupTagValue("Show_Note_Watermark"), "");
}

// The picture number 7 points to the resource with sequence 7. User id and sequence together give
// the download key U1_7, and the token ends up in the download address.
constexpr char kPictureUser[] = R"(id: "U1" tokens: "tok" picture: 7 resources { sequence: 7 })";

// The names are pasted into the JSON array unchanged, so callers pass them with their own quotes
// and commas.
std::string PictureRead(const std::string& id, const std::string& names) {
  return R"({"request_id":")" + id + R"(","type":"RETRIEVE_PROPERTY","object_id":"U1","data":{"properties":[)" +
         names + "]}}";
}

// One transfer answers every request waiting for the picture, once each.
TEST(CQVUserProperties, PictureReadsShareOneDownloadAndAnswerOnce) {
  UserFixture f;
  f.Make(kPictureUser);
  EXPECT_EQ(f.Call(PictureRead("r1", R"("picture2x","user_id")")), QV_RESULT_PENDING);
  EXPECT_EQ(f.Call(PictureRead("r2", R"("picture4x")")), QV_RESULT_PENDING);
  // The host is asked once per request, hence two records. What the requests share is the key:
  // both wait under U1_7, and a single ready call answers both.
  ASSERT_EQ(f.host.downloads.size(), 2u);
  EXPECT_EQ(f.host.downloads[0].key, "U1_7");
  EXPECT_EQ(f.host.downloads[0].url, "/user/7?c_user=U1&token=tok");
  EXPECT_EQ(f.user->WaitingDownloads("U1_7"), 2u);
  // The first answer says that the value follows, although a later name
  // was read at once.
  EXPECT_EQ((*f.fake.AnswersOf("r1").front())["code"].asString(), "RESPONSE_PENDING");

  f.user->OnResourceDownloadReady("U1_7", "/cache/U1_7", "");
  // A repeated notice finds nobody waiting and must not produce a second answer.
  f.user->OnResourceDownloadReady("U1_7", "/cache/U1_7", "");
  // The final answer carries just the property that was waited for; user_id is not in it.
  EXPECT_EQ(f.LastData("r1"), R"({"properties":{"picture2x":"/cache/U1_7"}})");
  EXPECT_EQ(f.LastData("r2"), R"({"properties":{"picture4x":"/cache/U1_7"}})");
  EXPECT_EQ(f.user->WaitingDownloads("U1_7"), 0u);
  EXPECT_TRUE(f.fake.AnswerProblems().empty());
}

TEST(CQVUserProperties, FailedPictureDownloadCarriesTheTransferError) {
  UserFixture f;
  f.Make(kPictureUser);
  f.Call(PictureRead("r1", R"("picture2x")"));
  // The first number, 404, comes back as detail_code and the second, 7, as tp_error_type.
  f.user->OnResourceDownloadError("U1_7", 404, 7, "", "");
  const std::vector<std::string> answers = f.AnswerTexts("r1");
  // The pending answer comes first, then the failure.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1],
            R"({"code":"RESPONSE_FAILED","error":{"description":"","detail_code":404},"request_id":"r1","tp_error_type":7})");
  EXPECT_TRUE(f.fake.AnswerProblems().empty());
}

// A file at hand, or a download that cannot start, answers at once and
// leaves nobody waiting for a later transfer of the same key.
TEST(CQVUserProperties, PictureAnsweredAtOnceLeavesNobodyWaiting) {
  struct Case {
    long download_result;
    const char* code;
  } const cases[] = {{QV_RESULT_ANSWERED, "RESPONSE_SUCCESS"}, {QV_RESULT_FAILED, "RESPONSE_FAILED"}};
  for (const Case& c : cases) {
    UserFixture f;
    f.host.download_result = c.download_result;
    // The path is set in both cases, yet a failed start must still answer with a failure.
    f.host.cached_path = "/cache/U1_7";
    f.Make(kPictureUser);
    f.Call(PictureRead("r1", R"("picture2x")"));
    EXPECT_EQ((*f.fake.AnswersOf("r1").back())["code"].asString(), c.code);
    EXPECT_EQ(f.user->WaitingDownloads("U1_7"), 0u);
    // A late notice for the same key must not add another answer to a request that is already
    // finished.
    f.user->OnResourceDownloadReady("U1_7", "/cache/U1_7", "");
    EXPECT_TRUE(f.fake.AnswerProblems().empty()) << c.code;
  }
}

TEST(CQVUserProperties, RequestIdWaitingAlreadyIsRefused) {
  UserFixture f;
  f.Make(kPictureUser);
  f.Call(PictureRead("r1", R"("picture2x")"));
  // The id is refused even though user_id could be read at once, because answers are matched to
  // requests by id.
  EXPECT_EQ(f.Call(PictureRead("r1", R"("user_id")")), QV_RESULT_FAILED);
  f.user->OnResourceDownloadReady("U1_7", "/cache/U1_7", "");
  const std::vector<std::string> answers = f.AnswerTexts("r1");
  // The answers are pending, refusal and picture path. The refusal goes out under the same id but
  // must leave the first request waiting, or the path would never arrive.
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_NE(answers[1].find("request id in use"), std::string::npos);
  EXPECT_NE(answers[2].find("/cache/U1_7"), std::string::npos);
}

}  // namespace
