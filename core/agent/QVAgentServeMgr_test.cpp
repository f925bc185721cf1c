/*
 * Drives the agent server, the objects for a remote agent and the board's import of agent files
 * against a fake connection. JSON calls go in through the manager, and the client requests they
 * cause are read from the list of sent requests. Answers and pushes of the server are fed in as
 * protobuf text, and the posted JSON is then compared. Server answers are addressed by the index
 * of the sent request, so an extra or missing request shifts the indices that follow. Posted JSON
 * is drained between steps, so each check sees just what its own step caused. Time comes from a
 * variable of the fixture, and signatures are compared with those of the openssl tool.
 */
#include "core/agent/QVAgentServeMgr.h"

#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>

#include "boarddef.pb.h"
#include "core/agent/CQVAgent.h"
#include "core/agent/CQVAgentEntry.h"
#include "core/agent/QVAgentAuthorization.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/Singleton.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVDetailCodes.h"
#include "core/user/CQVUser.h"
#include "testing/OutsideTool.h"
#include "testing/fakes/FakeObjectMgr.h"
#include "testing/fakes/MakeTestBoard.h"
#include "testing/fakes/ManagerOnFakeConnection.h"

namespace {

using qvtest::ManagerOnFakeConnection;
using Posted = std::vector<std::pair<std::string, Json::Value>>;

// The fixture's server time in milliseconds. It is far larger than the authorisation window, so
// subtracting the window from this unsigned value cannot wrap below zero.
constexpr uint64_t kNow = 1700000000000;
// Shared by both sides: the server under test is started with it, and Signed() uses it for the
// pushes. A push signed with it is accepted on its signature only after a start with the same
// code.
constexpr char kCode[] = "s3cret";
// The item id of the agent record of sequence 6.
constexpr char kOffice[] = "00000000-0000-0000-0000-000000000006";

// The signed-in user with this computer's agent "mac-1" (A1, named "desk")
// and another computer's agent "pc-2" (A2) that asks for an access code.
constexpr const char* kUser = R"(user { id: 'U1' email: 'ada@example.test' revision: 3 tokens: 'tok'
  agents { sequence: 5 agent { id: 'A1' name: 'desk' unique_id: 'mac-1' os_type: OS_TYPE_MAC } }
  agents { sequence: 6 agent { id: 'A2' name: 'office' unique_id: 'pc-2' os_type: OS_TYPE_WINDOWS
                               passcode_protected: true } } })";
// The same user without any agent record, so a start finds nothing for "mac-1" and has to register
// first.
constexpr const char* kNewUser = R"(user { id: 'U1' email: 'ada@example.test' revision: 3 tokens: 'tok' })";

// HMAC-SHA1 in Base64 as openssl computes it.
std::string OpensslAuthorization(const std::string& key, const std::string& text) {
  // The key is part of the command line and must be quoted for the shell, while the text is passed
  // separately and may hold line feeds and backslashes. `-w0` keeps base64 from wrapping or ending
  // the line, so the output can be compared with a signature as it is.
  return qvtest::RunTool("openssl dgst -sha1 -binary -hmac " + qvtest::ShellQuote(key) + " | base64 -w0", text)
      .output;
}

