// A binder's to-do list against a FakeCoreApi: one live subscription, its
// changes strictly by operation told to every handle, a refused load asked
// again, the filtered reads, and the to-do commands with one completion each
// (the pure-flow road included, which the landed core never lists).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/feed/QVFlow.h"
#include "model/feed/QVReference.h"
#include "model/feed/QVTodo.h"
#include "model/member/QVBinderMember.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/HandleRecorder.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;

// Fake core properties and the entities' objectId are both checked against this id, so a test must
// use the same one on both sides.
constexpr char kTodoBinder[] = "B1";
// Heard tells this answer as "error 400", HeardWithText as "error 400 unsupported request type";
// changing the code or the description changes what the tests expect.
constexpr char kTodoRefused[] =
    R"({"code":"RESPONSE_FAILED","error":{"detail_code":400,"description":"unsupported request type"}})";

// The ids are spliced in as raw JSON, so the caller brings the quotes and commas. That lets a test
// put an empty id between two others: "T1","","T2" becomes a data array of three strings.
std::string TodoIds(const std::string& ids) {
  return R"({"code":"RESPONSE_SUCCESS","data":[)" + ids + "]}";
}
std::string TodoChanges(const std::string& data) {
  return R"({"code":"RESPONSE_SUCCESS","data":)" + data + "}";
}

// Keeps the list's order, so comparing the result checks the order as well as the members. An
// entry is dereferenced without a check, so the list must hold no null.
std::vector<std::string> TodoUuids(const QVEntityList<QVFlow>& todos) {
  std::vector<std::string> ids;
  for (const auto& todo : todos) ids.push_back(todo->uuid());
  return ids;
}

// Turns delegate calls into lines such as "first created T4", where "first" is the name the handle
// was opened under. Recorders of several handles write to the same vector, which makes the order
// between handles testable.
struct TodoRecorder : qvtest::HandleRecorder {
  using HandleRecorder::HandleRecorder;
  // One delegate call gives one line whatever the number of to-dos: two created in one call would
  // read "created T4 T5", while two calls would give two lines.
  void Say(QVBinderModel& handle, const char* what, const Todos& todos) {
    std::string text = what;
    for (const auto& todo : todos) text += " " + todo->uuid();
    Tell(handle, text);
  }
  void binderModelDidCreateTodos(QVBinderModel& h, const Todos& t) override { Say(h, "created", t); }
  void binderModelDidUpdateTodos(QVBinderModel& h, const Todos& t) override { Say(h, "updated", t); }
  void binderModelDidDeleteTodos(QVBinderModel& h, const Todos& t) override { Say(h, "deleted", t); }
  void binderModelTodoOrderDidChange(QVBinderModel& h) override { Tell(h, "reordered"); }
};

