// The open binder against a FakeCoreApi: handles sharing one implementation
// per binder id, the one subscription and the load states its answers drive,
// the completions that wait for the load, the event fan-out to every handle's
// delegate, and the end of the subscription with the last handle.
#include "model/binder/QVBinderModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/binder/QVBinderModelImp.h"
#include "model/member/QVBinderMember.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::Heard;

// Shared by nearly every test, so the registry must be emptied between tests. An implementation
// left under this id would be joined by the next test's first handle.
constexpr char kBinder[] = "B1";
// The two answers to the subscription check. A joining handle relies on this check: "subscribed"
// lets it use the live subscription, while "not subscribed" makes a reload start a new one.
constexpr char kNotSubscribed[] = R"({"code":"RESPONSE_SUCCESS","data":{"is_subscribed":false}})";
constexpr char kSubscribed[] = R"({"code":"RESPONSE_SUCCESS","data":{"is_subscribed":true}})";
// Accepts a subscription without giving a state, so the handle stays unloaded and nothing is heard
// until the test plays an answer of its own.
constexpr char kQuiet[] = R"({"code":"RESPONSE_PENDING"})";
constexpr char kReady[] = R"({"code":"RESPONSE_SUCCESS","data":{"state":"BOARD_STATE_READY"}})";
constexpr char kUpToDate[] = R"({"code":"RESPONSE_SUCCESS","data":{"state":"BOARD_STATE_UPTODATE"}})";

// Builds an answer by hand. An empty state leaves data as an empty object, and a detail of 0
// leaves the error out. Answer("RESPONSE_FAILED", "", 404) gives
// {"code":"RESPONSE_FAILED","data":{},"error":{"detail_code":404,"description":"d404"}}.
std::string Answer(const std::string& code, const std::string& state, int detail = 0) {
  std::string text = R"({"code":")" + code + R"(","data":{)";
  if (!state.empty()) text += R"("state":")" + state + R"(")";
  text += "}";
  if (detail) text += R"(,"error":{"detail_code":)" + std::to_string(detail) + R"(,"description":"d)" + std::to_string(detail) + R"("})";
  return text + "}";
}

// Each call as "<what> <tag of the delegate>", checking that the handle told
// is the one this delegate belongs to.
struct Recorder : QVBinderModelDelegate {
  // The call list is borrowed and must outlive the recorder. Recorders of one test write to the
  // same list, which is what lets a test compare the order of calls across delegates.
  Recorder(std::vector<std::string>* calls, std::string tag) : calls(calls), tag(std::move(tag)) {}
  // A null handle stands for a callback that passes none, so the ownership check is skipped. A
  // call made with the wrong handle gets a suffix and so fails the comparison of the lists.
  void Add(const std::string& what, QVBinderModel* handle) {
    const bool own = !handle || handle->delegate().get() == this;
    calls->push_back(what + " " + tag + (own ? "" : " (another handle)"));
  }
  void binderModelDidLoad(QVBinderModel& h) override { Add("load", &h); }
  void binderModelLoadFailed(QVBinderModel& h, const QVError& e) override { Add("failed " + std::to_string(e.code), &h); }
  void binderModelUpdateToDate(QVBinderModel& h) override { Add("uptodate", &h); }
  void binderModelDidUpdate(QVBinderModel& h) override { Add("update", &h); }
  void binderModelCoverDidChanged(QVBinderModel& h) override { Add("cover", &h); }
  // The member may be null here: an enter event without a user id is still told, and is recorded
  // as "(none)".
  void binderModelDidOtherOpenBinder(const std::shared_ptr<QVBinderMember>& m, uint64_t t) override {
    Add("enter " + (m ? m->uuid() : std::string("(none)")) + "@" + std::to_string(t), nullptr);
  }
  // Unlike the enter callback this one needs a member, since it is dereferenced unchecked. The
  // events test expects no call at all for a typing event without a user id.
  void binderModelUserIsTyping(QVBinderModel& h, const std::shared_ptr<QVBinderMember>& m, uint64_t t) override {
    // Keeps the pointer itself, so a test can tell the binder's own member from another one with
    // the same uuid.
    typing = m;
    Add("typing " + m->uuid() + "@" + std::to_string(t), &h);
  }
  std::vector<std::string>* calls;
  std::string tag;
  std::shared_ptr<QVBinderMember> typing;
};

