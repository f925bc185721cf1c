// test-label: e2e
// test-timeout: 300
// The whole core against the protocol test server, signed in with the
// fixture's token: a binder's to-dos changed, discussed and given
// attachments (each change shown at once, confirmed by the server's push and
// answer, or taken back when refused), and a transaction whose steps the
// server adds, changes and deletes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/board/CQVBoard.h"
#include "core/feed/CQVFeed.h"
#include "core/util/CCacheUtil.h"
#include "testing/OutsideTool.h"
#include "testing/fakes/ScenarioCore.h"
#include "testing/fakes/WeakContainer.h"

namespace {

// Given to the first core at start, and to ReConnect by the tests whose second core starts without
// a token.
constexpr char kToken[] = "fixture-token-ada-0001";
// The binder SetUp subscribes to; the pushes in the tests name it as their board.
constexpr char kBoard[] = "BTODOS00000000000000001";

// The keys every activity answers.
const char* const kActivityKeys[] = {
    "type", "status", "actor", "owner_delegate", "resource", "board_comment", "page_comment", "first_page",
    "is_server_feed", "todo", "todo_comment", "todo_reference", "todo_due_date", "board_name", "is_todo_feed",
    "pages_count", "email_attachment_files_count", "page_comments_count", "file", "files", "file_name",
    "is_email_feed", "email_subject", "sender_email", "is_meet_feed", "is_meet_deleted", "meet_topic",
    "meet_board_id", "meet_key", "meet_status", "meet_last_status", "meet_schedule_start_time",
    "meet_schedule_end_time", "meet_started_time", "meet_ended_time", "meet_dtstart", "meet_rrule",
    "meet_timezone", "folder", "meet", "favorite_timestamp", "board_id", "todo_attachment_is_deleted",
    "userboard", "is_favorite", "files_count", "effected_users", "pages", "email_attachment_files",
    "call_log_status", "call_log_start_time", "call_log_end_time", "activity_todo", "feed_signature_file",
    "feed_signature_signee", "feed_original_signature_file", "feed_is_self_sign", "view_token_sequence",
    "webapp_callback_url", "view_tokens_token", "feed_sequence", "current_user_id", "current_user_token",
    "view_token_actor_file_as", "flow", "is_flow_reply", "flow_comment", "page_position_comment",
    "signature_name", "is_position_comment", "is_position_comment_reply", "is_file_reply", "is_signature_reply",
    "is_session_reply", "transaction", "transaction_steps", "transaction_step_logs", "title", "is_active",
    "display_status", "session_recording_url", "session_recording_name", "session_recording_sequence",
};

// Those of them whose value is a list.
const char* const kActivityListKeys[] = {"files",
                                         "effected_users",
                                         "pages",
                                         "email_attachment_files",
                                         "transaction_steps",
                                         "transaction_step_logs"};

// The id of an item the server has numbered. Items created by a test are addressed by their client
// uuid until, and also after, the number arrives.
std::string ItemId(uint64_t sequence) {
  return CCacheUtil::MakeSequenceObjectId(sequence, 0);
}

// Gives each test its own signed-in core with the binder loaded and its to-dos listed. A test
// sends a request with ToItem, checks the immediate answer and the local state, then waits with
// Final and looks at what the server received. Property and ListOf read the core's present state,
// while Heard reads what a subscription was told, so the two can be checked against each other.
class TodoScenario : public qvtest::ScenarioCore {
 protected:
  void SetUp() override {
    StartServer("todos.textproto", "todos");
    StartCore(kToken);
    On(kBoard, "sub", "SUBSCRIBE_BOARD");
    ASSERT_TRUE(loop_.RunUntil([&] { return Seen("sub", "BOARD_STATE_UPTODATE"); }));
    List(kBoard, "todos", "todos", true);
    plan_ = ItemId(2001);
  }

