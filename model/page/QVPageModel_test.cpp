// The page model against a FakeCoreApi and a test clock: the page
// subscription and its events, the element and position-comment lists, the
// editor lock and its renewals, and the requests that change the page.
#include "model/page/QVPageModel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "model/feed/QVComment.h"
#include "model/feed/QVFeed.h"
#include "model/feed/QVPagePositionComment.h"
#include "model/file/QVPage.h"
#include "model/page/QVPageElement.h"
#include "model/records/QVString.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/TestClock.h"

namespace {

using namespace std::chrono_literals;
using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::kPending;
using qvtest::kSuccess;
using qvtest::Heard;

constexpr char kBinder[] = "B1";
constexpr char kPage[] = "P1";
// A refusal as the core words it. The tests expect its detail_code, 423, as the code of the error
// that completions and the delegate receive.
constexpr char kFailed[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":423,"description":"locked"}})";

// Joins the ids in list order, such as "E1,E2", so one string comparison covers content, order and
// length. An empty list gives an empty string.
std::string Ids(const std::vector<std::shared_ptr<QVPageElement>>& elements) {
  std::string ids;
  for (const auto& element : elements) ids += (ids.empty() ? "" : ",") + element->uuid();
  return ids;
}

// Each call as "<what> <ids>", the model checked to be the one told.
struct PageRecorder : QVPageModelDelegate {
  // A call from a model other than the expected one gets a suffix, which makes the test's
  // comparison of the whole record fail. While no model is expected, nothing is checked.
  void Add(QVPageModel& model, const std::string& what) {
    calls.push_back(what + (expected && &model != expected ? " (another model)" : ""));
  }
  void pageModelDidUpdate(QVPageModel& m) override { Add(m, "updated"); }
  void pageModelDidUpdateVecotor(QVPageModel& m) override { Add(m, "vector"); }
  void pageModelDidDeleted(QVPageModel& m) override { Add(m, "deleted"); }
  void pageModelDidCreateElements(QVPageModel& m, const Elements& e) override {
    Add(m, "created " + Ids(e));
    lastElements = e;
  }
  void pageModelDidUpdateElements(QVPageModel& m, const Elements& e) override { Add(m, "updated " + Ids(e)); }
  void pageModelDidDeleteElements(QVPageModel& m, const Elements& e) override {
    // Reads the tag of the first deleted element during the callback, which proves that it can
    // still be read after the deletion.
    Add(m, "deleted " + Ids(e) + " " + (e.empty() ? "" : e[0]->svgTag()));
  }
  void pageModelDidCreatePagePositionComments(QVPageModel& m, const PositionComments& c) override {
    Add(m, "pinned " + std::to_string(c.size()));
  }
  void pageModelKeepLivePageEditorLockFailed(QVPageModel& m, const QVError& e) override {
    Add(m, "lock failed " + std::to_string(e.code));
  }
  // Compared by address only and never followed, so it may remain set after the model has been
  // released.
  QVPageModel* expected = nullptr;
  std::vector<std::string> calls;
  Elements lastElements;
};

// Runs the model against a scripted core, with time under the test's control. Nothing here waits:
// answers are scripted beforehand or played by hand on a request's id, and timers fire only when
// the clock is advanced.
class PageModelTest : public ::testing::Test {
 protected:
  // The clock is in place before a test makes its model, so the renewals are scheduled on it.
  void SetUp() override { clock->Install(); }
  // Removes the installed loop, so the next test does not inherit this one's clock.
  void TearDown() override { MainLoop::Install(nullptr); }

  FakeCoreApi& core() { return fake.core(); }
  std::vector<Json::Value> Sent(const std::string& type) { return core().RequestsOf(type); }
  std::shared_ptr<QVPageModel> Make(bool withDelegate = true) {
    // Making the model already subscribes to the page. Tests that count other requests therefore
    // clear the record afterwards, and tests of the subscription script its answer beforehand.
    auto model = QVPageModel::initWithPage(std::make_shared<QVPage>(kPage, kBinder), withDelegate ? recorder : nullptr);
    // Set once the model exists, so calls made while it is being initialised are not checked
    // against it.
    recorder->expected = model.get();
    return model;
  }
  QVEntryBase::Completion Record() {
    return [this](const QVErrorOpt& error) { heard.push_back(Heard(error)); };
  }
  void Push(const std::string& requestId, const std::string& key, const std::string& items) {
    // Plays a success whose data holds one list. With the key "elements" and two items, the core
    // appears to push {"elements":[item,item]} on that request.
    core().Play(requestId, R"({"code":"RESPONSE_SUCCESS","data":{")" + key + R"(":[)" + items + "]}}");
  }

  FakeModelCore fake;
  std::shared_ptr<qvtest::TestClock> clock = std::make_shared<qvtest::TestClock>();
  std::shared_ptr<PageRecorder> recorder = std::make_shared<PageRecorder>();
  std::vector<std::string> heard;
};

TEST_F(PageModelTest, PageEventsReachTheDelegateByName) {
  auto model = Make();
  const auto sent = Sent("SUBSCRIBE_BOARD_PAGE");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["item_id"].asString(), kPage);
  EXPECT_EQ(sent[0]["object_id"].asString(), kBinder);
  const std::string id = model->pageSubscribeRequest()->requestId();
  // The first name is unknown and has to be passed over without stopping the event after it. The
  // next message holds two events, which must be reported in their order.
  core().Play(id, R"({"code":"RESPONSE_SUCCESS","data":{"event":[{"name":"SOMETHING"},{"name":"PAGE_DELETED"}]}})");
  core().Play(id, R"({"code":"RESPONSE_SUCCESS","data":{"event":[{"name":"PAGE_UPDATED"},{"name":"PAGE_VECTOR_UPDATED"}]}})");
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"deleted", "updated", "vector"}));
  // A subscribed model does not subscribe again.
  model->subscribe();
  EXPECT_EQ(Sent("SUBSCRIBE_BOARD_PAGE").size(), 1u);
  // A failure ends it: the next subscribe asks anew.
  core().Play(id, kFailed);
  // The failed request is dropped and not kept as a dead subscription; otherwise the next
  // subscribe would take the model for subscribed and send nothing.
  EXPECT_FALSE(model->pageSubscribeRequest());
  model->subscribe();
  EXPECT_EQ(Sent("SUBSCRIBE_BOARD_PAGE").size(), 2u);
}

