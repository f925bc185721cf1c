// The binder list's meets (QVMeetList) against a FakeCoreApi: one subscription for every
// handle and its changes told to each, the range load, the look-up by key and
// scheduling with their refusals, and the meeting binder's own commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/binder/QVBinderListModel.h"
#include "model/binder/QVBinderListModelImp.h"
#include "model/binder/QVMeetBinder.h"
#include "model/meet/QVMeetList.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/MeetListRecorder.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::IdsOf;
using qvtest::JsonOf;

// Wraps comma-separated JSON objects as the answer's list of meets. An empty argument stands for a
// list without entries.
std::string Meets(const std::string& entries) { return qvtest::ListAnswer("meets", entries); }

// Serves both as an immediate refusal and as a later message that ends a subscription. Completions
// are expected to report its detail code, 404.
constexpr char kRefused[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":404,"description":"gone"}})";

// What a meet completion heard: "ok <id>" or "error <code>".
struct MeetHeard {
  // The callback captures this object, so a MeetHeard must outlive the answer it waits for. Calls
  // accumulate, which shows a completion run twice, while meet keeps only the last one given.
  QVMeetList::MeetCompletion Completion() {
    return [this](const QVErrorOpt& error, const std::shared_ptr<QVMeetBinder>& meet) {
      calls.push_back(error ? "error " + std::to_string(error->code) : "ok " + (meet ? meet->uuid() : "null"));
      // The parameter hides the member of the same name, hence the explicit this.
      this->meet = meet;
    };
  }
  std::vector<std::string> calls;
  std::shared_ptr<QVMeetBinder> meet;
};

// Gives each test a signed-in user, one handle and a recording delegate over a fake core. The list
// implementation is shared beyond the handle, so it is released after every test; otherwise its
// meets and subscription would carry over into the next.
class QVBinderListMeetsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Set before the handle is made. Requests addressed to the user are expected to carry U0 as
    // their object id.
    model_.wrapper->setCurrentUserId("U0");
    handle_ = QVBinderListModel::initWithDelegate(delegate_);
  }
  void TearDown() override {
    handle_.reset();
    QVBinderListModelImp::releaseSharedInstance();
  }
  FakeCoreApi& core() { return model_.core(); }
  // The reference outlives the temporary pointer because the shared list holds the meet list. It
  // is fetched anew on each call.
  QVMeetList& meetList() { return *QVMeetList::of(*handle_); }
  // Counts from 0 in the order sent, refused subscriptions included. An index beyond the last one
  // throws.
  std::string Subscription(size_t index = 0) { return core().Subscriptions().at(index)["request_id"].asString(); }
  // Returns what the completion has heard by the time the call returns. The lambda refers to a
  // local vector, so this works only because the subscription answers its completion before
  // returning.
  std::vector<std::string> Subscribe() {
    std::vector<std::string> heard;
    meetList().subscribeMeetsWithCompletion(
        [&heard](const QVErrorOpt& error) { heard.push_back(error ? "error " + std::to_string(error->code) : "ok"); });
    return heard;
  }

  FakeModelCore model_;
  // Declared before the delegate, which keeps its address, so that it is destroyed after it.
  std::vector<std::string> calls_;
  std::shared_ptr<qvtest::MeetListRecorder> delegate_ = std::make_shared<qvtest::MeetListRecorder>(&calls_, "first");
  std::shared_ptr<QVBinderListModel> handle_;
};