  // A request to an item of the binder; its immediate answer.
  Json::Value ToItem(const std::string& item, const std::string& type, const std::string& id,
                     const std::string& data = "{}", const std::string& options = "{}") {
    // The arguments are spliced in as text: data and options must already be valid JSON, and the
    // item id is not escaped.
    return On(kBoard, id, type, data, R"("item_id":")" + item + R"(","options":)" + options);
  }
  Json::Value Property(const std::string& item, const std::string& name) {
    // Each read takes a new request id from the shared counter, so its answer cannot be mixed with
    // that of an earlier read.
    const std::string id = "p-" + std::to_string(++reads_);
    const Json::Value answer = ToItem(item, "RETRIEVE_PROPERTY", id, R"({"properties":[")" + name + R"("]})");
    return answer["data"]["properties"][name];
  }
  std::vector<std::string> ListOf(const std::string& item, const std::string& list) {
    const std::string id = "l-" + std::to_string(++reads_);
    std::vector<std::string> ids;
    const Json::Value answer = ToItem(item, "RETRIEVE_LIST", id, R"({"property":")" + list + R"("})");
    // A missing list is a null value and iterates as empty, so a failed read and an empty list
    // both give an empty vector.
    for (const Json::Value& entry : answer["data"][list]) {
      ids.push_back(entry["id"].asString());
    }
    return ids;
  }
  // What the subscriber heard, as "id:OP".
  std::vector<std::string> Heard(const std::string& request_id, const std::string& list) const {
    std::vector<std::string> heard;
    for (const Json::Value& answer : sink_.To(request_id)) {
      for (const Json::Value& entry : answer["data"][list]) {
        // The first answer of a subscription lists entries without an operation; skipping them
        // leaves only the changes told later, in the order they came.
        if (entry.isMember("operation"))
          heard.push_back(entry["id"].asString() + ":" + entry["operation"].asString());
      }
    }
    return heard;
  }
  Json::Value Final(const std::string& id) {
    // A missing answer is recorded as a failure but does not stop the test: the caller goes on
    // with a null value, whose members read as empty.
    const Json::Value answer = WaitFinal(id);
    EXPECT_FALSE(answer.isNull()) << id << " not answered";
    return answer;
  }
  void Refuse(const std::string& type) {
    // The rule holds for one request of the type, so the next one is refused with detail code 2040
    // and later ones pass. It has to be in place before the request is sent. A failed ASSERT
    // leaves only this helper, not the calling test.
    ASSERT_EQ(
        Control("POST", "/rules", R"({"type":")" + type + R"(","code":403,"detail_code":2040,"times":1})"),
        200);
  }

