// The live model of one flow against a FakeCoreApi: operations routed by the
// flow's kind to the to-do, page or binder model, refusals of what a kind
// does not do, the deletion of a flow's base object once its binder has
// loaded (answered once, also where nothing can be deleted), the requests the
// core refuses, a refused list asked again, and the placeholders of files
// being prepared: listed as activities until their upload is done.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/binder/QVFlowModel.h"
#include "model/feed/QVConvertFeed.h"
#include "model/feed/QVFlow.h"
#include "model/feed/QVTodo.h"
#include "model/file/QVConvertFile.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using qvtest::FakeCoreApi;

// Serves both as the object id of each flow and to-do built here and as the "board_id" the flow
// model reads to find its binder; the two have to agree for the operations to reach B1.
constexpr char kFlowBinder[] = "B1";
// Ends a binder's load. SetUp scripts it as the immediate answer to SUBSCRIBE_BOARD; the test of a
// deletion that has to wait plays it by hand instead.
constexpr char kFlowUpToDate[] = R"({"code":"RESPONSE_SUCCESS","data":{"state":"BOARD_STATE_UPTODATE"}})";
// Code and description both reach the completion, so a request refused with this is heard as
// "error 400 unsupported request type".
constexpr char kFlowRefused[] =
    R"({"code":"RESPONSE_FAILED","error":{"detail_code":400,"description":"unsupported request type"}})";

// UA1 becomes the uuid of the placeholder activity and UF1 that of its mock file. The answer is
// the same for each start, so a placeholder started again after a cancel is UA1 once more.
constexpr char kFlowUploadIds[] =
    R"({"code":"RESPONSE_SUCCESS","data":{"upload_file_id":"UF1","upload_feed_id":"UA1"}})";

// What a flow model told its client about its activities: "created UA1".
struct FlowActivitiesHeard : QVFlowModelDelegate {
  void flowModelDidCreatedActivities(QVFlowModel&, const Activities& feeds) override { Note("created", feeds); }
  void flowModelDidUpdatedActivities(QVFlowModel&, const Activities& feeds) override { Note("updated", feeds); }
  void flowModelDidDeletedActivities(QVFlowModel&, const Activities& feeds) override { Note("deleted", feeds); }
  // Adds one line per callback, not per feed, so that the calls show order and grouping: two feeds
  // created together would read "created A1 A2", and apart they would give two lines.
  void Note(const std::string& what, const Activities& feeds) {
    std::string line = what;
    for (const auto& feed : feeds) line += " " + feed->uuid();
    calls.push_back(line);
  }
  std::vector<std::string> calls;
};

// Keeps the order of the list, so a comparison also checks where a placeholder was put among the
// core's own activities.
std::vector<std::string> FlowActivityIds(const QVEntityList<QVFeed>& feeds) {
  std::vector<std::string> ids;
  for (const auto& feed : feeds) ids.push_back(feed->uuid());
  return ids;
}

// Tests describe a flow as properties in the fake core, script the core's answers by request type,
// run an operation with Note() as its completion, then compare both the requests sent and the
// answers heard.
class FlowModelTest : public ::testing::Test {
 protected:
  // Scripts the answers the models need before any test body runs. A test that wants another
  // course, such as a load still pending, scripts the same request type again, and the later
  // script takes over.
  void SetUp() override {
    // Binder instances are kept by the class, not by the fixture, so one left from an earlier test
    // would otherwise carry its state into this one.
    QVBinderModelImp::releaseAllInstance();
    core().Script("IS_BOARD_SUBSCRIBED", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"is_subscribed":false}})", {}, {}});
    core().Script("SUBSCRIBE_BOARD", {10000, kFlowUpToDate, {}, {}});
    // The flow and to-do subscriptions stay unanswered: the request is recorded, but no update
    // arrives by itself to add to what a test hears.
    core().Script("SUBSCRIBE_BOARD_FLOW", {10001, qvtest::kPending, {}, {}});
    core().Script("SUBSCRIBE_BOARD_TODO", {10001, qvtest::kPending, {}, {}});
  }
  // Runs before the fixture's members are destroyed, so the binders are released while the fake
  // core still exists.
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
  // Each call appends, so comparing the whole of heard_ catches a completion that ran twice or not
  // at all, as well as a wrong text. The completion captures the fixture and must not outlive it.
  QVEntryBase::Completion Note() {
    return [this](const QVErrorOpt& error) { heard_.push_back(qvtest::HeardWithText(error)); };
  }
  // Used only in the messages of failed assertions, to show what was sent in place of the expected
  // request.
  std::vector<std::string> SentTypes() {
    std::vector<std::string> types;
    for (const auto& request : core().requests()) types.push_back(request.json["type"].asString());
    return types;
  }

  qvtest::FakeModelCore fake_;
  // Grows over a whole test; the tests that loop over cases clear it for each one.
  std::vector<std::string> heard_;
};