TEST_F(PageModelTest, ARefusedSubscriptionLeavesTheModelUnsubscribed) {
  // Scripted before the model is made, because the subscription is sent during its initialisation.
  core().Script("SUBSCRIBE_BOARD_PAGE", {10000, kFailed, {}, {}});
  auto model = Make();
  EXPECT_FALSE(model->pageSubscribeRequest());
  core().Script("SUBSCRIBE_BOARD_PAGE", {10000, kSuccess, {}, {}});
  model->subscribe();
  EXPECT_TRUE(model->pageSubscribeRequest());
}

TEST_F(PageModelTest, UnsubscribeEndsTheSubscriptionSoThatALaterSubscribeAsksAgain) {
  auto model = Make();
  // Taken now, since unsubscribing drops the request that knows its id.
  const std::string id = model->pageSubscribeRequest()->requestId();
  model->unsubscribe();
  const auto ended = Sent("UNSUBSCRIBE_BOARD_PAGE");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0]["request_id"].asString(), id);
  EXPECT_EQ(ended[0]["item_id"].asString(), kPage);
  // Nothing of the old subscription reaches the delegate any more.
  EXPECT_FALSE(fake.wrapper->hasUpdatesHandler(id));
  core().Play(id, R"({"code":"RESPONSE_SUCCESS","data":{"event":[{"name":"PAGE_UPDATED"}]}})");
  EXPECT_TRUE(recorder->calls.empty());
  model->subscribe();
  const auto again = Sent("SUBSCRIBE_BOARD_PAGE");
  ASSERT_EQ(again.size(), 2u);
  // A new id keeps late messages of the ended subscription apart from those of the new one.
  EXPECT_NE(again[1]["request_id"].asString(), id);
  // Released, the model ends its subscription.
  const std::string second = model->pageSubscribeRequest()->requestId();
  model.reset();
  const auto last = Sent("UNSUBSCRIBE_BOARD_PAGE");
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[1]["request_id"].asString(), second);
}