  std::string WriteFile(const std::string& name, const std::string& bytes) {
    // QV_TEST_HOME must be set, as a null pointer cannot become a std::string.
    const std::string path = std::string(std::getenv("QV_TEST_HOME")) + "/todo-scenario-" + name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anyone is given the path.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::string plan_;
  // Shared by all reads that number their own request ids; it must only grow.
  int reads_ = 0;
};

// The first request is accepted and the second refused, so the state to return to is the one the
// first request confirmed.
TEST_F(TodoScenario, AChangeShowsAtOnceIsConfirmedByTheServerOrTakenBackWhenRefused) {
  const Json::Value pending =
      ToItem(plan_, "UPDATE_TODO", "u1", R"({"due_time":1700000000000,"is_complete":true})");
  EXPECT_EQ(pending["code"].asString(), "RESPONSE_PENDING");
  EXPECT_EQ(pending["data"]["item_id"].asString(), plan_);
  // Read before the wait for the final answer, so the notice and the property below show the local
  // change.
  EXPECT_EQ(Heard("todos", "todos"), std::vector<std::string>{plan_ + ":UPDATE"});
  EXPECT_TRUE(Property(plan_, "is_completed").asBool());
  EXPECT_EQ(Final("u1")["code"].asString(), "RESPONSE_SUCCESS");
  // Both fields travelled in one request, whose type comes from is_complete because completion
  // outranks the due date.
  const Json::Value arrived = Arrived("BOARD_REQUEST_SET_TODO_COMPLETED");
  ASSERT_EQ(arrived.size(), 1u);
  const Json::Value& sent = arrived[0]["json"]["object"]["board"]["todos"][0];
  // The to-do is named in full, by its sequence and its client uuid.
  EXPECT_EQ(sent["sequence"].asString(), "2001");
  EXPECT_EQ(sent["client_uuid"].asString(), "todo-2001");
  EXPECT_EQ(sent["due_date"].asString(), "1700000000000");

  Refuse("BOARD_REQUEST_SET_TODO_COMPLETED");
  ToItem(plan_, "UPDATE_TODO", "u2", R"({"is_complete":false})");
  // False while the request waits, and true again below once the refusal has been answered.
  EXPECT_FALSE(Property(plan_, "is_completed").asBool());
  const Json::Value refused = Final("u2");
  EXPECT_EQ(refused["code"].asString(), "RESPONSE_FAILED");
  EXPECT_EQ(refused["error"]["detail_code"].asInt(), 2040);
  EXPECT_TRUE(Property(plan_, "is_completed").asBool());
  // Each wait above saw at least one final answer, so a total of two means neither request was
  // answered twice.
  EXPECT_EQ(Finals("u1").size() + Finals("u2").size(), 2u);
}

TEST_F(TodoScenario, CommentsAreMadeRekeyedByThePushEditedAndDeletedAndARefusedOneLeavesNothing) {
  // Subscribed under the id "comments", which the Heard calls below read.
  ToItem(plan_, "RETRIEVE_LIST", "comments", R"({"property":"todo_comments"})", R"({"is_subscribe":true})");
  const std::string made = "c1-0000-0000-0000-000000000001";
  // The request id of the creation becomes the comment's own id, so a caller can address the
  // comment before the server has numbered it.
  EXPECT_EQ(ToItem(plan_, "CREATE_TODO_COMMENT", made, R"({"text":"hello"})")["data"]["item_id"].asString(),
            made);
  EXPECT_EQ(Final(made)["code"].asString(), "RESPONSE_SUCCESS");
  // The push numbered it: the same object, now known by its sequence.
  ASSERT_TRUE(loop_.RunUntil([&] { return Heard("comments", "todo_comments").size() >= 2; }));
  // The numbering reaches the subscriber as an UPDATE under the same id, not as a DELETE and a
  // second ADD.
  EXPECT_EQ(Heard("comments", "todo_comments"), (std::vector<std::string>{made + ":ADD", made + ":UPDATE"}));
  EXPECT_NE(Property(made, "sequence").asString(), "0");

  // An edit is addressed to the comment itself; the deletion below is addressed to the to-do and
  // names the comment in its data.
  ToItem(made, "UPDATE_TODO_COMMENT", "e1", R"({"text":"hello again"})");
  EXPECT_EQ(Final("e1")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Property(made, "text").asString(), "hello again");
  ToItem(plan_, "DELETE_TODO_COMMENT", "d1", R"({"comment_id":")" + made + R"("})");
  EXPECT_EQ(Final("d1")["code"].asString(), "RESPONSE_SUCCESS");
  // Only the comment that came with the fixture is left.
  EXPECT_EQ(ListOf(plan_, "todo_comments"), std::vector<std::string>{ItemId(2101)});

  Refuse("BOARD_REQUEST_CREATE_TODO_COMMENT");
  const std::string refused = "c2-0000-0000-0000-000000000002";
  ToItem(plan_, "CREATE_TODO_COMMENT", refused, R"({"text":"no"})");
  // The fixture's comment and the waiting one: it is listed at once and leaves again when the
  // refusal arrives.
  EXPECT_EQ(ListOf(plan_, "todo_comments").size(), 2u);
  EXPECT_EQ(Final(refused)["error"]["detail_code"].asInt(), 2040);
  EXPECT_EQ(ListOf(plan_, "todo_comments"), std::vector<std::string>{ItemId(2101)});
  // The subscriber was told of the ADD, so it must also be told that the comment went.
  EXPECT_EQ(Heard("comments", "todo_comments").back(), refused + ":DELETE");
}

TEST_F(TodoScenario, ASilentVoiceCommentTravelsAsAMultipartUploadAndIsAnsweredOnce) {
  // The upload id is fetched first and passed with the comment; the pending answer returns it as
  // feed_id.
  const std::string upload_id = On(kBoard, "upload-id", "GET_UPLOAD_FEED_ID")["data"]["upload_feed_id"].asString();
  std::string bytes = "voice:";
  // The bytes run through 0 to 250 again and again, which covers zero, line ends and values above
  // 127 that a text conversion would damage. With the prefix of 6 the file has 7006 bytes.
  for (int i = 0; i < 7000; ++i) bytes += static_cast<char>(i % 251);
  const std::string file = WriteFile("voice.m4a", bytes);
  // Clears the server's record of uploads, so the single upload expected below can only be this
  // one.
  ASSERT_EQ(Control("DELETE", "/uploads"), 200);
  const Json::Value pending =
      ToItem(plan_, "UPLOAD_TODO_COMMENT", "voice",
             R"({"text":"listen","path":")" + file + R"(","duration":4,"upload_id":")" + upload_id + "\"}",
             R"({"silent":true})");
  ASSERT_EQ(pending["code"].asString(), "RESPONSE_PENDING") << pending;
  EXPECT_EQ(pending["data"]["feed_id"].asString(), upload_id);
  const std::string comment = pending["data"]["comment_id"].asString();
  const Json::Value done = Final("voice");
  EXPECT_EQ(done["code"].asString(), "RESPONSE_SUCCESS") << done;
  EXPECT_EQ(done["data"]["comment_id"].asString(), comment);
  // Keeps the loop running after the final answer, so that a second one would have time to arrive
  // and be counted.
  loop_.RunFor(std::chrono::milliseconds(200));
  EXPECT_EQ(Finals("voice").size(), 1u);