// The flow is built around a QVTodo instead of through FlowOn. The sub-models are made on first
// use, so the last two checks also show that asking for one of the wrong kind makes none.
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
  // To-do and page comments carry the rich text as their "text", while the file's comment, sent
  // through the binder, keeps the plain "hi" there. The last flow has no base object to comment
  // on.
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
    // Drops the subscription sent by initWithFlow; without this the check below that a refused
    // comment sends nothing would fail.
    core().ClearRequests();
    heard_.clear();
    model->createCommentWithText("hi", "<b>hi</b>", {}, Note());
    EXPECT_EQ(heard_, std::vector<std::string>{c.heard});
    if (!*c.sent) {
      EXPECT_TRUE(core().requests().empty());
      continue;
    }
    const std::vector<Json::Value> sent = core().RequestsOf(c.sent);
    // An ASSERT, since the next line indexes the first request.
    ASSERT_EQ(sent.size(), 1u) << ::testing::PrintToString(SentTypes());
    EXPECT_EQ(sent[0]["data"]["text"], c.text);
  }
}

// The first two calls are refused for the flow's kind, the other three for their empty arguments.
// The null member is answered with the text about the kind, so the kind is checked first.
TEST_F(FlowModelTest, KindsRefuseWhatTheyDoNotDo) {
  const auto model = QVFlowModel::initWithFlow(FlowOn("F20", QVFlow::kTypePage, "P5"));
  core().ClearRequests();
  model->setDuedata(5, Note());
  model->assignFlowToMember(nullptr, Note());
  model->deleteCommentWithCommentID("", Note());
  model->deleteReferenceWithIDs({}, Note());
  // Tests that the optional holds no value, which differs from holding an empty list. The list
  // passed in is present but empty.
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
  // One refusal for each of the two operations, with the core's own text handed on unchanged.
  EXPECT_EQ(heard_, std::vector<std::string>(2, "error 400 unsupported request type"));
  const Json::Value bookmark = core().RequestsOf("FLOW_BOOKMARK").at(0);
  EXPECT_EQ(bookmark["item_id"], "F3");
  EXPECT_EQ(bookmark["data"]["is_bookmarked"], true);
  const Json::Value remove = core().RequestsOf("PURE_FLOW_REQUEST_DELETE").at(0);
  // The two requests name the flow in different places: the bookmark as the request's item, the
  // deletion inside its data, with the item left out at the top level.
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
  // The request types are compared literally with what the model sends, so their spelling here
  // must stay in step with it. The last two kinds have nothing that can be deleted and must still
  // answer, once.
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
    // Delivers the answers the fake core has put off; the deletion waits for its binder's load, so
    // what was heard is compared only after this.
    core().PlayLater();
    EXPECT_EQ(heard_, std::vector<std::string>{c.heard});
    // For a refused kind only the answer is checked, not that nothing was sent, as loading the
    // binder can send requests of its own.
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
  // Nothing may be deleted while the load is pending. The test holds no flow model itself, so the
  // DELETE_FILE seen later shows that the model was kept alive through the wait.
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
  // A refusal gives an empty list but must not count as a list that was read; otherwise the next
  // call would return the same emptiness without asking, and the count of two requests below would
  // be one.
  EXPECT_TRUE(model->references().empty());
  core().Script("RETRIEVE_LIST", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"references":[{"id":"R1"}]}})", {}, {}});
  EXPECT_EQ(model->references().size(), 1u);
  EXPECT_EQ(core().RequestsOf("RETRIEVE_LIST").size(), 2u);
}