// A handle of another class, such as a live session's.
struct SessionHandle : QVBinderModel {
  SessionHandle(Passkey key, const std::string& binderId) : QVBinderModel(key, binderId) {}
  static std::shared_ptr<SessionHandle> make(const std::string& binderId,
                                             const std::shared_ptr<QVBinderModelDelegate>& delegate) {
    // Goes through makeHandle with the subclass as its type. The sharing test expects such a
    // handle to get its own implementation, even for a binder id already in use.
    return makeHandle<SessionHandle>(binderId, delegate);
  }
  // Stores the content as text, so nothing refers to the response data once the call has returned.
  void handleEventUpdate(const QVISDKResponseData& data) override { events.push_back(data.content().toStyledString()); }
  std::vector<std::string> events;
};

class QVBinderModelTest : public ::testing::Test {
 protected:
  // The registry outlives a single test, so it is emptied first. The answers are scripted before
  // any handle exists, because making a handle already sends the check and the subscription.
  void SetUp() override {
    QVBinderModelImp::releaseAllInstance();
    core().Script("IS_BOARD_SUBSCRIBED", {10000, kNotSubscribed, {}, {}});
    Subscribe(kQuiet);
  }
  // Runs while the fixture's model still exists, after the handles local to the test body have
  // gone.
  void TearDown() override { QVBinderModelImp::releaseAllInstance(); }

  FakeCoreApi& core() { return model.core(); }
  void Subscribe(const std::string& now, std::vector<std::string> later = {}) {
    core().Script("SUBSCRIBE_BOARD", {10000, now, {}, std::move(later)});
  }
  // Delegates are held weakly: the fixture keeps them.
  std::shared_ptr<Recorder> NewRecorder(const std::string& tag) {
    // Tests pass the result straight into initWithBinderID as a temporary. Without the copy kept
    // here the delegate would expire at the end of that statement and the test would hear nothing.
    return recorders.emplace_back(std::make_shared<Recorder>(&calls, tag));
  }
  // Tests that care only about later requests call ClearRequests first; otherwise those sent while
  // making the handles are counted too.
  std::vector<Json::Value> Sent(const std::string& type) { return model.core().RequestsOf(type); }
  // The request types sent, in order, but for the subscription checks.
  std::vector<std::string> Types() {
    std::vector<std::string> types;
    for (const auto& request : model.core().requests()) {
      const std::string type = request.json["type"].asString();
      if (type != "IS_BOARD_SUBSCRIBED") types.push_back(type);
    }
    return types;
  }
  // Plays an answer under the live subscription's id.
  void Play(const QVBinderModel& handle, const std::string& answer) {
    // The id is read at the moment of the call, so after a resubscription the answer goes to the
    // new one. A test that needs the earlier id has to save it beforehand.
    core().Play(handle.binderModelImp()->subscribeBoardRequestId(), answer);
  }

  // Members are destroyed in reverse order: the recorders go first, then the list they point into,
  // and the model last.
  FakeModelCore model;
  std::vector<std::string> calls;
  std::vector<std::shared_ptr<Recorder>> recorders;
};