// Drops one line feed at the end of the written JSON, so that the text can be compared with a
// literal such as {"get_path":...} character for character.
std::string Compact(const Json::Value& value) {
  std::string text = QVJsonUtility::WriteJson(value);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The events posted, as "request_id NAME key=value ...".
std::vector<std::string> Events(const Posted& posted) {
  // Final answers have no data.event, so the inner loop runs zero times for them. An empty result
  // therefore means that no event was posted, not that nothing was posted; tests that need the
  // latter check TakePosted() itself.
  std::vector<std::string> names;
  for (const auto& [id, answer] : posted) {
    for (const Json::Value& event : answer["data"]["event"]) {
      std::string text = id + " " + event["name"].asString();
      for (const std::string& key : event.getMemberNames()) {
        // The item id differs from push to push and would make exact comparison impossible, so it
        // is left out here and read with ItemIdOf(). The name already leads the text.
        if (key != "name" && key != "AGENTSERVE_ITEM_ID") text += " " + key + "=" + event[key].asString();
      }
      names.push_back(text);
    }
  }
  return names;
}

// Gives the item id of the first event found and an empty string when there is none. Callers drain
// the posted JSON after each push, so the first event is the one of the push they mean.
std::string ItemIdOf(const Posted& posted) {
  for (const auto& [id, answer] : posted) {
    for (const Json::Value& event : answer["data"]["event"]) return event["AGENTSERVE_ITEM_ID"].asString();
  }
  return std::string();
}

// Fixture with a signed-in user, a server on a clock the test controls and helpers for both ends:
// Start() and StartOnline() act as the application, Push() as the server handing on another
// device's request.
class AgentServer : public ::testing::Test {
 protected:
  // The user's state is set and the clock replaced before the posted JSON is drained, so whatever
  // the set-up posts does not count in the test that follows.
  explicit AgentServer(const char* user = kUser) : m(user) {
    m.Core().SetUserState(2, 0);
    // The lambda reads the member at each call, so a test moves time by changing `now` and need
    // not set the clock again.
    Server().SetClock([this] { return now; });
    m.TakePosted();
  }
  // Looked up at each call because the core makes and releases the instance. The pointer is
  // dereferenced unchecked: after m.DestroyCore() this must not be called.
  QVAgentServeMgr& Server() { return *quorvel::Singleton<QVAgentServeMgr>::Instance(); }
  std::vector<qvtest::FakeConnection::Sent>& Sent() { return m.Sent(); }
  // Needs at least one sent request, since back() on an empty vector is undefined. Tests therefore
  // check the size first or call this right after a step that sends.
  const ClientRequest& Last() { return *Sent().back().request; }
  // The request id matters beyond the answer: the events of the server are posted under it too,
  // which is why many tests expect "start" in front of the event's name.
  std::pair<long, Json::Value> Start(const std::string& pass_code, const std::string& name = "desk",
                                     const std::string& request_id = "start") {
    Json::Value request;
    request["type"] = "START_AGENT_SERVE";
    request["request_id"] = request_id;
    request["data"]["unique_id"] = "mac-1";
    request["data"]["name"] = name;
    // FirstStartRegistersUpdatesAndGoesOnline expects this number to arrive at the server as
    // OS_TYPE_MAC.
    request["data"]["os_type"] = 100;
    // Without an access code the member is left out altogether instead of being sent as an empty
    // string.
    if (!pass_code.empty()) request["data"]["pass_code"] = pass_code;
    return m.Call(Compact(request));
  }
  // Started and online with the access code.
  void StartOnline(const std::string& pass_code) {
    // A start takes one to three steps. With no code and the recorded name "desk" it sends just
    // the online request; with a code it registers, updates and goes online. Each round answers
    // the newest request, and the limit of three keeps a start that never gets online from looping
    // for ever.
    Start(pass_code);
    for (size_t guard = 0; guard < 3 && !Server().IsOnline(); ++guard) m.Answer(Sent().size() - 1, "code: RESPONSE_SUCCESS");
    // A fatal assertion leaves this helper but not the test that called it, so the test goes on
    // after a failed start and its later failures may be mere consequences.
    ASSERT_TRUE(Server().IsOnline());
    m.TakePosted();
  }
  // A push of an entry in text format.
  void Push(const std::string& entry_text, const std::string& board_id = "") {
    // The entry and the board are siblings inside client_message. The board id is not a field of
    // the entry, and the board is left out when no id is given.
    std::string text = "client_message { entry { " + entry_text + " }";
    if (!board_id.empty()) text += " object { board { id: '" + board_id + "' } }";
    m.Push(text + " }");
  }
  // Signs with kCode whatever code the server was started with, the way a peer does that knows
  // that code.
  std::string Signed(const std::string& kind, uint64_t created, const std::string& parent) {
    return qvagent::Authorization(kCode, kind, created, parent);
  }
  // Builds a listing request whose signature fits its own fields. The signature covers the raw
  // parent path, while the text carries the escaped one; the parser turns the latter back into the
  // former.
  std::string SignedListPush(const std::string& channel, const std::string& parent, uint64_t created = kNow) {
    std::string escaped;
    for (char c : parent) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return "request_type: AGENT_REQUEST_LIST_FOLDER agent_id: 'A1' channel_id: '" + channel + "' parent_path: '" +
           escaped + "' created_time: " + std::to_string(created) + " authorization: '" +
           Signed("AGENT_REQUEST_LIST_FOLDER", created, parent) + "'";
  }

  // Declared before m on purpose: members are destroyed in reverse order, so the clock lambda
  // still reads a live value while m takes the core down.
  uint64_t now = kNow;
  ManagerOnFakeConnection m;
};

// The same fixture for a user who has no agent yet, for the starts that have to register.
class NewAgentServer : public AgentServer {
 protected:
  NewAgentServer() : AgentServer(kNewUser) {}
};

// Shares its name with the JSON library's namespace. Left of `::` the compiler looks only for
// namespaces, types and templates, so Json::Value still means the library's type, here and below.
JsonValuePtr Json(const std::string& text) {
  auto value = std::make_shared<Json::Value>();
  QVJsonUtility::ParseJson(text, *value);
  return value;
}

// Uses EXPECT and not ASSERT, so a wrong answer shows its code, detail code and description
// mismatches in one run.
void ExpectFailed(const JsonValuePtr& response, int detail_code, const char* description) {
  EXPECT_EQ((*response)["code"].asString(), "RESPONSE_FAILED");
  EXPECT_EQ((*response)["error"]["detail_code"].asInt(), detail_code);
  EXPECT_EQ((*response)["error"]["description"].asString(), description);
}

// Runs both item classes through their common base, so one table covers the same promises for
// each. Sequence and client uuid must come from the outer record (7 and "u-7" for the agent),
// which is where they are set here.
TEST(AgentObjects, ItemsTakeTheirIdentityFromTheirRecordAndRefuseUnknownTypes) {
  UserAgent record;
  record.set_sequence(7);
  record.set_revision(3);
  record.set_client_uuid("u-7");
  record.mutable_agent()->set_name("desk");
  auto agent = std::make_shared<CQVAgent>(record);
  Entry entry;
  entry.set_sequence(9);
  entry.set_client_uuid("e-9");
  entry.set_parent_path("C:\\docs");
  entry.set_name("a.txt");
  auto item = std::make_shared<CQVAgentEntry>(entry, agent);

  // The pointers are borrowed; the shared pointers `agent` and `item` above own the objects for
  // the whole test.
  struct Case {
    QVItemObject* item;
    const char* class_name;
    uint64_t sequence;
    const char* client_uuid;
  } cases[] = {{agent.get(), "CQVAgent", 7, "u-7"}, {item.get(), "CQVAgentEntry", 9, "e-9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_name);
    EXPECT_STREQ(c.item->GetClassName(), c.class_name);
    EXPECT_EQ(c.item->GetSequence(), c.sequence);
    EXPECT_EQ(c.item->GetClientUuid(), c.client_uuid);
    JsonValuePtr request = Json(R"({"request_id":"r1","type":"NO_SUCH_TYPE"})");
    JsonValuePtr response = std::make_shared<Json::Value>();
    // Items answer an unknown type with 400, whereas the agent server answers its own unknown
    // types with 404 and another text, as the next test shows.
    EXPECT_EQ(c.item->HandleSdkRequest(JsonRequestParameters(request), request, response), QV_RESULT_FAILED);
    ExpectFailed(response, 400, "unsupported request type");
  }
  // The path is the parent path, a backslash and the name.
  EXPECT_EQ(item->GetPath(), "C:\\docs\\a.txt");
  EXPECT_EQ(item->GetOwner(), agent);

  // The agent keeps its own copy of the record.
  record.set_revision(4);
  // The first check would read 4 if the object referred to the caller's record; the new revision
  // arrives only through SetUserAgent().
  EXPECT_EQ(agent->GetRevision(), 3u);
  agent->SetUserAgent(record);
  EXPECT_EQ(agent->GetRevision(), 4u);
}

// The server stands on the stack with no core, user or connection behind it, so refusing an
// unknown type or a null request must not depend on them.
TEST(QVAgentServeMgr, AnswersUnknownTypesNotSupported) {
  QVAgentServeMgr server;
  EXPECT_STREQ(server.GetClassName(), "CQVAgentServe");
  JsonValuePtr request = Json(R"({"request_id":"r1","type":"NO_SUCH_TYPE"})");
  JsonValuePtr response = std::make_shared<Json::Value>();
  EXPECT_EQ(server.HandleSdkRequest(request, response), QV_RESULT_FAILED);
  ExpectFailed(response, 404, "not support current agent serve request type");
  JsonValuePtr none;
  JsonValuePtr untouched = std::make_shared<Json::Value>();
  EXPECT_EQ(server.HandleSdkRequest(none, untouched), QV_RESULT_FAILED);
  // A fresh Json::Value is null, so a null value afterwards proves that not even an error was
  // written for the null request.
  EXPECT_TRUE(untouched->isNull());
}

// Fixes the signed text that both peers must build byte for byte: kind, line feed, created time in
// decimal, line feed, parent path, with nothing after it. With an empty path the text ends in the
// second line feed.
TEST(AgentAuthorization, MatchesOpensslAndRefusesOtherKinds) {
  const std::string text = "AGENT_REQUEST_LIST_FOLDER\n1700000000000\n";
  EXPECT_EQ(qvagent::Authorization(kCode, "AGENT_REQUEST_LIST_FOLDER", kNow, ""), OpensslAuthorization(kCode, text));
  // Backslash and blank go into the signed text unescaped: kind, then 5, then C:\a b.
  EXPECT_EQ(qvagent::Authorization("k", "AGENT_REQUEST_PREVIEW_FILE", 5, "C:\\a b"),
            OpensslAuthorization("k", "AGENT_REQUEST_PREVIEW_FILE\n5\nC:\\a b"));
  EXPECT_EQ(qvagent::KindName(AGENT_REQUEST_QUERY_UPLOAD_PROGRESS), "AGENT_REQUEST_QUERY_UPLOAD_PROGRESS");
  // A kind that cannot be signed has the empty name. A push of this kind raises no event even
  // without an access code, as WithoutAnAccessCodeEveryKindRaisesItsEvent shows.
  EXPECT_EQ(qvagent::KindName(AGENT_REQUEST_DELETE_ENTRY), "");
  EXPECT_TRUE(qvagent::SameSecret("abc", "abc"));
  EXPECT_FALSE(qvagent::SameSecret("abc", "abd"));
  // A secret that merely begins with the right characters differs too: the lengths must match.
  EXPECT_FALSE(qvagent::SameSecret("abc", "abcd"));
}

// The first request of a start depends on what differs from the record. Nothing differs: online at
// once. Another name: update first. An access code not known before: register first, even though
// the record exists. The cases run on one server in this order, and the third relies on the two
// before it having had no code.
TEST_F(AgentServer, StartPathsOfAListedAgent) {
  struct Case {
    const char* pass_code;
    const char* name;
    ClientRequestType first;
  } cases[] = {
      {"", "desk", AGENT_REQUEST_ONLINE},
      {"", "new desk", USER_REQUEST_UPDATE_AGENT},
      // Another access code: registered again, with the record it has.
      {kCode, "new desk", USER_REQUEST_REGISTER_AGENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = Sent().size();
    // The starts are left unanswered, so each gets a request id of its own: start-0, start-1 and
    // start-2, as each sends exactly one request.
    EXPECT_EQ(Start(c.pass_code, c.name, "start-" + std::to_string(before)).first, QV_RESULT_PENDING);
    ASSERT_EQ(Sent().size(), before + 1);
    EXPECT_EQ(Last().type(), c.first);
    EXPECT_EQ(Server().GetAgentId(), "A1");
    // The request names the existing record by its sequence, 5 in kUser, so that the server
    // changes that record and does not add another.
    EXPECT_EQ(Last().object().user().agents(0).sequence(), 5u);
    // The server never hears the access code.
    EXPECT_EQ(Last().note().find("pass_code"), std::string::npos) << Last().note();
    // The code is searched for by value as well, which also catches it under another member name.
    EXPECT_EQ(Last().note().find(kCode), std::string::npos);
  }
}

// A start with a new name runs two requests in turn, and the second goes out when the first is
// answered. The application hears a single answer, after the last step.
TEST_F(AgentServer, UpdateThenOnlineGiveOneFinalAnswerAndEventsFollow) {
  Start("", "new desk");
  ASSERT_EQ(Last().type(), USER_REQUEST_UPDATE_AGENT);
  EXPECT_EQ(Last().object().user().name(), "new desk");
  m.Answer(0, "code: RESPONSE_SUCCESS");
  EXPECT_TRUE(m.TakePosted().empty());  // a step, not the answer
  ASSERT_EQ(Sent().size(), 2u);
  EXPECT_EQ(Last().type(), AGENT_REQUEST_ONLINE);
  // Sending the online request is not enough: the state changes when the server has confirmed it.
  EXPECT_FALSE(Server().IsOnline());
  m.Answer(1, "code: RESPONSE_SUCCESS");
  Posted posted = m.TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].second["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_TRUE(Server().IsOnline());
  m.Core().SetUserState(2, 0);
  EXPECT_EQ(Events(m.TakePosted()), std::vector<std::string>{"start AGENTSERVE_USER_STATE_CHANGE"});
}

// A local log-out replaces the object manager that answers the agent's
// requests: a start still waiting for the server hears, once, that the
// connection is gone, and nothing is answered later through the manager that
// went.
TEST_F(AgentServer, ALogOutAnswersAStartThatWaits) {
  // The final answers among what was posted; the events the start subscribed
  // to come under its request id too.
  const auto answers = [this] {
    // Filters by the event member, because the log-out may also raise user state events under the
    // same id "start"; counting all posted JSON would mix them with the answer.
    Posted answers;
    for (auto& [id, answer] : m.TakePosted()) {
      if (!answer["data"].isMember("event")) answers.emplace_back(id, answer);
    }
    return answers;
  };
  Start("", "new desk");
  ASSERT_EQ(Last().type(), USER_REQUEST_UPDATE_AGENT);
  m.Core().Logout();
  const Posted posted = answers();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].first, "start");
  EXPECT_EQ(posted[0].second["code"].asString(), "RESPONSE_FAILED");
  EXPECT_EQ(posted[0].second["error"]["detail_code"].asInt(), QVDetailCode::kNoConnection);
  // Taking the core down is the second occasion on which waiting requests are failed. The start
  // must have left the waiting list at the log-out, or it would be answered twice.
  m.DestroyCore();
  EXPECT_TRUE(answers().empty());
}

// A server error in a middle step ends the start: its detail code is passed on as the number
// 40301, and no online request follows, so one sent request remains the total.
TEST_F(AgentServer, AFailedStepFailsTheStart) {
  Start("", "new desk");
  m.Answer(0, "code: RESPONSE_ERROR_INVALID_REQUEST detail_code: AGENT_ERROR_INVALID_PASSCODE message: 'no'");
  Posted posted = m.TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].second["code"].asString(), "RESPONSE_FAILED");
  EXPECT_EQ(posted[0].second["error"]["detail_code"].asInt(), 40301);
  EXPECT_EQ(Sent().size(), 1u);
  EXPECT_FALSE(Server().IsOnline());
}