TEST_F(FlowModelTest, AFileBeingPreparedIsAnActivityUntilItsUploadIsDone) {
  core().Script("GET_UPLOAD_FEED_ID", {10000, kFlowUploadIds, {}, {}});
  core().Script("RETRIEVE_LIST", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"activities":[{"id":"A1"}]}})", {}, {}});
  // Upload events name the activity only by id, while downloadingItemsMap is keyed by file name;
  // this gives UA1 the same name as the placeholder.
  core().SetProperty(kFlowBinder, "UA1", "file_name", "plan.pdf");
  const auto heard = std::make_shared<FlowActivitiesHeard>();
  const auto model = QVFlowModel::initWithFlow(FlowOn("F8", QVFlow::kTypeFile, "D8"));
  // The model holds its delegate weakly, so the local shared pointer is what keeps the listener
  // alive.
  model->setDelegate(heard);
  core().ClearRequests();

  // Started before the activities were read: the list is read first, so
  // that the upload's events find the placeholder in it.
  const std::shared_ptr<QVConvertFeed> placeholder = model->startConvertFileWithName("plan.pdf", 2048, nullptr);
  ASSERT_TRUE(placeholder);
  EXPECT_EQ(placeholder->uuid(), "UA1");
  EXPECT_EQ(placeholder->mockFile()->uuid(), "UF1");
  EXPECT_EQ(placeholder->mockFile()->convertStatus(), QVFeed::kConvertPreparing);
  EXPECT_EQ(placeholder->convertStatus(), QVFeed::kConvertPreparing);
  EXPECT_EQ(placeholder->type(), 642u);
  EXPECT_EQ(placeholder->originalFlow(), model->flow());
  // A taken name and an empty one are turned down before the core is asked: three starts, yet a
  // single GET_UPLOAD_FEED_ID below.
  EXPECT_FALSE(model->startConvertFileWithName("plan.pdf", 1, nullptr));
  EXPECT_FALSE(model->startConvertFileWithName("", 1, nullptr));
  const std::vector<Json::Value> asked = core().RequestsOf("GET_UPLOAD_FEED_ID");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["object_id"], kFlowBinder);
  EXPECT_FALSE(asked[0].isMember("item_id"));
  // The placeholder follows the activity read from the core. Reading the list here sends nothing
  // new, since the start had already fetched it.
  EXPECT_EQ(FlowActivityIds(model->activities()), (std::vector<std::string>{"A1", "UA1"}));
  EXPECT_EQ(core().RequestsOf("RETRIEVE_LIST").size(), 1u);
  EXPECT_TRUE(model->isFileDownloadingWithFileName("plan.pdf"));

  // Later changes of a list arrive under the id of the request that read it, so the upload's
  // events are played on this one.
  const std::string list = core().RequestsOf("RETRIEVE_LIST").back()["request_id"].asString();
  const auto upload = [&](const std::string& status) {
    core().Play(list, R"({"code":"RESPONSE_SUCCESS","data":{"activities":[{"id":"UA1","operation":"UPDATE","event":)"
                      R"({"name":"FILE_UPLOAD","upload_status":")" + status + R"(","progress":0.5}}]}})");
  };
  upload("UPLOADING");
  EXPECT_EQ(placeholder->convertStatus(), QVFeed::kConvertUploading);
  EXPECT_FLOAT_EQ(placeholder->uploadPercent(), 0.5f);
  EXPECT_EQ(model->downloadingItemsMap().count("plan.pdf"), 1u);
  // Only now does the entry leave the map; the "UPLOADING" event before it changed the
  // placeholder's status and percentage but kept the entry.
  upload("DONE");
  EXPECT_EQ(placeholder->convertStatus(), QVFeed::kConvertDone);
  EXPECT_TRUE(model->downloadingItemsMap().empty());
  EXPECT_FALSE(model->isFileDownloadingWithFileName("plan.pdf"));
  EXPECT_EQ(heard->calls, (std::vector<std::string>{"created UA1", "updated UA1", "updated UA1"}));
}

