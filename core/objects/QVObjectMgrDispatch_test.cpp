/*
 * Feeds JSON requests to QVObjectMgr and checks where each one ends: served by the manager, handed
 * to a loaded object or an inner board, passed to the agent manager, or refused. The fixture loads
 * a recorder under "R1" whose return value marks a request that got through to it. Its Call takes
 * an answer written during the call, while some tests go through env.Call or check with TakePosted
 * that nothing was posted besides. Requests within one test share one manager, so temporary
 * boards, the suspend flag and loaded objects carry over from one call to the next.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

#include "core/agent/QVAgentServeMgr.h"
#include "core/board/CQVInnerBoard.h"
#include "core/board/CQVTempBoard.h"
#include "core/meet/QVMeetLogMgr.h"
#include "core/object/Singleton.h"
#include "core/objects/CQVEmptyContainerObject.h"
#include "core/objects/QVObjectMgr.h"
#include "testing/fakes/ManagerOnFakeConnection.h"

namespace {

// Must differ from every result the manager can return by itself, because equality with it is the
// proof that a request arrived at the recorder.
constexpr long kReachedRecorder = 777;

// A loaded object that records what reaches it.
class Recorder : public CQVEmptyContainerObject {
 public:
  explicit Recorder(const std::string& id) : CQVEmptyContainerObject(id) {}
  // Leaves the response untouched, so a request that arrives here comes back with a null response
  // and this result. The item id is taken twice, from the parsed parameters and from the raw JSON,
  // because the manager may change one and not the other.
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& /*response*/) override {
    types.push_back(params.type);
    record_item_id = params.item_id;
    // On a non-const Json::Value, operator[] adds a null member when the key is absent, and that
    // reads as "". A request without an item id therefore passes and does not throw.
    request_item_id = (*request)["item_id"].asString();
    return kReachedRecorder;
  }
  std::vector<std::string> types;
  // Both item ids are overwritten by every call, so check them before sending the next request.
  std::string record_item_id;
  std::string request_item_id;
};

// The manager inside a real core over a fake connection, with one recorder
// loaded under "R1".
class Dispatcher : public ::testing::Test {
 protected:
  QVObjectMgr& Manager() { return env.Manager(); }
  // The manager gets the same pointer the fixture keeps, so tests can read what the recorder took
  // and compare identity. gtest builds a new fixture for each test, so nothing recorded carries
  // over.
  void SetUp() override { Manager().AddObject("R1", recorder); }

  struct Answer {
    long result;
    Json::Value response;  // null when nothing was written
  };
  // The response is copied when the manager returns. An answer that came later would be missing
  // from it, so this suits requests that are answered within the call.
  Answer Call(const std::string& text) {
    JsonValuePtr request = std::make_shared<Json::Value>();
    QVJsonUtility::ParseJson(text, *request);
    JsonValuePtr response = std::make_shared<Json::Value>();
    const long result = Manager().HandleSdkRequest(request, response);
    return {result, *response};
  }
  // Reading through a const Json::Value yields null for absent members, so an unanswered request
  // shows up as 0 and "" in the failed comparisons and does not crash. Callers pass a detail code
  // other than 0 to tell the two apart.
  static void ExpectFailure(const Answer& answer, int detail_code, const char* description) {
    EXPECT_EQ(answer.result, QV_RESULT_FAILED);
    EXPECT_EQ(answer.response["code"].asString(), "RESPONSE_FAILED");
    EXPECT_EQ(answer.response["error"]["detail_code"].asInt(), detail_code);
    EXPECT_EQ(answer.response["error"]["description"].asString(), description);
  }

  // An inner board under "access_B7" that is no loaded object.
  void AddAccessBoard() {
    // The inner board is given the address of this record. The record's own id is "B7", while the
    // manager knows the board under "access_B7", which is the id requests must name.
    access_content.set_id("B7");
    Manager().AddInnerBoard(std::make_shared<CQVInnerBoard>("access_B7", &access_content));
  }

