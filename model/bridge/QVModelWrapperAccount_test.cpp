// The wrapper's account and access-token operations, its own and those
// reached through QVTokenAccess, against a FakeCoreApi:
// the request each sends, the refusals made before sending, the results read
// from the core's answers, and that every completion runs once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/binder/QVBinderModelImp.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/bridge/QVPasswordRule.h"
#include "model/common/QVLog.h"
#include "model/file/QVFile.h"
#include "model/login/QVTokenAccess.h"
#include "model/member/QVBaseMember.h"
#include "model/member/QVTeam.h"
#include "model/member/QVTeamMember.h"
#include "model/sign/QVSignFile.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::kPending;
using qvtest::HeardWithText;

// What the fake core returns when the text beside it is already the answer; kLater goes with
// kPending, when the answers follow through PlayLater. The rows that fail at once use 10002 with
// kFailed.
constexpr long kAnswered = 10000;
constexpr long kLater = 10001;
// The detail_code and description are what a completion hears: HeardWithText turns this answer
// into "error 406 bad token".
constexpr char kFailed[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":406,"description":"bad token"}})";

// The argument is pasted in as raw JSON, so it must be a complete value: Success("{}") gives
// {"code":"RESPONSE_SUCCESS","data":{}}.
std::string Success(const std::string& data) { return R"({"code":"RESPONSE_SUCCESS","data":)" + data + "}"; }

// GoogleTest builds a new fixture for each test, so the model and the recorded calls start afresh.
// Within one test they carry over, and the loops below have to clear or reset what a row must not
// inherit.
class WrapperAccountTest : public ::testing::Test {
 protected:
  FakeCoreApi& core() { return model.core(); }
  QVModelWrapper& wrapper() { return *model.wrapper; }
  // Made anew on each use but always over the same wrapper, so its requests land in the same core
  // and it sees the same prefix and user.
  QVTokenAccess access() { return QVTokenAccess(model.wrapper); }
  // Expects exactly one request of the type since the last ClearRequests. GoogleTest's ASSERT
  // macros cannot be used in a function that returns a value, so a miss is recorded with EXPECT
  // and a null value is returned, letting the test go on.
  Json::Value Only(const std::string& type) {
    const std::vector<Json::Value> sent = core().RequestsOf(type);
    EXPECT_EQ(sent.size(), 1u) << type;
    return sent.empty() ? Json::Value() : sent[0];
  }

  FakeModelCore model;
  // Completions append what they heard here. Comparing the whole vector catches a completion that
  // never ran, one that ran twice and one out of order.
  std::vector<std::string> calls;
};

TEST_F(WrapperAccountTest, FireAndForgetRequestsKeepTokensOutOfTheLog) {
  wrapper().updateUserDeviceToken("device-secret-1");
  wrapper().updatePushKitDeviceToken("voip-secret-2");
  // Both updates share a request type, so they are told apart by the order of sending: index 0 is
  // the device token, index 1 the voice-call token.
  EXPECT_EQ(core().RequestsOf("UPDATE_DEVICE_TOKEN")[0]["data"]["device_token"].asString(), "device-secret-1");
  EXPECT_EQ(core().RequestsOf("UPDATE_DEVICE_TOKEN")[1]["data"]["voip_token"].asString(), "voip-secret-2");
  // Dumped after both updates, so one search of the text covers the log lines of each.
  const std::string log = QVLogDump();
  EXPECT_EQ(log.find("device-secret-1"), std::string::npos);
  EXPECT_EQ(log.find("voip-secret-2"), std::string::npos);

  // One missing value is enough to hold the whole entry back. The full call after it then has to
  // be the only POST_LOG, which Only confirms.
  wrapper().postUCCallLogToServer("m", "u", std::nullopt);
  EXPECT_TRUE(core().RequestsOf("POST_LOG").empty());
  wrapper().postUCCallLogToServer("m", "u", "linux");
  const Json::Value log0 = Only("POST_LOG")["data"]["log"][0];
  EXPECT_EQ(log0["message"].asString(), "m");
  EXPECT_EQ(log0["platform"].asString(), "linux");
  EXPECT_EQ(log0["meet_key"].asString(), "u");
}

// The id the anonymous queries send for a binder id, by the prefix learned.
struct AccessIdRow {
  std::string prefix;
  std::string binderId;
  std::string sent;
};

TEST_F(WrapperAccountTest, AccessBinderIds) {
  // Scripted once for all the rows: the ClearRequests in the loop drops the recorded requests, not
  // this answer.
  core().Script("QUERY_ANONYMOUS_ACTOR", {kAnswered, Success(R"({"actor_id":"A1"})"), {}, {}});
  const std::vector<AccessIdRow> rows = {
      {"access", "B1", "access_B1"},
      {"access", "access_B1", "access_B1"},
      // Only the prefix at the start counts.
      {"access", "Baccess_1", "access_Baccess_1"},
      {"access", "accessB1", "access_accessB1"},
      // Nothing learned yet: the id as it is.
      {"", "B1", "B1"},
  };
  for (const AccessIdRow& row : rows) {
    SCOPED_TRACE(row.binderId);
    // Without this the second row would find two requests and Only would fail.
    core().ClearRequests();
    // Set for each row because the wrapper outlives the row; the last row depends on it to undo
    // "access".
    wrapper().setAccessBinderPrefix(row.prefix);
    const std::shared_ptr<QVBaseMember> actor = access().getAnonymousActorWithBinderID(row.binderId);
    EXPECT_EQ(Only("QUERY_ANONYMOUS_ACTOR")["data"]["access_board_id"].asString(), row.sent);
    ASSERT_TRUE(actor);
    EXPECT_EQ(actor->uuid(), "A1");
    // The actor carries the id that was sent, not the one asked for: asking for "B1" under the
    // prefix "access" gives an actor whose object id is "access_B1".
    EXPECT_EQ(actor->objectId(), row.sent);
  }
  core().ClearRequests();
  EXPECT_FALSE(access().getAnonymousActorWithBinderID(""));
  // The call above is turned down before anything reaches the core.
  EXPECT_TRUE(core().requests().empty());
  core().Script("QUERY_ANONYMOUS_SELF_USER", {kAnswered, Success(R"({"self_user_id":""})"), {}, {}});
  EXPECT_FALSE(access().getAnonymousSelfMemberWithBinderID("B1"));
  core().Script("QUERY_ANONYMOUS_SELF_USER", {kAnswered, Success(R"({"self_user_id":"S1"})"), {}, {}});
  EXPECT_EQ(access().getAnonymousSelfMemberWithBinderID("B1")->objectId(), "S1");
}

TEST_F(WrapperAccountTest, DecodeAccessToken) {
  core().Script("GET_USERID_FROM_ACCESSTOKEN", {kAnswered, Success(R"({"user_id":"U7"})"), {}, {}});
  EXPECT_EQ(wrapper().decodeAccessToken("t"), "U7");
  EXPECT_EQ(Only("GET_USERID_FROM_ACCESSTOKEN")["data"]["access_token"].asString(), "t");
  // The same call is now refused by the core. The method has no error to hand over, so all the
  // caller sees is a missing id.
  core().Script("GET_USERID_FROM_ACCESSTOKEN", {10002, kFailed, {}, {}});
  EXPECT_FALSE(wrapper().decodeAccessToken("t"));
  core().Script("GET_USERID_FROM_ACCESSTOKEN", {kAnswered, "", {}, {}});
  EXPECT_FALSE(wrapper().decodeAccessToken("t"));
}

// No answers are scripted, because none of these calls may reach the core.
TEST_F(WrapperAccountTest, RefusalsBeforeSending) {
  access().fetchOrgFromtoken("", [this](const QVErrorOpt& e, const auto& org, const auto& member) {
    // The suffix would show up in the comparison if an org or a member were passed along with the
    // error.
    calls.push_back("org " + HeardWithText(e) + (org || member ? " results" : ""));
  });
  wrapper().unLoadBoardWithID("", [this](const QVErrorOpt& e) { calls.push_back("unload " + HeardWithText(e)); });
  wrapper().queryBinderExistWithID("", [this](const QVErrorOpt& e, bool exists) {
    calls.push_back("exists " + HeardWithText(e) + (exists ? " yes" : " no"));
  });
  // Nobody signed in: no error, and not there.
  wrapper().queryBinderExistWithID("B1", [this](const QVErrorOpt& e, bool exists) {
    calls.push_back("exists " + HeardWithText(e) + (exists ? " yes" : " no"));
  });
  // The order matches the order of the calls, and PlayLater is not used: each refusal is heard
  // before its method returns. The last entry comes from "B1" being asked for while no user id is
  // set.
  EXPECT_EQ(calls, (std::vector<std::string>{"org error 400 binder ID is empty", "unload error 400 binder ID is empty",
                                             "exists error 400 binder ID is empty no", "exists ok no"}));
  EXPECT_TRUE(core().requests().empty());
}

TEST_F(WrapperAccountTest, CompletionsReadTheAnswer) {
  core().Script("ANONYMOUS_QUERY_BOARD_BY_TOKEN",
                {kAnswered, Success(R"({"board_id":"B1","invited_user_id":"U2","invited_user_email":"e@x"})"), {}, {}});
  wrapper().fetchBinderFromToken("", [this](const QVErrorOpt& e, const auto& board, const auto& user, const auto& email) {
    calls.push_back(HeardWithText(e) + " " + board.value_or("-") + " " + user.value_or("-") + " " + email.value_or("-"));
  });
  // The request is still sent, but without the key, rather than with an empty value.
  EXPECT_FALSE(Only("ANONYMOUS_QUERY_BOARD_BY_TOKEN")["data"].isMember("token"));

  core().Script("GET_PASSWORD_RULE",
                {kAnswered,
                 Success(R"({"rule":{"character":8,"digit":1,"lowercase":1,"uppercase":0,"special_characters":"!#"}})"),
                 {}, {}});
  // Declared outside the lambda and captured by reference. That works because the answer is
  // immediate, so the completion has run before the assertion below reads it.
  std::optional<QVPasswordRule> rule;
  wrapper().fetchPasswordRuleWithCompletionHandler([&](const QVErrorOpt&, const std::optional<QVPasswordRule>& got) {
    rule = got;
  });
  // An ASSERT, since the lines after it dereference the rule.
  ASSERT_TRUE(rule);
  // The answer's "character" count of 8 is what ends up in maxLength.
  EXPECT_EQ(rule->maxLength, 8u);
  EXPECT_EQ(rule->includeNumber, 1u);
  EXPECT_EQ(rule->includeLowercaseChar, 1u);
  EXPECT_EQ(rule->includeUppercaseChar, 0u);
  // Stays 0 although the answer lists "!#": the characters themselves go to specialCharUnit, and
  // the answer gives no count for them.
  EXPECT_EQ(rule->includeSpecialChar, 0u);
  EXPECT_EQ(rule->specialCharUnit, "!#");

  core().Script("ANONYMOUS_QUERY_GROUP_BY_TOKEN",
                {kAnswered, Success(R"({"group_id":"G1","group_user_id":""})"), {}, {}});
  // The org and the member are reported separately, so an org can arrive without an error while
  // the member is missing; the dash in "ok G1 -" stands for that.
  access().fetchOrgFromtoken("tok", [this](const QVErrorOpt& e, const auto& org, const auto& member) {
    calls.push_back(HeardWithText(e) + " " + (org ? org->objectId() : "-") + " " + (member ? member->uuid() : "-"));
  });
  core().Script("GET_PERSONAL_ROOM_BY_ALIAS", {10002, kFailed, {}, {}});
  wrapper().fetchPersonalRoomByOrgAlias("", "ada", [this](const QVErrorOpt& e, const auto& key) {
    calls.push_back(HeardWithText(e) + " " + key.value_or("-"));
  });
  // Only the user alias "ada" was given, so the org alias must not appear in the data at all.
  EXPECT_FALSE(Only("GET_PERSONAL_ROOM_BY_ALIAS")["data"].isMember("org_alias"));
  // Three entries for four fetches, because the password rule's completion stores its result in
  // rule and not in calls.
  EXPECT_EQ(calls, (std::vector<std::string>{"ok B1 U2 e@x", "ok G1 -", "error 406 bad token -"}));
}

// How the core answers the plan fetch, the existence query or a crash
// report, and what the completion hears: once, whatever follows.
struct OnceRow {
  const char* name;
  // The core's return value for the send; the next field is the text it gives back at the same
  // moment.
  long result;
  std::string now;
  // Answers delivered by PlayLater after the send has returned. Those after the deciding one are
  // there to be ignored.
  std::vector<std::string> later;
  // The single entry expected in calls.
  std::string heard;
};

TEST_F(WrapperAccountTest, PlanExistenceAndCrashReportCompleteOnce) {
  // The existence query needs a user. Without one it would answer no before sending, and the
  // requests checked below would not exist.
  model.wrapper->setCurrentUserId("U1");
  // In the first row "ok pro" comes from the first later answer, and the empty success after it
  // must not run the completion again. The last row does the same with a success following a
  // failure.
  const std::vector<OnceRow> plans = {
      {"later", kLater, kPending, {Success(R"({"plan_pack_info":{"name":"pro"}})"), Success("{}")}, "ok pro"},
      // A failure at once ends the fetch.
      {"failed at once", 10002, kFailed, {}, "error 406 bad token"},
      {"failed later", kLater, kPending, {kFailed, Success("{}")}, "error 406 bad token"},
  };
  for (const OnceRow& row : plans) {
    SCOPED_TRACE(row.name);
    calls.clear();
    core().Script("GET_PLAN_PACK_INFO", {row.result, row.now, {}, row.later});
    wrapper().fetchPlanPackageInfoWithCompletionHandler([this](const QVErrorOpt& e, const std::optional<Json::Value>& plan) {
      calls.push_back(HeardWithText(e) + (plan ? " " + (*plan)["name"].asString() : ""));
    });
    // Played for each row, including those with nothing queued, so that a stray second call would
    // have happened before the comparison.
    core().PlayLater();
    EXPECT_EQ(calls, std::vector<std::string>{row.heard});
  }
  // The first row is answered yes at once and then contradicted by a later no; "ok yes" alone
  // shows that the late answer is dropped. In the second a failure follows the yes and is dropped
  // too.
  const std::vector<OnceRow> exists = {
      {"at once", kAnswered, Success(R"({"is_exist":true})"), {Success(R"({"is_exist":false})")}, "ok yes"},
      {"later", kLater, kPending, {Success(R"({"is_exist":true})"), kFailed}, "ok yes"},
      {"failed", 10002, kFailed, {}, "error 406 bad token no"},
  };
  for (const OnceRow& row : exists) {
    SCOPED_TRACE(row.name);
    calls.clear();
    // Needed here but not in the plan loop, because this one counts requests through Only.
    core().ClearRequests();
    core().Script("QUERY_BOARD_EXISTS", {row.result, row.now, {}, row.later});
    wrapper().queryBinderExistWithID("B1", [this](const QVErrorOpt& e, bool found) {
      calls.push_back(HeardWithText(e) + (found ? " yes" : " no"));
    });
    const Json::Value sent = Only("QUERY_BOARD_EXISTS");
    // The user travels in object_id and the binder in the data, so swapping the two would be
    // caught here.
    EXPECT_EQ(sent["object_id"].asString(), "U1");
    EXPECT_EQ(sent["data"]["board_id"].asString(), "B1");
    core().PlayLater();
    EXPECT_EQ(calls, std::vector<std::string>{row.heard});
  }
  // The crash report's sender hears whether the server took it.
  const std::vector<OnceRow> crashes = {
      {"taken", kLater, kPending, {Success("{}"), kFailed}, "ok"},
      {"refused", kLater, kPending, {kFailed, Success("{}")}, "error 406 bad token"},
      {"refused at once", 10002, kFailed, {}, "error 406 bad token"},
  };
  for (const OnceRow& row : crashes) {
    SCOPED_TRACE(row.name);
    calls.clear();
    core().ClearRequests();
    core().Script("UPLOAD_CRASH_REPORT_FILE", {row.result, row.now, {}, row.later});
    wrapper().uploadCrashReportFile("/tmp/native.crash.1",
                                    [this](const QVErrorOpt& e) { calls.push_back(HeardWithText(e)); });
    // The path is only text to the wrapper; the test creates no such file, and the request must
    // carry the path unchanged.
    EXPECT_EQ(Only("UPLOAD_CRASH_REPORT_FILE")["data"]["crash_file"].asString(), "/tmp/native.crash.1");
    core().PlayLater();
    EXPECT_EQ(calls, std::vector<std::string>{row.heard});
  }
}

// The access-token chain: what the core says at each step, and the file and
// binder id the completion gets.
struct TokenRow {
  const char* name;
  std::string read;  // the answer to READ_BOARD_BY_ACCESS_TOKEN
  // Becomes is_exist in the answer to QUERY_BOARD_EXISTS.
  bool owned;
  std::string signature;  // the signature id found, empty for none
  std::string heard;
  // Compared in order, after the requests for reading the token and loading the binder have been
  // filtered out.
  std::vector<std::string> types;  // the requests of the chain after the read
};

// Follows the chain from token to file: the read gives the original and the access binder id, then
// come the existence query and the signature query. The file itself is queried only when the
// binder is the user's and no signature was found.
TEST_F(WrapperAccountTest, TheFileOfAnAccessTokenLink) {
  // Without a user the existence query would be answered locally, and its type would be missing
  // from the lists below.
  model.wrapper->setCurrentUserId("U1");
  const std::string read = Success(R"({"original_board_id":"B9","access_board_id":"access_B9"})");
  // A signature id decides the result and is reported with the access binder id, "S1 in
  // access_B9". Otherwise the original id "B9" is given: with F7 if the user has the binder, with
  // no file if not. A failed read stops the chain before its next request.
  const std::vector<TokenRow> rows = {
      {"a signature document", read, true, "S1", "ok S1 in access_B9",
       {"QUERY_BOARD_EXISTS", "ANONYMOUS_QUERY_IS_SIGNATURE"}},
      {"not the user's binder", read, false, "", "ok none in B9",
       {"QUERY_BOARD_EXISTS", "ANONYMOUS_QUERY_IS_SIGNATURE"}},
      {"the user's binder", read, true, "", "ok F7 in B9",
       {"QUERY_BOARD_EXISTS", "ANONYMOUS_QUERY_IS_SIGNATURE", "QUERY_ANONYMOUS_FILE"}},
      {"a wrong token", kFailed, true, "", "error 406 bad token none", {}},
  };
  // This and the next two answers do not vary by row, so they are scripted once, before the loop.
  // All are immediate.
  core().Script("IS_BOARD_SUBSCRIBED", {kAnswered, Success(R"({"is_subscribed":false})"), {}, {}});
  core().Script("SUBSCRIBE_BOARD", {kAnswered, Success(R"({"state":"BOARD_STATE_UPTODATE"})"), {}, {}});
  core().Script("QUERY_ANONYMOUS_FILE", {kAnswered, Success(R"({"file_id":"F7"})"), {}, {}});
  for (const TokenRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A static call: binder instances are not held by the fixture, so one left by the row before
    // could otherwise be reused here.
    QVBinderModelImp::releaseAllInstance();
    core().ClearRequests();
    calls.clear();
    // Resets the prefix so that the check below proves this row's own read taught it.
    wrapper().setAccessBinderPrefix("");
    // The comparison is by content, std::string against the character array, so only the
    // wrong-token row gets the failing return value to match its text.
    core().Script("READ_BOARD_BY_ACCESS_TOKEN", {row.read == kFailed ? 10002 : kAnswered, row.read, {}, {}});
    core().Script("QUERY_BOARD_EXISTS",
                  {kAnswered, Success(std::string(R"({"is_exist":)") + (row.owned ? "true" : "false") + "}"), {}, {}});
    core().Script("ANONYMOUS_QUERY_IS_SIGNATURE", {kAnswered, Success(R"({"signature_id":")" + row.signature + R"("})"), {}, {}});
    access().fetchFileInBinderWithAccessToken("tok", 67, [this](const QVErrorOpt& e, const auto& file, const auto& binder) {
      // Builds three forms: "S1 in access_B9" with a file, "none in B9" with only a binder id, and
      // "none" with neither.
      calls.push_back(HeardWithText(e) + " " + (file ? file->uuid() + " in " + binder.value_or("-") : std::string("none")) +
                      (file || !binder ? "" : " in " + *binder));
    });
    // Every step is answered at once, so the whole chain has finished by the time the call returns
    // and PlayLater is not needed.
    EXPECT_EQ(calls, std::vector<std::string>{row.heard});
    std::vector<std::string> types;
    for (const auto& request : core().requests()) {
      const std::string type = request.json["type"].asString();
      // These types belong to reading the token and to loading the binder. Leaving them out keeps
      // the test from depending on how many of them a load takes.
      if (type != "READ_BOARD_BY_ACCESS_TOKEN" && type != "IS_BOARD_SUBSCRIBED" && type != "SUBSCRIBE_BOARD" &&
          type != "UNSUBSCRIBE_BOARD" && type != "RETRIEVE_LIST") {
        types.push_back(type);
      }
    }
    EXPECT_EQ(types, row.types);
    if (row.read != kFailed) {
      // The read paired "B9" with "access_B9"; what stands before "_B9" is the prefix.
      EXPECT_EQ(wrapper().accessBinderPrefix(), "access");
      // The two queries use different ids: existence is asked for the original binder, the
      // signature for the access binder, as the next line checks.
      EXPECT_EQ(Only("QUERY_BOARD_EXISTS")["data"]["board_id"].asString(), "B9");
      EXPECT_EQ(Only("ANONYMOUS_QUERY_IS_SIGNATURE")["data"], qvtest::JsonOf(R"({"access_board_id":"access_B9","sequence":67})"));
    }
  }
  // Clears the last row's traffic, so the empty request list at the end speaks only for the two
  // refusals.
  core().ClearRequests();
  calls.clear();
  access().fetchFileInBinderWithAccessToken("", 1, [this](const QVErrorOpt& e, const auto&, const auto&) {
    calls.push_back(HeardWithText(e));
  });
  access().fetchFileWithSequence(1, std::nullopt, "", [this](const QVErrorOpt& e, const auto&) { calls.push_back(HeardWithText(e)); });
  EXPECT_EQ(calls, (std::vector<std::string>{"error 400 access token is empty", "error 400 binder id can't be nil"}));
  EXPECT_TRUE(core().requests().empty());
}

TEST_F(WrapperAccountTest, ACopyOutOfAnAccessBinder) {
  // Set by hand because this path reads no token first; it is why "B9" goes out as "access_B9" in
  // the requests below.
  wrapper().setAccessBinderPrefix("access");
  core().Script("IS_BOARD_SUBSCRIBED", {kAnswered, Success(R"({"is_subscribed":false})"), {}, {}});
  core().Script("SUBSCRIBE_BOARD", {kAnswered, Success(R"({"state":"BOARD_STATE_UPTODATE"})"), {}, {}});
  // Describes the copy, not the source: 70 and "c70" are what the file query afterwards has to
  // use.
  core().Script("COPY_FILE_FROM_BOARD", {kAnswered, Success(R"({"file_sequence":70,"file_clientUuid":"c70"})"), {}, {}});
  core().Script("QUERY_ANONYMOUS_FILE", {kAnswered, Success(R"({"file_id":"F70"})"), {}, {}});
  // The source file can be named by sequence or by client uuid, and monostate names none, in which
  // case both keys are left out. The access token is sent in all three.
  const std::vector<std::pair<QVTokenAccess::FileSequenceOrUUID, std::string>> rows = {
      {uint64_t{67}, R"({"access_board_id":"access_B9","new_board_id":"T1","access_token":"tok","sequence":67})"},
      {std::string("c67"), R"({"access_board_id":"access_B9","new_board_id":"T1","access_token":"tok","client_uuid":"c67"})"},
      {std::monostate(), R"({"access_board_id":"access_B9","new_board_id":"T1","access_token":"tok"})"},
  };
  for (const auto& [file, data] : rows) {
    SCOPED_TRACE(data);
    QVBinderModelImp::releaseAllInstance();
    core().ClearRequests();
    calls.clear();
    access().copyFileFromAnonymousBinder("B9", file, "T1", "tok", [this](const QVErrorOpt& e, const auto& copied) {
      calls.push_back(HeardWithText(e) + " " + (copied ? copied->uuid() + " in " + copied->objectId() : std::string("none")));
    });
    // Compares the whole object, so an extra key fails the test just as a missing one does.
    EXPECT_EQ(Only("COPY_FILE_FROM_BOARD")["data"], qvtest::JsonOf(data));
    // The source binder is unloaded exactly once for each copy, under its prefixed id.
    EXPECT_EQ(Only("UNLOAD_ACCESS_TOKEN_BOARD")["data"]["access_board_id"].asString(), "access_B9");
    // The lookup goes to the target "T1" with the copy's own numbers. Searching with the source's
    // 67 or "c67" would be the mistake this guards against.
    EXPECT_EQ(Only("QUERY_ANONYMOUS_FILE")["data"], qvtest::JsonOf(R"({"file_sequence":70,"board_id":"T1","file_clientUuid":"c70"})"));
    EXPECT_EQ(calls, std::vector<std::string>{"ok F70 in T1"});
  }
  calls.clear();
  access().copyFileFromAnonymousBinder("B9", uint64_t{1}, "", "tok", [this](const QVErrorOpt& e, const auto&) {
    calls.push_back(HeardWithText(e));
  });
  // An empty target binder is refused with the same text as the wrapper's own empty-id refusals.
  EXPECT_EQ(calls, std::vector<std::string>{"error 400 binder ID is empty"});
}

}  // namespace