// Runs the list's tests on one opened handle of B1 over a fake core. SetUp leaves no requests
// recorded, so the counts in the tests begin at zero.
class BinderTodosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The instances outlive a single handle, so one left by an earlier test could bring its loaded
    // to-dos and its subscription along. Both ends of the test release them.
    QVBinderModelImp::releaseAllInstance();
    // The binder's answers have to be scripted before the handle is opened, because opening
    // already talks to the core.
    qvtest::ScriptPendingBinder(core());
    // T2 and P1 get their kind from the core. T1 is given none on purpose: the tests expect it to
    // count as a plain to-do when the list or a QVTodo provides it.
    core().SetProperty(kTodoBinder, "T2", "todo_type", "flow_todo");
    core().SetProperty(kTodoBinder, "P1", "todo_type", "pure_flow_todo");
    handle_ = qvtest::OpenRecorded<TodoRecorder>(kTodoBinder, "first", &told_, recorders_);
    // Opening the handle sends requests of its own, which would otherwise be counted by the tests.
    core().ClearRequests();
  }
  void TearDown() override {
    // The handle goes first, while the fake core is still there to take whatever its release
    // sends.
    handle_.reset();
    QVBinderModelImp::releaseAllInstance();
  }
  FakeCoreApi& core() { return model_.core(); }
  // Dereferences handle_, so it is usable after SetUp has opened the handle and before TearDown
  // drops it.
  QVBinderModelImp& imp() { return *handle_->binderModelImp(); }
  // The subscriptions of the list, oldest first.
  std::vector<std::string> Subscriptions() {
    // A request without the subscribe option reads as false, so the filtered reads are not
    // counted. The request ids collected here are what Play needs to address a subscription.
    std::vector<std::string> ids;
    for (const Json::Value& sent : core().RequestsOf("RETRIEVE_LIST")) {
      if (sent["options"]["is_subscribe"].asBool()) ids.push_back(sent["request_id"].asString());
    }
    return ids;
  }
  // Empties the record as it returns it, so a loop over cases sees just what was heard since the
  // last call.
  std::vector<std::string> Heard() { return std::exchange(heard_, {}); }
  // An error without a description is noted as "error 400 " with its trailing space, which the
  // expected texts have to repeat. The completion captures the fixture and must run before the
  // fixture ends.
  QVEntryBase::Completion Note() {
    return [this](const QVErrorOpt& error) { heard_.push_back(qvtest::HeardWithText(error)); };
  }

  // Members are destroyed in reverse order: the handle goes before its recorders, the recorders
  // before the vector they write to, and the fake core last.
  FakeModelCore model_;
  std::vector<std::string> told_;
  std::vector<std::shared_ptr<TodoRecorder>> recorders_;
  std::shared_ptr<QVBinderModel> handle_;
  std::vector<std::string> heard_;
};

TEST_F(BinderTodosTest, LoadedOnceWithTheirKinds) {
  // The empty id in the answer is expected to be dropped, so three ids give two to-dos.
  core().Script("RETRIEVE_LIST", {10000, TodoIds(R"("T1","","T2")"), {}, {}});
  const QVEntityList<QVFlow> todos = imp().todos();
  EXPECT_EQ(TodoUuids(todos), (std::vector<std::string>{"T1", "T2"}));
  EXPECT_EQ(todos[0]->todoType(), QVFlow::kTodoTypePlainTodo);
  EXPECT_EQ(todos[1]->todoType(), QVFlow::kTodoTypeFlowTodo);
  EXPECT_EQ(todos[1]->objectId(), kTodoBinder);
  const Json::Value sent = core().RequestsOf("RETRIEVE_LIST").at(0);
  EXPECT_EQ(sent["object_id"], kTodoBinder);
  EXPECT_EQ(sent["data"]["property"], "todos");
  // The second read returns the same object and adds no subscription, so the list is served from
  // memory once it has loaded.
  EXPECT_EQ(imp().todos()[0], todos[0]);
  EXPECT_EQ(Subscriptions().size(), 1u);
}

TEST_F(BinderTodosTest, ChangesByOperationReachEveryHandle) {
  core().Script("RETRIEVE_LIST", {10000, TodoIds(R"("T1","T2","T3")"), {}, {}});
  // A second handle on the same binder shares the one subscription. The variable keeps that handle
  // alive so that its recorder is still told.
  const auto other = qvtest::OpenRecorded<TodoRecorder>(kTodoBinder, "second", &told_, recorders_);
  // The first read is what opens the subscription; without it there would be no request id to play
  // changes to.
  imp().todos();
  const std::string list = Subscriptions().at(0);
  // A known ADD, an unknown UPDATE and an element without an operation change
  // nothing; only a DELETE removes.
  core().Play(list,
              TodoChanges(R"({"todos":[{"id":"T1","operation":"ADD"},{"id":"T9","operation":"UPDATE"},)"
                          R"({"id":"T2"},{"id":"T4","operation":"ADD"},{"id":"T1","operation":"UPDATE"},)"
                          R"({"id":"T3","operation":"DELETE"}]})"));
  // Six elements lead to three calls for a handle, and the first handle hears its three before the
  // second hears one.
  EXPECT_EQ(told_, (std::vector<std::string>{"first created T4", "first updated T1", "first deleted T3",
                                             "second created T4", "second updated T1", "second deleted T3"}));
  // T4 was added behind the known to-dos and T3 is gone, while T1 and T2 keep their places.
  EXPECT_EQ(TodoUuids(imp().todos()), (std::vector<std::string>{"T1", "T2", "T4"}));
  told_.clear();
  // The unknown event standing first must not hide the order event behind it. No to-dos come with
  // this answer, so the order call tells none.
  core().Play(list, TodoChanges(R"({"event":[{"name":"OTHER"},{"name":"TODO_ORDER_UPDATED"}]})"));
  EXPECT_EQ(told_, (std::vector<std::string>{"first reordered", "second reordered"}));
}