  // The server read the body with Python's e-mail parser: after the request,
  // one file part holding the voice, byte for byte.
  std::string body;
  ASSERT_EQ(Control("GET", "/uploads", {}, &body), 200);
  const Json::Value uploads = qvtest::JsonOf(body)["uploads"];
  ASSERT_EQ(uploads.size(), 1u) << body;
  EXPECT_EQ(uploads[0]["path"].asString(), "/board");
  ASSERT_EQ(uploads[0]["parts"].size(), 1u) << body;
  EXPECT_EQ(uploads[0]["parts"][0]["length"].asUInt64(), bytes.size());
  // The digest is computed by an outside tool; cut keeps its 32 hex digits and tr drops the line
  // end, which would make the comparison fail.
  EXPECT_EQ(uploads[0]["parts"][0]["md5"].asString(), qvtest::RunTool("md5sum | cut -c1-32 | tr -d '\\n'", bytes).output);
  const Json::Value arrived = Arrived("BOARD_REQUEST_UPLOAD_TODO_COMMENT");
  ASSERT_EQ(arrived.size(), 1u);
  // The silent option reaches the server as a parameter of the request, beside the board object.
  EXPECT_EQ(arrived[0]["json"]["params"][0]["name"].asString(), "BOARD_REQUEST_PUSH_NOTIFICATION_OFF");
  const Json::Value& sent = arrived[0]["json"]["object"]["board"]["todos"][0]["comments"][0];
  EXPECT_EQ(sent["text"].asString(), "listen");
  // The duration given in the request arrives as the comment's resource_length.
  EXPECT_EQ(sent["resource_length"].asString(), "4");
  // The server's push numbered the comment.
  ASSERT_TRUE(loop_.RunUntil([&] { return Property(comment, "sequence").asString() != "0"; }));
}

// The item id is the to-do to delete, with nothing in the data to name it.
TEST_F(TodoScenario, DeleteTodoAddressedToTheTodoIsAnsweredOnce) {
  const std::string review = ItemId(2002);
  EXPECT_EQ(ToItem(review, "DELETE_TODO", "del")["code"].asString(), "RESPONSE_PENDING");
  EXPECT_EQ(Final("del")["code"].asString(), "RESPONSE_SUCCESS");
  loop_.RunFor(std::chrono::milliseconds(200));
  EXPECT_EQ(Finals("del").size(), 1u);
  // One answer alone would not show a request sent twice, so the arrivals are counted too.
  EXPECT_EQ(Arrived("BOARD_REQUEST_DELETE_TODO").size(), 1u);
}

TEST_F(TodoScenario, AnAssignmentWaitsOutADroppedConnectionAndIsAnsweredOnce) {
  // The connection goes before the request is made, so the assignment can only wait in the queue.
  Offline();
  EXPECT_EQ(
      ToItem(plan_, "ASSIGN_TODO", "as", R"({"assignee_item_id":")" + ItemId(1) + R"("})")["code"].asString(),
      "RESPONSE_PENDING");
  // The local change does not need the server: the new assignee shows while the core is offline.
  EXPECT_EQ(Property(plan_, "assignee_sequence").asString(), "1");
  Online();
  EXPECT_EQ(Final("as")["code"].asString(), "RESPONSE_SUCCESS");
  // Time for a repeated send or answer to show up after the reconnection.
  loop_.RunFor(std::chrono::milliseconds(200));
  EXPECT_EQ(Finals("as").size(), 1u);
  const Json::Value arrived = Arrived("BOARD_REQUEST_SET_TODO_ASSIGNEE");
  ASSERT_EQ(arrived.size(), 1u);
  // The board member was found by its item id and is sent by its sequence, here 1.
  EXPECT_EQ(arrived[0]["json"]["object"]["board"]["todos"][0]["assignee_sequence"].asString(), "1");
}

// An assignment still waiting when the core goes is stored with the binder:
// the next core shows it from the cache and sends it once when it connects.
TEST_F(TodoScenario, AnAssignmentWaitingAtExitIsSentOnceByTheNextCore) {
  // Without a connection the request is still unanswered when the core stops, which is the state
  // this test needs.
  Offline();
  ToItem(plan_, "ASSIGN_TODO", "as", R"({"assignee_item_id":")" + ItemId(1) + R"("})");
  // Saved explicitly before the stop, so the next core finds both the binder and the waiting
  // request in the cache.
  Ask(R"({"type":"SAVE_CACHE","request_id":"save"})");
  StopCore();
  // No token is given, so what this core shows before ReConnect comes from the cache.
  StartCore("");
  On(kBoard, "sub-again", "SUBSCRIBE_BOARD");
  EXPECT_EQ(Property(plan_, "assignee_sequence").asString(), "1");
  // Nothing may have been sent yet; otherwise the single arrival below would prove nothing about
  // the stored request.
  EXPECT_TRUE(Arrived("BOARD_REQUEST_SET_TODO_ASSIGNEE").empty());
  core_->ReConnect(kToken);
  ASSERT_TRUE(loop_.RunUntil([&] { return Arrived("BOARD_REQUEST_SET_TODO_ASSIGNEE").size() == 1u; }));
  // Nothing more goes out for it, and the server's answer keeps it.
  loop_.RunFor(std::chrono::milliseconds(500));
  // Fetched again after the pause: the wait above ends at the first arrival, and this count would
  // show a second.
  const Json::Value arrived = Arrived("BOARD_REQUEST_SET_TODO_ASSIGNEE");
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived[0]["json"]["object"]["board"]["todos"][0]["assignee_sequence"].asString(), "1");
  EXPECT_EQ(Property(plan_, "assignee_sequence").asString(), "1");
  // The transport library keeps the network state for the tests that follow.
  Online();
}