TEST_F(PageModelTest, TheElementListFollowsTheCoresPushes) {
  core().Script("RETRIEVE_LIST",
                {10000, R"({"code":"RESPONSE_SUCCESS","data":{"elements":[{"id":"E1"},{"id":"E2"}]}})", {}, {}});
  fake.core().SetProperty(kBinder, "E2", "svg_tag", "<rect/>");
  auto model = Make();
  EXPECT_EQ(Ids(model->elements()), "E1,E2");
  // The second read must come from memory; the count of one list request below covers both reads.
  EXPECT_EQ(Ids(model->elements()), "E1,E2");
  const auto lists = Sent("RETRIEVE_LIST");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_TRUE(lists[0]["options"]["is_subscribe"].asBool());
  EXPECT_EQ(lists[0]["data"]["property"].asString(), "elements");
  const std::string id = model->subscribeElementsRequestId();
  EXPECT_EQ(lists[0]["request_id"].asString(), id);
  EXPECT_EQ(model->elements()[0]->pageModel(), model);

  // The deleted element answers from what was read before.
  EXPECT_EQ(model->elements()[1]->svgTag(), "<rect/>");
  fake.core().SetProperty(kBinder, "E2", "is_deleted", true);
  // One push with four items: E3 is added, E1 changed and E2 removed, while E9 names no operation
  // and is neither reported nor listed. That leaves E1 and E3.
  Push(id, "elements",
       R"({"id":"E3","operation":"ADD"},{"id":"E1","operation":"UPDATE"},{"id":"E2","operation":"DELETE"},{"id":"E9"})");
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"created E3", "updated E1", "deleted E2 <rect/>"}));
  EXPECT_EQ(Ids(model->elements()), "E1,E3");

  // A reload ends the subscription; the next read subscribes anew.
  model->reloadElement();
  // The old id must lose its handler, or pushes for the dropped list could still change the new
  // one.
  EXPECT_FALSE(fake.wrapper->hasUpdatesHandler(id));
  model->elements();
  ASSERT_EQ(Sent("RETRIEVE_LIST").size(), 2u);
  EXPECT_NE(model->subscribeElementsRequestId(), id);
}

TEST_F(PageModelTest, AListWhoseSubscriptionFailedIsAskedForAgain) {
  // The same story for both lists, as each has a subscription of its own that can fail.
  for (const bool elements : {true, false}) {
    // Drops what the previous round sent, so the counts and the index below hold in both rounds.
    core().ClearRequests();
    core().Script("RETRIEVE_LIST", {10000, kFailed, {}, {}});
    auto model = Make();
    const auto read = [&] { return elements ? model->elements().size() : model->pagePositionComments().size(); };
    // The failure reads as an empty list but must not be kept as one, or the next read would not
    // ask again.
    EXPECT_EQ(read(), 0u);
    core().Script("RETRIEVE_LIST",
                  {10000, R"({"code":"RESPONSE_SUCCESS","data":{"elements":[{"id":"E1"}],"page_position_comments":[{"id":"C1"}]}})",
                   {}, {}});
    EXPECT_EQ(read(), 1u) << (elements ? "elements" : "position comments");
    EXPECT_EQ(Sent("RETRIEVE_LIST").size(), 2u);
    // A failure pushed later drops the list too.
    core().Play(Sent("RETRIEVE_LIST")[1]["request_id"].asString(), kFailed);
    core().Script("RETRIEVE_LIST", {10000, kSuccess, {}, {}});
    EXPECT_EQ(read(), 0u);
    // Three requests: the refused one, the one that brought an item, and the one after the pushed
    // failure.
    EXPECT_EQ(Sent("RETRIEVE_LIST").size(), 3u);
  }
}

TEST_F(PageModelTest, PinnedCommentsReachTheDelegate) {
  auto model = Make();
  // Without this read there is no subscription for the push below to arrive on.
  EXPECT_TRUE(model->pagePositionComments().empty());
  const Json::Value list = Sent("RETRIEVE_LIST").back();
  EXPECT_EQ(list["data"]["property"].asString(), "page_position_comments");
  Push(list["request_id"].asString(), "page_position_comments", R"({"id":"C1","operation":"ADD"})");
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"pinned 1"}));
  EXPECT_EQ(model->pagePositionComments().size(), 1u);
}

