// The live model of one to-do against a FakeCoreApi: one subscription and its
// events, lists loaded once and kept by operation, a refused list asked
// again, the upload events of activities, and the request of every command.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/bridge/QVModelWrapper.h"
#include "model/feed/QVComment.h"
#include "model/feed/QVFeed.h"
#include "model/feed/QVReference.h"
#include "model/feed/QVTodo.h"
#include "model/feed/QVTodoModel.h"
#include "model/file/QVFile.h"
#include "model/file/QVPage.h"
#include "model/member/QVTeamMember.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using qvtest::FakeCoreApi;

// The binder id given to the to-do and to the other entities built here. The tests expect it back
// as the object_id of the requests.
constexpr char kTodoModelBinder[] = "B1";
constexpr char kTodoModelRefused[] =
    R"({"code":"RESPONSE_FAILED","error":{"detail_code":403,"description":"not a member"}})";

// The text is pasted in unquoted, so it must itself be valid JSON, such as {"event":[]}.
std::string TodoModelData(const std::string& data) { return R"({"code":"RESPONSE_SUCCESS","data":)" + data + "}"; }

// Joins the ids in list order with single spaces, so that one string comparison checks content,
// order and count together: R1 then R2 gives "R1 R2", an empty list gives "".
template <typename Entity>
std::string TodoModelIds(const QVEntityList<Entity>& entities) {
  std::string ids;
  for (const auto& entity : entities) ids += (ids.empty() ? "" : " ") + entity->uuid();
  return ids;
}

// All calls land in one list, so their order across kinds can be compared. Lines about references
// name no list, while those about comments and activities do. The methods not overridden here keep
// their empty defaults and leave no line.
struct TodoModelRecorder : QVTodoModelDelegate {
  template <typename List>
  void Say(const char* what, const List& list) {
    // The inner parentheses make a std::string first; without them two char pointers would be
    // added, which does not compile.
    told.push_back(what + (" " + TodoModelIds(list)));
  }
  void todoModelDidTodoUpdate(QVTodoModel&) override { told.push_back("updated"); }
  void todoModelDidTodoDelete(QVTodoModel&) override { told.push_back("deleted"); }
  void todoModelDidReminderUpdate(QVTodoModel&) override { told.push_back("reminder"); }
  void todoModelDidCreateReferences(QVTodoModel&, const References& r) override { Say("created", r); }
  void todoModelDidUpdateReferences(QVTodoModel&, const References& r) override { Say("updated", r); }
  void todoModelDidDeleteReferences(QVTodoModel&, const References& r) override { Say("deleted", r); }
  void todoModelDidCreateComments(QVTodoModel&, const Comments& c) override { Say("created comments", c); }
  void todoModelDidUpdateActivities(QVTodoModel&, const Activities& a) override { Say("updated activities", a); }
  std::vector<std::string> told;
};

class TodoModelTest : public ::testing::Test {
 protected:
  // The answer has to be scripted before the model is made, because initWithTodo subscribes before
  // it returns.
  void SetUp() override {
    core().Script("SUBSCRIBE_BOARD_TODO", {10001, qvtest::kPending, {}, {}});
    model_ = QVTodoModel::initWithTodo(std::make_shared<QVTodo>("T1", kTodoModelBinder), recorder_);
  }
  FakeCoreApi& core() { return fake_.core(); }
  // The model gives out only its subscription's request id, so the id of a list request is looked
  // up among those sent. The list must have been read first, or the result is empty.
  std::string ListRequest(const char* property) {
    for (const Json::Value& sent : core().RequestsOf("RETRIEVE_LIST")) {
      if (sent["data"]["property"] == property) return sent["request_id"].asString();
    }
    return std::string();
  }
  // Appends rather than overwrites, so a completion called twice leaves two entries and fails the
  // exact comparisons with heard_.
  QVEntryBase::Completion Note() {
    return [this](const QVErrorOpt& error) { heard_.push_back(qvtest::HeardWithText(error)); };
  }

  // Declared first and so destroyed last: the model's destructor still sends its
  // UNSUBSCRIBE_BOARD_TODO to this core.
  qvtest::FakeModelCore fake_;
  // The model holds its delegate weakly, so this pointer is what keeps the recorder alive.
  std::shared_ptr<TodoModelRecorder> recorder_ = std::make_shared<TodoModelRecorder>();
  std::shared_ptr<QVTodoModel> model_;
  std::vector<std::string> heard_;
};