TEST_F(QVBinderModelTest, PlainHandlesOfABinderShareOneImplementation) {
  // The core has the binder subscribed from the first handle on.
  core().Script("IS_BOARD_SUBSCRIBED", {10000, kSubscribed, {}, {}});
  const auto a = NewRecorder("a");
  const auto b = NewRecorder("b");
  const auto first = QVBinderModel::initWithBinderID(kBinder, a);
  const auto second = QVBinderModel::initWithBinderID(kBinder, b);
  // Sharing is by implementation only: two handles of one binder remain different objects, and
  // isEqual tells them apart.
  EXPECT_EQ(first->binderModelImp(), second->binderModelImp());
  EXPECT_FALSE(first->isEqual(*second));
  // One request for two handles, although the core answers "subscribed" from the start. That
  // answer alone therefore does not stop the first handle from subscribing.
  EXPECT_EQ(Sent("SUBSCRIBE_BOARD").size(), 1u);
  Play(*first, kUpToDate);
  // The fan-out goes callback by callback, not handle by handle: both delegates hear the load
  // before either hears that the binder is up to date.
  EXPECT_EQ(calls, (std::vector<std::string>{"load a", "load b", "uptodate a", "uptodate b"}));

  // A subclass handle, and handles without an id, share with nobody; without
  // an id nothing is subscribed.
  const auto session = SessionHandle::make(kBinder, nullptr);
  const auto none1 = QVBinderModel::initWithBinderID("", nullptr);
  const auto none2 = QVBinderModel::initWithBinderID("", nullptr);
  EXPECT_NE(session->binderModelImp(), first->binderModelImp());
  EXPECT_NE(none1->binderModelImp(), none2->binderModelImp());
  // One subscription for the two plain handles, one for the session handle, and none for the two
  // handles without an id.
  EXPECT_EQ(Sent("SUBSCRIBE_BOARD").size(), 2u);

  // After a sign-out empties the registry a new handle gets a new
  // implementation.
  core().Play(model.wrapper->userStateRequestId(), R"({"code":"RESPONSE_SUCCESS","data":{"state":"USER_STATE_NONE"}})");
  const auto third = QVBinderModel::initWithBinderID(kBinder, nullptr);
  // The first handle still holds the old implementation, so the two addresses belong to objects
  // alive at the same time and cannot match by reuse of memory.
  EXPECT_NE(third->binderModelImp(), first->binderModelImp());
  EXPECT_EQ(Sent("SUBSCRIBE_BOARD").size(), 3u);
}

TEST_F(QVBinderModelTest, AHandleJoiningALoadedBinderHearsTheLoadBeforeItIsMade) {
  const auto a = NewRecorder("a");
  const auto first = QVBinderModel::initWithBinderID(kBinder, a);
  Play(*first, kUpToDate);
  // Drops what the first delegate heard, so that whatever is recorded next comes from the joining
  // handle.
  calls.clear();
  core().ClearRequests();
  core().Script("IS_BOARD_SUBSCRIBED", {10000, kSubscribed, {}, {}});
  const auto second = QVBinderModel::initWithBinderID(kBinder, NewRecorder("b"));
  // The callbacks arrive inside initWithBinderID, before the caller has the handle. Only the new
  // delegate is told; the first one does not hear the load a second time.
  EXPECT_EQ(calls, (std::vector<std::string>{"load b", "uptodate b"}));
  EXPECT_TRUE(Types().empty());
  // Not subscribed in the core any more: a new subscription, then the old one ended.
  const std::string old = first->binderModelImp()->subscribeBoardRequestId();
  core().Script("IS_BOARD_SUBSCRIBED", {10000, kNotSubscribed, {}, {}});
  calls.clear();
  second->reloadBinderWithCompletion();
  // The new subscription is answered with kQuiet, which has no state, so neither delegate hears
  // anything yet.
  EXPECT_TRUE(calls.empty());
  // The whole sequence is compared, so ending the old subscription before the new one is requested
  // would fail here.
  EXPECT_EQ(Types(), (std::vector<std::string>{"SUBSCRIBE_BOARD", "UNSUBSCRIBE_BOARD"}));
  EXPECT_EQ(Sent("UNSUBSCRIBE_BOARD")[0]["request_id"].asString(), old);
  EXPECT_NE(first->binderModelImp()->subscribeBoardRequestId(), old);
  // The old id loses its handler as well; a handler left behind would stay registered for a
  // subscription that has ended.
  EXPECT_FALSE(model.wrapper->hasUpdatesHandler(old));
}