TEST_F(PageModelTest, TheEditorLockIsRenewedEveryFiveMinutesUntilRemoved) {
  auto model = Make();
  model->requestPageEditorLockWithCompletion(Record());
  // The fake core answers within the call, so the completion has already run when the call
  // returns.
  EXPECT_EQ(heard, (std::vector<std::string>{"ok"}));
  EXPECT_EQ(Sent("REQUEST_PAGE_EDITOR_LOCK").size(), 1u);
  // Requests by time: 1 at 0 s, still 1 at 299 s, 2 at 300 s and 3 at 600 s. Stopping one second
  // early shows that the period is not shorter than 300 s.
  clock->Advance(299s);
  EXPECT_EQ(Sent("REQUEST_PAGE_EDITOR_LOCK").size(), 1u);
  clock->Advance(1s);
  EXPECT_EQ(Sent("REQUEST_PAGE_EDITOR_LOCK").size(), 2u);
  clock->Advance(300s);
  EXPECT_EQ(Sent("REQUEST_PAGE_EDITOR_LOCK").size(), 3u);
  model->removePageEditorLockWithCompletion(Record());
  EXPECT_EQ(Sent("REMOVE_PAGE_EDITOR_LOCK").size(), 1u);
  // Three full periods after the removal must add no renewal.
  clock->Advance(900s);
  EXPECT_EQ(Sent("REQUEST_PAGE_EDITOR_LOCK").size(), 3u);
  // Given up, it is not given up again on release.
  model.reset();
  // Still the one removal from before: the model remembers that it no longer holds the lock and
  // does not remove it a second time.
  EXPECT_EQ(Sent("REMOVE_PAGE_EDITOR_LOCK").size(), 1u);
  EXPECT_EQ(heard, (std::vector<std::string>{"ok", "ok"}));
}

TEST_F(PageModelTest, ARefusedRenewalEndsTheRenewalsAndTellsTheDelegate) {
  auto model = Make();
  model->requestPageEditorLockWithCompletion(Record());
  // Scripted after the lock was granted, so the refusal meets the renewal and not the first
  // request.
  core().Script("REQUEST_PAGE_EDITOR_LOCK", {10000, kFailed, {}, {}});
  clock->Advance(300s);
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"lock failed 423"}));
  clock->Advance(900s);
  // The granted request and the refused renewal. The 900 s since then would have brought three
  // more if the chain were still running.
  EXPECT_EQ(Sent("REQUEST_PAGE_EDITOR_LOCK").size(), 2u);
  // A refusal at the request goes to the delegate and the completion.
  model->requestPageEditorLockWithCompletion(Record());
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"lock failed 423", "lock failed 423"}));
  // The refused renewal left no entry here: a completion belongs to its own request, and only the
  // delegate hears of renewals.
  EXPECT_EQ(heard, (std::vector<std::string>{"ok", "error 423"}));
  // No lock is held: nothing to give up on release.
  model.reset();
  EXPECT_TRUE(Sent("REMOVE_PAGE_EDITOR_LOCK").empty());
}

TEST_F(PageModelTest, AModelKeepsOneChainOfRenewals) {
  auto model = Make();
  model->requestPageEditorLockWithCompletion(nullptr);
  model->requestPageEditorLockWithCompletion(nullptr);
  // Moves the new chain away from the old one. A leftover timer of the first requests would be due
  // at 300 s and the new one is due at 400 s, so a surviving chain would show as extra requests.
  clock->Advance(100s);
  model->removePageEditorLockWithCompletion(nullptr);
  model->requestPageEditorLockWithCompletion(nullptr);
  ASSERT_EQ(Sent("REQUEST_PAGE_EDITOR_LOCK").size(), 3u);
  // 1200 s hold four periods of 300 s, hence 3 requests and 4 renewals. The single timer still
  // waiting is the next renewal.
  clock->Advance(1200s);
  // One renewal each 300 s, not one per request.
  EXPECT_EQ(Sent("REQUEST_PAGE_EDITOR_LOCK").size(), 3u + 4u);
  EXPECT_EQ(clock->Waiting(), 1u);
}

TEST_F(PageModelTest, ReleasingAModelThatHoldsTheLockGivesItUp) {
  // Made without a delegate: giving the lock back must not depend on anyone listening.
  auto model = Make(false);
  model->requestPageEditorLockWithCompletion(nullptr);
  model.reset();
  const auto removed = Sent("REMOVE_PAGE_EDITOR_LOCK");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0]["item_id"].asString(), kPage);
  // The core takes no request without an id.
  EXPECT_FALSE(removed[0]["request_id"].asString().empty());
  // The renewal that was due finds no model.
  clock->Advance(300s);
  EXPECT_EQ(Sent("REQUEST_PAGE_EDITOR_LOCK").size(), 1u);
}

// ---- Requests that change the page ----

struct RequestRow {
  // Printed with each failed check, as the rows share one loop.
  const char* what;
  // The call under test. Its result is ignored here; results have a test of their own.
  std::function<void(QVPageModel& model, const QVEntryBase::Completion& completion)> call;
  const char* type;
  // The item the request must name: the page for most rows, the element or comment itself for the
  // updates.
  const char* itemId;
  Json::Value data;  // the data expected, member by member
  // Whether the request must be marked silent while notifications are off for the page's binder.
  bool silent;
};