TEST_F(BinderTodosTest, ARefusedLoadIsAskedAgainAndASequenceLookupKeepsOneSubscription) {
  // A refusal reads as an empty list but does not count as loaded, so the next read subscribes
  // again.
  core().Script("RETRIEVE_LIST", {10000, kTodoRefused, {}, {}});
  EXPECT_TRUE(imp().todos().empty());
  core().Script("RETRIEVE_LIST", {10000, TodoIds(R"("T1")"), {}, {}});
  EXPECT_EQ(TodoUuids(imp().todos()), (std::vector<std::string>{"T1"}));
  // One request for the refused load and one for the good one. The count is the base for the check
  // that looking up a sequence adds none.
  ASSERT_EQ(Subscriptions().size(), 2u);

  core().Script("QUERY_OBJECT_BY_SEQUENCE",
                {10000, R"({"code":"RESPONSE_SUCCESS","data":{"item_id":"T7"}})", {}, {}});
  // T7 is not in the loaded list. Looking it up twice gives two separate objects, so to-dos found
  // by sequence are to be compared by id and not by pointer.
  const std::shared_ptr<QVFlow> first = imp().todoWithSequence(7);
  const std::shared_ptr<QVFlow> second = imp().todoWithSequence(7);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->uuid(), "T7");
  EXPECT_EQ(first->objectId(), kTodoBinder);
  EXPECT_NE(first, second);
  EXPECT_EQ(Subscriptions().size(), 2u);
  // The to-do found by its sequence is not put into the list.
  EXPECT_EQ(TodoUuids(imp().todos()), (std::vector<std::string>{"T1"}));
  const Json::Value query = core().RequestsOf("QUERY_OBJECT_BY_SEQUENCE").at(0);
  EXPECT_EQ(query["data"]["type"], "todo");
  EXPECT_EQ(query["data"]["sequence"], 7);
}

TEST_F(BinderTodosTest, FilteredReadsLoadTheListFirst) {
  // A scripted reply stays in force until it is replaced, so this one answers both the subscribing
  // load and the filtered read that follows it.
  core().Script("RETRIEVE_LIST", {10000, TodoIds(R"("T1","T2")"), {}, {}});
  const QVEntityList<QVFlow> open = imp().openTodos();
  std::vector<Json::Value> sent = core().RequestsOf("RETRIEVE_LIST");
  ASSERT_EQ(sent.size(), 2u);
  // The order matters: the whole list is loaded first, and the filtered ids are then matched to
  // its objects. That is why the open T1 below is the very object of the list.
  EXPECT_TRUE(sent[0]["options"]["is_subscribe"].asBool());
  EXPECT_EQ(sent[1]["filters"], qvtest::JsonOf(R"(["is_open"])"));
  EXPECT_EQ(open[0], imp().todos()[0]);
  core().Script("RETRIEVE_LIST", {10000, TodoIds(R"("T5")"), {}, {}});
  // T5 is unknown to the loaded list. It is returned all the same, but the list must stay T1 and
  // T2.
  const QVEntityList<QVFlow> completed = imp().completedTodos();
  EXPECT_EQ(TodoUuids(completed), (std::vector<std::string>{"T5"}));
  EXPECT_EQ(core().RequestsOf("RETRIEVE_LIST").back()["filters"], qvtest::JsonOf(R"(["is_complete"])"));
  EXPECT_EQ(TodoUuids(imp().todos()), (std::vector<std::string>{"T1", "T2"}));
  // A refused filtered read gives an empty list and does not fall back on the to-dos already
  // loaded.
  core().Script("RETRIEVE_LIST", {10000, kTodoRefused, {}, {}});
  EXPECT_TRUE(imp().openTodos().empty());
}