TEST_F(TodoModelTest, SubscribesOnceAndTellsItsEvents) {
  const std::vector<Json::Value> sent = core().RequestsOf("SUBSCRIBE_BOARD_TODO");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["object_id"], kTodoModelBinder);
  EXPECT_EQ(sent[0]["item_id"], "T1");
  EXPECT_TRUE(sent[0]["options"]["is_subscribe"].asBool());
  const std::string id = model_->subscribeRequestID();
  EXPECT_EQ(sent[0]["request_id"], id);
  model_->subscribe();
  EXPECT_EQ(core().RequestsOf("SUBSCRIBE_BOARD_TODO").size(), 1u);

  // One answer carries four events. They are told in the order they arrive, and the unknown
  // "OTHER" is passed over without stopping the two after it.
  core().Play(id, TodoModelData(R"({"event":[{"name":"TODO_UPDATED"},{"name":"OTHER"},)"
                                R"({"name":"TODO_REMINDER_UPDATED"},{"name":"TODO_DELETED"}]})"));
  EXPECT_EQ(recorder_->told, (std::vector<std::string>{"updated", "reminder", "deleted"}));

  // A refusal is forgotten: the next subscribe asks again.
  core().Play(id, kTodoModelRefused);
  EXPECT_TRUE(model_->subscribeRequestID().empty());
  model_->subscribe();
  // Two in total, since the requests were not cleared: the one from SetUp and the one after the
  // refusal.
  EXPECT_EQ(core().RequestsOf("SUBSCRIBE_BOARD_TODO").size(), 2u);

  // Released: one end of the live subscription, under its id.
  const std::string live = model_->subscribeRequestID();
  // Nothing else may own the model here, or the reset would not run the destructor that ends the
  // subscription. The id is read beforehand for the same reason: afterwards there is no model to
  // ask.
  model_.reset();
  const std::vector<Json::Value> ends = core().RequestsOf("UNSUBSCRIBE_BOARD_TODO");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0]["request_id"], live);
}

TEST_F(TodoModelTest, ListLoadedOnceAndKeptByOperation) {
  // Three entries are answered but the one with an empty id is dropped, which leaves "R1 R2".
  core().Script("RETRIEVE_LIST",
                {10000, TodoModelData(R"({"todo_references":[{"id":"R1"},{"id":""},{"id":"R2"}]})"), {}, {}});
  EXPECT_EQ(TodoModelIds(model_->references()), "R1 R2");
  const QVEntityList<QVReference> again = model_->references();
  EXPECT_EQ(TodoModelIds(again), "R1 R2");
  EXPECT_EQ(core().RequestsOf("RETRIEVE_LIST").size(), 1u);
  // The first load is the result of the read itself and is not told to the delegate as creations.
  EXPECT_TRUE(recorder_->told.empty());

  // Played under the id of the first request, as later changes of a list arrive. R3 and R4 are new
  // and told in one call; R1 is already listed, so its ADD is neither told nor listed twice; R2
  // goes. Starting from R1 R2, the list ends as R1 R3 R4, new entries at the end.
  core().Play(ListRequest("todo_references"),
              TodoModelData(R"({"todo_references":[{"id":"R3","operation":"ADD"},{"id":"R1","operation":"ADD"},)"
                            R"({"id":"R4","operation":"ADD"},{"id":"R2","operation":"DELETE"}]})"));
  EXPECT_EQ(recorder_->told, (std::vector<std::string>{"created R3 R4", "deleted R2"}));
  EXPECT_EQ(TodoModelIds(model_->references()), "R1 R3 R4");
  // Compares pointers: a repeated ADD keeps the object clients already hold instead of replacing
  // it.
  EXPECT_EQ(model_->references()[0], again[0]);
}