Json::Value Data(const std::string& json) {
  Json::Value value;
  // Catches a typing error in a row's JSON, which would otherwise leave a null value that has no
  // members to compare.
  EXPECT_TRUE(QVString::parseJson(json, &value)) << json;
  return value;
}

TEST_F(PageModelTest, EachRequestCarriesItsTypeItemAndData) {
  // The setting is made for "B-real", and the page only leads there through its binder_id
  // property, since its object id is "B1". A silent request therefore proves that the property was
  // used for the lookup.
  fake.wrapper->setSendNotificationOff(true, "B-real");
  fake.core().SetProperty(kBinder, kPage, "binder_id", "B-real");
  const std::vector<RequestRow> rows = {
      {"elements", [](QVPageModel& m, auto c) { m.createElementsWithSvgTags({{"<a/>", "<b/>"}}, {{1, 2}}, c); },
       "CREATE_PAGE_ELEMENT", kPage, Data(R"({"svg_tags":["<a/>","<b/>"],"types":[1,2]})"), true},
      {"element without resources", [](QVPageModel& m, auto c) { m.createElementWithSvgTag(std::string("<a/>"), 4, c); },
       "CREATE_PAGE_ELEMENT", kPage, Data(R"({"generate_feed":true,"svg_tag":"<a/>","type":4,"resource_paths":[]})"), true},
      {"element with a name alone",
       [](QVPageModel& m, auto c) { m.createElementWithSvgTag(std::string("<a/>"), 0, std::string("n"), std::nullopt, c); },
       "CREATE_PAGE_ELEMENT", kPage, Data(R"({"generate_feed":true,"svg_tag":"<a/>","type":0,"resource_paths":[]})"), true},
      {"element with a missing file",
       [](QVPageModel& m, auto c) {
         // There is no file to copy, so the path goes out unchanged, and its last part,
         // "stamp.png", becomes the name.
         m.createElementWithSvgTag(std::string("<a/>"), 0, std::nullopt, std::string("/no/such/stamp.png"), c);
       },
       "CREATE_PAGE_ELEMENT", kPage,
       Data(R"({"svg_tag":"<a/>","resource_names":["stamp.png"],"resource_paths":["/no/such/stamp.png"]})"), true},
      {"copied element",
       [](QVPageModel& m, auto c) {
         // The row with the feed switched off; the shorter overloads always ask for one.
         m.createElementWithSvgTag(std::string("<a/>"), 7, QVPageModel::Strings{"x"}, {"/no/x"}, false, c);
       },
       "CREATE_PAGE_ELEMENT", kPage,
       Data(R"({"generate_feed":false,"type":7,"resource_names":["x"],"resource_paths":["/no/x"]})"), true},
      {"element update",
       [](QVPageModel& m, auto c) {
         m.updateElement(std::make_shared<QVPageElement>("E1", kBinder), "<b/>", std::nullopt, {}, c);
       },
       "UPDATE_PAGE_ELEMENT", "E1", Data(R"({"svg_tag":"<b/>","resource_paths":[]})"), false},
      {"element delete",
       [](QVPageModel& m, auto c) {
         // The second element has no id and must be missing from the list that is sent.
         m.deleteElements({std::make_shared<QVPageElement>("E1", kBinder), std::make_shared<QVPageElement>("", kBinder)}, c);
       },
       "DELETE_PAGE_ELEMENT", kPage, Data(R"({"elements":["E1"]})"), false},
      {"comment", [](QVPageModel& m, auto c) { m.createCommentWithText("hi", {}, "", c); }, "CREATE_PAGE_COMMENT", kPage,
       Data(R"({"text":"hi"})"), true},
      {"reply with mentions",
       [](QVPageModel& m, auto c) { m.createCommentWithText("hi", {"U1"}, "C0", c); }, "CREATE_PAGE_COMMENT", kPage,
       Data(R"({"text":"hi","mentioned_user_ids":["U1"],"original_comment":"C0"})"), true},
      {"voice comment", [](QVPageModel& m, auto c) { m.createCommentWithText("hello", "/no/voice.m4a", 3000, "", c); },
       "UPLOAD_PAGE_COMMENT", kPage, Data(R"({"text":"[Audio]","path":"/no/voice.m4a","duration":3000})"), true},
      {"voice comment without media", [](QVPageModel& m, auto c) { m.createCommentWithText("hello", "", 0, "", c); },
       "UPLOAD_PAGE_COMMENT", kPage, Data(R"({"text":"hello","path":""})"), true},
      {"pinned comment without text",
       [](QVPageModel& m, auto c) { m.createCommentWithPoint(10, 20, std::nullopt, {}, c); }, "CREATE_PAGE_COMMENT", kPage,
       Data(R"({"text":" ","index_x":10,"index_y":20})"), false},
      {"pinned comment with an empty text",
       [](QVPageModel& m, auto c) { m.createCommentWithPoint(1, 2, std::string(), {}, c); }, "CREATE_PAGE_COMMENT", kPage,
       Data(R"({"text":""})"), false},
      {"pinned voice comment",
       [](QVPageModel& m, auto c) { m.createCommentWithPointAndMediaPath(1, 2, "/no/v.m4a", 9, c); },
       "UPLOAD_PAGE_COMMENT", kPage, Data(R"({"text":" ","index_x":1,"index_y":2,"duration":9,"path":"/no/v.m4a"})"), false},
      {"pinned comment update",
       [](QVPageModel& m, auto c) { m.updateComment(QVPagePositionComment("C1", kBinder), 3, 4, "", {}, c); },
       "UPDATE_PAGE_COMMENT", "C1", Data(R"({"index_x":3,"index_y":4})"), false},
      {"comment update", [](QVPageModel& m, auto c) { m.updateCommentWithID("C1", "edited", {}, c); },
       "UPDATE_PAGE_COMMENT", "C1", Data(R"({"text":"edited","is_modified":true})"), false},
      {"comment delete", [](QVPageModel& m, auto c) { m.deleteCommentWithID("C1", c); }, "DELETE_PAGE_COMMENT", kPage,
       Data(R"({"comment_id":"C1"})"), false},
      {"vector", [](QVPageModel& m, auto c) { m.updatePageWithNewVecotor("/no/v.svg", true, c); }, "UPDATE_PAGE_VECTOR",
       kPage, Data(R"({"file_path":"/no/v.svg","generate_feed":true})"), false},
  };
  auto model = Make();
  for (const RequestRow& row : rows) {
    // Removes the page subscription before the first row, and each row's request before the next
    // one.
    core().ClearRequests();
    heard.clear();
    row.call(*model, Record());
    // Exactly one request per call, so a row also fails if the model sends something beside it.
    ASSERT_EQ(core().requests().size(), 1u) << row.what;
    const Json::Value sent = core().requests()[0].json;
    EXPECT_EQ(sent["type"].asString(), row.type) << row.what;
    EXPECT_EQ(sent["item_id"].asString(), row.itemId) << row.what;
    EXPECT_EQ(sent["object_id"].asString(), kBinder) << row.what;
    // Runs over the expected members only: a request may carry further data without failing the
    // row.
    for (const std::string& key : row.data.getMemberNames()) {
      EXPECT_EQ(sent["data"][key], row.data[key]) << row.what << ": " << key;
    }
    // The loop above cannot notice a member too many, so the absence of names is checked here for
    // the rows that expect none.
    if (std::string(row.type) == "CREATE_PAGE_ELEMENT" && !row.data.isMember("resource_names")) {
      EXPECT_FALSE(sent["data"].isMember("resource_names")) << row.what;
    }
    EXPECT_EQ(sent["options"]["silent"].asBool(), row.silent) << row.what;
    // The completion has run once, not merely at least once.
    EXPECT_EQ(heard, (std::vector<std::string>{"ok"})) << row.what;
  }
}