TEST_F(BinderTodosTest, CreateAndCopy) {
  // The immediate answer is pending; the one naming T8 arrives with PlayLater.
  core().Script("CREATE_TODO",
                {10001, qvtest::kPending, {}, {R"({"code":"RESPONSE_SUCCESS","data":{"todo_id":"T8"}})"}});
  std::vector<std::string> created;
  // Notes the code and, if a to-do came along, its id: "ok T8" for a success, plain "error 400"
  // for a refusal.
  const auto note = [&](const QVErrorOpt& error, const std::shared_ptr<QVFlow>& todo) {
    created.push_back(qvtest::Heard(error) + (todo ? " " + todo->uuid() : ""));
  };
  // A missing title is refused without a request, which is why one CREATE_TODO is counted below.
  // Both calls return null, and the new to-do T8 reaches the caller through the completion.
  EXPECT_EQ(imp().createTodoWithTitle(std::nullopt, {}, note), nullptr);
  EXPECT_EQ(imp().createTodoWithTitle(std::string("Buy"), {"U2"}, note), nullptr);
  core().PlayLater();
  EXPECT_EQ(created, (std::vector<std::string>{"error 400", "ok T8"}));
  const std::vector<Json::Value> creates = core().RequestsOf("CREATE_TODO");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0]["data"], qvtest::JsonOf(R"({"name":"Buy","mentioned_user_ids":["U2"]})"));

  // Just the copy of a flow is refused here. BOARD_COPY_TODO has no script and succeeds, so the
  // two roads can be told apart by what is heard.
  core().Script("BOARD_REQUEST_COPY_FLOW", {10000, kTodoRefused, {}, {}});
  // The target's id and name are read from the core for E2. E3 has its id set directly and no
  // name, so its request must carry no to_board_name.
  core().SetProperty("U0", "E2", "board_id", "B2");
  core().SetProperty("U0", "E2", "name", "Other");
  const auto named = std::make_shared<QVBinder>("E2", "U0");
  const auto unnamed = std::make_shared<QVBinder>("E3", "U0");
  unnamed->setBinderId("B3");
  // The wrapped QVTodo is a plain to-do, while T2 takes the flow kind set in SetUp; the kind
  // decides which copy request is sent.
  const auto plain = std::make_shared<QVFlow>(std::make_shared<QVTodo>("T1", kTodoBinder));
  const auto flowTodo = std::make_shared<QVFlow>("T2", kTodoBinder);
  imp().copyTodo(plain, named, Note());
  imp().copyTodo(flowTodo, unnamed, Note());
  // A missing to-do or a missing target ends in a 400 without text, through the completion.
  imp().copyTodo(nullptr, named, Note());
  imp().copyTodo(plain, nullptr, Note());
  core().PlayLater();
  EXPECT_EQ(Heard(), (std::vector<std::string>{"ok", "error 400 unsupported request type", "error 400 ",
                                               "error 400 "}));
  EXPECT_EQ(core().RequestsOf("BOARD_COPY_TODO").at(0)["data"],
            qvtest::JsonOf(R"({"todo_id":"T1","to_board_id":"B2","to_board_name":"Other"})"));
  EXPECT_EQ(core().RequestsOf("BOARD_REQUEST_COPY_FLOW").at(0)["data"],
            qvtest::JsonOf(R"({"flow_id":"T2","to_board_id":"B3"})"));
}