// Walks through the longest start: register, update, online. Nothing may be posted before the
// third answer.
TEST_F(NewAgentServer, FirstStartRegistersUpdatesAndGoesOnline) {
  EXPECT_EQ(Start(kCode).first, QV_RESULT_PENDING);
  ASSERT_EQ(Last().type(), USER_REQUEST_REGISTER_AGENT);
  const User& user = Last().object().user();
  EXPECT_EQ(user.unique_id(), "mac-1");
  EXPECT_EQ(user.type(), USER_TYPE_AGENT);
  EXPECT_EQ(user.os_type(), OS_TYPE_MAC);
  // This flag is what tells the server, and through it the other devices, that a code is needed;
  // the code itself stays out of the request.
  EXPECT_TRUE(user.passcode_protected());
  EXPECT_EQ(Last().note().find("pass_code"), std::string::npos);
  // The server pushes the user's new agent before it answers.
  m.Push("object { user { id: 'U1' revision: 4 agents { sequence: 9 agent { id: 'A9' name: 'desk' unique_id: 'mac-1' "
         "os_type: OS_TYPE_MAC } } } }");
  // The answer to the registration carries no agent id. The server under test looks for "mac-1" in
  // the user's records at this point, so the push must come first; the next test leaves it out and
  // the start fails.
  m.Answer(0, "code: RESPONSE_SUCCESS");
  // Nothing should be posted yet. Walking through the posted JSON prints what came, which a plain
  // check for emptiness would not.
  for (const auto& [id, answer] : m.TakePosted()) ADD_FAILURE() << id << " " << Compact(answer);
  ASSERT_EQ(Sent().size(), 2u);
  EXPECT_EQ(Last().type(), USER_REQUEST_UPDATE_AGENT);
  // A9 comes from the pushed record. The update is sent although that record already bears the
  // name "desk": after a registration it is a fixed step and does not depend on a difference.
  EXPECT_EQ(Last().object().user().id(), "A9");
  m.Answer(1, "code: RESPONSE_SUCCESS");
  ASSERT_EQ(Sent().size(), 3u);
  EXPECT_EQ(Last().type(), AGENT_REQUEST_ONLINE);
  m.Answer(2, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(m.TakePosted().size(), 1u);
  EXPECT_TRUE(Server().IsOnline());
}

// The server confirms the registration but no user record with this unique id has arrived. There
// is no agent to update or to put online, so the start fails instead of waiting.
TEST_F(NewAgentServer, ARegistrationWithoutAnAgentRecordFailsTheStart) {
  Start("");
  m.Answer(0, "code: RESPONSE_SUCCESS");
  Posted posted = m.TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].second["error"]["description"].asString(), "no user agent or agent id existed");
}