TEST_F(PageModelTest, RefusedArgumentsSendNothingAndSayWhy) {
  auto model = Make();
  // Drops the subscription sent by Make, so the check for no requests at the end covers the
  // refused calls alone.
  core().ClearRequests();
  std::vector<std::string> said;
  const auto record = [&](const QVErrorOpt& error) {
    // Joins the code and the description, so one comparison checks both along with the order of
    // the refusals.
    said.push_back(Heard(error) + " " + (error ? error->description.value_or("") : ""));
  };
  // Two tags against one type. The false results below differ in kind: nullopt for the list, a
  // null pointer for the element, and false for the deletions.
  EXPECT_FALSE(model->createElementsWithSvgTags({{"<a/>", "<b/>"}}, {{1}}, record));
  EXPECT_FALSE(model->createElementWithSvgTag(std::nullopt, 0, record));
  model->updateElement(nullptr, "<a/>", std::nullopt, {}, record);
  EXPECT_FALSE(model->deleteElements({}, record));
  EXPECT_FALSE(model->deleteCommentWithID("", record));
  EXPECT_EQ(said, (std::vector<std::string>{"error 400 failed, svgTags=2, types=1",
                                            "error 400 Failed, name or path is empty", "error 400 element is nil",
                                            "error 400 deleteElements failed,no elements",
                                            "error 400 failed, comment = nil"}));
  EXPECT_TRUE(core().requests().empty());
}