TEST_F(BinderTodosTest, ReordersFailOnlyWhenRefusedAtOnce) {
  const auto t1 = std::make_shared<QVFlow>(std::make_shared<QVTodo>("T1", kTodoBinder));
  const auto t2 = std::make_shared<QVFlow>("T2", kTodoBinder);
  // X is a bare QVTodo and not a QVFlow, so it is left out: three entries give the ids T2 and T1,
  // in the order given.
  const std::vector<std::shared_ptr<QVEntryBase>> entries = {t2, std::make_shared<QVTodo>("X", kTodoBinder),
                                                             t1};
  // The expected result is what the call returns at once, not the core's final answer.
  struct Case {
    const char* name;
    FakeCoreApi::Reply reply;
    bool yes;
  } const cases[] = {
      {"queued", {10001, qvtest::kPending, {}, {qvtest::kSuccess}}, true},
      {"done at once", {10000, qvtest::kSuccess, {}, {}}, true},
      {"refused at once", {10000, kTodoRefused, {}, {}}, false},
  };
  // The scripts are replaced for each case. A queued request already counts as a success, before
  // its final answer is played.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core().Script("BOARD_REORDER_TODO", c.reply);
    core().Script("BOARD_REORDER_TODOS", c.reply);
    EXPECT_EQ(imp().moveTodo(t1, t2), c.yes);
    EXPECT_EQ(imp().reorderOpenedTodos(entries), c.yes);
    // Delivers the queued answers within their own case, so none is left for the next one.
    core().PlayLater();
  }
  // A null to-do and an absent list give false. The count of three below, one per case, shows that
  // the null move sent nothing.
  EXPECT_FALSE(imp().moveTodo(nullptr, t2));
  EXPECT_FALSE(imp().reorderOpenedTodos(std::nullopt));
  EXPECT_EQ(core().RequestsOf("BOARD_REORDER_TODO").at(0)["data"],
            qvtest::JsonOf(R"({"src_todo":"T1","before_todo":"T2"})"));
  EXPECT_EQ(core().RequestsOf("BOARD_REORDER_TODOS").at(0)["data"],
            qvtest::JsonOf(R"({"todos":["T2","T1"]})"));
  EXPECT_EQ(core().RequestsOf("BOARD_REORDER_TODO").size(), 3u);
}