TEST_F(FlowModelTest, APlaceholderProgressesOrIsCancelled) {
  core().Script("GET_UPLOAD_FEED_ID", {10000, kFlowUploadIds, {}, {}});
  core().Script("RETRIEVE_LIST", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"activities":[]}})", {}, {}});
  const auto heard = std::make_shared<FlowActivitiesHeard>();
  const auto model = QVFlowModel::initWithFlow(FlowOn("F9", QVFlow::kTypeComment, "C9"));
  model->setDelegate(heard);
  const auto placeholder = model->startConvertFileWithName("a.png", 10, nullptr);
  ASSERT_TRUE(placeholder);
  // The result is false for a known name too, so whether the progress took effect has to be read
  // from isFileDownloadingWithFileName and the delegate's calls.
  EXPECT_FALSE(model->updateConvertFileProgressWithFileName("a.png", 0.5f));
  EXPECT_TRUE(model->isFileDownloadingWithFileName("a.png"));
  EXPECT_FALSE(model->updateConvertFileProgressWithFileName("b.png", 1.0f));
  model->cancelConvertFileWithName("a.png");
  // The name is no longer listed, so the second cancel does nothing and tells nothing.
  model->cancelConvertFileWithName("a.png");
  EXPECT_EQ(placeholder->convertStatus(), QVFeed::kConvertCancelled);
  EXPECT_EQ(placeholder->mockFile()->convertStatus(), QVFeed::kConvertCancelled);
  EXPECT_TRUE(model->activities().empty());
  EXPECT_FALSE(model->isFileDownloadingWithFileName("a.png"));
  // Started again under the same name after the cancel; done at 1.0.
  ASSERT_TRUE(model->startConvertFileWithName("a.png", 10, nullptr));
  model->updateConvertFileProgressWithFileName("a.png", 1.0f);
  EXPECT_FALSE(model->isFileDownloadingWithFileName("a.png"));
  // Start, 0.5, cancel, second start and 1.0 give one call each; the progress of the unknown
  // "b.png" and the repeated cancel add none.
  EXPECT_EQ(heard->calls, (std::vector<std::string>{"created UA1", "updated UA1", "deleted UA1", "created UA1",
                                                    "updated UA1"}));
}

TEST_F(FlowModelTest, NoPlaceholderWithoutUploadIds) {
  core().Script("GET_UPLOAD_FEED_ID", {10002, kFlowRefused, {}, {}});
  const auto heard = std::make_shared<FlowActivitiesHeard>();
  const auto model = QVFlowModel::initWithFlow(FlowOn("F10", QVFlow::kTypeFile, "D10"));
  model->setDelegate(heard);
  // Without ids the start leaves no trace: no placeholder, no map entry and no created activity.
  EXPECT_FALSE(model->startConvertFileWithName("x.doc", 1, nullptr));
  EXPECT_TRUE(model->downloadingItemsMap().empty());
  EXPECT_TRUE(heard->calls.empty());
  std::string fileId;
  std::string feedId;
  model->fetchCovertFileUuid(fileId, feedId);
  // The joined string is empty only if both ids are.
  EXPECT_EQ(fileId + feedId, "");
}

TEST_F(FlowModelTest, AnArrivingActivityCompletesAMockedFileName) {
  // One answer serves the activities and the reference's files alike.
  core().Script("RETRIEVE_LIST", {10000,
                                  R"({"code":"RESPONSE_SUCCESS","data":{"activities":[],)"
                                  R"("reference_files":[{"id":"D3","type":"FILE"}]}})",
                                  {},
                                  {}});
  // Sets up the path from activity to file name: A3 has the reference R3, whose files are answered
  // as D3, and D3 is named "scan.pdf", one of the mocked names.
  core().SetProperty(kFlowBinder, "A3", "type", 642);
  core().SetProperty(kFlowBinder, "A3", "flow_reference", "R3");
  core().SetProperty(kFlowBinder, "D3", "name", "scan.pdf");
  const auto model = QVFlowModel::initWithFlow(FlowOn("F11", QVFlow::kTypeFile, "D11"));
  model->mockedFileName() = {"other.pdf", "scan.pdf"};
  // Reads the still empty list, which opens the request that the "ADD" event is then played on.
  model->activities();
  core().Play(core().RequestsOf("RETRIEVE_LIST").back()["request_id"].asString(),
              R"({"code":"RESPONSE_SUCCESS","data":{"activities":[{"id":"A3","operation":"ADD"}]}})");
  const QVEntityList<QVFeed> listed = model->activities();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_FLOAT_EQ(listed[0]->downloadPercent(), 1.0f);
  // The matched name is used up, so a later activity with a file of that name would not match
  // again; "other.pdf" goes on waiting.
  EXPECT_EQ(model->mockedFileName(), std::vector<std::string>{"other.pdf"});
}

}  // namespace