// A comment made here keeps the name its client uuid gave it, also once the
// server has numbered it: an edit stored under that name at exit still finds
// the comment in the next core, which builds it from the cache by sequence.
TEST_F(TodoScenario, AnEditStoredUnderTheClientUuidReachesTheNumberedCommentInTheNextCore) {
  const std::string made = "c3-0000-0000-0000-000000000003";
  ToItem(plan_, "CREATE_TODO_COMMENT", made, R"({"text":"before"})");
  EXPECT_EQ(Final(made)["code"].asString(), "RESPONSE_SUCCESS");
  // The number must be there before the connection goes, since the test is about an edit to a
  // comment that has both names.
  ASSERT_TRUE(loop_.RunUntil([&] { return Property(made, "sequence").asString() != "0"; }));
  const std::string sequence = Property(made, "sequence").asString();
  Offline();
  // Addressed by the client uuid, so that is the name the stored request keeps.
  ToItem(made, "UPDATE_TODO_COMMENT", "e1", R"({"text":"after"})");
  Ask(R"({"type":"SAVE_CACHE","request_id":"save"})");
  StopCore();
  StartCore("");
  On(kBoard, "sub-again", "SUBSCRIBE_BOARD");
  // The new core applies the stored edit to the comment it built from the cache, so the old name
  // must still lead there.
  EXPECT_EQ(Property(made, "text").asString(), "after");
  EXPECT_TRUE(Arrived("BOARD_REQUEST_UPDATE_TODO_COMMENT").empty());
  core_->ReConnect(kToken);
  ASSERT_TRUE(loop_.RunUntil([&] { return Arrived("BOARD_REQUEST_UPDATE_TODO_COMMENT").size() == 1u; }));
  loop_.RunFor(std::chrono::milliseconds(500));
  const Json::Value arrived = Arrived("BOARD_REQUEST_UPDATE_TODO_COMMENT");
  ASSERT_EQ(arrived.size(), 1u);
  // Stored under the uuid, the edit is sent with the sequence the server gave the comment.
  EXPECT_EQ(arrived[0]["json"]["object"]["board"]["todos"][0]["comments"][0]["sequence"].asString(), sequence);
  const std::string numbered = ItemId(std::stoull(sequence));
  // The id made from the sequence and the client uuid must lead to the same edited comment.
  ASSERT_TRUE(loop_.RunUntil([&] { return Property(numbered, "text").asString() == "after"; }));
  EXPECT_EQ(Property(made, "text").asString(), "after");
}

TEST_F(TodoScenario, AnAttachmentIsConfirmedByThePushAndARefusedDeletionBringsItBack) {
  List(kBoard, "files", "files");
  // The 7 is not an item id string. It is passed over without failing the request, and a single
  // reference reaches the server below.
  ToItem(plan_, "TODO_CREATE_REFERENCE", "r1", R"({"files":[")" + ItemId(601) + R"(",7]})");
  EXPECT_EQ(Final("r1")["data"]["todo_references"].size(), 2u);  // one reference and its activity
  const Json::Value arrived = Arrived("BOARD_REQUEST_UPDATE_TODO_ATTACHMENT");
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived[0]["json"]["object"]["board"]["todos"][0]["references"].size(), 1u);
  // The reference from the fixture and the new one.
  EXPECT_EQ(ListOf(plan_, "todo_references").size(), 2u);

  Refuse("BOARD_REQUEST_UPDATE_TODO_ATTACHMENT");
  // Takes away the fixture's reference: the list falls to one at once and returns to two after the
  // refusal.
  ToItem(plan_, "TODO_DELETE_REFERENCE", "r2", R"({"todo_references":[")" + ItemId(2201) + R"("]})");
  EXPECT_EQ(ListOf(plan_, "todo_references").size(), 1u);
  EXPECT_EQ(Final("r2")["code"].asString(), "RESPONSE_FAILED");
  EXPECT_EQ(ListOf(plan_, "todo_references").size(), 2u);
}