TEST_F(QVBinderListMeetsTest, OneSubscriptionTellsEveryHandleOfTheChangesAfterIt) {
  core().Script("RETRIEVE_LIST", {10000, Meets(R"({"id":"M1"},{"id":"M2"})"), {}, {}});
  const auto secondDelegate = std::make_shared<qvtest::MeetListRecorder>(&calls_, "second");
  const auto second = QVBinderListModel::initWithDelegate(secondDelegate);
  EXPECT_EQ(Subscribe(), std::vector<std::string>{"ok"});
  QVMeetList::of(*second)->subscribeMeetsWithCompletion(nullptr);
  EXPECT_EQ(Subscribe(), std::vector<std::string>{"ok"});
  const auto sent = core().RequestsOf("RETRIEVE_LIST");
  // Three calls through two handles lead to one request; the later two are answered from the
  // stored request id.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["object_id"].asString(), "U0");
  EXPECT_EQ(sent[0]["options"], JsonOf(R"({"is_subscribe":true})"));
  EXPECT_EQ(sent[0]["data"], JsonOf(R"({"property":"meets"})"));
  // The listed meets came without an operation: nobody was told.
  EXPECT_TRUE(calls_.empty());

  const std::string id = Subscription();
  // Four cases in one message. M1 is told as created although the first answer had listed it, and
  // M3, unknown until now, is told as updated. Deleting the unknown M9 and adding an empty id tell
  // nobody.
  core().Play(id, Meets(R"({"id":"M1","operation":"ADD"},{"id":"M3","operation":"UPDATE"},{"id":"M9","operation":"DELETE"},)"
                        R"({"id":"","operation":"ADD"})"));
  // The calls are grouped by delegate: the first hears both of its changes before the second hears
  // any.
  EXPECT_EQ(calls_, (std::vector<std::string>{"created first M1", "updated first M3", "created second M1",
                                              "updated second M3"}));
  const std::shared_ptr<QVMeetBinder> added = delegate_->last.empty() ? nullptr : secondDelegate->last[0];
  ASSERT_TRUE(added);
  const std::shared_ptr<QVMeetBinder> first = secondDelegate->last[0];

  // An update of a known meet: the same object, its cached values forgotten.
  calls_.clear();
  // Adding an id the map already holds changes nothing and is not told.
  core().Play(id, Meets(R"({"id":"M1","operation":"ADD"})"));
  EXPECT_TRUE(calls_.empty());
  core().SetProperty("U0", "M3", "is_recurring_meet", false);
  const std::shared_ptr<QVMeetBinder> updated = delegate_->last[0];
  // This read fills the cache with false. The property then turns true, yet the next read still
  // gives false, until the update drops the cached value and the core is asked again.
  EXPECT_FALSE(updated->isRecurrentMeet());
  core().SetProperty("U0", "M3", "is_recurring_meet", true);
  EXPECT_FALSE(updated->isRecurrentMeet());
  core().Play(id, Meets(R"({"id":"M3","operation":"UPDATE"})"));
  EXPECT_EQ(calls_, (std::vector<std::string>{"updated first M3", "updated second M3"}));
  EXPECT_EQ(delegate_->last[0], updated);
  EXPECT_TRUE(updated->isRecurrentMeet());
  // The update empties the cache but leaves caching switched on.
  EXPECT_TRUE(updated->enableCatch());

  calls_.clear();
  core().Play(id, Meets(R"({"id":"M1","operation":"DELETE"})"));
  EXPECT_EQ(calls_, (std::vector<std::string>{"deleted first M1", "deleted second M1"}));
  // Gone from the list: added again, it is a new object.
  core().Play(id, Meets(R"({"id":"M1","operation":"ADD"})"));
  EXPECT_NE(delegate_->last[0], first);
  for (const std::string& call : calls_) EXPECT_EQ(call.find("another handle"), std::string::npos) << call;
}

// A refused subscription and one the core ends later leave nothing behind:
// the next call subscribes again.
TEST_F(QVBinderListMeetsTest, AFailedOrEndedSubscriptionIsMadeAgain) {
  // Refused at once, so no request id is stored and the following call sends a second request.
  core().Script("RETRIEVE_LIST", {10002, kRefused, {}, {}});
  EXPECT_EQ(Subscribe(), std::vector<std::string>{"error 404"});
  core().Script("RETRIEVE_LIST", {10000, Meets(""), {}, {}});
  EXPECT_EQ(Subscribe(), std::vector<std::string>{"ok"});
  ASSERT_EQ(core().Subscriptions().size(), 2u);
  // Index 1 is the accepted subscription, as the refused one counts as index 0. The error reaches
  // applyMeets, which clears the stored id, so the next call makes a third.
  core().Play(Subscription(1), kRefused);
  EXPECT_EQ(Subscribe(), std::vector<std::string>{"ok"});
  EXPECT_EQ(core().Subscriptions().size(), 3u);
  // An immediate answer that is neither: 500, and the next call asks again.
  core().Script("RETRIEVE_LIST", {10000, "", {}, {}});
  // The live subscription has to end first. Otherwise the call below would hear success without
  // sending anything, and the scripted empty answer would never be used.
  core().Play(Subscription(2), kRefused);
  EXPECT_EQ(Subscribe(), std::vector<std::string>{"error 500"});
}