  // Members are destroyed in reverse order of declaration, so this has to stay above env. Moved
  // below it, the record would be gone while the manager still held a board pointing at it.
  Board access_content;  // outlives the manager that holds the inner board
  qvtest::ManagerOnFakeConnection env;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>("R1");
};

// Every type the manager serves itself, whatever object the request names.
const char* const kServedTypes[] = {
    "START_MEET", "JOIN_MEET", "SCHEDULE_MEET", "LEAVE_MEET", "END_MEET", "SUBSCRIBE_BOARD",
    "UNSUBSCRIBE_BOARD", "FORCE_UNSUBSCRIBE_BOARD", "CREATE_BOARD", "DELETE_BOARD", "DELETE_MEET",
    "ACCEPT_BOARD", "DECLINE_BOARD", "DUPLICATE_BOARD", "SUBSCRIBE_GROUP", "UNSUBSCRIBE_GROUP",
    "SUBSCRIBE_USER", "UNSUBSCRIBE_USER", "SUBSCRIBE_USER_AUDIT_LOG", "UNSUBSCRIBE_USER_AUDIT_LOG",
    "CREATE_TEMP_BOARD", "DELETE_TEMP_BOARD", "LOGIN", "LOGOUT", "LOGOUT_WITH_NOFITICATION", "REGISTER",
    "VERIFY_EMAIL", "VERIFY_EMAIL_CODE", "GROUP_ACCEPT", "GROUP_DECLINE", "UPLOAD_CRASH_REPORT_FILE",
    "SUBSCRIBE_MEET_JOIN_STATUS", "UNSUBSCRIBE_MEET_JOIN_STATUS", "SAVE_CACHE", "GET_PLAN_PACK_INFO",
    "CREATE_INSTANT_COMMENT", "CREATE_COMMENT_TO_BOARD", "DELETE_TEAM", "LEAVE_TEAM", "UPDATE_TEAM",
    "UPDATE_GROUP", "GROUP_ADD_MEMBER", "UPDATE_MEET", "BOARD_INVITE", "MEET_INVITE",
    "GET_USERID_FROM_ACCESSTOKEN", "POST_LOG", "READ_APP_RESOURCE", "READ_APP_CONFIG", "REQUEST_ACCESSTOKEN_V1",
    "REQUEST_ACCESSTOKEN_V2", "REQUEST_ACCESSTOKEN", "COMMON_UPLOAD_FILE_TO_BOARD", "START_AGENT_SERVE",
    "STOP_AGENT_SERVE", "UNREGISTER_AGENT", "REGISTER_AGENT", "UPDATE_AGENT", "SUBSCRIBE_AGENTSERVE",
    "SEND_RESPONSE", "SEND_FILE_RESPONSE", "RESOURCE_UPLOAD_RESPONSE", "READ_BOARD_BY_ACCESS_TOKEN",
    "UNLOAD_ACCESS_TOKEN_BOARD", "COPY_FILE_FROM_BOARD", "ANONYMOUS_QUERY_IS_SIGNATURE", "QUERY_ANONYMOUS_ACTOR",
    "QUERY_ANONYMOUS_FILE", "GET_MEET_OWNER_USER_CAP", "ANONYMOUS_QUERY_GROUP_BY_TOKEN",
    "QUERY_ANONYMOUS_SELF_USER", "ANONYMOUS_QUERY_BOARD_BY_TOKEN", "QUERY_INVITE_INFO_BY_TOKEN",
    "GET_PERSONAL_ROOM_BY_ALIAS", "CREATE_PERSONAL_ROOM", "SUBSCRIBE_PERSONAL_MEET_ROOM",
    "UNSUBSCRIBE_PERSONAL_MEET_ROOM", "CHECK_PERSONAL_ROOM", "IS_BOARD_SUBSCRIBED", "IS_OBJECT_EXISTED",
    "QUERY_OBJECT_BY_SEQUENCE", "RESET_IS_SUSPEND", "APP_IS_SUSPEND", "UPLOAD_BOARD_COVER",
    "DUPLICATE_USER_TOKEN", "GET_PASSWORD_RULE", "delete_current_meet", "RESET_MEET_LOG_SEND_STATUS",
};

