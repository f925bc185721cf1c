/*
 * Exercises the two halves of sending: the QVClientRequests builders that fill a ClientRequest,
 * and the manager's methods that pass it to the connection. The builder tests need no manager and
 * look at the message itself, once even through protoc. The ManagerSending tests run a manager on
 * a fake connection whose reachability, state and send result they set, then compare the returned
 * code, the response document and what the connection recorded as sent. A request is built from
 * the SDK request first, then sent together with that same SDK request and a tag.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>

#include "core/object/Singleton.h"
#include "core/objects/QVObjectMgr.h"
#include "core/request/QVClientRequests.h"
#include "testing/OutsideTool.h"
#include "testing/fakes/ManagerOnFakeConnection.h"

namespace {

JsonValuePtr Json(const std::string& text) {
  auto value = std::make_shared<Json::Value>();
  QVJsonUtility::ParseJson(text, *value);
  return value;
}

// The wire form as protoc reads it, not as our own schema code does.
std::string DecodeRaw(const ClientRequest& request) {
  // The tool gets the serialized bytes and no schema, so its output shows field numbers in place
  // of names. A search in it finds whatever would really travel, even in a field the test does not
  // know.
  const qvtest::ToolResult decoded = qvtest::RunTool("protoc --decode_raw", request.SerializeAsString());
  EXPECT_EQ(decoded.status, 0);
  return decoded.output;
}

using Builder = std::function<ClientRequestPtr(ClientRequestPtr&, const JsonValuePtr&, ClientRequestType)>;

Board SomeBoard() {
  Board board;
  board.set_id("B1");
  return board;
}

User SomeUser() {
  User user;
  user.set_id("U1");
  return user;
}

TEST(QVObjectMgrRequests, RequestsCarryingAPasswordNeverRepeatItInTheNote) {
  // The three lambdas bring builders with different parameters to one signature, so that a single
  // table can drive them.
  const Builder plain = [](ClientRequestPtr& out, const JsonValuePtr& sdk, ClientRequestType type) {
    return QVClientRequests::NewClientRequest(out, sdk, type);
  };
  const Builder with_user = [](ClientRequestPtr& out, const JsonValuePtr& sdk, ClientRequestType type) {
    return QVClientRequests::NewClientRequestWithUser(out, sdk, type, SomeUser());
  };
  const Builder with_board = [](ClientRequestPtr& out, const JsonValuePtr& sdk, ClientRequestType type) {
    return QVClientRequests::NewClientRequestWithBoard(out, sdk, type, SomeBoard());
  };
  struct Case {
    const char* name;
    // Held by reference, so the builders above must be declared before the table and outlive it.
    const Builder& builder;
    ClientRequestType type;
    bool has_note;
  } cases[] = {
      {"plain login", plain, USER_REQUEST_LOGIN, false},
      {"plain register", plain, USER_REQUEST_REGISTER, false},
      {"plain password change", plain, USER_REQUEST_CHANGE_PASSWORD, false},
      {"user password change", with_user, USER_REQUEST_CHANGE_PASSWORD, false},
      {"user register", with_user, USER_REQUEST_REGISTER, false},
      {"board login", with_board, USER_REQUEST_LOGIN, false},
      {"plain log-out", plain, USER_REQUEST_LOGOUT, true},
      {"board subscription", with_board, BOARD_REQUEST_SUBSCRIBE, true},
  };
  // Every case gets this same document with the password in it. Whether a note appears therefore
  // depends on the builder and the request type, not on the SDK request.
  const JsonValuePtr sdk = Json(R"({"request_id":"r1","type":"X","data":{"pass":"s3cret-word"}})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientRequestPtr out;
    ClientRequestPtr returned = c.builder(out, sdk, c.type);
    // The builder both fills its out parameter and returns it; the two must be the same object,
    // not equal copies.
    ASSERT_EQ(returned, out);
    const std::string raw = DecodeRaw(*out);
    // Without a schema the note can only be recognised by its field number, 1000.
    EXPECT_EQ(raw.find("1000: ") != std::string::npos, c.has_note);
    // The rows with a note do contain the word, which proves that the search would find it in the
    // login, register and password rows if it were there.
    EXPECT_EQ(raw.find("s3cret-word") != std::string::npos, c.has_note);
    if (c.has_note) {
      // The keys come out sorted (data, request_id, type) although the source text begins with
      // request_id, and the writer ends the text with a line break.
      EXPECT_EQ(out->note(), R"({"data":{"pass":"s3cret-word"},"request_id":"r1","type":"X"})"
                             "\n");
    }
  }
  ClientRequestPtr without_sdk;
  // A log-out does carry a note in the table above, so its absence here comes from the null SDK
  // request alone.
  QVClientRequests::NewClientRequest(without_sdk, nullptr, USER_REQUEST_LOGOUT);
  EXPECT_FALSE(without_sdk->has_note());
}

TEST(QVObjectMgrRequests, EachBuilderCarriesACopyOfItsPayload) {
  Board board = SomeBoard();
  User user = SomeUser();
  Group group;
  group.set_id("G1");
  ActionObject session;
  session.set_session_key("K1");
  Entry entry;
  entry.set_agent_id("E1");
  ClientParam param;
  param.set_name(BOARD_REQUEST_SUPPRESS_FEED);
  param.set_string_value("p");
  const std::vector<ClientParam> params{param, param};
  // Left null so that no note is written and the comparison below sees the payload alone.
  const JsonValuePtr sdk;
  // All the builders write into this one pointer in turn. Each must start a fresh message: the
  // entry row follows the session row and expects no object left over from it.
  ClientRequestPtr r;
  struct Case {
    const char* name;
    std::function<void()> build;
    const char* expected;  // the request's object, entry and params in text format
  } cases[] = {
      {"board and user",
       [&] { QVClientRequests::NewClientRequestWithBoardAndUser(r, sdk, BOARD_REQUEST_INVITE, board, user); },
       R"(object { user { id: "U1" } board { id: "B1" } })"},
      {"group", [&] { QVClientRequests::NewClientRequestWithGroup(r, sdk, GROUP_REQUEST_JOIN, group); },
       R"(object { group { id: "G1" } })"},
      {"session", [&] { QVClientRequests::NewClientRequestWithSession(r, sdk, SESSION_REQUEST_JOIN, session); },
       R"(object { session { session_key: "K1" } })"},
      {"entry", [&] { QVClientRequests::NewClientRequestWithEntry(r, sdk, BOARD_REQUEST_UPLOAD_RESOURCE, entry); },
       R"(entry { agent_id: "E1" })"},
      {"board and entry",
       [&] {
         QVClientRequests::NewClientRequestWithBoardAndEntry(r, sdk, BOARD_REQUEST_UPLOAD_RESOURCE, board, entry);
       },
       R"(object { board { id: "B1" } } entry { agent_id: "E1" })"},
      {"board and session",
       [&] { QVClientRequests::NewClientRequestWithBoardAndSession(r, sdk, SESSION_REQUEST_START, board, session); },
       R"(object { board { id: "B1" } session { session_key: "K1" } })"},
      {"params", [&] { QVClientRequests::NewClientRequestWithParams(r, sdk, BOARD_REQUEST_SUBSCRIBE, params); },
       R"(params { name: BOARD_REQUEST_SUPPRESS_FEED string_value: "p" })"
       R"( params { name: BOARD_REQUEST_SUPPRESS_FEED string_value: "p" })"},
      {"board and params",
       [&] { QVClientRequests::NewClientRequestWithBoardAndParams(r, sdk, BOARD_REQUEST_SUBSCRIBE, board, {param}); },
       R"(params { name: BOARD_REQUEST_SUPPRESS_FEED string_value: "p" } object { board { id: "B1" } })"},
  };
  // The sequence is new for every request and the type is known from the row, so both are cleared
  // before comparing. They are cleared on a copy, which leaves r as it was built.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.build();
    ClientRequest payload = *r;
    payload.clear_type();
    payload.clear_sequence();
    // Text format prints fields in the order of their numbers, not in the order they were set.
    // That is why params stand before object in the last row, and user before board in the first.
    EXPECT_EQ(payload.ShortDebugString(), c.expected);
  }
  // The caller's messages stay its own.
  QVClientRequests::NewClientRequestWithBoard(r, sdk, BOARD_REQUEST_UPDATE, board);
  // Changed only after the build: a request that shared the caller's board would now show B2.
  board.set_id("B2");
  EXPECT_EQ(r->object().board().id(), "B1");
}

TEST(QVObjectMgrRequests, EmptyBoardAndSessionAreFilledInPlace) {
  ClientRequestPtr r;
  Board* board = nullptr;
  ActionObject* session = nullptr;
  // The pointers handed back lead into the request's own message, so they are valid only as long
  // as r keeps that message. Filling them after the build is enough, with nothing to copy back.
  QVClientRequests::NewClientRequestWithEmptyBoardAndSession(r, nullptr, SESSION_REQUEST_START, &board, &session);
  ASSERT_TRUE(board && session);
  board->set_id("B9");
  session->set_session_key("K9");
  EXPECT_EQ(r->object().board().id(), "B9");
  EXPECT_EQ(r->object().session().session_key(), "K9");
}

TEST(QVObjectMgrRequests, EveryRequestGetsANewUuidSequence) {
  // regex_match must cover the whole string, so extra characters or upper-case hex digits fail
  // too.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  std::set<std::string> sequences;
  for (int i = 0; i < 3; ++i) {
    ClientRequestPtr r;
    QVClientRequests::NewClientRequest(r, nullptr, BOARD_REQUEST_READ);
    EXPECT_TRUE(std::regex_match(r->sequence(), uuid)) << r->sequence();
    EXPECT_EQ(r->type(), BOARD_REQUEST_READ);
    sequences.insert(r->sequence());
  }
  // A set drops duplicates, so a size of 3 means that no two of the three sequences were equal.
  EXPECT_EQ(sequences.size(), 3u);
}

class ManagerSending : public ::testing::Test {
 protected:
  QVObjectMgr& Manager() { return env.Manager(); }
  // The manager is itself the delegate. The sender keeps only a weak reference, so this temporary
  // shared pointer does not prolong the manager's life.
  std::shared_ptr<IClientResponseDelegate> Delegate() { return Manager().shared_from_this(); }

  qvtest::ManagerOnFakeConnection env;
};

// When supress_feed is present it decides alone: false there outweighs generate_feed false in the
// third row. Otherwise generate_feed false suppresses, and with neither key, or no data at all,
// the feed stays on. The string "yes" counts as true.
TEST_F(ManagerSending, TheSdkRequestDecidesWhetherTheFeedIsSuppressed) {
  struct Case {
    const char* sdk_request;
    bool suppressed;
  } cases[] = {
      {R"({"request_id":"r","data":{"supress_feed":true}})", true},
      {R"({"request_id":"r","data":{"generate_feed":false}})", true},
      {R"({"request_id":"r","data":{"supress_feed":false,"generate_feed":false}})", false},
      {R"({"request_id":"r","data":{"supress_feed":"yes"}})", true},
      {R"({"request_id":"r","data":{"generate_feed":true}})", false},
      {R"({"request_id":"r","data":{}})", false},
      {R"({"request_id":"r"})", false},
  };
  // Has the same name as the param the manager adds, but with a value to tell them apart. A
  // suppressed request must end up with both, 2 in all, with the caller's still first.
  ClientParam own;
  own.set_name(BOARD_REQUEST_SUPPRESS_FEED);
  own.set_string_value("own");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sdk_request);
    JsonValuePtr sdk_request = Json(c.sdk_request);
    JsonValuePtr sdk_response = std::make_shared<Json::Value>();
    ClientRequestPtr r;
    QVClientRequests::NewClientRequestWithParams(r, sdk_request, BOARD_REQUEST_UPDATE, {own});
    CQVResponseTagPtr tag = std::make_shared<CQVResponseTag>();
    ASSERT_EQ(Manager().SendClientRequest(r, sdk_request, sdk_response, Delegate(), tag), QV_RESULT_PENDING);
    EXPECT_EQ((*sdk_response)["code"].asString(), "RESPONSE_PENDING");
    const ClientRequest& sent = *env.Sent().back().request;
    ASSERT_EQ(sent.params_size(), c.suppressed ? 2 : 1);
    EXPECT_EQ(sent.params(0).string_value(), "own");
    if (c.suppressed) {
      // The added param has a name only, which shows that it is not a second copy of the caller's.
      EXPECT_FALSE(sent.params(1).has_string_value());
    }
  }
}

// Only states 3 and 4 let a request out, and only while the network is reachable; otherwise the
// answer is 3000. State 3 while unreachable therefore fails like state 2. A send that the
// connection itself refuses gives a different result, QV_RESULT_FAILED, with the connection's -1
// as detail code.
TEST_F(ManagerSending, ResultsFollowReachabilityConnectionStateAndSendResult) {
  struct Case {
    const char* name;
    bool reachable;
    int state;
    int send_result;
    long result;
    const char* code;
    int detail_code;
  } cases[] = {
      {"authenticated", true, 4, 1, QV_RESULT_PENDING, "RESPONSE_PENDING", 0},
      {"connected", true, 3, 1, QV_RESULT_PENDING, "RESPONSE_PENDING", 0},
      {"unreachable though connected", false, 3, 1, QV_RESULT_DISCONNECTED, "RESPONSE_FAILED", 3000},
      {"connecting", true, 2, 1, QV_RESULT_DISCONNECTED, "RESPONSE_FAILED", 3000},
      {"refused by the connection", true, 4, -1, QV_RESULT_FAILED, "RESPONSE_FAILED", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One environment serves all rows, so each row sets all three inputs and inherits none from
    // the row before.
    Manager().SetNetworkReachable(c.reachable);
    env.Connection().state = c.state;
    env.Connection().send_result = c.send_result;
    JsonValuePtr sdk_request = Json(R"({"request_id":"r5"})");
    JsonValuePtr sdk_response = std::make_shared<Json::Value>();
    ClientRequestPtr r;
    QVClientRequests::NewClientRequest(r, sdk_request, BOARD_REQUEST_READ);
    CQVResponseTagPtr tag = std::make_shared<CQVResponseTag>();
    EXPECT_EQ(Manager().SendClientRequest(r, sdk_request, sdk_response, Delegate(), tag), c.result);
    EXPECT_EQ((*sdk_response)["request_id"].asString(), "r5");
    EXPECT_EQ((*sdk_response)["code"].asString(), c.code);
    // A 0 in the table marks a row without an error to compare.
    if (c.detail_code) {
      EXPECT_EQ((*sdk_response)["error"]["detail_code"].asInt(), c.detail_code);
    }
    // The internal form writes nowhere and gives the same result.
    EXPECT_EQ(Manager().SendInternalClientRequest(r, Delegate(), tag), c.result);
  }
  // Failures are told through the return value and the response document; posting them as well
  // would answer the SDK request twice.
  EXPECT_TRUE(env.TakePosted().empty());
}

TEST_F(ManagerSending, ASuccessfulSendWithoutAResponseDocumentWritesNothing) {
  JsonValuePtr sdk_request = Json(R"({"request_id":"r6"})");
  // Only the response is missing here; the SDK request is present, unlike in the internal form,
  // where both are null.
  JsonValuePtr no_response;
  ClientRequestPtr r;
  QVClientRequests::NewClientRequest(r, sdk_request, BOARD_REQUEST_READ);
  CQVResponseTagPtr tag = std::make_shared<CQVResponseTag>();
  EXPECT_EQ(Manager().SendClientRequest(r, sdk_request, no_response, Delegate(), tag), QV_RESULT_PENDING);
  EXPECT_EQ(no_response, nullptr);
  // Pointer comparison: the connection was given the caller's own request and tag, not copies.
  EXPECT_EQ(env.Sent().back().request, r);
  EXPECT_EQ(env.Sent().back().tag, tag);
}

// Reachability is off throughout, yet states 3 and 4 still count as connected. So this answer
// alone does not promise that a send will succeed: the same pair, unreachable with state 3, is
// refused above.
TEST_F(ManagerSending, IsNetworkConnectedIgnoresReachability) {
  Manager().SetNetworkReachable(false);
  for (int state = 0; state <= 5; ++state) {
    env.Connection().state = state;
    EXPECT_EQ(Manager().IsNetworkConnected(), state == 3 || state == 4) << state;
  }
}

}  // namespace