TEST_F(PageModelTest, ResultsComeFromTheFirstAnswer) {
  core().Script("RETRIEVE_LIST", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"elements":[{"id":"E1"}]}})", {}, {}});
  auto model = Make();
  // Kept to compare by address: later results for E1 have to be this same object.
  const auto listed = model->elements()[0];
  // A pending answer already names the new element; the listed object is reused.
  core().Script("CREATE_PAGE_ELEMENT",
                {10001, R"({"code":"RESPONSE_PENDING","data":{"item_id":"E1","elements":[{"item_id":"E1"},{"item_id":""},{"item_id":"E2"}]}})",
                 {}, {kSuccess}});
  EXPECT_EQ(model->createElementWithSvgTag(std::string("<a/>"), 0, nullptr), listed);
  const auto made = model->createElementsWithSvgTags({{"<a/>"}}, {{0}}, nullptr);
  ASSERT_TRUE(made);
  EXPECT_EQ(Ids(*made), "E1,E2");
  EXPECT_EQ((*made)[0], listed);
  // E2 is in no list, so it was made for this answer, and it must know its model all the same.
  EXPECT_EQ((*made)[1]->pageModel(), model);

  // A comment id gives the object of commentsMap when it holds one.
  core().Script("CREATE_PAGE_COMMENT", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"comment_id":"C1"}})", {}, {}});
  const auto first = model->createCommentWithText("a", {}, "", nullptr);
  ASSERT_TRUE(first);
  // The same id gives another object, because creating a comment does not enter it in the map. The
  // next two lines enter it and get it back.
  EXPECT_NE(model->createCommentWithText("a", {}, "", nullptr), first);
  model->commentsMap()["C1"] = first;
  EXPECT_EQ(model->createCommentWithText("a", {}, "", nullptr), first);
  // The scripted id is the same C1, now held by commentsMap, but a pinned comment is a type of its
  // own and is made from the id.
  const auto pinned = model->createCommentWithPoint(10, 20, std::string("here"), {}, nullptr);
  ASSERT_TRUE(pinned);
  EXPECT_EQ(pinned->uuid(), "C1");

  // The booleans: delete counts an immediate success only, a comment delete
  // everything but a refusal, the vector success and pending.
  struct Row {
    FakeCoreApi::Reply reply;
    // What each method must return for the reply. Only the pending reply separates them: false for
    // the elements, true for the comment and the vector.
    bool deleted, commentDeleted, vector;
  };
  for (const Row& row : {Row{{10000, kSuccess, {}, {}}, true, true, true}, Row{{10001, kPending, {}, {}}, false, true, true},
                         Row{{10000, kFailed, {}, {}}, false, false, false}}) {
    for (const char* type : {"DELETE_PAGE_ELEMENT", "DELETE_PAGE_COMMENT", "UPDATE_PAGE_VECTOR"}) core().Script(type, row.reply);
    EXPECT_EQ(model->deleteElements({listed}, nullptr), row.deleted) << row.reply.now;
    EXPECT_EQ(model->deleteCommentWithID("C1", nullptr), row.commentDeleted) << row.reply.now;
    EXPECT_EQ(model->updatePageWithNewVecotor("/no/v.svg", false, nullptr), row.vector) << row.reply.now;
  }
}

TEST_F(PageModelTest, ADelegateThatImplementsNothingIsFine) {
  // The base class itself serves as delegate, which works because it has no pure virtual method.
  auto silent = std::make_shared<QVPageModelDelegate>();
  auto model = QVPageModel::initWithPage(std::make_shared<QVPage>(kPage, kBinder), silent);
  core().Play(model->pageSubscribeRequest()->requestId(),
              R"({"code":"RESPONSE_SUCCESS","data":{"event":[{"name":"PAGE_UPDATED"}]}})");
  // A null completion has to be accepted as well.
  model->requestPageEditorLockWithCompletion(nullptr);
  EXPECT_EQ(model->signPageModel(), nullptr);
}