TEST_F(TodoModelTest, RefusedListIsAskedAgain) {
  // Each of the three lists: a refused first answer leaves nothing loaded.
  const std::vector<std::pair<const char*, std::function<size_t()>>> lists{
      {"todo_comments", [&] { return model_->comments().size(); }},
      {"todo_references", [&] { return model_->references().size(); }},
      {"todo_activities", [&] { return model_->activities().size(); }},
  };
  for (const auto& [property, read] : lists) {
    SCOPED_TRACE(property);
    // Starts the count afresh for each list, so the two requests expected below are the refused
    // one and its repeat.
    core().ClearRequests();
    core().Script("RETRIEVE_LIST", {10002, kTodoModelRefused, {}, {}});
    EXPECT_EQ(read(), 0u);
    core().Script("RETRIEVE_LIST",
                  {10000, TodoModelData(std::string(R"({")") + property + R"(":[{"id":"X1"}]})"), {}, {}});
    EXPECT_EQ(read(), 1u);
    EXPECT_EQ(core().RequestsOf("RETRIEVE_LIST").size(), 2u);
  }
}

TEST_F(TodoModelTest, ActivitiesFollowTheirUploads) {
  core().Script("RETRIEVE_LIST", {10000, TodoModelData(R"({"todo_activities":[{"id":"A1"}]})"), {}, {}});
  // Held across the whole loop: the updates must change this very object, not put another in its
  // place.
  const std::shared_ptr<QVFeed> feed = model_->activities().at(0);
  const std::string list = ListRequest("todo_activities");
  struct Case {
    const char* status;
    int64_t convert;
    float percent;
  };
  // The answer below reports progress 0.25 in all three rounds. Only UPLOADING takes it over; DONE
  // and ERROR end the upload and read as 1.0 whatever progress came along.
  for (const Case& c : {Case{"UPLOADING", QVFeed::kConvertUploading, 0.25f}, Case{"DONE", QVFeed::kConvertDone, 1.0f},
                        Case{"ERROR", QVFeed::kConvertCancelled, 1.0f}}) {
    SCOPED_TRACE(c.status);
    core().Play(list, TodoModelData(std::string(R"({"todo_activities":[{"id":"A1","operation":"UPDATE","event":)") +
                                    R"({"name":"FILE_UPLOAD","upload_status":")" + c.status +
                                    R"(","progress":0.25}},{"id":"A9","operation":"UPDATE"}]})"));
    EXPECT_EQ(feed->convertStatus(), c.convert);
    EXPECT_FLOAT_EQ(feed->uploadPercent(), c.percent);
  }
  // An update of an activity not listed creates nothing.
  EXPECT_EQ(TodoModelIds(model_->activities()), "A1");
  EXPECT_EQ(recorder_->told.back(), "updated activities A1");
}

TEST_F(TodoModelTest, EachCommandSendsItsRequest) {
  auto member = std::make_shared<QVTeamMember>("M1", kTodoModelBinder);
  // The member's group_id in the core is where the team_id "G1" of the team assignment comes from.
  core().SetProperty(kTodoModelBinder, "M1", "group_id", "G1");
  // The data is compared as parsed JSON, so key order does not matter. A "null" row also matches a
  // request without data, because a missing key reads as null; likewise an empty itemId matches a
  // request without item_id, as for DELETE_TODO, which names the to-do in its data.
  struct Case {
    const char* type;
    std::function<void()> send;
    const char* itemId;
    const char* data;
  };
  // Updating a comment addresses the comment as the item, while deleting one addresses the to-do
  // and names the comment in the data. deleteTodo takes no completion, so its row adds the "ok" by
  // hand to meet the common check.
  const std::vector<Case> cases{
      {"UPDATE_TODO", [&] { model_->updateTodoWithName("N", std::nullopt, Note()); }, "T1", R"({"name":"N"})"},
      {"UPDATE_TODO", [&] { model_->updateTodoWithDueDate(1700000000000, Note()); }, "T1",
       R"({"due_time":1700000000000})"},
      {"TODO_SET_REMINDER", [&] { model_->updateReminderTime(5, Note()); }, "T1", R"({"reminder_time":5})"},
      {"ASSIGN_TODO", [&] { model_->assignToMember(nullptr, Note()); }, "T1", "null"},
      {"ASSIGN_TODO", [&] { model_->assignToTeamMember(member, Note()); }, "T1",
       R"({"assignee_item_id":"M1","team_id":"G1"})"},
      {"TODO_DELETE_REFERENCE", [&] { model_->deleteReferencesWithID({"R1", "R2"}, Note()); }, "T1",
       R"({"todo_references":["R1","R2"]})"},
      {"UPDATE_TODO_COMMENT", [&] { model_->updateCommentWithID("C1", "hi", {}, Note()); }, "C1",
       R"({"text":"hi","is_modified":true})"},
      {"DELETE_TODO_COMMENT", [&] { model_->deleteCommentWithID("C1", Note()); }, "T1", R"({"comment_id":"C1"})"},
      {"DELETE_TODO", [&] { model_->deleteTodo(); heard_.push_back("ok"); }, "", R"({"todo_id":"T1"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    // Some rows share a request type, such as the two UPDATE_TODO ones, so without clearing the
    // count of one would fail on the second.
    core().ClearRequests();
    heard_.clear();
    c.send();
    const std::vector<Json::Value> sent = core().RequestsOf(c.type);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["object_id"], kTodoModelBinder);
    EXPECT_EQ(sent[0]["item_id"].asString(), c.itemId);
    EXPECT_EQ(sent[0]["data"], qvtest::JsonOf(c.data));
    EXPECT_EQ(heard_, (std::vector<std::string>{"ok"}));
  }
}