// Requests that end without the server: a start that lacks os_type, answers to an entry that does
// not exist and an unknown type fail, while subscribing, unsubscribing and stopping succeed
// although no start came before. The check after the loop shows that none of them sent anything.
TEST_F(AgentServer, PlainRequestsAndTheirFailures) {
  struct Case {
    const char* json;
    long result;
    const char* code;
  } cases[] = {
      {R"({"type":"START_AGENT_SERVE","request_id":"r1","data":{"unique_id":"mac-1","name":"d"}})", QV_RESULT_FAILED,
       "RESPONSE_FAILED"},
      {R"({"type":"SUBSCRIBE_AGENTSERVE","request_id":"r2"})", QV_RESULT_ANSWERED, "RESPONSE_SUCCESS"},
      {R"({"type":"UNSUBSCRIBE_AGENTSERVE","request_id":"r3"})", QV_RESULT_ANSWERED, "RESPONSE_SUCCESS"},
      {R"({"type":"STOP_AGENT_SERVE","request_id":"r4"})", QV_RESULT_ANSWERED, "RESPONSE_SUCCESS"},
      {R"({"type":"SEND_RESPONSE","request_id":"r5","data":{"entry_id":"x","message":"m"}})", QV_RESULT_FAILED,
       "RESPONSE_FAILED"},
      {R"({"type":"RESOURCE_UPLOAD_RESPONSE","request_id":"r6","data":{"entry_id":"x"}})", QV_RESULT_FAILED,
       "RESPONSE_FAILED"},
      {R"({"type":"AGENT_NOTHING","request_id":"r7"})", QV_RESULT_FAILED, "RESPONSE_FAILED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto [result, answer] = m.Call(c.json);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(answer["code"].asString(), c.code);
  }
  EXPECT_TRUE(Sent().empty());
  // A zero byte in the access code would sign differently on the peers.
  Json::Value request;
  request["type"] = "START_AGENT_SERVE";
  request["request_id"] = "r8";
  request["data"]["unique_id"] = "mac-1";
  request["data"]["name"] = "desk";
  request["data"]["os_type"] = 100;
  // The explicit length of 4 keeps the zero byte and the "c" after it; built from the literal
  // alone the string would end after "ab".
  request["data"]["pass_code"] = std::string("ab\0c", 4);
  EXPECT_EQ(m.Call(Compact(request)).first, QV_RESULT_FAILED);
}

// Keeps two listings open at once and answers the older one. The answer must go to the channel of
// its own entry, "ch-1", and not to that of the latest push.
TEST_F(AgentServer, ASignedListingReachesTheApplicationAndGoesBackToItsChannel) {
  StartOnline(kCode);
  Push(SignedListPush("ch-1", "C:\\Users"));
  Posted posted = m.TakePosted();
  EXPECT_EQ(Events(posted), std::vector<std::string>{"start AGENTSERVE_LIST_FOLDER"});
  const std::string first = ItemIdOf(posted);
  // Another path and time give another signature; an identical one would be dropped as a
  // re-delivery.
  Push(SignedListPush("ch-2", "D:\\", kNow + 1));
  const std::string second = ItemIdOf(m.TakePosted());
  ASSERT_FALSE(first.empty());
  ASSERT_NE(first, second);
  EXPECT_EQ(Server().ServedEntries(), 2u);
  // The application fills the first entry and answers it after the second came.
  const std::string fill = R"({"type":"AGENT_ENTRY_ADD_ENTRIES","request_id":"f1","object_id":"U1","item_id":")" +
                           first + R"(","data":{"entries":[{"type":"folder","name":"Photos","count":3,)" +
                           R"("modified":7,"parent_path":"C:\\Users"}]}})";
  // Filling changes the local entry and is answered at once. Nothing goes to the device until
  // SEND_RESPONSE publishes the entry.
  EXPECT_EQ(m.Call(fill).first, QV_RESULT_ANSWERED);
  const size_t before = Sent().size();
  EXPECT_EQ(m.Call(R"({"type":"SEND_RESPONSE","request_id":"s1","data":{"entry_id":")" + first +
                   R"(","message":"ok"}})")
                .first,
            QV_RESULT_PENDING);
  ASSERT_EQ(Sent().size(), before + 1);
  const Entry& published = Last().entry();
  EXPECT_EQ(Last().type(), AGENT_PUBLISH_RESPONSE);
  // The channel and the request type come from the push and must survive the filling, which
  // replaces the entry's contents.
  EXPECT_EQ(published.channel_id(), "ch-1");
  EXPECT_EQ(published.agent_code(), RESPONSE_SUCCESS);
  EXPECT_EQ(published.request_type(), AGENT_REQUEST_LIST_FOLDER);
  EXPECT_EQ(published.agent_message(), "ok");
  ASSERT_EQ(published.contents_size(), 1);
  EXPECT_EQ(published.contents(0).name(), "Photos");
  EXPECT_EQ(published.parent_path(), "C:\\Users");
  // The publication is request number `before`, because the count was taken just ahead of the
  // call. The server's answer to it completes "s1".
  m.Answer(before, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(m.TakePosted().size(), 1u);
  // Answered: the entry is released.
  EXPECT_EQ(Server().ServedEntries(), 1u);
  // Release removes the item from the user's objects as well as from the count, so the id can no
  // longer be resolved. The second entry still waits, hence the count of 1.
  EXPECT_FALSE(m.Manager().GetCurrentUser()->GetItemObject(first));
}

// The first answer is deliberately left without a reply from the server. The entry therefore still
// exists, and the refusals below come from its mark as answered and not from a missing entry.
TEST_F(AgentServer, ADevicesRequestIsAnsweredOnce) {
  StartOnline("");
  Push("request_type: AGENT_REQUEST_PREVIEW_FILE agent_id: 'A1' channel_id: 'ch'");
  const std::string item = ItemIdOf(m.TakePosted());
  const std::string file = qvtest::TestCachePath() + "/answered-once.txt";
  // The file really exists, so the file answer further down cannot be refused for want of it.
  ASSERT_EQ(qvtest::RunTool("printf 'x' > " + qvtest::ShellQuote(file)).status, 0);
  const size_t before = Sent().size();
  const std::string answer = R"({"type":"SEND_RESPONSE","request_id":"s1","data":{"entry_id":")" + item +
                             R"(","message":"completion"}})";
  EXPECT_EQ(m.Call(answer).first, QV_RESULT_PENDING);
  // While the first answer is on its way, neither a second answer nor a file
  // answer for the same request goes out.
  const std::string again[] = {
      R"({"type":"SEND_RESPONSE","request_id":"s2","data":{"entry_id":")" + item + R"(","message":"completion"}})",
      R"({"type":"SEND_FILE_RESPONSE","request_id":"s3","data":{"entry_id":")" + item + R"(","file_path":")" +
          file + R"(","file_name":"a.txt"}})",
  };
  for (const std::string& call : again) {
    const auto [result, response] = m.Call(call);
    EXPECT_EQ(result, QV_RESULT_FAILED) << call;
    EXPECT_EQ(response["error"]["description"].asString(), "agent entry already answered") << call;
  }
  EXPECT_EQ(Sent().size(), before + 1);
  // A duplicate request id is refused without marking the entry answered.
  Push("request_type: AGENT_REQUEST_PREVIEW_FILE agent_id: 'A1' channel_id: 'ch2'");
  const std::string other = ItemIdOf(m.TakePosted());
  // "s1" still waits for its publication and cannot be used again. The call after it, with the new
  // id "s4" on the same entry, succeeds, which shows that the refused one left no mark.
  EXPECT_EQ(m.Call(R"({"type":"SEND_RESPONSE","request_id":"s1","data":{"entry_id":")" + other +
                   R"(","message":"completion"}})")
                .first,
            QV_RESULT_FAILED);
  EXPECT_EQ(m.Call(R"({"type":"SEND_RESPONSE","request_id":"s4","data":{"entry_id":")" + other +
                   R"(","message":"completion"}})")
                .first,
            QV_RESULT_PENDING);
  EXPECT_EQ(Sent().size(), before + 2);
}

