// test-label: e2e
// test-timeout: 300
// The whole core against the protocol test server, signed in with the
// fixture's token: a binder's to-dos changed, discussed and given
// attachments (each change shown at once, confirmed by the server's push and
// answer, or taken back when refused), and a transaction whose steps the
// server adds, changes and deletes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/CCacheUtil.h"
#include "fakes/ScenarioCore.h"

namespace {

constexpr char kToken[] = "fixture-token-ada-0001";
constexpr char kBoard[] = "BTODOS00000000000000001";

// The item id of a record with that sequence, used both to address items and to compare listed
// ids.
std::string ItemId(uint64_t sequence) {
  return CCacheUtil::MakeSequenceObjectId(sequence, 0);
}

class TodoScenario : public qvtest::ScenarioCore {
 protected:
  void SetUp() override {
    StartServer("todos.textproto", "todos");
    StartCore(kToken);
    On(kBoard, "sub", "SUBSCRIBE_BOARD");
    // The list is requested only after the board reports itself up to date, so the tests begin
    // from loaded content and not from a half-finished first sync.
    ASSERT_TRUE(loop_.RunUntil([&] { return Seen("sub", "BOARD_STATE_UPTODATE"); }));
    List(kBoard, "todos", "todos", true);
    plan_ = ItemId(2001);
  }

  // A request to an item of the binder; its immediate answer.
  Json::Value ToItem(const std::string& item, const std::string& type, const std::string& id,
                     const std::string& data = "{}", const std::string& options = "{}") {
    // The last argument is a fragment of JSON members, not a whole object: it adds the item id and
    // the options to the request. "options" must itself be valid JSON.
    return On(kBoard, id, type, data, R"("item_id":")" + item + R"(","options":)" + options);
  }
  Json::Value Property(const std::string& item, const std::string& name) {
    // The counter gives each read its own request id (p-1, l-2, p-3), so one read's answer is not
    // mistaken for another's.
    const std::string id = "p-" + std::to_string(++reads_);
    // Uses the immediate answer and waits for no server reply, so a test can look at the local
    // state while a change is still pending.
    const Json::Value answer = ToItem(item, "RETRIEVE_PROPERTY", id, R"({"properties":[")" + name + R"("]})");
    return answer["data"]["properties"][name];
  }
  std::vector<std::string> ListOf(const std::string& item, const std::string& list) {
    const std::string id = "l-" + std::to_string(++reads_);
    std::vector<std::string> ids;
    const Json::Value answer = ToItem(item, "RETRIEVE_LIST", id, R"({"property":")" + list + R"("})");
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
        // Entries of a plain list answer carry no operation and are skipped; what remains are the
        // change events, in the order they were heard.
        if (entry.isMember("operation"))
          heard.push_back(entry["id"].asString() + ":" + entry["operation"].asString());
      }
    }
    return heard;
  }
  // A missing answer fails the test here with the request id named, but the test goes on with a
  // null value.
  Json::Value Final(const std::string& id) {
    const Json::Value answer = WaitFinal(id);
    EXPECT_FALSE(answer.isNull()) << id << " not answered";
    return answer;
  }
  // The rule applies once: the next request of this type is refused with detail code 2040 and
  // later ones pass. It has to be set before the request it is meant for.
  void Refuse(const std::string& type) {
    ASSERT_EQ(
        Control("POST", "/rules", R"({"type":")" + type + R"(","code":403,"detail_code":2040,"times":1})"),
        200);
  }

  std::string plan_;
  int reads_ = 0;
};