TEST_F(TodoModelTest, RefusalsAnswerOnceAndSendNothing) {
  // Drops the subscription sent in SetUp, so that the final check can demand no request at all.
  core().ClearRequests();
  model_->deleteReferencesWithID({}, Note());
  model_->assignToTeamMember(nullptr, Note());
  // The two creates are given no completion, so their refusal shows only in the empty result, and
  // the missing callback must not be called.
  EXPECT_FALSE(model_->createReferencesWithFilesOrPages(std::nullopt, nullptr));
  EXPECT_FALSE(model_->createCommentWithText(std::nullopt, {}, nullptr));
  EXPECT_EQ(heard_, (std::vector<std::string>{"error 400 empty reference array", "error 400 teamMember is nil"}));
  EXPECT_TRUE(core().requests().empty());
}

TEST_F(TodoModelTest, CreatesNameWhatTheCoreMade) {
  core().Script("TODO_CREATE_REFERENCE",
                {10000, TodoModelData(R"({"todo_references":[{"item_id":"R7"},{"item_id":""}]})"), {}, {}});
  // Files and pages are sorted into separate arrays, each in the order given: F1 P1 F2 becomes
  // files F1 F2 and pages P1. The comment C1 is neither and is skipped.
  QVEntityList<QVEntryBase> attached{std::make_shared<QVFile>("F1", kTodoModelBinder),
                                     std::make_shared<QVPage>("P1", kTodoModelBinder),
                                     std::make_shared<QVFile>("F2", kTodoModelBinder),
                                     std::make_shared<QVComment>("C1", kTodoModelBinder)};
  std::string told;
  const auto made = model_->createReferencesWithFilesOrPages(
      attached, [&](const QVErrorOpt& error, const std::optional<QVEntityList<QVReference>>& references) {
        told = qvtest::Heard(error) + " " + TodoModelIds(references.value_or(QVEntityList<QVReference>()));
      });
  ASSERT_TRUE(made);
  EXPECT_EQ(TodoModelIds(*made), "R7");
  EXPECT_EQ(told, "ok R7");
  const Json::Value sent = core().RequestsOf("TODO_CREATE_REFERENCE").at(0);
  EXPECT_EQ(sent["data"], qvtest::JsonOf(R"({"files":["F1","F2"],"pages":["P1"]})"));

  // A voice comment of a muted binder is silent; its text is "[Audio]".
  core().Script("UPLOAD_TODO_COMMENT", {10000, TodoModelData(R"({"item_id":"C9"})"), {}, {}});
  // This switch sits on a shared instance that outlives the test. It is turned back before the
  // ASSERT below, which would leave the test early on failure and keep the binder muted for later
  // ones.
  QVModelWrapper::sharedInstance()->setSendNotificationOff(true, kTodoModelBinder);
  const std::shared_ptr<QVComment> voice = model_->createCommentWithMediaPath("/nowhere/a.m4a", 3, nullptr);
  QVModelWrapper::sharedInstance()->setSendNotificationOff(false, kTodoModelBinder);
  ASSERT_TRUE(voice);
  EXPECT_EQ(voice->uuid(), "C9");
  const Json::Value upload = core().RequestsOf("UPLOAD_TODO_COMMENT").at(0);
  EXPECT_EQ(upload["data"]["text"], "[Audio]");
  EXPECT_EQ(upload["data"]["duration"], 3);
  // No recording exists at this path, so no copy can be made and the request carries the path as
  // given.
  EXPECT_EQ(upload["data"]["path"], "/nowhere/a.m4a");
  EXPECT_TRUE(upload["options"]["silent"].asBool());
}

}  // namespace