TEST_F(TodoScenario, AStepsSubscriberHearsTheStepsAPushAddsChangesAndDeletes) {
  const std::string transaction = ItemId(3001);
  const Json::Value listed =
      ToItem(transaction, "RETRIEVE_LIST", "steps", R"({"property":"steps"})", R"({"is_subscribe":true})");
  // The subscription starts with two steps, so the push below can change one, delete the other and
  // add a third.
  ASSERT_EQ(listed["data"]["steps"].size(), 2u);
  // One push holds all three cases: 3101 gets new content, 3102 is marked deleted, and 3103 is
  // unknown to the core.
  ASSERT_EQ(Push(std::string(R"(board { id: ")") + kBoard +
                 R"(" transactions { sequence: 3001 revision: 20 local_revision: 20
                     steps { sequence: 3101 actions: "[]" revision: 20 local_revision: 20 }
                     steps { sequence: 3102 is_deleted: true revision: 20 }
                     steps { sequence: 3103 client_uuid: "st-3103" revision: 20 } } })"),
            200);
  ASSERT_TRUE(loop_.RunUntil([&] { return Heard("steps", "steps").size() >= 3; }));
  // The order is fixed by kind, updates, additions, then deletions, and not by the push, where the
  // deleted step stands before the new one.
  EXPECT_EQ(
      Heard("steps", "steps"),
      (std::vector<std::string>{ItemId(3101) + ":UPDATE", ItemId(3103) + ":ADD", ItemId(3102) + ":DELETE"}));
}

TEST_F(TodoScenario, AFlowOnABoardCommentListsPushedRepliesAndIsToldWhenTheCommentGoes) {
  // A comment of this client, numbered by the server's push: a flow needs
  // an object the server knows.
  const std::string discussed =
      On(kBoard, "discuss", "CREATE_COMMENT", R"({"text":"discuss"})")["data"]["comment_id"].asString();
  ASSERT_EQ(Final("discuss")["code"].asString(), "RESPONSE_SUCCESS");
  ASSERT_TRUE(loop_.RunUntil([&] { return Property(discussed, "sequence").asString() != "0"; }));
  // The pushes below are written as text and have to name the comment by the number the server
  // chose.
  const std::string sequence = Property(discussed, "sequence").asString();
  const std::string flow =
      On(kBoard, "flow", "GET_FLOW_FROM_ITEMOBJECT", R"({"item_id":")" + discussed + "\"}")["data"]["flow_id"]
          .asString();
  ASSERT_FALSE(flow.empty());
  ToItem(flow, "SUBSCRIBE_BOARD_FLOW", "flow-sub");
  // Counted before the push, because the flow may already hold activities of its own.
  const size_t before = ListOf(flow, "activities").size();
  ToItem(flow, "RETRIEVE_LIST", "acts", R"({"property":"activities"})", R"({"is_subscribe":true})");

  // The reply points to the discussed comment through original_comment, and the feed names that
  // reply. Both come in one push, so the activity finds its comment.
  ASSERT_EQ(Push(std::string(R"(board { id: ")") + kBoard +
                 R"(" comments { sequence: 402 client_uuid: "reply-402" text: "agreed" original_comment: )" +
                 sequence + R"( revision: 20 }
                     feeds { type: FEED_BOARD_COMMENT sequence: 403 created_time: 2000 timestamp: 2000 revision: 20
                             board { comments { sequence: 402 original_comment: )" +
                 sequence + " } } } }"),
            200);
  ASSERT_TRUE(loop_.RunUntil([&] { return !Heard("acts", "activities").empty(); }));
  const std::vector<std::string> listed = ListOf(flow, "activities");
  ASSERT_EQ(listed.size(), before + 1);
  // The flow lists the feed, 403, and not the reply comment, 402, that the feed is about.
  EXPECT_EQ(listed.back(), ItemId(403));
  EXPECT_EQ(Heard("acts", "activities"), std::vector<std::string>{ItemId(403) + ":ADD"});

  ASSERT_EQ(Push(std::string(R"(board { id: ")") + kBoard +
                 R"(" comments { sequence: )" + sequence + " is_deleted: true revision: 21 } }"),
            200);
  ASSERT_TRUE(loop_.RunUntil([&] { return Seen("flow-sub", "FLOW_DELETED"); }));
  // The wait above ends at the first notice; this pause leaves room for a wrongly repeated one.
  loop_.RunFor(std::chrono::milliseconds(200));
  int told = 0;
  // Sums the events over every answer to the subscription. An answer without events has a null
  // list of size 0 and adds nothing.
  for (const Json::Value& answer : sink_.To("flow-sub")) told += answer["data"]["event"].size();
  EXPECT_EQ(told, 1);
}