TEST_F(Dispatcher, ServedTypesNeverReachTheObjectTheyNameAndOtherCasesDo) {
  // Pins the length of the table. A forgotten comma would silently join two neighbouring literals
  // into one type that nobody serves, and the count would then be one short.
  ASSERT_EQ(std::size(kServedTypes), 88u);
  for (const char* type : kServedTypes) {
    SCOPED_TRACE(type);
    const std::string text = std::string(R"({"request_id":"r1","object_id":"R1","type":")") + type + "\"}";
    // A cover for a loaded object is the object's own to set.
    const bool handed_on = std::string(type) == "UPLOAD_BOARD_COVER" && Manager().GetObjectById("R1");
    // Comparing two bools checks both directions: a served type must not return the recorder's
    // value, and the one type handed on must.
    EXPECT_EQ(Call(text).result == kReachedRecorder, handed_on);
    Manager().AddObject("R1", recorder);  // whatever the served type did with the id
    // The same letters in another case are no served type.
    std::string other_case = type;
    // Flipping the first letter is enough: "LOGIN" becomes "lOGIN" and "delete_current_meet"
    // becomes "Delete_current_meet". Both must then be routed by object id like any unknown type,
    // which shows that types are matched with regard to case.
    other_case[0] = static_cast<char>(std::isupper(other_case[0]) ? std::tolower(other_case[0])
                                                                   : std::toupper(other_case[0]));
    EXPECT_EQ(Call(R"({"request_id":"r2","object_id":"R1","type":")" + other_case + "\"}").result,
              kReachedRecorder);
  }
}