TEST_F(TodoScenario, AChangeShowsAtOnceIsConfirmedByTheServerOrTakenBackWhenRefused) {
  const Json::Value pending =
      ToItem(plan_, "UPDATE_TODO", "u1", R"({"due_time":1700000000000,"is_complete":true})");
  EXPECT_EQ(pending["code"].asString(), "RESPONSE_PENDING");
  EXPECT_EQ(pending["data"]["item_id"].asString(), plan_);
  // Checked before waiting for the final answer: the event comes from the local change, not from
  // the server's confirmation.
  EXPECT_EQ(Heard("todos", "todos"), std::vector<std::string>{plan_ + ":UPDATE"});
  EXPECT_TRUE(Property(plan_, "is_completed").asBool());
  EXPECT_EQ(Final("u1")["code"].asString(), "RESPONSE_SUCCESS");
  // Both fields travel in one request of the completion type, and the request's due_time reaches
  // the server as due_date.
  const Json::Value arrived = Arrived("BOARD_REQUEST_SET_TODO_COMPLETED");
  ASSERT_EQ(arrived.size(), 1u);
  const Json::Value& sent = arrived[0]["json"]["object"]["board"]["todos"][0];
  EXPECT_EQ(sent["sequence"].asString(), "2001");
  EXPECT_EQ(sent["client_uuid"].asString(), "todo-2001");
  EXPECT_EQ(sent["due_date"].asString(), "1700000000000");

  Refuse("BOARD_REQUEST_SET_TODO_COMPLETED");
  ToItem(plan_, "UPDATE_TODO", "u2", R"({"is_complete":false})");
  // The refused value still shows first; only the failed answer takes it back to true, the value
  // that "u1" had confirmed.
  EXPECT_FALSE(Property(plan_, "is_completed").asBool());
  const Json::Value refused = Final("u2");
  EXPECT_EQ(refused["code"].asString(), "RESPONSE_FAILED");
  EXPECT_EQ(refused["error"]["detail_code"].asInt(), 2040);
  EXPECT_TRUE(Property(plan_, "is_completed").asBool());
  // Both finals were already seen above, so a total of two means that neither request was answered
  // twice.
  EXPECT_EQ(Finals("u1").size() + Finals("u2").size(), 2u);
}

TEST_F(TodoScenario, CommentsAreMadeRekeyedByThePushEditedAndDeletedAndARefusedOneLeavesNothing) {
  // Subscribed before the comment is made, so that both its ADD and its later UPDATE are caught.
  ToItem(plan_, "RETRIEVE_LIST", "comments", R"({"property":"todo_comments"})", R"({"is_subscribe":true})");
  // The request id doubles as the new comment's client uuid, which is why the pending answer
  // returns it as the item id.
  const std::string made = "c1-0000-0000-0000-000000000001";
  EXPECT_EQ(ToItem(plan_, "CREATE_TODO_COMMENT", made, R"({"text":"hello"})")["data"]["item_id"].asString(),
            made);
  EXPECT_EQ(Final(made)["code"].asString(), "RESPONSE_SUCCESS");
  // The push numbered it: the same object, now known by its sequence.
  ASSERT_TRUE(loop_.RunUntil([&] { return Heard("comments", "todo_comments").size() >= 2; }));
  EXPECT_EQ(Heard("comments", "todo_comments"), (std::vector<std::string>{made + ":ADD", made + ":UPDATE"}));
  EXPECT_NE(Property(made, "sequence").asString(), "0");

  // The comment has a sequence by now, yet it is still addressed by its client uuid, and the
  // deletion below names it the same way.
  ToItem(made, "UPDATE_TODO_COMMENT", "e1", R"({"text":"hello again"})");
  EXPECT_EQ(Final("e1")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Property(made, "text").asString(), "hello again");
  ToItem(plan_, "DELETE_TODO_COMMENT", "d1", R"({"comment_id":")" + made + R"("})");
  EXPECT_EQ(Final("d1")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(ListOf(plan_, "todo_comments"), std::vector<std::string>{ItemId(2101)});

  Refuse("BOARD_REQUEST_CREATE_TODO_COMMENT");
  const std::string refused = "c2-0000-0000-0000-000000000002";
  ToItem(plan_, "CREATE_TODO_COMMENT", refused, R"({"text":"no"})");
  // The fixture's comment 2101 plus the pending one; after the refusal only 2101 is left.
  EXPECT_EQ(ListOf(plan_, "todo_comments").size(), 2u);
  EXPECT_EQ(Final(refused)["error"]["detail_code"].asInt(), 2040);
  EXPECT_EQ(ListOf(plan_, "todo_comments"), std::vector<std::string>{ItemId(2101)});
  // Subscribers were told of the ADD, so the withdrawal must reach them as a DELETE or they would
  // keep a comment that no longer exists.
  EXPECT_EQ(Heard("comments", "todo_comments").back(), refused + ":DELETE");
}

TEST_F(TodoScenario, DeleteTodoAddressedToTheTodoIsAnsweredOnce) {
  const std::string review = ItemId(2002);
  EXPECT_EQ(ToItem(review, "DELETE_TODO", "del")["code"].asString(), "RESPONSE_PENDING");
  EXPECT_EQ(Final("del")["code"].asString(), "RESPONSE_SUCCESS");
  // Leaves time for a second answer to turn up; without it the count below could pass too early.
  loop_.RunFor(std::chrono::milliseconds(200));
  EXPECT_EQ(Finals("del").size(), 1u);
  EXPECT_EQ(Arrived("BOARD_REQUEST_DELETE_TODO").size(), 1u);
}

TEST_F(TodoScenario, AnAssignmentWaitsOutADroppedConnectionAndIsAnsweredOnce) {
  Offline();
  EXPECT_EQ(
      ToItem(plan_, "ASSIGN_TODO", "as", R"({"assignee_item_id":")" + ItemId(1) + R"("})")["code"].asString(),
      "RESPONSE_PENDING");
  // Read while still offline, so the value can only come from the local change. The assignee's
  // item id has become sequence 1.
  EXPECT_EQ(Property(plan_, "assignee_sequence").asString(), "1");
  Online();
  EXPECT_EQ(Final("as")["code"].asString(), "RESPONSE_SUCCESS");
  loop_.RunFor(std::chrono::milliseconds(200));
  EXPECT_EQ(Finals("as").size(), 1u);
  const Json::Value arrived = Arrived("BOARD_REQUEST_SET_TODO_ASSIGNEE");
  // One arrival shows that the request held back during the drop was not sent a second time after
  // reconnecting.
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived[0]["json"]["object"]["board"]["todos"][0]["assignee_sequence"].asString(), "1");
}