TEST_F(AgentServer, PushesThatAreNotSoundAreRefusedBeforeTheApplicationSeesThem) {
  StartOnline(kCode);
  const std::string good = Signed("AGENT_REQUEST_LIST_FOLDER", kNow, "C:\\");
  std::string recased = good;
  // Swaps the case of the letters and leaves digits and signs alone. Base64 is case-sensitive, so
  // a comparison that ignored case would accept a different signature.
  for (char& c : recased) c = std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c);
  // One millisecond outside the window: 1700000000000 - 86400000 - 1 = 1699913599999.
  const uint64_t stale = kNow - QVAgentServeMgr::kDefaultAuthorizationWindowMs - 1;
  // `published` tells a refusal from a silent drop: an entry for another agent gets no reply at
  // all. The zero-byte and slash cases carry a signature that fits, so it is the check of path and
  // name that stops them; the name is not part of the signed text. The zero-byte path is given
  // with its length of 5 for the same reason as the access code above.
  struct Case {
    const char* what;
    std::string entry;
    bool published;
  } cases[] = {
      {"wrong", "request_type: AGENT_REQUEST_LIST_FOLDER agent_id: 'A1' parent_path: 'C:\\\\' created_time: " +
                    std::to_string(kNow) + " authorization: '" + Signed("AGENT_REQUEST_LIST_FOLDER", kNow, "D:\\") +
                    "'",
       true},
      {"re-cased", "request_type: AGENT_REQUEST_LIST_FOLDER agent_id: 'A1' parent_path: 'C:\\\\' created_time: " +
                       std::to_string(kNow) + " authorization: '" + recased + "'",
       true},
      {"unsigned", "request_type: AGENT_REQUEST_LIST_FOLDER agent_id: 'A1' parent_path: 'C:\\\\'", true},
      {"stale", SignedListPush("c", "C:\\", stale), true},
      {"zero byte", "request_type: AGENT_REQUEST_LIST_FOLDER agent_id: 'A1' parent_path: 'C:\\\\\\000x' "
                    "created_time: " + std::to_string(kNow) + " authorization: '" +
                    Signed("AGENT_REQUEST_LIST_FOLDER", kNow, std::string("C:\\\0x", 5)) + "'",
       true},
      {"name with a slash", SignedListPush("c", "C:\\") + " name: '../../etc'", true},
      {"another agent", "request_type: AGENT_REQUEST_LIST_FOLDER agent_id: 'A2' parent_path: 'C:\\\\' "
                        "created_time: " + std::to_string(kNow) + " authorization: '" + good + "'",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = Sent().size();
    Push(c.entry);
    EXPECT_TRUE(m.TakePosted().empty());
    ASSERT_EQ(Sent().size(), before + (c.published ? 1 : 0));
    if (c.published) {
      EXPECT_EQ(Last().type(), AGENT_PUBLISH_RESPONSE);
      EXPECT_EQ(Last().entry().agent_code(), RESPONSE_ERROR_INVALID_REQUEST);
      // The published refusal is the same for each cause, so the asking device cannot tell from it
      // which check failed.
      EXPECT_EQ(Last().entry().agent_detail_code(), AGENT_ERROR_INVALID_PASSCODE);
    }
  }
  // Refused pushes leave no entry behind. They also do not use up an authorisation: the push that
  // follows carries the same signature as the refused "name with a slash" and is taken.
  EXPECT_EQ(Server().ServedEntries(), 0u);
  // Taken once; the re-delivery publishes nothing.
  Push(SignedListPush("c", "C:\\"));
  EXPECT_EQ(Events(m.TakePosted()).size(), 1u);
  const size_t before = Sent().size();
  Push(SignedListPush("c", "C:\\"));
  EXPECT_TRUE(m.TakePosted().empty());
  // The signature identifies a re-delivery. It is dropped without a refusal, since a published
  // error would reach a device whose request is already being served.
  EXPECT_EQ(Sent().size(), before);
  // An empty name passes; the upload's progress queries are signed by their own name.
  Push(SignedListPush("c", "E:\\") + " name: ''");
  EXPECT_EQ(Events(m.TakePosted()).size(), 1u);
  Push("request_type: AGENT_REQUEST_QUERY_UPLOAD_PROGRESS agent_id: 'A1' parent_path: 'F:\\\\' created_time: " +
       std::to_string(kNow) + " authorization: '" + Signed("AGENT_REQUEST_QUERY_UPLOAD_PROGRESS", kNow, "F:\\") +
       "'");
  EXPECT_EQ(Events(m.TakePosted()), std::vector<std::string>{"start AGENTSERVE_QUERY_UPLOAD_PROGRESS"});
}

// The limits belong to the window: 1000 ms early or late is accepted, 1001 ms is not. Each case
// has its own created time and thus its own signature, so none is dropped as a re-delivery.
TEST_F(AgentServer, TheWindowFollowsTheServerClock) {
  StartOnline(kCode);
  Server().SetAuthorizationWindow(1000);
  struct Case {
    // Signed, to reach both sides of the clock. Adding it to the unsigned kNow still gives the
    // right time for a negative offset, because unsigned arithmetic wraps.
    int64_t offset;
    bool taken;
  } cases[] = {{-1000, true}, {1000, true}, {-1001, false}, {1001, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    Push(SignedListPush("c", "C:\\", kNow + c.offset));
    EXPECT_EQ(Events(m.TakePosted()).size(), c.taken ? 1u : 0u);
  }
}

// Five pushes give four events and four served entries: AGENT_REQUEST_DELETE_ENTRY raises nothing
// and leaves no entry.
TEST_F(AgentServer, WithoutAnAccessCodeEveryKindRaisesItsEvent) {
  StartOnline("");
  Push("request_type: AGENT_REQUEST_PREVIEW_FILE agent_id: 'A1' parent_path: 'C:\\\\a.png'");
  // Without an access code the authorisation is not looked at, so a value that is no signature at
  // all does no harm.
  Push("request_type: AGENT_REQUEST_DOWNLOAD_FILE agent_id: 'A1' authorization: 'anything'");
  Push("request_type: AGENT_REQUEST_UPLOAD_RESOURCE agent_id: 'A1' upload_sequence: 'u1'", "B1");
  Push("request_type: AGENT_REQUEST_UPLOAD_RESOURCE agent_id: 'A1'");
  Push("request_type: AGENT_REQUEST_DELETE_ENTRY agent_id: 'A1'");
  // An upload event carries the board id member even when the push names no board; it is then
  // empty.
  EXPECT_EQ(Events(m.TakePosted()),
            (std::vector<std::string>{"start AGENTSERVE_PREVIEW_FILE", "start AGENTSERVE_DOWNLOAD_FILE",
                                      "start AGENTSERVE_UPLOAD_RESOURCE AGENTSERVE_BOARD_ID=B1",
                                      "start AGENTSERVE_UPLOAD_RESOURCE AGENTSERVE_BOARD_ID="}));
  EXPECT_EQ(Server().ServedEntries(), 4u);
  // Unanswered entries expire.
  now += QVAgentServeMgr::kServedEntryLifetimeMs + 1;
  Push("request_type: AGENT_REQUEST_PREVIEW_FILE agent_id: 'A1'");
  // The clock stands at 1,800,001 ms after the four pushes, one past their lifetime. After the
  // next push the old entries are gone and its own is the one left.
  EXPECT_EQ(Server().ServedEntries(), 1u);
}

// A pushed message is served before its notification payload is handed on.
TEST_F(AgentServer, APushedRequestIsServedBeforeItsNotification) {
  StartOnline("");
  // Notifications have their own subscription, and the id "notes" tells them from the events under
  // "start".
  m.Call(R"({"type":"SUBSCRIBE_TARNEL_NOTIFICATION","request_id":"notes"})");
  m.TakePosted();
  m.Push("client_message { entry { request_type: AGENT_REQUEST_PREVIEW_FILE agent_id: 'A1' } "
         "apn_payload_json: '{\"alert\":\"preview\"}' }");
  // One message causes both, so their order in the list is the order of handling. An application
  // that reacts to the notification finds the request already there.
  const auto posted = m.TakePosted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].first, "start");
  EXPECT_EQ(posted[1].first, "notes");
  // The payload travels as a string holding JSON and is posted as parsed members.
  EXPECT_EQ(posted[1].second["alert"], "preview");
}