// A handle joins a binder whose subscription is live but not up to date: it
// hears at once what the others heard already, later answers with them, and
// no second subscription goes out.
TEST_F(QVBinderModelTest, AHandleJoiningALoadingBinderHearsWhatTheOthersHeard) {
  struct Row {
    const char* name;
    std::vector<std::string> before;  // answers the first handle heard
    std::vector<std::string> joined;  // what the joining handle hears at once
  };
  // The last row shows that a joining handle is told the present state and not the history: two
  // ready answers still give it one load.
  const std::vector<Row> rows = {
      {"nothing yet", {}, {}},
      {"ready", {kReady}, {"load b"}},
      {"ready twice", {kReady, kReady}, {"load b"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QVBinderModelImp::releaseAllInstance();
    calls.clear();
    core().ClearRequests();
    // The row before ended with the core answering "subscribed", so the answer has to be put back
    // before this row's first handle.
    core().Script("IS_BOARD_SUBSCRIBED", {10000, kNotSubscribed, {}, {}});
    const auto first = QVBinderModel::initWithBinderID(kBinder, NewRecorder("a"));
    for (const std::string& answer : row.before) Play(*first, answer);
    calls.clear();
    core().Script("IS_BOARD_SUBSCRIBED", {10000, kSubscribed, {}, {}});
    const auto second = QVBinderModel::initWithBinderID(kBinder, NewRecorder("b"));
    EXPECT_EQ(calls, row.joined);
    calls.clear();
    Play(*first, kUpToDate);
    // The load is told once on the way to up to date. After a ready answer both delegates have
    // heard it, "a" from the answer and "b" on joining, so only "uptodate" follows; with nothing
    // before, the load comes first.
    const std::vector<std::string> upToDate =
        row.before.empty() ? std::vector<std::string>{"load a", "load b", "uptodate a", "uptodate b"}
                           : std::vector<std::string>{"uptodate a", "uptodate b"};
    EXPECT_EQ(calls, upToDate);
    EXPECT_EQ(Sent("SUBSCRIBE_BOARD").size(), 1u);
  }
}

// Handles are made per call: the binder keeps no entry of one released.
TEST_F(QVBinderModelTest, ReleasedHandlesLeaveNoEntryBehind) {
  const auto held = QVBinderModel::initWithBinderID(kBinder, NewRecorder("a"));
  core().Script("IS_BOARD_SUBSCRIBED", {10000, kSubscribed, {}, {}});
  // This delegate stays alive throughout, so an entry can only go because its handle was released,
  // not because its delegate expired.
  const auto passing = NewRecorder("b");
  for (int n = 0; n < 10000; ++n) {
    // The handle is a temporary and is destroyed at the end of the statement. Odd rounds have a
    // delegate and even rounds have none, so both kinds of entry are covered.
    QVBinderModel::initWithBinderID(kBinder, n % 2 ? passing : nullptr);
  }
  // The held handle accounts for one entry. The bound leaves room for one more, that of the handle
  // released last, which may remain until something clears it.
  EXPECT_LE(held->binderModelImp()->keptHandleEntries(), 2u);
  // Telling an event forgets the last one too.
  { const auto last = QVBinderModel::initWithBinderID(kBinder, nullptr); }
  calls.clear();
  Play(*held, R"({"code":"RESPONSE_SUCCESS","data":{"event":[{"name":"BOARD_UPDATED"}]}})");
  // Delegate "b" is still alive but hears nothing, because its handles are gone.
  EXPECT_EQ(calls, std::vector<std::string>{"update a"});
  EXPECT_EQ(held->binderModelImp()->keptHandleEntries(), 1u);
}

TEST_F(QVBinderModelTest, TheLastHandleEndsTheSubscription) {
  auto first = QVBinderModel::initWithBinderID(kBinder, nullptr);
  auto second = QVBinderModel::initWithBinderID(kBinder, nullptr);
  const std::string live = first->binderModelImp()->subscribeBoardRequestId();
  // Must be weak: a shared pointer here would keep the implementation alive, and the
  // unsubscription the test waits for would not happen.
  const std::weak_ptr<QVBinderModelImp> imp = first->binderModelImp();
  core().ClearRequests();
  first.reset();
  // One handle remains, so the subscription has to stay.
  EXPECT_TRUE(Types().empty());
  second.reset();
  // Shows that nothing besides the handles owns the implementation, the registry included.
  EXPECT_TRUE(imp.expired());
  ASSERT_EQ(Sent("UNSUBSCRIBE_BOARD").size(), 1u);
  EXPECT_EQ(Sent("UNSUBSCRIBE_BOARD")[0]["request_id"].asString(), live);
  EXPECT_EQ(Sent("UNSUBSCRIBE_BOARD")[0]["object_id"].asString(), kBinder);
  EXPECT_FALSE(model.wrapper->hasUpdatesHandler(live));
  // The registry entry went with it.
  core().ClearRequests();
  const auto again = QVBinderModel::initWithBinderID(kBinder, nullptr);
  EXPECT_EQ(Sent("SUBSCRIBE_BOARD").size(), 1u);
}

// One answer played on a binder brought to a state first: the state it
// leaves and what it calls, in order, with a subscribe completion and a load
// completion waiting.
struct LoadRow {
  const char* name;
  std::vector<std::string> before;  // answers that bring the binder to its state
  std::string answer;
  // As the rows use it: 0 when no state holds, 1 for ready, 2 for up to date and 3 for a meeting
  // binder that is up to date.
  int state;
  std::vector<std::string> heard;
};

TEST_F(QVBinderModelTest, LoadStateTable) {
  // The detail code decides what a failure does. With 3000 and a state the waiting completions are
  // left alone; with 3000 and no state it is a real failure. 1002 is told to everyone but keeps
  // the subscription, and 404 is told and ends it.
  const std::string kFailed = "RESPONSE_FAILED";
  const std::string kOk = "RESPONSE_SUCCESS";
  // Within a row the delegate is told first, then the subscribe completion, then the load
  // completion. A ready answer tells the load again even when the binder was ready already, but
  // the step from ready to up to date does not repeat it. Answers that cannot be used, through
  // their code, their state or broken JSON, change nothing and leave the completions waiting.
  const std::vector<LoadRow> rows = {
      {"up to date from none", {}, kUpToDate, 2, {"load a", "uptodate a", "subscribe ok 2", "loaded ok"}},
      {"pending up to date", {}, Answer("RESPONSE_PENDING", "BOARD_STATE_UPTODATE"), 2,
       {"load a", "uptodate a", "subscribe ok 2", "loaded ok"}},
      {"up to date from ready", {kReady}, kUpToDate, 2, {"uptodate a", "subscribe ok 2", "loaded ok"}},
      {"ready", {}, kReady, 1, {"load a"}},
      {"ready again", {kReady}, kReady, 1, {"load a"}},
      // A meeting binder up to date is loaded for every waiting completion.
      {"meeting up to date", {}, Answer(kOk, "MEET_STATE_UPTODATE"), 3, {"uptodate a", "subscribe ok 3", "loaded ok"}},
      {"failed ready, connection down", {}, Answer(kFailed, "BOARD_STATE_READY", 3000), 1, {"load a"}},
      {"failed up to date, connection down", {kReady}, Answer(kFailed, "BOARD_STATE_UPTODATE", 3000), 1, {}},
      {"failed without state, connection down", {kReady}, Answer(kFailed, "", 3000), 0,
       {"failed 3000 a", "subscribe error 3000 0", "loaded error 3000"}},
      {"failed ready", {}, Answer(kFailed, "BOARD_STATE_READY", 404), 1,
       {"load a", "failed 404 a", "subscribe error 404 1", "loaded error 404"}},
      // Not up to date: those waiting hear it, the subscription stays.
      {"up to date failed", {kReady}, Answer(kFailed, "", 1002), 0,
       {"failed 1002 a", "subscribe error 1002 0", "loaded error 1002"}},
      {"unknown code", {}, Answer("RESPONSE_OTHER", "BOARD_STATE_UPTODATE"), 0, {}},
      {"no JSON", {}, "{", 0, {}},
      {"unknown state", {}, Answer(kOk, "BOARD_STATE_OTHER"), 0, {}},
  };
  for (const LoadRow& row : rows) {
    SCOPED_TRACE(row.name);
    calls.clear();
    QVBinderModelImp::releaseAllInstance();
    const auto handle = QVBinderModel::initWithBinderID(kBinder, NewRecorder("a"));
    for (const std::string& before : row.before) Play(*handle, before);
    // Saved before the answer is played, since a failure may empty the id while the handler check
    // below still needs it.
    const std::string live = handle->binderModelImp()->subscribeBoardRequestId();
    // Set after the preparing answers and before the one under test. None of the preparing answers
    // brings the binder up to date, so both completions are still waiting when row.answer arrives.
    handle->subscribeBoardWithId(kBinder, [this](const QVErrorOpt& error, int state) {
      calls.push_back("subscribe " + Heard(error) + " " + std::to_string(state));
    });
    handle->setLoadCompletion([this](const QVErrorOpt& error) { calls.push_back("loaded " + Heard(error)); });
    // Removes what the preparing answers caused, so the comparison sees the effect of row.answer
    // alone.
    calls.clear();
    Play(*handle, row.answer);
    EXPECT_EQ(calls, row.heard);
    EXPECT_EQ(handle->state(), row.state);
    // Only a failure other than these forgets the subscription.
    const bool forgotten = row.answer.find("404") != std::string::npos ||
                           (row.answer.find("3000") != std::string::npos && row.state == 0);
    // The 404 row and the 3000 row without a state end with an empty id. The 3000 rows that end in
    // state 1 keep it, and so does the 1002 row although its state is 0.
    EXPECT_EQ(handle->binderModelImp()->subscribeBoardRequestId().empty(), forgotten);
    // The id and its handler in the wrapper go together: either both remain or both are gone.
    EXPECT_EQ(model.wrapper->hasUpdatesHandler(live), !forgotten);
    // Each completion runs once.
    Play(*handle, kUpToDate);
    // The list is not cleared between row.answer and the up to date answer, so a completion run by
    // both would count as 2. The prefix match leaves out the subscribe entries and the delegates'
    // calls.
    EXPECT_LE(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("loaded", 0) == 0; }), 1);
  }
}

