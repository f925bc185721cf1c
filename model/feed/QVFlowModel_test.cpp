// The live model of one flow against a FakeCoreApi: operations routed by the
// flow's kind to the to-do, page or binder model, refusals of what a kind
// does not do, the deletion of a flow's base object once its binder has
// loaded (answered once, also where nothing can be deleted), the requests the
// core refuses, and a refused list asked again.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "binder/QVBinderModel.h"
#include "binder/QVBinderModelImp.h"
#include "fakes/FakeModelCore.h"
#include "fakes/ModelAnswers.h"
#include "fakes/RecordingCoreSink.h"
#include "feed/QVFlow.h"
#include "feed/QVFlowModel.h"
#include "feed/QVTodo.h"

namespace {

using qvtest::FakeCoreApi;

constexpr char kFlowBinder[] = "B1";
constexpr char kFlowUpToDate[] = R"({"code":"RESPONSE_SUCCESS","data":{"state":"BOARD_STATE_UPTODATE"}})";
constexpr char kFlowRefused[] =
    R"({"code":"RESPONSE_FAILED","error":{"detail_code":400,"description":"unsupported request type"}})";

class FlowModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QVBinderModelImp::releaseAllInstance();
    core().Script("IS_BOARD_SUBSCRIBED", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"is_subscribed":false}})", {}, {}});
    core().Script("SUBSCRIBE_BOARD", {10000, kFlowUpToDate, {}, {}});
    core().Script("SUBSCRIBE_BOARD_FLOW", {10001, qvtest::kPending, {}, {}});
    core().Script("SUBSCRIBE_BOARD_TODO", {10001, qvtest::kPending, {}, {}});
  }
  void TearDown() override { QVBinderModelImp::releaseAllInstance(); }
  FakeCoreApi& core() { return fake_.core(); }
  // A flow of kind on a base object of that id.
  std::shared_ptr<QVFlow> FlowOn(const std::string& id, int kind, const std::string& baseId,
                                 const std::string& todoType = std::string()) {
    core().SetProperty(kFlowBinder, id, "board_id", kFlowBinder);
    core().SetProperty(kFlowBinder, id, "base_object_type", kind);
    core().SetProperty(kFlowBinder, id, "base_object", baseId);
    if (!todoType.empty()) core().SetProperty(kFlowBinder, id, "todo_type", todoType);
    return std::make_shared<QVFlow>(id, kFlowBinder);
  }
  QVEntryBase::Completion Note() {
    return [this](const QVErrorOpt& error) { heard_.push_back(qvtest::HeardWithText(error)); };
  }
  std::vector<std::string> SentTypes() {
    std::vector<std::string> types;
    for (const auto& request : core().requests()) types.push_back(request.json["type"].asString());
    return types;
  }

  qvtest::FakeModelCore fake_;
  std::vector<std::string> heard_;
};

TEST_F(FlowModelTest, WrappedTodoSubscribesThroughItsTodoModel) {
  const auto model = QVFlowModel::initWithFlow(std::make_shared<QVFlow>(std::make_shared<QVTodo>("T1", kFlowBinder)));
  EXPECT_EQ(core().RequestsOf("SUBSCRIBE_BOARD_TODO").size(), 1u);
  EXPECT_TRUE(core().RequestsOf("SUBSCRIBE_BOARD_FLOW").empty());
  EXPECT_TRUE(model->todoModel());
  EXPECT_FALSE(model->pageModel());
  EXPECT_FALSE(model->binderModel());
}