TEST_F(AgentServer, StopAnnouncesOfflineAndLaterPushesRaiseNothing) {
  // Takes the injected clock away, so this test also covers a server that has to find the time by
  // itself; calling an empty std::function would throw.
  Server().SetClock(nullptr);
  StartOnline("");
  const size_t before = Sent().size();
  auto [result, answer] = m.Call(R"({"type":"STOP_AGENT_SERVE","request_id":"stop"})");
  // The stop is answered at once and does not wait for the server to confirm the offline request.
  EXPECT_EQ(result, QV_RESULT_ANSWERED);
  EXPECT_EQ(answer["code"].asString(), "RESPONSE_SUCCESS");
  ASSERT_EQ(Sent().size(), before + 1);
  EXPECT_EQ(Last().type(), AGENT_REQUEST_OFFLINE);
  EXPECT_EQ(Last().object().user().id(), "A1");
  Push("request_type: AGENT_REQUEST_LIST_FOLDER agent_id: 'A1'");
  m.Core().SetUserState(2, 0);
  // Covers two things: the push to this agent is no longer taken, and the subscription made by the
  // start is gone, as the change of the user's state posts nothing either.
  EXPECT_TRUE(m.TakePosted().empty());
  // Offline already: a second stop sends nothing.
  m.Call(R"({"type":"STOP_AGENT_SERVE","request_id":"stop2"})");
  EXPECT_EQ(Sent().size(), before + 1);
}

// The server's answer to the unregistration ends the online state. The stop that follows finds
// nothing to announce and sends no offline request.
TEST_F(AgentServer, AnUnregisteredAgentStopsWithoutAnnouncement) {
  StartOnline("");
  m.Call(R"({"type":"UNREGISTER_AGENT","request_id":"un"})");
  EXPECT_EQ(Last().type(), USER_REQUEST_UNREGISTER_AGENT);
  EXPECT_EQ(Last().object().user().type(), USER_TYPE_AGENT);
  m.Answer(Sent().size() - 1, "code: RESPONSE_SUCCESS");
  EXPECT_FALSE(Server().IsOnline());
  const size_t before = Sent().size();
  m.Call(R"({"type":"STOP_AGENT_SERVE","request_id":"stop"})");
  EXPECT_EQ(Sent().size(), before);
}

// Calls the upload callbacks directly in place of the resource manager, which gives control over
// numbers and order. An answer into a binder reports progress and is published to the device; a
// preview does neither here and just gets its final answer.
TEST_F(AgentServer, FileAnswersReportProgressAndOneFinalAnswer) {
  StartOnline("");
  Push("request_type: AGENT_REQUEST_UPLOAD_RESOURCE agent_id: 'A1' channel_id: 'ch' upload_sequence: 'u1'", "B1");
  const std::string upload = ItemIdOf(m.TakePosted());
  Push("request_type: AGENT_REQUEST_PREVIEW_FILE agent_id: 'A1' channel_id: 'ch'");
  const std::string preview = ItemIdOf(m.TakePosted());
  // Gives null once the entry is released, and request_of() dereferences it unchecked. Requests
  // must therefore be built while the entry is still served.
  auto entry_of = [&](const std::string& id) {
    return std::dynamic_pointer_cast<CQVAgentEntry>(m.Manager().GetCurrentUser()->GetItemObject(id));
  };
  auto request_of = [&](const std::string& id) {
    auto request = std::make_shared<ClientRequest>();
    *request->mutable_entry() = entry_of(id)->GetEntry();
    return request;
  };
  // The tag leads a report back to the waiting JSON request by its request id and to the served
  // entry by its item id. The uuid "x" is the same in all the calls below.
  auto tag_of = [](const std::string& request_id, const std::string& item_id) {
    auto tag = std::make_shared<CQVResponseTag>();
    tag->request_type = "SEND_FILE_RESPONSE";
    tag->request_id = request_id;
    tag->item_id = item_id;
    return tag;
  };
  const std::string file = qvtest::TestCachePath() + "/upload.txt";
  ASSERT_EQ(qvtest::RunTool("printf 'hello' > " + qvtest::ShellQuote(file)).status, 0);
  // Both file answers stay pending under "up" and "pre"; the tags below use these ids to complete
  // them.
  for (const auto& [id, item] : {std::pair{"up", upload}, std::pair{"pre", preview}}) {
    EXPECT_EQ(m.Call(std::string(R"({"type":"SEND_FILE_RESPONSE","request_id":")") + id +
                     R"(","data":{"entry_id":")" + item + R"(","file_path":")" + file +
                     R"(","file_name":"a b.txt","board_id":"B1"}})")
                  .first,
              QV_RESULT_PENDING);
  }
  // Progress is the done part of the total: 30 of 200 gives 0.15. A total of 0, as for an empty
  // file, counts as 1.0 instead of being divided by.
  struct Progress {
    long done, total;
    double reported;
  } steps[] = {{30, 200, 0.15}, {0, 0, 1.0}, {200, 200, 1.0}};
  for (const Progress& step : steps) {
    Server().OnResourceUploadProgress("x", step.done, step.total, request_of(upload), nullptr, tag_of("up", upload));
    Posted posted = m.TakePosted();
    ASSERT_EQ(posted.size(), 1u);
    // Still "UPLOADING" at 1.0: the end is reported by the ready or error callback, not by full
    // progress.
    EXPECT_EQ(posted[0].second["data"]["upload_status"].asString(), "UPLOADING");
    EXPECT_DOUBLE_EQ(posted[0].second["data"]["progress"].asDouble(), step.reported);
  }
  // A preview has no progress; its upload is the answer.
  Server().OnResourceUploadProgress("x", 1, 2, request_of(preview), nullptr, tag_of("pre", preview));
  EXPECT_TRUE(m.TakePosted().empty());
  const size_t before = Sent().size();
  Server().OnResourceUploadReady("x", file, request_of(preview), nullptr, tag_of("pre", preview));
  Posted posted = m.TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].second["data"]["upload_status"].asString(), "DONE");
  // The finished preview is answered to the application, but no response is published.
  EXPECT_EQ(Sent().size(), before);
  // A refused upload into a binder: its code is published, the answer fails.
  auto refused = std::make_shared<ClientResponse>();
  refused->set_code(RESPONSE_ERROR_INVALID_REQUEST);
  // Built now because the error below releases the entry. The same request serves once more for
  // the odd code at the end, when the entry can no longer be looked up.
  ClientRequestPtr upload_request = request_of(upload);
  Server().OnResourceUploadError("x", 400, 0, "", upload_request, refused, tag_of("up", upload));
  posted = m.TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].second["code"].asString(), "RESPONSE_FAILED");
  EXPECT_EQ(posted[0].second["data"]["upload_status"].asString(), "ERROR");
  ASSERT_EQ(Sent().size(), before + 1);
  EXPECT_EQ(Last().type(), AGENT_PUBLISH_RESPONSE);
  EXPECT_EQ(Last().entry().agent_code(), RESPONSE_ERROR_INVALID_REQUEST);
  // The code appears twice in the publication: as the agent's own result and inside the upload
  // response, which is taken over from the server's refusal.
  EXPECT_EQ(Last().entry().upload_response().code(), RESPONSE_ERROR_INVALID_REQUEST);
  EXPECT_EQ(Server().ServedEntries(), 0u);
  // A code outside the enum becomes 500.
  auto odd = std::make_shared<ClientResponse>();
  // Parsed from bytes because the generated setter expects a value of the enum, and this code is
  // none.
  odd->ParseFromString(std::string("\x50\xe7\x07", 3));  // code 999
  Server().OnResourceUploadError("x", 999, 0, "", upload_request, odd, tag_of("gone", upload));
  // No request waits under "gone" and the entry is already released, yet the device still gets its
  // publication; this check looks at that alone.
  EXPECT_EQ(Last().entry().agent_code(), RESPONSE_ERROR_FAILED);
}