TEST_F(QVBinderModelTest, EveryHandlesLoadCompletionRunsOnceInOrder) {
  const auto first = QVBinderModel::initWithBinderID(kBinder, nullptr);
  const auto second = QVBinderModel::initWithBinderID(kBinder, nullptr);
  Play(*first, kReady);
  // Ready is not enough for a load completion: both are set after the ready answer and still have
  // to wait.
  first->setLoadCompletion([this](const QVErrorOpt& error) { calls.push_back("first " + Heard(error)); });
  second->setLoadCompletion([this](const QVErrorOpt& error) { calls.push_back("second " + Heard(error)); });
  EXPECT_TRUE(calls.empty());
  Play(*first, kUpToDate);
  Play(*first, kUpToDate);
  // An answer on the shared subscription serves the completions of both handles, in the order they
  // were set. The second up to date answer adds nothing.
  EXPECT_EQ(calls, (std::vector<std::string>{"first ok", "second ok"}));
  // Once up to date a completion runs at once.
  second->setLoadCompletion([this](const QVErrorOpt& error) { calls.push_back("third " + Heard(error)); });
  // No answer is played after setting it, so the completion must have run inside
  // setLoadCompletion.
  EXPECT_EQ(calls.back(), "third ok");
}

TEST_F(QVBinderModelTest, ARefusedSubscriptionIsForgottenAndStartsAnew) {
  // Scripted before the handle is made, because the refusal arrives while initWithBinderID is
  // still running.
  Subscribe(Answer("RESPONSE_FAILED", "", 404));
  auto handle = QVBinderModel::initWithBinderID(kBinder, NewRecorder("a"));
  // Taken from the request that was sent, as the implementation has already dropped the id by now.
  const std::string refused = Sent("SUBSCRIBE_BOARD")[0]["request_id"].asString();
  EXPECT_EQ(calls, (std::vector<std::string>{"failed 404 a"}));
  EXPECT_TRUE(handle->binderModelImp()->subscribeBoardRequestId().empty());
  // Its handler left the wrapper with the id.
  EXPECT_FALSE(model.wrapper->hasUpdatesHandler(refused));
  ASSERT_TRUE(handle->binderModelImp()->binderLoadError());
  // With no subscription left there is nothing to wait for, so the completion gets the kept error
  // at once.
  handle->setLoadCompletion([this](const QVErrorOpt& error) { calls.push_back("loaded " + Heard(error)); });
  EXPECT_EQ(calls.back(), "loaded error 404");

  // Replaces the refusal; without this the second attempt would be answered with 404 again.
  Subscribe(kUpToDate);
  core().ClearRequests();
  handle->subscribeBoardWithId(kBinder, [this](const QVErrorOpt& error, int state) {
    calls.push_back("subscribe " + Heard(error) + " " + std::to_string(state));
  });
  // With the id forgotten, subscribing sends a new request, and there is no old subscription to
  // end first.
  EXPECT_EQ(Types(), (std::vector<std::string>{"SUBSCRIBE_BOARD"}));
  EXPECT_EQ(calls.back(), "subscribe ok 2");
  // A successful load clears the kept error, so completions set later do not receive the old 404.
  EXPECT_FALSE(handle->binderModelImp()->binderLoadError());
}