TEST_F(TodoScenario, AnAttachmentIsConfirmedByThePushAndARefusedDeletionBringsItBack) {
  List(kBoard, "files", "files");
  // The second entry, a bare 7, is not an item id string. The server is expected to get a single
  // reference, so that entry is left out without failing the request.
  ToItem(plan_, "TODO_CREATE_REFERENCE", "r1", R"({"files":[")" + ItemId(601) + R"(",7]})");
  EXPECT_EQ(Final("r1")["data"]["todo_references"].size(), 2u);  // one reference and its activity
  const Json::Value arrived = Arrived("BOARD_REQUEST_UPDATE_TODO_ATTACHMENT");
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived[0]["json"]["object"]["board"]["todos"][0]["references"].size(), 1u);
  // The fixture's reference 2201 and the new one. The deletion below hides 2201 at once, giving
  // one, and its refusal brings the count back to two.
  EXPECT_EQ(ListOf(plan_, "todo_references").size(), 2u);

  Refuse("BOARD_REQUEST_UPDATE_TODO_ATTACHMENT");
  ToItem(plan_, "TODO_DELETE_REFERENCE", "r2", R"({"todo_references":[")" + ItemId(2201) + R"("]})");
  EXPECT_EQ(ListOf(plan_, "todo_references").size(), 1u);
  EXPECT_EQ(Final("r2")["code"].asString(), "RESPONSE_FAILED");
  EXPECT_EQ(ListOf(plan_, "todo_references").size(), 2u);
}

TEST_F(TodoScenario, AStepsSubscriberHearsTheStepsAPushAddsChangesAndDeletes) {
  const std::string transaction = ItemId(3001);
  const Json::Value listed =
      ToItem(transaction, "RETRIEVE_LIST", "steps", R"({"property":"steps"})", R"({"is_subscribe":true})");
  ASSERT_EQ(listed["data"]["steps"].size(), 2u);
  // The binder starts with two steps. The push changes 3101, marks 3102 as deleted and brings
  // 3103, which is new, so it covers each kind of event once.
  ASSERT_EQ(Push(std::string(R"(board { id: ")") + kBoard +
                 R"(" transactions { sequence: 3001 revision: 20 local_revision: 20
                     steps { sequence: 3101 actions: "[]" revision: 20 local_revision: 20 }
                     steps { sequence: 3102 is_deleted: true revision: 20 }
                     steps { sequence: 3103 client_uuid: "st-3103" revision: 20 } } })"),
            200);
  // A status of 200 covers only the push call itself; the events follow once the core has handled
  // the message, hence the wait for three.
  ASSERT_TRUE(loop_.RunUntil([&] { return Heard("steps", "steps").size() >= 3; }));
  // The order is part of the check: the push lists 3102 before 3103, but the deletion is heard
  // after the addition.
  EXPECT_EQ(
      Heard("steps", "steps"),
      (std::vector<std::string>{ItemId(3101) + ":UPDATE", ItemId(3103) + ":ADD", ItemId(3102) + ":DELETE"}));
}

}  // namespace