TEST_F(FlowModelTest, CommentsGoToTheModelOfTheKind) {
  core().SetProperty(kFlowBinder, "C5", "page", "P5");
  struct Case {
    const char* name;
    std::function<std::shared_ptr<QVFlow>()> flow;
    const char* sent;  // the request of the create, "" for none
    const char* text;  // its data "text"
    const char* heard;
  };
  const std::vector<Case> cases{
      {"to-do", [&] { return std::make_shared<QVFlow>(std::make_shared<QVTodo>("T1", kFlowBinder)); },
       "CREATE_TODO_COMMENT", "<b>hi</b>", "ok"},
      {"page", [&] { return FlowOn("F20", QVFlow::kTypePage, "P5"); }, "CREATE_PAGE_COMMENT", "<b>hi</b>", "ok"},
      {"file", [&] { return FlowOn("F70", QVFlow::kTypeFile, "D7"); }, "CREATE_COMMENT", "hi", "ok"},
      {"flow to-do", [&] { return FlowOn("F40", 0, "", "flow_todo"); }, "", "",
       "error 400 This base object is not support to add comment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto model = QVFlowModel::initWithFlow(c.flow());
    core().ClearRequests();
    heard_.clear();
    model->createCommentWithText("hi", "<b>hi</b>", {}, Note());
    EXPECT_EQ(heard_, std::vector<std::string>{c.heard});
    if (!*c.sent) {
      EXPECT_TRUE(core().requests().empty());
      continue;
    }
    const std::vector<Json::Value> sent = core().RequestsOf(c.sent);
    ASSERT_EQ(sent.size(), 1u) << ::testing::PrintToString(SentTypes());
    EXPECT_EQ(sent[0]["data"]["text"], c.text);
  }
}

TEST_F(FlowModelTest, KindsRefuseWhatTheyDoNotDo) {
  const auto model = QVFlowModel::initWithFlow(FlowOn("F20", QVFlow::kTypePage, "P5"));
  core().ClearRequests();
  model->setDuedata(5, Note());
  model->assignFlowToMember(nullptr, Note());
  model->deleteCommentWithCommentID("", Note());
  model->deleteReferenceWithIDs({}, Note());
  EXPECT_FALSE(model->createReferenceWithPagesOrFiles(QVEntityList<QVEntryBase>{}, Note()));
  EXPECT_EQ(heard_, (std::vector<std::string>{"error 400 This flow not support to set due data",
                                              "error 400 only todo flow support assign",
                                              "error 400 comment ID can't be nil", "error 400 empty reference array",
                                              "error 400 both pages and files is empty"}));
  EXPECT_TRUE(core().requests().empty());
}

TEST_F(FlowModelTest, RequestsTheCoreRefusesAnswerOnce) {
  // The core takes neither request type: each completes once with its refusal.
  core().Script("FLOW_BOOKMARK", {10002, kFlowRefused, {}, {}});
  core().Script("PURE_FLOW_REQUEST_DELETE", {10002, kFlowRefused, {}, {}});
  const auto model = QVFlowModel::initWithFlow(FlowOn("F3", 0, "", "pure_flow_todo"));
  model->modifyBookmarkState(true, Note());
  model->deletePureFlowWithCompletionHandler(Note());
  EXPECT_EQ(heard_, std::vector<std::string>(2, "error 400 unsupported request type"));
  const Json::Value bookmark = core().RequestsOf("FLOW_BOOKMARK").at(0);
  EXPECT_EQ(bookmark["item_id"], "F3");
  EXPECT_EQ(bookmark["data"]["is_bookmarked"], true);
  const Json::Value remove = core().RequestsOf("PURE_FLOW_REQUEST_DELETE").at(0);
  EXPECT_FALSE(remove.isMember("item_id"));
  EXPECT_EQ(remove["data"]["item_id"], "F3");
}

TEST_F(FlowModelTest, DeletionOfTheBaseObjectByKind) {
  core().SetProperty(kFlowBinder, "P1", "file", "D1");
  core().SetProperty(kFlowBinder, "D1", "pages", Json::Value(Json::arrayValue));
  core().SetProperty(kFlowBinder, "P2", "file", "D2");
  struct Case {
    const char* name;
    std::function<std::shared_ptr<QVFlow>()> flow;
    const char* sent;  // "" for none
    const char* heard;
  };
  const std::vector<Case> cases{
      {"a file", [&] { return FlowOn("F1", QVFlow::kTypeFile, "D9"); }, "DELETE_FILE", "ok"},
      {"a comment", [&] { return FlowOn("F2", QVFlow::kTypeComment, "C9"); }, "DELETE_COMMENT", "ok"},
      {"a page of two", [&] { return FlowOn("F3", QVFlow::kTypePage, "P2"); }, "BOARD_DELETE_PAEG", "ok"},
      {"a transaction", [&] { return FlowOn("F4", QVFlow::kTypeTransaction, "X1"); }, "",
       "error 400 This flow is not support to delete"},
      {"a flow to-do itself", [&] { return FlowOn("F5", QVFlow::kTypeSelf, "", "flow_todo"); }, "",
       "error 400 This flow is not support to delete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto model = QVFlowModel::initWithFlow(c.flow());
    core().ClearRequests();
    heard_.clear();
    model->deleteFlowWithCompletionHandler(Note());
    core().PlayLater();
    EXPECT_EQ(heard_, std::vector<std::string>{c.heard});
    if (*c.sent) {
      EXPECT_EQ(core().RequestsOf(c.sent).size(), 1u) << ::testing::PrintToString(SentTypes());
    }
  }
}

TEST_F(FlowModelTest, AFlowOfAFileDeletedAsATodoOnceItsBinderHasLoaded) {
  // The core reports the flow of a file "invalid_todo": the binder's to-do
  // deletion hands it to a flow model, which lives until it has answered.
  core().Script("SUBSCRIBE_BOARD", {10001, qvtest::kPending, {}, {}});
  const auto handle = QVBinderModel::initWithBinderID(kFlowBinder, nullptr);
  (*handle)->deleteTodo(FlowOn("F6", QVFlow::kTypeFile, "D6", "invalid_todo"), Note());
  EXPECT_TRUE(core().RequestsOf("DELETE_FILE").empty());
  // The load that the binder's subscription (the latest) ends.
  core().Play(core().RequestsOf("SUBSCRIBE_BOARD").back()["request_id"].asString(), kFlowUpToDate);
  const std::vector<Json::Value> deleted = core().RequestsOf("DELETE_FILE");
  ASSERT_EQ(deleted.size(), 1u) << ::testing::PrintToString(SentTypes()) << ::testing::PrintToString(heard_);
  EXPECT_EQ(heard_, (std::vector<std::string>{"ok"}));
}

TEST_F(FlowModelTest, RefusedListIsAskedAgain) {
  const auto model = QVFlowModel::initWithFlow(FlowOn("F7", QVFlow::kTypeFile, "D7"));
  core().Script("RETRIEVE_LIST", {10002, kFlowRefused, {}, {}});
  EXPECT_TRUE(model->references().empty());
  core().Script("RETRIEVE_LIST", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"references":[{"id":"R1"}]}})", {}, {}});
  EXPECT_EQ(model->references().size(), 1u);
  EXPECT_EQ(core().RequestsOf("RETRIEVE_LIST").size(), 2u);
}

}  // namespace