TEST_F(QVBinderModelTest, ASubscriptionThatIsNotUpToDateStaysLive) {
  const auto handle = QVBinderModel::initWithBinderID(kBinder, nullptr);
  const std::string live = handle->binderModelImp()->subscribeBoardRequestId();
  // Unlike the 404 in the test above, this failure leaves the id in place, which is why the next
  // subscribe call behaves differently.
  Play(*handle, Answer("RESPONSE_FAILED", "", 1002));
  core().ClearRequests();
  handle->subscribeBoardWithId(kBinder, [this](const QVErrorOpt& error, int state) {
    calls.push_back("subscribe " + Heard(error) + " " + std::to_string(state));
  });
  // The core is still scripted to answer "not subscribed", yet no request goes out: the completion
  // simply waits on the subscription already held.
  EXPECT_TRUE(Types().empty());
  EXPECT_TRUE(calls.empty());
  Play(*handle, kUpToDate);
  EXPECT_EQ(calls, (std::vector<std::string>{"subscribe ok 2"}));
  // The same id before and after shows that the binder recovered on its first subscription.
  EXPECT_EQ(handle->binderModelImp()->subscribeBoardRequestId(), live);
}

TEST_F(QVBinderModelTest, SubscribingWithoutAnIdSendsNothing) {
  const auto handle = QVBinderModel::initWithBinderID(kBinder, nullptr);
  core().ClearRequests();
  // Called on the implementation, so the empty id goes straight to it. The callback reads
  // error->description, which needs an error to be present; an empty id provides one.
  handle->binderModelImp()->subscribeBoardWithId("", [this](const QVErrorOpt& error, int state) {
    calls.push_back("subscribe " + Heard(error) + " " + std::to_string(state) + " " +
                    error->description.value_or(""));
  });
  // The error comes back during the call itself, with state 0 and without any answer from the
  // core.
  EXPECT_EQ(calls, (std::vector<std::string>{"subscribe error 400 0 binder id can't be nil"}));
  EXPECT_TRUE(Types().empty());
}

