// The user's call logs and profile tags: their properties and changes.
#include <gtest/gtest.h>

#include "boarddef.pb.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/useritems/CQVUserCallLog.h"
#include "core/useritems/CQVUserTag.h"
#include "testing/fakes/UserTestSupport.h"

namespace {

using qvusertest::ParseText;
using qvusertest::UserFixture;

// The fixed server time; the update times in the fixture are chosen relative to it.
constexpr uint64_t kNow = 1700000000000;

// A user with three call logs and a tag. The third call, sequence 53, is the item that requests
// are sent to.
class CallLogs : public ::testing::Test {
 protected:
  CallLogs() {
    f.Make(R"(
      id: "U1"
      call_logs { sequence: 51 status: CALL_STATUS_RINGING updated_time: 1699999969000 }
      call_logs { sequence: 52 status: CALL_STATUS_RINGING updated_time: 1699999967000 }
      call_logs { sequence: 53 status: CALL_STATUS_CONNECTED updated_time: 1699999999000
                  peer { sip_address: "sip:a" client_type: CLIENT_TYPE_PHONE user { id: "P" name: "peer" } } }
      tags { sequence: 61 name: "color" string_value: "blue" })");
    // IsTimeout reads this time through the current host, so the results do not depend on the
    // machine's clock.
    f.host.server_time = kNow;
    // Index 2 is the connected call with a peer, which is why the expected updates carry sequence
    // 53.
    call_log = std::make_shared<CQVUserCallLog>(f.user, f.user->GetCacheObject().user().call_logs(2));
    f.user->AddItemObject(call_log);
  }
  // Starts with the quote that closes the request type, so callers leave that string open before
  // appending this.
  std::string Item() { return R"(","item_id":")" + call_log->GetId() + "\""; }

  UserFixture f;
  std::shared_ptr<CQVUserCallLog> call_log;
};

TEST_F(CallLogs, TimeoutAfterThirtyTwoSecondsOfRinging) {
  // These items can live on the stack because IsTimeout never calls shared_from_this; sending an
  // update would need a shared pointer.
  const auto& logs = f.user->GetCacheObject().user().call_logs();
  // Updated 31 s and 33 s ago; a connected call never times out.
  EXPECT_TRUE(CQVUserCallLog(f.user, logs.Get(0)).IsTimeout());
  EXPECT_FALSE(CQVUserCallLog(f.user, logs.Get(1)).IsTimeout());
  EXPECT_FALSE(call_log->IsTimeout());
}

TEST_F(CallLogs, PeerPropertiesAndUnansweredListsAnswered) {
  // "status" has no reader of its own and comes from the record's field. The last name is unset in
  // the fixture and reads as an empty string. The expected keys are in alphabetical order, not in
  // the order asked.
  f.Call(R"({"request_id":"p","type":"RETRIEVE_PROPERTY)" + Item() +
         R"(,"data":{"properties":["peer_user_id","peer_name","peer_last_name","peer_sip_address",)"
         R"("peer_client_type","status","is_timeout"]}})");
  EXPECT_EQ(f.LastData("p"),
            R"({"properties":{"is_timeout":false,"peer_client_type":20,"peer_last_name":"","peer_name":"peer",)"
            R"("peer_sip_address":"sip:a","peer_user_id":"P","status":130}})");
  f.Call(R"({"request_id":"b","type":"RETRIEVE_LIST)" + Item() + R"(,"data":{"property":"boards"}})");
  EXPECT_EQ(f.LastData("b"), R"({"boards":[]})");
  // A list name other than "boards" is answered too, but with an error.
  f.Call(R"({"request_id":"x","type":"RETRIEVE_LIST)" + Item() + R"(,"data":{"property":"x"}})");
  EXPECT_EQ((*f.fake.AnswersOf("x").back())["error"]["detail_code"].asInt(), 406);
  EXPECT_TRUE(f.fake.AnswerProblems().empty());
}

// Each case gives either the exact object sent or the refusal code. Status 230 is a known value
// and is sent, 231 is not and gets 400. An empty dtmf_digits is present, so it is sent as an empty
// string, while an empty object gets 404.
TEST_F(CallLogs, UpdatesSendOnlyWhatIsGivenAndRefuseValuesOutsideTheirEnumeration) {
  struct Case {
    const char* data;
    const char* sent;  // empty: refused with the detail code
    int detail_code;
  } const cases[] = {
      {R"({"call_status":230})", R"(user { id: "U1" call_logs { status: CALL_STATUS_ENDED sequence: 53 } })", 0},
      {R"({"peer_sip_address":"sip:b"})", R"(user { id: "U1" call_logs { peer { sip_address: "sip:b" } sequence: 53 } })",
       0},
      {R"({"dtmf_digits":""})", R"(user { id: "U1" call_logs { sequence: 53 dtmf_digits: "" } })", 0},
      {R"({})", "", 404},
      {R"({"call_status":231})", "", 400},
      {R"({"call_type":10,"peer_client_type":7})", "", 400},
  };
  int index = 0;
  for (const Case& c : cases) {
    // A separate id for each case, u0 to u5, keeps AnswersOf from finding the answer of an earlier
    // one.
    const std::string id = "u" + std::to_string(index++);
    // Sent requests pile up over the loop, so each case compares with the count before it.
    const size_t before = f.fake.sent().size();
    f.Call(R"({"request_id":")" + id + R"(","type":"USER_UPDATE_CALL_LOG)" + Item() + R"(,"data":)" + c.data + "}");
    if (*c.sent) {
      // An assertion rather than an expectation: without a new request, back() would show an
      // earlier case or read an empty list.
      ASSERT_EQ(f.fake.sent().size(), before + 1) << c.data;
      const ClientRequest& sent = *f.fake.sent().back().request;
      EXPECT_EQ(sent.type(), USER_REQUEST_UPDATE_CALL_LOG);
      // The printed form shows which fields are set, so an empty peer attached by mistake would
      // fail here. Both sides are printed from parsed messages, so the field order in the table
      // does not matter.
      EXPECT_EQ(sent.object().DebugString(), ParseText<CacheObject>(c.sent).DebugString()) << c.data;
    } else {
      EXPECT_EQ(f.fake.sent().size(), before) << c.data;
      EXPECT_EQ((*f.fake.AnswersOf(id).back())["error"]["detail_code"].asInt(), c.detail_code) << c.data;
    }
  }
}