TEST_F(TodoScenario, AMeetingCommentsFlowIsFoundByItsSessionAndHearsTheSessionChange) {
  // The activity has to exist before its flow can be read, and reading the feed page builds it.
  On(kBoard, "feed-page", "GET_FEEDS_BY_PAGINATION", R"({"start_feed":0,"next_count":20})");
  const std::string flow = Property(ItemId(451), "flow").asString();
  ASSERT_FALSE(flow.empty());
  EXPECT_EQ(Property(flow, "base_object_type").asInt(), 60);
  ToItem(flow, "SUBSCRIBE_BOARD_FLOW", "flow-sub");
  ToItem(flow, "RETRIEVE_LIST", "acts", R"({"property":"activities"})", R"({"is_subscribe":true})");
  // Only the session changes in this push; the comment's activity is not in it, so the notice
  // below has to come through the flow's link to the session.
  ASSERT_EQ(Push(std::string(R"(board { id: ")") + kBoard +
                 R"(" sessions { sequence: 900 revision: 20
                                 session { board_id: "BMEET000000000000000001" topic: "Weekly, moved" } } })"),
            200);
  // The comment made in the meeting is the flow's activity, told as updated.
  ASSERT_TRUE(loop_.RunUntil([&] { return !Heard("acts", "activities").empty(); }));
  EXPECT_EQ(Heard("acts", "activities"), std::vector<std::string>{ItemId(451) + ":UPDATE"});
}

TEST_F(TodoScenario, ActivitiesAnswerEveryKeyAndFollowTheDeletionOfWhatTheyConcern) {
  const std::string created = ItemId(2501);
  const std::string attached = ItemId(2502);
  const auto holds = [](const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  ASSERT_TRUE(holds(ListOf(plan_, "todo_activities"), created));
  ASSERT_TRUE(holds(ListOf(plan_, "todo_activities"), attached));
  Json::Value names(Json::arrayValue);
  for (const char* key : kActivityKeys) names.append(key);
  // The whole key list is written once as JSON and used for each read below.
  const std::string asked = R"({"properties":)" + Json::writeString(Json::StreamWriterBuilder(), names) + "}";
  const auto read = [&](const std::string& activity) {
    return ToItem(activity, "RETRIEVE_PROPERTY", "k-" + std::to_string(++reads_), asked)["data"]["properties"];
  };
  const Json::Value before = read(created);
  // A missing key is null, and null converts to false or 0 without complaint, so presence is
  // checked before the values.
  for (const char* key : {"todo", "is_todo_feed", "feed_sequence", "todo_attachment_is_deleted"}) {
    ASSERT_FALSE(before[key].isNull()) << key;
  }
  EXPECT_EQ(before["type"].asInt(), 600);
  EXPECT_TRUE(before["is_todo_feed"].asBool());
  // The to-do is answered as an item id that can itself be used in a request.
  EXPECT_EQ(before["todo"].asString(), plan_);
  EXPECT_EQ(before["feed_sequence"].asUInt64(), 2501u);
  EXPECT_FALSE(read(attached)["todo_attachment_is_deleted"].asBool());

  // The attached file goes: its activity leaves the to-do's and tells so.
  ASSERT_EQ(Push(std::string(R"(board { id: ")") + kBoard +
                 R"(" page_groups { sequence: 601 is_deleted: true revision: 20 } })"),
            200);
  EXPECT_TRUE(loop_.RunUntil([&] { return !holds(ListOf(plan_, "todo_activities"), attached); }));
  // The activity about the creation does not concern the file and must stay.
  EXPECT_TRUE(holds(ListOf(plan_, "todo_activities"), created));
  // The to-do's reference reads the deletion from the board; the activity's
  // own key reads its snapshot, which names the attachment as it was made.
  EXPECT_TRUE(Property(ItemId(2201), "is_original_file_deleted").asBool());
  EXPECT_FALSE(read(attached)["todo_attachment_is_deleted"].asBool());
}