TEST_F(BinderTodosTest, DeletionByKind) {
  // Shows that a refusal by the core reaches the completion with its own text. DELETE_TODO is left
  // unscripted and succeeds.
  core().Script("PURE_FLOW_REQUEST_DELETE", {10000, kTodoRefused, {}, {}});
  core().SetProperty(kTodoBinder, "V1", "todo_type", "invalid_todo");
  // Pairs a kind of to-do with the single request and the single answer it must lead to. An empty
  // type means that the to-do is refused before a deletion is sent.
  struct Case {
    const char* name;
    std::shared_ptr<QVFlow> todo;
    const char* type;  // the request sent, "" for none
    const char* heard;
  } const cases[] = {
      {"none", nullptr, "", "error 400 todo is empty or this flow not enable todo"},
      {"no kind", std::make_shared<QVFlow>("N1", kTodoBinder), "",
       "error 400 todo is empty or this flow not enable todo"},
      {"plain", std::make_shared<QVFlow>(std::make_shared<QVTodo>("T1", kTodoBinder)), "DELETE_TODO", "ok"},
      {"pure flow, refused by the core", std::make_shared<QVFlow>("P1", kTodoBinder),
       "PURE_FLOW_REQUEST_DELETE", "error 400 unsupported request type"},
      // Through a flow model, which finds no base object to delete here.
      {"flow to-do", std::make_shared<QVFlow>("T2", kTodoBinder), "",
       "error 400 This flow is not support to delete"},
      {"invalid", std::make_shared<QVFlow>("V1", kTodoBinder), "",
       "error 400 This flow is not support to delete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case then counts its own deletions alone.
    core().ClearRequests();
    imp().deleteTodo(c.todo, Note());
    core().PlayLater();
    // Comparing with a vector of one also catches a completion that is called twice.
    EXPECT_EQ(Heard(), std::vector<std::string>{c.heard});
    // The flow model's own subscription aside.
    std::vector<Json::Value> deletions;
    // The match is on a part of the type, so the end of such a subscription, were it named
    // UNSUBSCRIBE_BOARD_FLOW, would be set aside too.
    for (const auto& request : core().requests()) {
      if (request.json["type"].asString().find("SUBSCRIBE_BOARD_FLOW") == std::string::npos) {
        deletions.push_back(request.json);
      }
    }
    ASSERT_EQ(deletions.size(), std::string(c.type).empty() ? 0u : 1u);
    // Cases without a request are done here; the lines below read the first deletion.
    if (deletions.empty()) continue;
    const Json::Value& sent = deletions[0];
    EXPECT_EQ(sent["type"], c.type);
    EXPECT_EQ(sent["object_id"], kTodoBinder);
    EXPECT_EQ(sent["data"], qvtest::JsonOf(std::string(c.type) == "DELETE_TODO" ? R"({"todo_id":"T1"})"
                                                                                : R"({"item_id":"P1"})"));
  }
}

// Checks that a command on the to-do itself waits past pending answers, ends with the first final
// one, and ignores what comes after.
TEST(QVTodoEntity, MarksCompleteOnceWithTheirFinalAnswer) {
  struct Case {
    const char* name;
    std::vector<std::string> later;
    const char* heard;
  } const cases[] = {
      {"pending, then done", {qvtest::kPending, qvtest::kSuccess}, "ok"},
      {"refused", {kTodoRefused}, "error 400"},
      {"done, then refused", {qvtest::kSuccess, kTodoRefused}, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh core for each case keeps the two-request count and the scripted answers from mixing.
    FakeModelCore model;
    model.core().Script("UPDATE_TODO", {10001, qvtest::kPending, {}, c.later});
    const auto todo = std::make_shared<QVTodo>("T1", kTodoBinder);
    std::vector<std::string> heard;
    todo->markWithFlag(true, [&](const QVErrorOpt& error) { heard.push_back(qvtest::Heard(error)); });
    todo->markCompleteWithFlag(false,
                               [&](const QVErrorOpt& error) { heard.push_back(qvtest::Heard(error)); });
    model.core().PlayLater();
    // Two commands give two entries. A completion that ran again on the refusal after a success
    // would make a third.
    EXPECT_EQ(heard, std::vector<std::string>(2, c.heard));
    const std::vector<Json::Value> sent = model.core().RequestsOf("UPDATE_TODO");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["object_id"], kTodoBinder);
    EXPECT_EQ(sent[0]["item_id"], "T1");
    EXPECT_EQ(sent[0]["data"], qvtest::JsonOf(R"({"is_favorite":true})"));
    // Each command sends just the flag it changes, so marking a favorite does not touch
    // completion.
    EXPECT_EQ(sent[1]["data"], qvtest::JsonOf(R"({"is_complete":false})"));
  }
}

TEST(QVTodoEntity, ReferencesWhoseFilesAreGoneAreLeftOut) {
  FakeModelCore model;
  FakeCoreApi& core = model.core();
  // The two answers differ in the entry's type: a reference with a FILE is kept, while one with
  // nothing but a FOLDER counts as having no file.
  const std::string files = R"({"code":"RESPONSE_SUCCESS","data":{"reference_files":[{"id":"D1","type":"FILE"}]}})";
  const std::string gone = R"({"code":"RESPONSE_SUCCESS","data":{"reference_files":[{"id":"X1","type":"FOLDER"}]}})";
  Json::Value ids(Json::arrayValue);
  // The empty id in the middle must be skipped without a request, leaving R1 and R2 in their
  // order.
  for (const char* id : {"R1", "", "R2"}) ids.append(id);
  core.SetProperty(kTodoBinder, "T1", "todo_references", ids);
  const auto todo = std::make_shared<QVTodo>("T1", kTodoBinder);
  const auto wrapped = std::make_shared<QVFlow>(todo);

  core.Script("RETRIEVE_LIST", {10000, files, {}, {}});
  const auto references = todo->references();
  ASSERT_EQ(references.size(), 2u);
  EXPECT_EQ(references[0]->uuid(), "R1");
  EXPECT_EQ(references[1]->uuid(), "R2");
  EXPECT_EQ(references[0]->objectId(), kTodoBinder);
  // The files are asked for one reference at a time, with the reference's id as the item id.
  std::vector<std::string> asked;
  for (const Json::Value& sent : core.RequestsOf("RETRIEVE_LIST")) asked.push_back(sent["item_id"].asString());
  EXPECT_EQ(asked, (std::vector<std::string>{"R1", "R2"}));
  // The flow around the to-do answers the to-do's references, the same objects.
  EXPECT_EQ(wrapped->references(), references);

  // A reference a holder set is the one listed for its id.
  const auto known = std::make_shared<QVReference>("R2", kTodoBinder);
  // R1 is not in the map that was set and is still listed first, so the known object is expected
  // at index 1.
  todo->setReferencesMap({{"R2", known}});
  core.Script("RETRIEVE_LIST", {10000, files, {}, {}});
  EXPECT_EQ(todo->references().at(1), known);

  // Both a missing file and a refused read drop the references, and the map is emptied too, so the
  // object set for R2 above is not kept.
  for (const std::string& answer : {gone, std::string(kTodoRefused)}) {
    core.Script("RETRIEVE_LIST", {answer == gone ? 10000 : 10002, answer, {}, {}});
    EXPECT_TRUE(todo->references().empty()) << answer;
    EXPECT_TRUE(todo->referencesMap().empty());
  }
}

TEST(QVTodoEntity, MembersAndEquality) {
  FakeModelCore model;
  FakeCoreApi& core = model.core();
  const auto todo = std::make_shared<QVTodo>("T1", kTodoBinder);
  core.SetProperty(kTodoBinder, "T1", "creator", "M1");
  core.SetProperty(kTodoBinder, "T1", "assignee", "U1");
  const auto creator = todo->creator();
  const auto assignee = todo->assignee();
  ASSERT_TRUE(creator && assignee);
  // The same object is returned as long as the core names the same id.
  EXPECT_EQ(todo->assignee(), assignee);
  // Emptied ids are treated differently: the creator seen before is kept, while the assignee
  // becomes null, as a to-do can lose its assignee.
  core.SetProperty(kTodoBinder, "T1", "creator", "");
  core.SetProperty(kTodoBinder, "T1", "assignee", "");
  EXPECT_EQ(todo->creator(), creator);
  EXPECT_EQ(todo->assignee(), nullptr);
  // Members a holder set stand for the ids the core names, and only for those.
  const auto setCreator = std::make_shared<QVBinderMember>("M2", kTodoBinder);
  const auto setAssignee = std::make_shared<QVBaseMember>("U2", kTodoBinder);
  todo->setCreator(setCreator);
  todo->setAssignee(setAssignee);
  core.SetProperty(kTodoBinder, "T1", "creator", "M2");
  core.SetProperty(kTodoBinder, "T1", "assignee", "U2");
  EXPECT_EQ(todo->creator(), setCreator);
  EXPECT_EQ(todo->assignee(), setAssignee);
  // A changed id overrides the member that was set, so a stale assignee is not shown.
  core.SetProperty(kTodoBinder, "T1", "assignee", "U3");
  EXPECT_NE(todo->assignee(), setAssignee);

  // Within B1 another object with the id T1 is equal and T2 is not. Across binders the ids differ
  // and the sequence decides: T9 with 4 equals T1 with 4, T8 with 5 does not.
  core.SetProperty(kTodoBinder, "T1", "sequence", 4);
  core.SetProperty("B2", "T9", "sequence", 4);
  core.SetProperty("B2", "T8", "sequence", 5);
  EXPECT_TRUE(todo->isExactlyEqualToEntry(QVTodo("T1", kTodoBinder)));
  EXPECT_FALSE(todo->isExactlyEqualToEntry(QVTodo("T2", kTodoBinder)));
  EXPECT_TRUE(todo->isExactlyEqualToEntry(QVTodo("T9", "B2")));
  EXPECT_FALSE(todo->isExactlyEqualToEntry(QVTodo("T8", "B2")));
  // The older to-do compared with the newer gives 1, and the reverse gives -1, so an ascending
  // sort by this result puts the newest first.
  core.SetProperty(kTodoBinder, "T1", "created_time", Json::UInt64(5));
  core.SetProperty(kTodoBinder, "T2", "created_time", Json::UInt64(9));
  EXPECT_EQ(todo->compareByDate(QVTodo("T2", kTodoBinder)), 1);
  EXPECT_EQ(QVTodo("T2", kTodoBinder).compareByDate(*todo), -1);
}

}  // namespace