struct EventRow {
  const char* event;
  std::vector<std::string> heard;
};

TEST_F(QVBinderModelTest, EventsReachEveryDelegate) {
  const auto a = NewRecorder("a");
  const auto b = NewRecorder("b");
  const auto first = QVBinderModel::initWithBinderID(kBinder, a);
  const auto second = QVBinderModel::initWithBinderID(kBinder, b);
  // A handle without a delegate sits in the same fan-out and has to be passed over without cutting
  // off the others.
  const auto silent = QVBinderModel::initWithBinderID(kBinder, nullptr);
  const auto known = std::make_shared<QVBinderMember>("U1", kBinder);
  // Put straight into the binder's member map, so that an event naming U1 finds an entity that
  // already exists.
  first->binderModelImp()->binderMembersMap()["U1"] = known;
  // U2 and U3 are not in the map and are still told by their uuid. Without a user id the typing
  // event is dropped, while the enter event goes out with no member; a missing timestamp is told
  // as 0.
  const std::vector<EventRow> rows = {
      {R"({"name":"BOARD_THUMBNAIL_UPDATED"})", {"cover a", "cover b"}},
      {R"({"name":"BOARD_NAME_UPDATED"})", {"update a", "update b"}},
      {R"({"name":"BOARD_UPDATED"})", {"update a", "update b"}},
      {R"({"name":"BOARD_USER_IS_TYPING","boarduser_id":"U2","timestamp":7})", {"typing U2@7 a", "typing U2@7 b"}},
      {R"({"name":"BOARD_USER_IS_TYPING","timestamp":7})", {}},
      {R"({"name":"BOARD_USER_ENTER_BOARD","boarduser_id":"U3","timestamp":8})", {"enter U3@8 a", "enter U3@8 b"}},
      {R"({"name":"BOARD_USER_ENTER_BOARD"})", {"enter (none)@0 a", "enter (none)@0 b"}},
      {R"({"name":"BOARD_OTHER"})", {}},
  };
  for (const EventRow& row : rows) {
    SCOPED_TRACE(row.event);
    calls.clear();
    Play(*first, std::string(R"({"code":"RESPONSE_SUCCESS","data":{"event":[)") + row.event + "]}}");
    EXPECT_EQ(calls, row.heard);
  }
  // A member the binder knows is told as that entity.
  Play(*first, R"({"code":"RESPONSE_SUCCESS","data":{"event":[{"name":"BOARD_USER_IS_TYPING","boarduser_id":"U1"}]}})");
  // Compares pointers, so a new member with uuid U1 would not pass. The value left from the U2 row
  // has been replaced by this event.
  EXPECT_EQ(a->typing, known);
  // Events ride along with a state, after it.
  calls.clear();
  Play(*first, R"({"code":"RESPONSE_PENDING","data":{"state":"BOARD_STATE_READY","event":[{"name":"BOARD_UPDATED"}]}})");
  // The load reaches both delegates before the first update, so a delegate hears of an event only
  // after the state that came with it.
  EXPECT_EQ(calls, (std::vector<std::string>{"load a", "load b", "update a", "update b"}));
}