// With the second service null, both updates return the disconnected result at once, and their
// requests must still each be answered with an error.
TEST_F(CallLogs, WithoutAnObjectManagerTagAndCallLogUpdatesEndWithNoConnection) {
  auto tag = std::make_shared<CQVUserTag>(f.user->GetCacheObject().user().tags(0));
  f.user->AddItemObject(tag);
  QVCoreServices::Install(&f.fake, nullptr);
  EXPECT_EQ(f.Call(R"({"request_id":"c","type":"USER_UPDATE_CALL_LOG)" + Item() +
                   R"(,"data":{"call_status":230}})"),
            QV_RESULT_DISCONNECTED);
  EXPECT_EQ(f.Call(R"({"request_id":"t","type":"USER_UPDATE_TAG","item_id":")" + tag->GetId() +
                   R"(","data":{"value":"red"}})"),
            QV_RESULT_DISCONNECTED);
  for (const char* id : {"c", "t"})
    EXPECT_EQ((*f.fake.AnswersOf(id).back())["error"]["detail_code"].asInt(), 3000);
  EXPECT_TRUE(f.fake.AnswerProblems().empty());
}

// Four requests follow the property read, two of which reach the server; the empty update and the
// list are answered locally.
TEST(UserTags, UpdateSendsThePresentMembersAndAnswersWithTheServersCode) {
  UserFixture f;
  f.Make(R"(id: "U1" tags { sequence: 61 name: "color" string_value: "blue" })");
  auto tag = std::make_shared<CQVUserTag>(f.user->GetCacheObject().user().tags(0));
  f.user->AddItemObject(tag);
  const std::string item = R"(,"item_id":")" + tag->GetId() + "\"";
  f.Call(R"({"request_id":"p","type":"RETRIEVE_PROPERTY")" + item + R"(,"data":{"properties":["key","value","sequence"]}})");
  EXPECT_EQ(f.LastData("p"), R"({"properties":{"key":"color","sequence":61,"value":"blue"}})");
  f.Call(R"({"request_id":"v","type":"USER_UPDATE_TAG")" + item + R"(,"data":{"value":"red"}})");
  f.Call(R"({"request_id":"k","type":"USER_UPDATE_TAG")" + item + R"(,"data":{"key":"","value":"x"}})");
  f.Call(R"({"request_id":"e","type":"USER_UPDATE_TAG")" + item + R"(,"data":{}})");
  f.Call(R"({"request_id":"l","type":"RETRIEVE_LIST")" + item + R"(,"data":{"property":"tags"}})");
  ASSERT_EQ(f.fake.sent().size(), 2u);
  // Only the tag's sequence and the given value are sent. In the next request the empty "key" is
  // present, so it goes out as an empty name.
  EXPECT_EQ(f.fake.sent()[0].request->object().DebugString(),
            ParseText<CacheObject>(R"(user { tags { sequence: 61 string_value: "red" } })").DebugString());
  EXPECT_EQ(f.fake.sent()[1].request->object().DebugString(),
            ParseText<CacheObject>(R"(user { tags { sequence: 61 name: "" string_value: "x" } })").DebugString());
  // An empty tag update is refused with 406, unlike the 404 of an empty call log update.
  EXPECT_EQ((*f.fake.AnswersOf("e").back())["error"]["detail_code"].asInt(), 406);
  EXPECT_EQ(f.LastData("l"), R"({"tags":[]})");
  // The index follows the order of sending: 0 is request "v" and 1 is request "k".
  f.fake.Respond(0, R"(code: RESPONSE_ERROR_PERMISSION detail_code: ERROR_INVALID_BOARD_ID)");
  f.fake.Respond(1, "code: RESPONSE_SUCCESS");
  // The answer carries the server's detail code rather than its general response code.
  EXPECT_EQ((*f.fake.AnswersOf("v").back())["error"]["detail_code"].asInt(), ERROR_INVALID_BOARD_ID);
  EXPECT_EQ((*f.fake.AnswersOf("k").back())["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_TRUE(f.fake.AnswerProblems().empty());
}

}  // namespace