// The cases show the rule for paths: parent, backslash, name, or the bare name when there is no
// parent, as for the drive "C:". A display name replaces the name that is shown but not the one in
// the path: 'a.txt' shown as "A" stays D:\a.txt.
TEST(AgentEntries, PathNameAndFill) {
  struct Case {
    const char* entry;
    const char* path;
    const char* name;
  } cases[] = {
      {"name: 'Photos' parent_path: 'C:\\\\Users'", "C:\\Users\\Photos", "Photos"},
      {"name: 'C:'", "C:", "C:"},
      {"name: 'a.txt' display_name: 'A' parent_path: 'D:'", "D:\\a.txt", "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    Entry entry;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.entry, &entry));
    CQVAgentEntry item(entry, nullptr);
    EXPECT_EQ(item.GetPath(), c.path);
    long result = QV_RESULT_ANSWERED;
    EXPECT_EQ(item.GetProperty("r", "", "", "name", result).StringValue(), c.name);
    EXPECT_EQ(item.GetProperty("r", "", "", "get_path", result).StringValue(), c.path);
    // An entry has no such property, unlike the agent itself, and gives an empty variant.
    EXPECT_TRUE(item.GetProperty("r", "", "", "agent_id", result) == CQVVariant());
  }
  qvtest::FakeObjectMgr fake;
  Entry pushed;
  pushed.set_request_type(AGENT_REQUEST_LIST_FOLDER);
  pushed.set_channel_id("ch");
  auto item = std::make_shared<CQVAgentEntry>(pushed, nullptr);
  // The unknown type "link" stops the filling with a failure: "f" before it stays added and "d"
  // after it is not reached.
  EXPECT_EQ(fake.Call(*item, R"({"type":"AGENT_ENTRY_ADD_ENTRIES","request_id":"a","data":{"entries":[
      {"type":"file","name":"f","length":3,"modified":4,"isPreviewable":true,"parent_path":"C:"},
      {"type":"link","name":"l"},{"type":"folder","name":"d"}]}})"),
            QV_RESULT_FAILED);
  // Filling starts from an emptied entry, so the pushed request type and channel are gone from the
  // text. The parent path of the child has moved up to the entry itself.
  EXPECT_EQ(item->GetEntry().ShortDebugString(),
            "parent_path: \"C:\" contents { name: \"f\" type: ENTRY_FILE previewable: true length: 3 modified: 4 }");
  // The channel is held apart from the entry's data and outlives the filling; without it the
  // answer could not find its way back.
  EXPECT_EQ(item->GetChannelId(), "ch");
  EXPECT_EQ(fake.Call(*item, R"({"type":"AGENT_ENTRY_ADD_ENTRIES","request_id":"b","data":{"entries":[]}})"),
            QV_RESULT_ANSWERED);
  // An empty list is a valid answer and clears what the earlier call had added; zero bytes means
  // that no field is set.
  EXPECT_EQ(item->GetEntry().ByteSizeLong(), 0u);
  EXPECT_EQ(fake.Call(*item, R"({"type":"RETRIEVE_LIST","request_id":"c","data":{"property":"other"}})"),
            QV_RESULT_FAILED);
  // This entry was made with a null agent, and a listing asked through it fails instead of being
  // sent.
  EXPECT_EQ(fake.Call(*item, R"({"type":"AGENT_REQUEST_LIST_FOLDER","request_id":"d"})"), QV_RESULT_FAILED);
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

// The other role: here this device is the one that asks, and A2 is the agent on the far computer.
// The tests play the server's answers by hand.
class RemoteAgent : public AgentServer {
 protected:
  void SetUp() override {
    m.Call(R"({"type":"RETRIEVE_LIST","request_id":"l","object_id":"U1","data":{"property":"agents"}})");
    agent = std::dynamic_pointer_cast<CQVAgent>(m.Manager().GetCurrentUser()->GetItemObject(kOffice));
    // A fatal failure in SetUp() makes the framework skip the test body, so the tests may use
    // `agent` unchecked.
    ASSERT_TRUE(agent);
    m.TakePosted();
  }
  // Counts up a request id for each call. Some calls stay pending, and an id that still waits
  // would be refused as a duplicate.
  std::pair<long, Json::Value> CallAgent(const std::string& type, const std::string& data = "{}",
                                         const std::string& item = kOffice) {
    return m.Call(R"({"type":")" + type + R"(","request_id":"r)" + std::to_string(++count) +
                  R"(","object_id":"U1","item_id":")" + item + R"(","data":)" + data + "}");
  }
  // Gives the ids in the order of the listing and an empty vector when the call fails. The list is
  // served from local objects and nothing is sent, so the indices given to Answer() do not move.
  std::vector<std::string> ListedIds(const std::string& item) {
    auto [result, answer] = CallAgent("RETRIEVE_LIST", R"({"property":"entries"})", item);
    std::vector<std::string> ids;
    for (const Json::Value& entry : answer["data"]["entries"]) ids.push_back(entry["id"].asString());
    return ids;
  }
  std::shared_ptr<CQVAgent> agent;
  int count = 0;
};

// Follows one agent from the root listing to an import. Setting the passcode and reading lists or
// properties send nothing, so the answers count the agent requests alone: root listing 0,
// sub-folder 1, import 2, progress 3, new root listing 4.
TEST_F(RemoteAgent, ListsSignsImportsAndQueriesProgress) {
  EXPECT_EQ(CallAgent("AGENT_REQUEST_SET_PASSCODE", R"({"passcode":"s3cret"})").second["code"].asString(),
            "RESPONSE_SUCCESS");
  EXPECT_EQ(CallAgent("AGENT_REQUEST_LIST_FOLDER").first, QV_RESULT_PENDING);
  const Entry& asked = Last().entry();
  EXPECT_EQ(Last().type(), AGENT_REQUEST_LIST_FOLDER);
  EXPECT_EQ(asked.agent_id(), "A2");
  // Signed over an empty parent path: the text ends with a line feed.
  EXPECT_EQ(asked.authorization(),
            OpensslAuthorization(kCode, "AGENT_REQUEST_LIST_FOLDER\n" + std::to_string(asked.created_time()) + "\n"));
  m.Answer(0, "code: RESPONSE_SUCCESS entry { contents { name: 'C:' type: ENTRY_DRIVE sequence: 1 } "
              "contents { name: 'D:' type: ENTRY_DRIVE sequence: 1 } }");
  Posted posted = m.TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  // For a root listing the agent itself stands in as the folder, so its item id is the one
  // reported and the one to read the entries from.
  EXPECT_EQ(posted[0].second["data"]["entry_id"].asString(), kOffice);
  const std::vector<std::string> drives = ListedIds(kOffice);
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_NE(drives[0], drives[1]);  // same server sequence, ids of their own
  // A sub-folder: its children take its path as their parent path.
  EXPECT_EQ(CallAgent("AGENT_REQUEST_LIST_FOLDER", "{}", drives[0]).first, QV_RESULT_PENDING);
  EXPECT_EQ(Last().entry().parent_path(), "C:");
  // The answer claims the parent 'X'. The path read further down is still C:\a.txt, because the
  // parent is taken from the folder that was asked for.
  m.Answer(1, "code: RESPONSE_SUCCESS entry { contents { name: 'a.txt' parent_path: 'X' } }");
  m.TakePosted();
  const std::vector<std::string> files = ListedIds(drives[0]);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(Compact(CallAgent("RETRIEVE_PROPERTY", R"({"properties":["get_path","type"]})", files[0]).second["data"]["properties"]),
            R"({"get_path":"C:\\a.txt","type":10})");
  // Import into a binder, then ask for its progress.
  EXPECT_EQ(CallAgent("AGENT_REQUEST_UPLOAD_RESOURCE", R"({"entry_id":")" + files[0] + R"(","board_id":"B1"})")
                .first,
            QV_RESULT_PENDING);
  EXPECT_EQ(Last().object().board().id(), "B1");
  // For an import the parent path field holds the full path of the file itself, and that is what
  // gets signed.
  EXPECT_EQ(Last().entry().parent_path(), "C:\\a.txt");
  // Filled in without the caller giving one; it is the value with which the progress of this
  // import can be asked for later.
  EXPECT_FALSE(Last().entry().upload_sequence().empty());
  EXPECT_EQ(Last().entry().authorization(),
            OpensslAuthorization(kCode, "AGENT_REQUEST_UPLOAD_RESOURCE\n" +
                                            std::to_string(Last().entry().created_time()) + "\nC:\\a.txt"));
  m.Answer(2, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(m.TakePosted().at(0).second["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(CallAgent("AGENT_REQUEST_QUERY_UPLOAD_PROGRESS",
                      R"({"entry_id":")" + files[0] + R"(","upload_sequence":"u1"})")
                .first,
            QV_RESULT_PENDING);
  EXPECT_EQ(Last().type(), AGENT_REQUEST_QUERY_UPLOAD_PROGRESS);
  m.Answer(3, "code: RESPONSE_SUCCESS entry { upload_progress: 40 }");
  posted = m.TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].second["data"]["upload_progress"].asUInt64(), 40u);
  // A new root listing replaces the old entries.
  CallAgent("AGENT_REQUEST_LIST_FOLDER");
  m.Answer(4, "code: RESPONSE_SUCCESS entry { contents { name: 'E:' type: ENTRY_DRIVE } }");
  // The old drive goes, and with it the file that had been listed below it, though that was not a
  // direct child of the root. Ids kept from an earlier listing are void after a new one.
  EXPECT_FALSE(m.Manager().GetCurrentUser()->GetItemObject(drives[0]));
  EXPECT_FALSE(m.Manager().GetCurrentUser()->GetItemObject(files[0]));
}