// The last two rows name the loaded "R1" and still get 404, so the type is looked at before the
// object id. An empty id and an unknown one end in the same refusal.
TEST_F(Dispatcher, RoutesByObjectIdThenInnerBoardAndAnswersTheRestNotFound) {
  AddAccessBoard();
  struct Case {
    const char* request;
    long result;
    int detail_code;  // of the failure answer, 0 for none
    const char* description;
  } cases[] = {
      {R"({"request_id":"a","type":"RETRIEVE_LIST","object_id":"R1"})", kReachedRecorder, 0, ""},
      // An inner board answers unknown types itself.
      {R"({"request_id":"b","type":"SOMETHING","object_id":"access_B7"})", QV_RESULT_FAILED, 400,
       "unsupported request type"},
      {R"({"request_id":"c","type":"SOMETHING","object_id":""})", QV_RESULT_FAILED, 404, "object not found"},
      {R"({"request_id":"d","type":"SOMETHING","object_id":"B8"})", QV_RESULT_FAILED, 404, "object not found"},
      // Nobody is signed in: the user-routed types find nothing, whatever they name.
      {R"({"request_id":"e","type":"CREATE_TEAM","object_id":"R1"})", QV_RESULT_FAILED, 404, "object not found"},
      {R"({"request_id":"f","type":"CREATE_CONVERSATION","object_id":"R1"})", QV_RESULT_FAILED, 404,
       "object not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const Answer answer = Call(c.request);
    EXPECT_EQ(answer.result, c.result);
    // The row for the recorder has code 0 and skips this, since the recorder writes no response to
    // compare.
    if (c.detail_code) ExpectFailure(answer, c.detail_code, c.description);
  }
}

// The manager rewrites the item id in the request JSON and leaves the parsed parameters alone. For
// CREATE_FILE with item "I0" and parent "F1" the recorder finds "F1" in the JSON and "I0" in the
// parameters. UPDATE_FILE also carries a parent, "F3", yet keeps "I0", so the type decides and not
// the presence of the field.
TEST_F(Dispatcher, FileAndFolderCreationAddressTheParentFolderAsItem) {
  struct Case {
    const char* request;
    const char* request_item_id;
  } cases[] = {
      {R"({"type":"CREATE_FILE","object_id":"R1","item_id":"I0","data":{"parent_folder_id":"F1"}})", "F1"},
      {R"({"type":"CREATE_FOLDER","object_id":"R1","item_id":"I0","data":{"parent_folder_id":"F2"}})", "F2"},
      {R"({"type":"UPLOAD_ORIGINAL_FILE","object_id":"R1","item_id":"I0","data":{}})", "I0"},
      {R"({"type":"UPDATE_FILE","object_id":"R1","item_id":"I0","data":{"parent_folder_id":"F3"}})", "I0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(Call(c.request).result, kReachedRecorder);
    EXPECT_EQ(recorder->request_item_id, c.request_item_id);
    EXPECT_EQ(recorder->record_item_id, "I0");
  }
}

TEST_F(Dispatcher, AgentTypesGoToTheAgentManager) {
  // Each answered by the agent server itself: nothing started, nobody online.
  struct Case {
    const char* type;
    int detail_code;  // 0: success
    const char* description;
  } cases[] = {
      {"START_AGENT_SERVE", 400, "parameters error"},
      {"STOP_AGENT_SERVE", 0, ""},
      {"UNREGISTER_AGENT", 400, "current user not online"},
      {"REGISTER_AGENT", 400, "current user not online"},
      {"UPDATE_AGENT", 400, "current user not online"},
      {"SUBSCRIBE_AGENTSERVE", 0, ""},
      {"UNSUBSCRIBE_AGENTSERVE", 0, ""},
      {"SEND_RESPONSE", 400, "parameters error or user not online"},
      {"SEND_FILE_RESPONSE", 400, "parameters error or user not online"},
      {"RESOURCE_UPLOAD_RESPONSE", 400, "parameters error or user not online"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The request has neither data nor an object id. START_AGENT_SERVE therefore fails on its
    // parameters, while stopping and the two subscription types still succeed.
    const Answer answer = Call(std::string(R"({"request_id":"m","type":")") + c.type + "\"}");
    if (c.detail_code) {
      ExpectFailure(answer, c.detail_code, c.description);
    } else {
      EXPECT_EQ(answer.response["code"].asString(), "RESPONSE_SUCCESS");
    }
  }
}

// Runs without the fixture, whose environment would bring a core along. Releasing the agent
// manager first keeps one left by an earlier test from answering START_AGENT_SERVE.
TEST(DispatcherAlone, MeetLogAndAgentTypesAreRefusedWithoutTheirManagers) {
  // The agent manager outlives a core: the process keeps one.
  quorvel::Singleton<QVAgentServeMgr>::Release();
  // A precondition, hence ASSERT: with a meet log manager present the first two types would not be
  // refused for want of one.
  ASSERT_EQ(quorvel::Singleton<QVMeetLogMgr>::Instance(), nullptr);
  // getenv returns null for an unset variable, and a std::string must not be built from null, so
  // there is a fallback directory.
  const char* home = std::getenv("QV_TEST_HOME");
  QVObjectMgr manager(std::string(home ? home : "/tmp") + "/cache", nullptr);
  for (const char* type : {"POST_LOG", "RESET_MEET_LOG_SEND_STATUS", "START_AGENT_SERVE"}) {
    SCOPED_TRACE(type);
    // Request and response are new in each round, so an answer left by the previous type cannot
    // satisfy the checks.
    auto request = std::make_shared<Json::Value>();
    (*request)["request_id"] = "m";
    (*request)["type"] = type;
    auto response = std::make_shared<Json::Value>();
    EXPECT_EQ(manager.HandleSdkRequest(request, response), QV_RESULT_FAILED);
    EXPECT_EQ((*response)["error"]["detail_code"].asInt(), 404);
    EXPECT_EQ((*response)["error"]["description"].asString(), "object not found");
  }
}

TEST_F(Dispatcher, TemporaryBoardsAreMadeAndOnlyTheyAreDeleted) {
  const Answer made = Call(R"({"request_id":"t1","type":"CREATE_TEMP_BOARD"})");
  EXPECT_EQ(made.result, QV_RESULT_ANSWERED);
  EXPECT_EQ(made.response["request_id"].asString(), "t1");
  EXPECT_EQ(made.response["code"].asString(), "RESPONSE_SUCCESS");
  // The manager chooses the id, so the rest of the test has to read it from the answer.
  const std::string id = made.response["data"]["id"].asString();
  ASSERT_NE(std::dynamic_pointer_cast<CQVTempBoard>(Manager().GetObjectById(id)), nullptr);

  // The board is named in the top-level object_id here, which this type does not read. It wants
  // data.object_id, so the request is refused with 406 although the board exists.
  ExpectFailure(Call(R"({"request_id":"t2","type":"DELETE_TEMP_BOARD","object_id":")" + id + "\"}"), 406,
                "miss board id");
  // A loaded object of another kind stays.
  ExpectFailure(Call(R"({"request_id":"t3","type":"DELETE_TEMP_BOARD","data":{"object_id":"R1"}})"), 404,
                "object not found");
  // Compares pointers, so a new object put under the same id would fail as well.
  EXPECT_EQ(Manager().GetObjectById("R1"), recorder);

  const Answer deleted = Call(R"({"request_id":"t4","type":"DELETE_TEMP_BOARD","data":{"object_id":")" + id +
                              "\"}}");
  EXPECT_EQ(deleted.result, QV_RESULT_ANSWERED);
  EXPECT_EQ(deleted.response["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Manager().GetObjectById(id), nullptr);
  EXPECT_TRUE(env.TakePosted().empty());
}

// Answered like every request: a failure while nobody is signed in (nothing
// to save), a success once the cache was written.
TEST_F(Dispatcher, SaveCacheWithoutAUserSavesNothingAndIsAnsweredSo) {
  ExpectFailure(Call(R"({"request_id":"s","type":"SAVE_CACHE"})"), 500, "cache not saved");
  EXPECT_TRUE(env.TakePosted().empty());
}

TEST(SaveCache, ASignedInUsersCacheIsSavedAndAnsweredOnce) {
  // The signed-in user has to be given when the environment is built, so this test makes its own
  // and does not use the fixture.
  qvtest::ManagerOnFakeConnection env(R"(user { id: "U1" tokens: "T1" })");
  const auto [result, answer] = env.Call(R"({"request_id":"s","type":"SAVE_CACHE"})");
  EXPECT_EQ(result, QV_RESULT_ANSWERED);
  EXPECT_EQ(answer["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_TRUE(env.TakePosted().empty());
}

// An object known only as an inner board counts as existing, and an empty or unknown id is
// answered with false and not refused. With an item id the question is about the item: "R1" alone
// exists, "R1" with item "X" does not.
TEST_F(Dispatcher, LocalQueriesAnswerAtOnce) {
  AddAccessBoard();
  struct Case {
    const char* request;
    const char* data;  // the answer's "data"
  } cases[] = {
      {R"({"type":"IS_BOARD_SUBSCRIBED","object_id":"R1"})", R"({"is_subscribed":false})"},
      {R"({"type":"IS_OBJECT_EXISTED","object_id":"R1"})", R"({"is_existed":true,"item_type":""})"},
      {R"({"type":"IS_OBJECT_EXISTED","object_id":"R1","item_id":"X"})", R"({"is_existed":false,"item_type":""})"},
      {R"({"type":"IS_OBJECT_EXISTED","object_id":"B8"})", R"({"is_existed":false,"item_type":""})"},
      {R"({"type":"IS_OBJECT_EXISTED","object_id":""})", R"({"is_existed":false,"item_type":""})"},
      {R"({"type":"IS_OBJECT_EXISTED","object_id":"access_B7"})", R"({"is_existed":true,"item_type":""})"},
      {R"({"type":"IS_OBJECT_EXISTED","object_id":"access_B7","item_id":"X"})",
       R"({"is_existed":false,"item_type":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const Answer answer = Call(c.request);
    EXPECT_EQ(answer.result, QV_RESULT_ANSWERED);
    EXPECT_EQ(answer.response["code"].asString(), "RESPONSE_SUCCESS");
    Json::Value data;
    // Parsed values are compared, not text, so the order of members does not matter, but a missing
    // or additional member fails.
    QVJsonUtility::ParseJson(c.data, data);
    EXPECT_EQ(answer.response["data"], data);
  }
}

// The rows pin the order of the checks: "R1" is no board, yet with sequence 0 it is refused for
// the sequence, so that is checked before the kind of object. A missing sequence counts as 0.
TEST_F(Dispatcher, QueryBySequenceRefusesWhatItCannotLookUp) {
  const std::string temp_id =
      Call(R"({"request_id":"t","type":"CREATE_TEMP_BOARD"})").response["data"]["id"].asString();
  struct Case {
    std::string object_id;
    const char* data;
    int detail_code;
    const char* description;
  } cases[] = {
      {"", R"({"type":"page","sequence":5})", 406, "object id is empty"},
      {"R1", R"({"type":"page","sequence":0})", 406, "object sequence is empty"},
      {"R1", R"({"type":"page"})", 406, "object sequence is empty"},
      {"B8", R"({"type":"page","sequence":5})", 404, "object not found"},
      {"R1", R"({"type":"page","sequence":5})", 404, "not a board object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    ExpectFailure(Call(R"({"request_id":"q","type":"QUERY_OBJECT_BY_SEQUENCE","object_id":")" + c.object_id +
                       R"(","data":)" + c.data + "}"),
                  c.detail_code, c.description);
  }
  // On a real board a sequence that matches nothing is an answer with an empty item id, not a
  // failure, and so is the type "other".
  for (const char* type : {"page", "file", "folder", "todo", "feed", "other"}) {
    SCOPED_TRACE(type);
    const Answer answer = Call(R"({"request_id":"q","type":"QUERY_OBJECT_BY_SEQUENCE","object_id":")" + temp_id +
                               R"(","data":{"type":")" + type + R"(","sequence":5}})");
    EXPECT_EQ(answer.result, QV_RESULT_ANSWERED);
    EXPECT_EQ(answer.response["data"]["item_id"].asString(), "");
  }
}

// The steps depend on their order, because the flag lives on between requests. It starts false,
// "yes" turns it true, and a reset without is_suspend turns it back to false.
TEST_F(Dispatcher, TheSuspendFlagIsAnsweredOnceThroughTheCore) {
  struct Step {
    const char* request;
    const char* suspend_value;  // in the APP_IS_SUSPEND answer; null for the reset
  } steps[] = {
      {R"({"request_id":"s1","type":"APP_IS_SUSPEND"})", "false"},
      {R"({"request_id":"s2","type":"RESET_IS_SUSPEND","data":{"is_suspend":"yes"}})", nullptr},
      {R"({"request_id":"s3","type":"APP_IS_SUSPEND"})", "true"},
      {R"({"request_id":"s4","type":"RESET_IS_SUSPEND","data":{}})", nullptr},
      {R"({"request_id":"s5","type":"APP_IS_SUSPEND"})", "false"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.request);
    const auto [result, answer] = env.Call(step.request);
    EXPECT_EQ(result, QV_RESULT_ANSWERED);
    EXPECT_EQ(answer["code"].asString(), "RESPONSE_SUCCESS");
    if (step.suspend_value) {
      EXPECT_EQ(answer["data"]["properties"]["suspend_value"].asBool(), std::string(step.suspend_value) == "true");
    }
  }
  EXPECT_TRUE(env.TakePosted().empty());
}

}  // namespace