TEST_F(PageModelTest, TheCallersOwnFieldsKeepWhatIsSetAndSendNothing) {
  auto model = Make();
  core().ClearRequests();
  auto tag = std::make_shared<int>(7);
  // Each row first checks the initial value and then, through the comma operator, sets a new one
  // and reads it back. A wrong initial value ends the row at && before anything is set.
  const std::function<bool()> rows[] = {
      [&] { return !model->isFirstPage() && (model->setIsFirstPage(true), model->isFirstPage()); },
      [&] { return !model->tag() && (model->setTag(tag), model->tag() == tag); },
      [&] {
        auto pinned = std::make_shared<QVPagePositionComment>("C1", kBinder);
        return !model->mockedPositionComment() &&
               (model->setMockedPositionComment(pinned), model->mockedPositionComment() == pinned);
      },
      [&] {
        model->allComments().push_back(std::make_shared<QVComment>("C2", kBinder));
        return model->allComments().size() == 1;
      },
      [&] {
        auto feed = std::make_shared<QVFeed>("F1", kBinder);
        // The map and the list are filled by the caller; the row shows that both hold the same
        // object and that the model does not alter either.
        model->activitiesMap()["F1"] = feed;
        model->allActivities().push_back(feed);
        return model->activitiesMap().at("F1") == model->allActivities().at(0);
      },
      [&] {
        return model->subscribeRequestId().empty() &&
               (model->setSubscribeRequestId("R1"), model->subscribeRequestId() == "R1");
      },
  };
  for (size_t row = 0; row < std::size(rows); ++row) EXPECT_TRUE(rows[row]()) << "row " << row;
  // The tag is the caller's: the model does not keep it alive.
  tag.reset();
  // Had the model kept a strong reference, the tag would still be there after the caller's reset.
  EXPECT_EQ(model->tag(), nullptr);
  // Setting and reading these fields must stay local, with nothing sent to the core.
  EXPECT_TRUE(core().requests().empty());
}

}  // namespace

namespace {

// Local files go as copies in the resource folder, each copied once, and
// each goes at its request's final answer.
TEST_F(PageModelTest, LocalFilesAreSentAsOneCopyEach) {
  const std::string folder = fake.wrapper->resourceTmpFolder();
  // Files left from an earlier run would spoil the exact counts below.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // Placed beside the folder and not in it, so it is not counted as a copy and can be checked on
  // its own at the end.
  const std::string original = folder + "/../stamp-original.png";
  // The temporary stream is destroyed with this statement, which closes the file, so its bytes are
  // on disk before the model copies it.
  ASSERT_TRUE(std::ofstream(original) << "png");
  auto model = Make();
  core().ClearRequests();
  for (const char* type : {"CREATE_PAGE_ELEMENT", "UPLOAD_PAGE_COMMENT", "UPDATE_PAGE_VECTOR"})
    core().Script(type, {10001, R"({"code":"RESPONSE_PENDING"})", {}, {R"({"code":"RESPONSE_SUCCESS","data":{}})"}});
  model->createElementWithSvgTag(std::string("<image/>"), 5, std::nullopt, original, nullptr);
  model->createCommentWithText("ignored", original, 2, "", nullptr);
  model->updatePageWithNewVecotor(original, false, nullptr);
  const auto element = Sent("CREATE_PAGE_ELEMENT");
  ASSERT_EQ(element.size(), 1u);
  const std::string copy = element[0]["data"]["resource_paths"][0].asString();
  EXPECT_NE(copy, original);
  EXPECT_EQ(std::filesystem::path(copy).parent_path(), std::filesystem::path(folder));
  // Without a name the copy's file name is sent.
  EXPECT_EQ(element[0]["data"]["resource_names"][0].asString(), std::filesystem::path(copy).filename().string());
  const Json::Value voice = Sent("UPLOAD_PAGE_COMMENT")[0]["data"];
  EXPECT_EQ(voice["text"].asString(), "[Audio]");
  EXPECT_EQ(std::filesystem::path(voice["path"].asString()).parent_path(), std::filesystem::path(folder));
  EXPECT_EQ(std::filesystem::path(Sent("UPDATE_PAGE_VECTOR")[0]["data"]["file_path"].asString()).parent_path(),
            std::filesystem::path(folder));
  // Three sends, three copies: none copied twice.
  const auto copies = [&folder] {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) count += entry.is_regular_file() ? 1 : 0;
    return count;
  };
  // All three requests are pending, so their copies must still exist; removing them after the
  // first answer would take them away too early.
  EXPECT_EQ(copies(), 3u);
  // Delivers the final answers. Each one runs its completion, and that removes the copy belonging
  // to the request.
  core().PlayLater();
  EXPECT_EQ(copies(), 0u);
  // Only the copies may go; the caller's file has to survive all three requests.
  EXPECT_TRUE(std::filesystem::exists(original));
  std::filesystem::remove_all(folder);
  std::filesystem::remove(original);
}

}  // namespace