TEST_F(QVBinderListMeetsTest, TheMeetsOfARange) {
  model_.wrapper->setCurrentUserId("");
  // Checks for null, not for an empty list: without a current user the method returns before it
  // builds a request.
  EXPECT_FALSE(meetList().meetsFromTimeStamp(1, 2));
  EXPECT_TRUE(core().requests().empty());
  model_.wrapper->setCurrentUserId("U0");

  // A meet the subscription made is reused and caches; a new one is kept by
  // the list and does not.
  core().Script("RETRIEVE_LIST", {10000, Meets(""), {}, {}});
  meetList().subscribeMeetsWithCompletion(nullptr);
  core().Play(Subscription(), Meets(R"({"id":"M1","operation":"ADD"})"));
  const std::shared_ptr<QVMeetBinder> known = delegate_->last.at(0);
  // Switched off by hand so that the check after the load proves that the load switched it on
  // again.
  known->setEnableCatch(false);
  // Two of the four entries have no usable id, one empty and one missing. Both are skipped and the
  // rest keep the answer's order, giving M2 before M1 although M1 was known first.
  core().Script("USER_LOAD_DURATION_MEETINGS", {10000, Meets(R"({"id":"M2"},{"id":""},{"id":"M1"},{})"), {}, {}});
  const auto meets = meetList().meetsFromTimeStamp(1700000000000, 1800000000000);
  ASSERT_TRUE(meets);
  EXPECT_EQ(IdsOf(*meets), "M2,M1");
  EXPECT_EQ(meets->at(1), known);
  EXPECT_TRUE(known->enableCatch());
  EXPECT_FALSE(meets->at(0)->enableCatch());
  const Json::Value sent = core().RequestsOf("USER_LOAD_DURATION_MEETINGS").at(0);
  EXPECT_EQ(sent["object_id"].asString(), "U0");
  // Both timestamps are larger than 32 bits can hold, so a narrowed value would show up here.
  EXPECT_EQ(sent["data"], JsonOf(R"({"from_timestamp":1700000000000,"to_timestamp":1800000000000})"));
  EXPECT_EQ(sent["options"], JsonOf(R"({"is_duration":1})"));
  // The range's new meet is the one the list tells of later.
  core().Play(Subscription(), Meets(R"({"id":"M2","operation":"UPDATE"})"));
  // The load had put M2 in the map, so the update finds that object instead of making a second
  // one.
  EXPECT_EQ(delegate_->last.at(0), meets->at(0));
  // Without an immediate list: empty.
  core().Script("USER_LOAD_DURATION_MEETINGS", {10001, "", {}, {Meets(R"({"id":"M5"})")}});
  // M5 is scripted as a later answer, which the method does not wait for. The comparison also
  // fails on null, so it pins down an empty list as the result.
  EXPECT_EQ(meetList().meetsFromTimeStamp(1, 2), QVEntityList<QVMeetBinder>());
}

TEST_F(QVBinderListMeetsTest, LookUpByKey) {
  // One row per outcome: the key asked for, the core's scripted reply and what the completion must
  // hear. A row without a key expects that nothing is sent.
  struct Case {
    const char* name;
    std::optional<std::string> key;
    FakeCoreApi::Reply reply;
    std::vector<std::string> heard;
  };
  const std::vector<Case> cases = {
      {"no key", std::nullopt, {}, {"error 400"}},
      {"found", "123", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"id":"M7"}})", {}, {}}, {"ok M7"}},
      {"later", "123", {10001, "", {}, {R"({"code":"RESPONSE_SUCCESS","data":{"id":"M8"}})"}}, {"ok M8"}},
      {"refused", "123", {10002, kRefused, {}, {}}, {"error 404"}},
      // Named nothing: no meeting to give, yet answered.
      {"no id", "123", {10000, R"({"code":"RESPONSE_SUCCESS","data":{}})", {}, {}}, {"error 500"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Forgets the previous row's requests, so the count below belongs to this row alone.
    core().ClearRequests();
    core().Script("USER_QUERY_USERBOARD_BY_MEET_KEY", c.reply);
    MeetHeard heard;
    meetList().fetchBinderWithMeetSessionKey(c.key, heard.Completion());
    // Delivers the answers scripted for later. Only one row has such an answer; for the others the
    // completion has already been called.
    core().PlayLater();
    EXPECT_EQ(heard.calls, c.heard);
    const auto sent = core().RequestsOf("USER_QUERY_USERBOARD_BY_MEET_KEY");
    // An assertion rather than an expectation, because the lines below index the first request.
    ASSERT_EQ(sent.size(), c.key ? 1u : 0u);
    if (c.key) {
      EXPECT_EQ(sent[0]["object_id"].asString(), "U0");
      EXPECT_EQ(sent[0]["data"], JsonOf(R"({"meet_key":"123"})"));
    }
  }
  // A meet the list holds is the one found; one it does not hold is not kept.
  core().Script("RETRIEVE_LIST", {10000, Meets(""), {}, {}});
  meetList().subscribeMeetsWithCompletion(nullptr);
  core().Play(Subscription(), Meets(R"({"id":"M7","operation":"ADD"})"));
  core().Script("USER_QUERY_USERBOARD_BY_MEET_KEY", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"id":"M7"}})", {}, {}});
  MeetHeard heard;
  meetList().fetchBinderWithMeetSessionKey(std::string("123"), heard.Completion());
  // M7 is in the map through the subscription, so the look-up gives the very object the delegate
  // was told of.
  EXPECT_EQ(heard.meet, delegate_->last.at(0));
  core().Script("USER_QUERY_USERBOARD_BY_MEET_KEY", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"id":"M8"}})", {}, {}});
  MeetHeard again;
  meetList().fetchBinderWithMeetSessionKey(std::string("123"), again.Completion());
  MeetHeard twice;
  meetList().fetchBinderWithMeetSessionKey(std::string("123"), twice.Completion());
  ASSERT_TRUE(again.meet && twice.meet);
  // M8 is in no map entry, so each look-up makes its own object and the first is not remembered.
  EXPECT_NE(again.meet, twice.meet);
}