TEST_F(QVBinderModelTest, HandlesThatFollowEventsGetTheList) {
  const auto session = SessionHandle::make(kBinder, nullptr);
  core().Play(session->binderModelImp()->subscribeBoardRequestId(),
              R"({"code":"RESPONSE_SUCCESS","data":{"event":[{"name":"X"}]}})");
  // Stops the test when the list is empty, since the next line reads its first element.
  ASSERT_EQ(session->events.size(), 1u);
  // The quotes belong to the search text, so only the JSON string X matches and not a stray letter
  // in another name.
  EXPECT_NE(session->events[0].find("\"X\""), std::string::npos);
}

TEST_F(QVBinderModelTest, PropertyUpdatesTellCoverThenUpdate) {
  const auto first = QVBinderModel::initWithBinderID(kBinder, NewRecorder("a"));
  // The name is listed before the cover, but the cover is expected first: the order of the calls
  // is fixed and does not follow the list.
  first->binderModelImp()->handlePropertiesUpdate(
      QVISDKResponseData(qvtest::JsonOf(R"({"properties":[{"property":"name"},{"property":"cover_path"}]})")));
  EXPECT_EQ(calls, (std::vector<std::string>{"cover a", "update a"}));
  calls.clear();
  // An empty list must not count as an update, so the delegate hears nothing.
  first->binderModelImp()->handlePropertiesUpdate(QVISDKResponseData(qvtest::JsonOf(R"({"properties":[]})")));
  EXPECT_TRUE(calls.empty());
}

}  // namespace