// The to-do's activities, every key of every activity and a comment's flow
// read: closed then, the binder and every item it made are freed, though the
// to-do, its activities, their flows and the files they concern hold each
// other while it is loaded.
TEST_F(TodoScenario, ABinderClosedAfterItsActivitiesWereReadIsFreedWithItsItems) {
  // Reading the list makes the core build the activities, which starts the links this test wants
  // to see released.
  ASSERT_FALSE(ListOf(plan_, "todo_activities").empty());
  On(kBoard, "feed-page", "GET_FEEDS_BY_PAGINATION", R"({"start_feed":0,"next_count":20})");
  Json::Value names(Json::arrayValue);
  for (const char* key : kActivityKeys) names.append(key);
  const std::string asked = R"({"properties":)" + Json::writeString(Json::StreamWriterBuilder(), names) + "}";
  // Asking each activity for every key also creates the objects behind the keys, such as flows and
  // files.
  for (uint64_t sequence : {401, 451, 2501, 2502, 3501}) {
    const std::string id = "all-" + std::to_string(sequence);
    EXPECT_EQ(ToItem(ItemId(sequence), "RETRIEVE_PROPERTY", id, asked)["code"].asString(), "RESPONSE_SUCCESS");
  }
  const std::string discussed =
      On(kBoard, "discuss", "CREATE_COMMENT", R"({"text":"discuss"})")["data"]["comment_id"].asString();
  ASSERT_EQ(Final("discuss")["code"].asString(), "RESPONSE_SUCCESS");
  ASSERT_TRUE(loop_.RunUntil([&] { return Property(discussed, "sequence").asString() != "0"; }));
  const std::string flow =
      On(kBoard, "flow", "GET_FLOW_FROM_ITEMOBJECT", R"({"item_id":")" + discussed + "\"}")["data"]["flow_id"]
          .asString();
  ASSERT_FALSE(flow.empty());
  // The result is not needed; the read is there to fill the flow with its activities.
  ListOf(flow, "activities");

  // The board pointer is a temporary that ends with this statement, so the test itself does not
  // keep the binder alive.
  const qvtest::WeakContainer held(Manager().GetObjectById(kBoard));
  // Without this check an empty container would pass the last line with nothing to free.
  ASSERT_GT(held.ItemCount(), 0u);
  EXPECT_EQ(On(kBoard, "close", "UNSUBSCRIBE_BOARD")["code"].asString(), "RESPONSE_SUCCESS");
  // The loop runs on, so work already queued can finish and drop its references. On failure the
  // items still alive are printed.
  EXPECT_TRUE(loop_.RunUntil([&] { return held.Alive().empty(); })) << ::testing::PrintToString(held.Alive());
}

// Pushes deleting a session, a transaction and an attached file: the
// activities about them read as deleted from the live board, while whether
// they are shown at all is read from what each activity recorded.
TEST_F(TodoScenario, EveryActivityAnswersEveryKeyAndDeletionsFlipOnlyTheLiveCheck) {
  auto board = std::dynamic_pointer_cast<CQVBoard>(Manager().GetObjectById(kBoard));
  ASSERT_TRUE(board);
  // Activities are built when the board's feed pages name them.
  On(kBoard, "feed-page", "GET_FEEDS_BY_PAGINATION", R"({"start_feed":0,"next_count":20})");
  Json::Value names(Json::arrayValue);
  for (const char* key : kActivityKeys) names.append(key);
  const std::string asked = R"({"properties":)" + Json::writeString(Json::StreamWriterBuilder(), names) + "}";
  for (uint64_t sequence : {401, 451, 2501, 2502, 3501}) {
    const Json::Value values =
        ToItem(ItemId(sequence), "RETRIEVE_PROPERTY", "all-" + std::to_string(sequence), asked)["data"]["properties"];
    for (const char* key : kActivityKeys) {
      // A list key answers an empty list as null, as every list is written.
      const bool list = std::find(std::begin(kActivityListKeys), std::end(kActivityListKeys),
                                  std::string(key)) != std::end(kActivityListKeys);
      // A plain key must have a value, while a list key may be null or an array: null passes for
      // "files" and fails for "title".
      EXPECT_TRUE(list ? values[key].isNull() || values[key].isArray() : !values[key].isNull())
          << key << " of " << sequence << ": " << values[key];
    }
  }
  // The strong pointers let the same feed objects be asked again after the push, whatever the
  // board does with them.
  std::vector<CQVFeedPtr> concerned;
  // The order is used below: index 1 is 3501, the activity of the transaction.
  for (uint64_t sequence : {451, 3501, 2502}) {
    concerned.push_back(std::dynamic_pointer_cast<CQVFeed>(board->GetItemObject(ItemId(sequence))));
    ASSERT_TRUE(concerned.back()) << sequence;
    EXPECT_FALSE(concerned.back()->IsObjectDeleted()) << sequence;
  }
  // One push deletes what each of the three concerns: session 900 for 451, transaction 3001 for
  // 3501 and file 601 for 2502.
  ASSERT_EQ(Push(std::string(R"(board { id: ")") + kBoard +
                 R"(" sessions { sequence: 900 is_deleted: true revision: 20 }
                     transactions { sequence: 3001 is_deleted: true revision: 20 }
                     page_groups { sequence: 601 is_deleted: true revision: 20 } })"),
            200);
  // Waiting for one activity is enough, because the three deletions arrive in the same push.
  ASSERT_TRUE(loop_.RunUntil([&] { return concerned[1]->IsObjectDeleted(); }));
  for (const CQVFeedPtr& feed : concerned) {
    EXPECT_TRUE(feed->IsObjectDeleted()) << feed->GetSequence();
    // Deleted and displayable are both true: the deletion is read from the board, but it does not
    // hide the activity.
    EXPECT_TRUE(feed->IsDisplayable()) << feed->GetSequence();
  }
}

}  // namespace