// The link of a meeting names it by its key: the subscribed meet that has it.
TEST_F(QVBinderListMeetsTest, MeetOfAKeyAmongTheHeldMeets) {
  core().Script("RETRIEVE_LIST", {10000, Meets(""), {}, {}});
  meetList().subscribeMeetsWithCompletion(nullptr);
  core().Play(Subscription(), Meets(R"({"id":"M1","operation":"ADD"},{"id":"M2","operation":"ADD"})"));
  // The keys are set before the first look-up, because a meet made by the subscription caches the
  // values it reads.
  core().SetProperty("U0", "M1", "meet_session_key", "SK1");
  core().SetProperty("U0", "M2", "meet_session_key", "SK2");
  core().SetProperty("U0", "M2", "meet_topic", "Budget review");
  const std::shared_ptr<QVMeetBinder> found = meetList().meetWithSessionKey("SK2");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->uuid(), "M2");
  EXPECT_EQ(found->meetTopic(), "Budget review");
  // No subscribed meet has this key, so the search goes on to the list's binders and ends in null
  // there. The empty key below is turned away before any search.
  EXPECT_EQ(meetList().meetWithSessionKey("SK3"), nullptr);
  EXPECT_EQ(meetList().meetWithSessionKey(""), nullptr);
}

TEST_F(QVBinderListMeetsTest, Scheduling) {
  // One row per call form or refusal. The times 5 and 6 matter only in being non-zero, since 0
  // counts as missing.
  struct Case {
    const char* name;
    std::function<void(QVMeetList&, QVMeetList::MeetCompletion)> schedule;
    const char* data;  // null: nothing sent
    std::vector<std::string> heard;
  };
  const std::vector<Case> cases = {
      {"short form",
       [](QVMeetList& l, auto done) { l.scheduleMeetWithName(std::string("Plan"), 5, 6, std::move(done)); },
       R"({"topic":"Plan","is_flexible":true,"scheduled_start_time":5,"scheduled_end_time":6})",
       {"ok M1"}},
      {"full form, recording on",
       [](QVMeetList& l, auto done) {
         // Every optional value is given here and flexible is false, so each member that the short
         // form omits or defaults shows up in the expected data.
         l.scheduleMeetWithName(std::string("Plan"), 5, 6, std::string("B1"), std::string("agenda"),
                                QVMeetBinder::kRecordingOn, false, std::string("FREQ=DAILY;COUNT=2"), std::move(done));
       },
       R"({"topic":"Plan","original_board_id":"B1","agenda":"agenda","is_flexible":false,"rrule":"FREQ=DAILY;COUNT=2",)"
       R"("scheduled_start_time":5,"scheduled_end_time":6,"auto_recording":true})",
       {"ok M1"}},
      {"recording off",
       [](QVMeetList& l, auto done) {
         // Expects exactly the short form's data: switching recording off is not written into the
         // request.
         l.scheduleMeetWithName(std::string("Plan"), 5, 6, std::nullopt, std::nullopt, QVMeetBinder::kRecordingOff, true,
                                std::nullopt, std::move(done));
       },
       R"({"topic":"Plan","is_flexible":true,"scheduled_start_time":5,"scheduled_end_time":6})",
       {"ok M1"}},
      {"no name",
       [](QVMeetList& l, auto done) { l.scheduleMeetWithName(std::nullopt, 5, 6, std::move(done)); },
       nullptr,
       {"error 400"}},
      {"start 0",
       [](QVMeetList& l, auto done) { l.scheduleMeetWithName(std::string("Plan"), 0, 6, std::move(done)); },
       nullptr,
       {"error 400"}},
      {"end 0",
       [](QVMeetList& l, auto done) { l.scheduleMeetWithName(std::string("Plan"), 5, 0, std::move(done)); },
       nullptr,
       {"error 400"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core().ClearRequests();
    // The reply comes only with PlayLater, so the completion must survive until then. Refused rows
    // send nothing, so this script stays unused there.
    core().Script("SCHEDULE_MEET", {10001, "", {}, {R"({"code":"RESPONSE_SUCCESS","data":{"id":"M1"}})"}});
    MeetHeard heard;
    c.schedule(meetList(), heard.Completion());
    core().PlayLater();
    EXPECT_EQ(heard.calls, c.heard);
    const auto sent = core().RequestsOf("SCHEDULE_MEET");
    ASSERT_EQ(sent.size(), c.data ? 1u : 0u);
    if (c.data) {
      // Compares the whole data object, so an unexpected extra member fails as well as a missing
      // one. The order of members does not matter.
      EXPECT_EQ(sent[0]["data"], JsonOf(c.data));
      EXPECT_FALSE(sent[0].isMember("object_id"));
    }
  }
  // A success that names no meeting is answered as a failure.
  core().Script("SCHEDULE_MEET", {10001, "", {}, {R"({"code":"RESPONSE_SUCCESS","data":{"id":""}})"}});
  MeetHeard heard;
  meetList().scheduleMeetWithName(std::string("Plan"), 5, 6, heard.Completion());
  core().PlayLater();
  EXPECT_EQ(heard.calls, std::vector<std::string>{"error 500"});
  // Without a completion the answer is dropped.
  meetList().scheduleMeetWithName(std::string("Plan"), 5, 6, nullptr);
  // Nothing is left to check but that this returns: calling an empty std::function would throw.
  core().PlayLater();
}

// Invite and update go to the meeting binder's own commands; without one
// they are refused, not left unanswered.
TEST_F(QVBinderListMeetsTest, TheMeetingBindersCommands) {
  // Made directly and not through the list, which shows that the commands need no entry in the
  // map.
  const auto meet = std::make_shared<QVMeetBinder>("M1", "U0");
  std::vector<std::string> heard;
  const auto done = [&heard](const QVErrorOpt& error) { heard.push_back(error ? std::to_string(error->code) : "ok"); };
  const auto dataDone = [&heard](const QVErrorOpt& error, const QVISDKResponsePtr&) {
    heard.push_back(error ? std::to_string(error->code) : "ok");
  };
  meetList().inviteToMeet(meet, std::vector<std::string>{"a@example.test"}, std::nullopt, {}, done);
  // The zero times are passed on to the meet and the update is still sent, unlike in scheduling,
  // where a zero is refused.
  meetList().updateMeet(meet, std::string("New"), 0, 0, std::nullopt, std::nullopt, QVMeetBinder::kRecordingUnspecified,
                    dataDone);
  // Nothing is scripted for these two commands; the fake core's own reply counts as success and
  // arrives before the calls return.
  EXPECT_EQ(heard, (std::vector<std::string>{"ok", "ok"}));
  EXPECT_EQ(core().RequestsOf("MEET_INVITE").size(), 1u);
  const auto updates = core().RequestsOf("UPDATE_MEET");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0]["data"]["topic"].asString(), "New");
  heard.clear();
  // Without this the two requests sent above would make the final check fail.
  core().ClearRequests();
  meetList().inviteToMeet(nullptr, std::vector<std::string>{"a@example.test"}, std::nullopt, {}, done);
  meetList().updateMeet(nullptr, std::string("New"), 0, 0, std::nullopt, std::nullopt, 2, dataDone);
  // Each completion hears exactly one 400, though the two refusals take different paths: one goes
  // through refuse, the other builds its error in place.
  EXPECT_EQ(heard, (std::vector<std::string>{"400", "400"}));
  EXPECT_TRUE(core().requests().empty());
}

}  // namespace