TEST_F(RemoteAgent, PropertiesAndRefusedRequests) {
  long result = QV_RESULT_ANSWERED;
  EXPECT_EQ(agent->GetProperty("r", "U1", kOffice, "name", result).StringValue(), "office");
  EXPECT_EQ(agent->GetProperty("r", "U1", kOffice, "agent_id", result).StringValue(), "A2");
  // Comes from the flag in the user's record of A2 and does not mean that a passcode has been set
  // on this side.
  EXPECT_TRUE(agent->GetProperty("r", "U1", kOffice, "has_passcode", result).BoolValue());
  EXPECT_FALSE(agent->GetProperty("r", "U1", kOffice, "is_online", result).BoolValue());
  // Each row lacks something or names something unknown: a list name is refused with 406, the rest
  // with 400. In the second upload row both ids are present, but no entry "x" exists.
  struct Case {
    const char* type;
    const char* data;
    int detail;
  } cases[] = {
      {"RETRIEVE_PROPERTY", R"({"property":["name"]})", 400},
      {"RETRIEVE_LIST", R"({"property":""})", 406},
      {"RETRIEVE_LIST", R"({"property":"other"})", 406},
      {"AGENT_REQUEST_UPLOAD_RESOURCE", R"({"entry_id":"x"})", 400},
      {"AGENT_REQUEST_UPLOAD_RESOURCE", R"({"entry_id":"x","board_id":"B"})", 400},
      {"AGENT_REQUEST_QUERY_UPLOAD_PROGRESS", R"({"entry_id":"x"})", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + c.data);
    auto [result, answer] = CallAgent(c.type, c.data);
    EXPECT_EQ(result, QV_RESULT_FAILED);
    EXPECT_EQ(answer["error"]["detail_code"].asInt(), c.detail);
  }
  // Without an access code nothing is signed.
  CallAgent("AGENT_REQUEST_LIST_FOLDER");
  // The created time serves the signature alone, so both are left out together.
  EXPECT_FALSE(Last().entry().has_authorization());
  EXPECT_FALSE(Last().entry().has_created_time());
}

// The board sends the request itself and not through the agent item, but must build and sign it in
// the same way, with the passcode set on the agent.
TEST_F(RemoteAgent, TheBoardImportsAnAgentFile) {
  CallAgent("AGENT_REQUEST_SET_PASSCODE", R"({"passcode":"s3cret"})");
  CallAgent("AGENT_REQUEST_LIST_FOLDER");
  m.Answer(0, "code: RESPONSE_SUCCESS entry { contents { name: 'C:' type: ENTRY_DRIVE } }");
  const std::string drive = ListedIds(kOffice).at(0);
  // The board tells the manager when it goes: the manager outlives it.
  qvtest::FakeObjectMgr fake;
  CQVBoardPtr board = MakeTestBoard("id: 'B7'");
  // Three failures with texts of their own: an id is missing, an id leads to no item, or both
  // items exist but are swapped and so of the wrong class.
  struct Case {
    std::string data;
    const char* description;
  } cases[] = {
      {R"({"entry_id":")" + drive + R"("})", "can't find entry_id or agent id"},
      {R"({"entry_id":"nothing","agent_id":")" + std::string(kOffice) + R"("})", "can't find entry or agent by itemid"},
      {R"({"entry_id":")" + std::string(kOffice) + R"(","agent_id":")" + drive + R"("})", "can't find entry or agent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(fake.Call(*board, R"({"type":"BOARD_IMPORT_AGENT_RESOURCE","request_id":"x","data":)" + c.data + "}"),
              QV_RESULT_FAILED);
    EXPECT_EQ(fake.answers().back()->get("error", Json::Value())["description"].asString(), c.description);
  }
  EXPECT_EQ(fake.Call(*board, R"({"type":"BOARD_IMPORT_AGENT_RESOURCE","request_id":"imp","data":{"entry_id":")" +
                                  drive + R"(","agent_id":")" + std::string(kOffice) + R"("}})"),
            QV_RESULT_PENDING);
  // One request in total, so the three refused calls before it sent nothing.
  ASSERT_EQ(fake.sent().size(), 1u);
  const ClientRequest& sent = *fake.sent()[0].request;
  // The tag keeps the type of the JSON request while the request to the server has the agent's
  // type; the answer is thus handled as the board's import.
  EXPECT_EQ(fake.sent()[0].tag->request_type, "BOARD_IMPORT_AGENT_RESOURCE");
  EXPECT_EQ(sent.type(), AGENT_REQUEST_UPLOAD_RESOURCE);
  EXPECT_EQ(sent.object().board().id(), "B7");
  EXPECT_EQ(sent.entry().agent_id(), "A2");
  // The imported entry is the drive itself, which has no parent, so its path is the bare "C:".
  EXPECT_EQ(sent.entry().parent_path(), "C:");
  EXPECT_EQ(sent.entry().authorization(),
            OpensslAuthorization(kCode, "AGENT_REQUEST_UPLOAD_RESOURCE\n" +
                                            std::to_string(sent.entry().created_time()) + "\nC:"));
}

TEST(AgentServerSingleton, TheCoreReleasesItWithItsManagers) {
  {
    // The inner scope ends the core before the second check. An instance left over would carry its
    // agent id, subscribers and served entries into the next core.
    ManagerOnFakeConnection m;
    EXPECT_TRUE(quorvel::Singleton<QVAgentServeMgr>::Instance());
  }
  EXPECT_FALSE(quorvel::Singleton<QVAgentServeMgr>::Instance());
}

}  // namespace
