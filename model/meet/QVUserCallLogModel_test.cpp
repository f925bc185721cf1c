// Call logs against a FakeCoreApi: the entry's reads and memos, its update
// requests, and the model's list, its pushes, creation and deletion, each
// completion called once whatever road its answer takes.
#include "model/meet/QVUserCallLogModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::IdsOf;
using qvtest::JsonOf;

std::string CallLogs(const std::string& entries) { return qvtest::ListAnswer("call_logs", entries); }

// The detail_code is what completions report, hence "error 404" in the expectations below.
constexpr char kRefused[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":404,"description":"gone"}})";
// A success that carries no call_log_id, for a creation that ends without an entry.
constexpr char kDone[] = R"({"code":"RESPONSE_SUCCESS","data":{}})";

// Writes all three kinds of change into one vector, so a test checks their order as well as their
// content. A call reads like "created C3", with several ids joined by commas.
struct CallLogRecorder : QVUserCallLogDelegate {
  void Add(const char* what, const QVEntityList<QVUserCallLog>& logs) { calls.push_back(std::string(what) + " " + IdsOf(logs)); }
  void qvUserCallLogModelDidCreateCallLogs(QVUserCallLogModel&, const QVEntityList<QVUserCallLog>& l) override { Add("created", l); }
  void qvUserCallLogModelDidUpdateCallLogs(QVUserCallLogModel&, const QVEntityList<QVUserCallLog>& l) override { Add("updated", l); }
  void qvUserCallLogModelDidDeleteCallLogs(QVUserCallLogModel&, const QVEntityList<QVUserCallLog>& l) override { Add("deleted", l); }
  std::vector<std::string> calls;
};

class QVUserCallLogTest : public testing::Test {
 protected:
  void SetUp() override {
    // The user must be set before the model is made, because initWithDelegate reads the id at once
    // and the model keeps it.
    model_.wrapper->setCurrentUserId("U0");
    callLogs_ = QVUserCallLogModel::initWithDelegate(delegate_);
  }
  FakeCoreApi& core() { return model_.core(); }
  // The request id of a subscription by its place in the order sent, needed to play a push to the
  // right one.
  std::string Subscription(size_t index = 0) { return core().Subscriptions().at(index)["request_id"].asString(); }
  // What completions heard, one line per call.
  QVEntryBase::Completion Done() {
    // Appends on each call, so a completion that runs twice shows up as a second line and fails
    // the comparison.
    return [this](const QVErrorOpt& error) { heard_.push_back(error ? "error " + std::to_string(error->code) : "ok"); };
  }

  FakeModelCore model_;
  // The fixture has to own the recorder: the model holds its delegate weakly and would otherwise
  // have nobody to tell.
  std::shared_ptr<CallLogRecorder> delegate_ = std::make_shared<CallLogRecorder>();
  std::shared_ptr<QVUserCallLogModel> callLogs_;
  std::vector<std::string> heard_;
};

TEST_F(QVUserCallLogTest, ReadsAndTheirMemos) {
  // Built without the model. Its two ids must match the "U0" and "C1" under which the properties
  // are set, or the reads find nothing.
  const auto log = std::make_shared<QVUserCallLog>("C1", "U0");
  core().SetProperty("U0", "C1", "type", QVUserCallLog::kCallTypeInbound);
  core().SetProperty("U0", "C1", "status", QVUserCallLog::kCallStatusRinging);
  core().SetProperty("U0", "C1", "start_time", Json::UInt64(1700000000123));
  core().SetProperty("U0", "C1", "session_key", "900");
  core().SetProperty("U0", "C1", "board_id", "B1");
  core().SetProperty("U0", "C1", "dtmf_digits", "42");
  core().SetProperty("U0", "C1", "is_timeout", true);
  // Plain numbers on purpose where the setup used the constants: this pins kCallTypeInbound to 20
  // and kCallStatusRinging to 110, the values that go over the wire.
  EXPECT_EQ(log->callType(), 20);
  EXPECT_EQ(log->status(), 110);
  // The value does not fit in 32 bits, so a narrowing anywhere on the way would show here.
  EXPECT_EQ(log->startTime(), 1700000000123u);
  EXPECT_EQ(log->meetID(), "900");
  EXPECT_EQ(log->binderID(), "B1");
  EXPECT_EQ(log->dtmf(), "42");
  EXPECT_TRUE(log->isTimeOut());
  // The "42" above is the core's property. localDtmf() holds the keys pressed through this object,
  // and none has been pressed yet.
  EXPECT_EQ(log->localDtmf(), "");

  // The peer's name falls back to the first, then the last name.
  struct NameCase {
    const char* name;
    const char* first;
    const char* last;
    const char* shown;
  };
  // All four rows use the same entry, so they also show that peerName() is worked out anew at each
  // read and not kept like the peer user id.
  for (const NameCase& c : {NameCase{"Ada L", "Ada", "L", "Ada L"}, NameCase{"", "Ada", "L", "Ada"},
                            NameCase{"", "", "L", "L"}, NameCase{"", "", "", ""}}) {
    core().SetProperty("U0", "C1", "peer_name", c.name);
    core().SetProperty("U0", "C1", "peer_first_name", c.first);
    core().SetProperty("U0", "C1", "peer_last_name", c.last);
    EXPECT_EQ(log->peerName(), c.shown) << c.name << "/" << c.first << "/" << c.last;
  }

  // The peer user id is kept from the first read, empty too; the SIP
  // address once there is one.
  EXPECT_EQ(log->peerUserID(), "");
  core().SetProperty("U0", "C1", "peer_user_id", "U9");
  EXPECT_EQ(log->peerUserID(), "");
  EXPECT_EQ(log->peerSipAddress(), "");
  core().SetProperty("U0", "C1", "peer_sip_address", "sip:9@example.test");
  EXPECT_EQ(log->peerSipAddress(), "sip:9@example.test");
  core().SetProperty("U0", "C1", "peer_sip_address", "sip:other");
  EXPECT_EQ(log->peerSipAddress(), "sip:9@example.test");
}

TEST_F(QVUserCallLogTest, UpdatesSendWhatIsGiven) {
  // One entry serves all cases, which makes their order matter: "key 2" expects "12" only because
  // "key 1" left a "1" in the entry before it.
  const auto log = std::make_shared<QVUserCallLog>("C1", "U0");
  struct Case {
    const char* name;
    std::function<void(QVUserCallLog&, QVEntryBase::Completion)> update;
    const char* data;
  };
  // Each row gives the exact data sent. Fields that were not passed must be missing altogether,
  // and the comparison is between parsed values, so the order of the keys is free.
  const std::vector<Case> cases = {
      {"status", [](QVUserCallLog& l, auto done) { l.updateWithStatus(QVUserCallLog::kCallStatusEnded, done); },
       R"({"call_status":230,"call_client_type":10})"},
      {"status with meeting",
       [](QVUserCallLog& l, auto done) { l.updateWithStatus(QVUserCallLog::kCallStatusConnected, "900", "B1", done); },
       R"({"call_status":130,"call_client_type":10,"board_id":"B1","session_key":"900"})"},
      {"key 1", [](QVUserCallLog& l, auto done) { l.updateWithDtmf("1", done); },
       R"({"call_client_type":10,"dtmf_digits":"1"})"},
      {"key 2 sends every press", [](QVUserCallLog& l, auto done) { l.updateWithDtmf("2", done); },
       R"({"call_client_type":10,"dtmf_digits":"12"})"},
      {"everything",
       [](QVUserCallLog& l, auto done) {
         // Here the digits "3" go out as given, without the earlier presses in front, and they do
         // not join them: localDtmf() is still "12" after the loop.
         l.updateWithCallType(10, 100, 20, "B1", "900", "U9", 20, "sip:9", "3", done);
       },
       R"({"call_type":10,"call_status":100,"call_client_type":20,"board_id":"B1","session_key":"900",)"
       R"("peer_user_id":"U9","peer_sip_address":"sip:9","dtmf_digits":"3","peer_client_type":20})"},
      {"nothing", [](QVUserCallLog& l, auto done) { l.updateWithCallType(-1, -1, -1, "", "", "", 0, "", "", done); },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core().ClearRequests();
    heard_.clear();
    c.update(*log, Done());
    // Nothing is scripted for this request, so the fake's own answer has already completed the
    // update when the call returns.
    EXPECT_EQ(heard_, std::vector<std::string>{"ok"});
    const auto sent = core().RequestsOf("USER_UPDATE_CALL_LOG");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["object_id"].asString(), "U0");
    EXPECT_EQ(sent[0]["item_id"].asString(), "C1");
    // With -1 for the numbers, 0 for the peer's client type and empty strings, no field is left to
    // send. The request still goes out, and its data reads as a null value.
    EXPECT_EQ(sent[0]["data"], c.data ? JsonOf(c.data) : Json::Value());
  }
  EXPECT_EQ(log->localDtmf(), "12");
}

TEST_F(QVUserCallLogTest, TheListAndItsPushes) {
  // Only the model made on the next line is without a user. callLogs_ took "U0" in SetUp and keeps
  // it, as the object_id checked below shows.
  model_.wrapper->setCurrentUserId("");
  EXPECT_FALSE(QVUserCallLogModel::initWithDelegate(nullptr)->userCallLogs());
  EXPECT_TRUE(core().requests().empty());

  // The entry with the empty id is skipped, so three entries sent give the two ids "C1,C2".
  core().Script("RETRIEVE_LIST", {10000, CallLogs(R"({"id":"C1"},{"id":""},{"id":"C2"})"), {}, {}});
  const auto listed = callLogs_->userCallLogs();
  ASSERT_TRUE(listed);
  EXPECT_EQ(IdsOf(*listed), "C1,C2");
  // The second read is answered from the kept list, which is why just one RETRIEVE_LIST is found
  // afterwards.
  EXPECT_EQ(callLogs_->userCallLogs(), listed);
  const auto sent = core().RequestsOf("RETRIEVE_LIST");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["object_id"].asString(), "U0");
  EXPECT_EQ(sent[0]["options"], JsonOf(R"({"is_subscribe":true})"));
  EXPECT_EQ(sent[0]["data"], JsonOf(R"({"property":"call_logs"})"));
  // Filling the list for the first time is not a change: the caller has it as the return value,
  // and the delegate hears nothing.
  EXPECT_TRUE(delegate_->calls.empty());

  // Of eight entries three count: C2 goes, C3 comes, C1 changes. Adding C1 again, touching the
  // unknown C9, an entry without an id and C4 without an operation do nothing. The delegate hears
  // created, updated, deleted, although the deletion stands first in the answer.
  core().Play(Subscription(), CallLogs(R"({"id":"C2","operation":"DELETE"},{"id":"C3","operation":"ADD"},)"
                                       R"({"id":"C1","operation":"UPDATE"},{"id":"C1","operation":"ADD"},)"
                                       R"({"id":"C9","operation":"UPDATE"},{"id":"C9","operation":"DELETE"},)"
                                       R"({"operation":"ADD"},{"id":"C4"})"));
  EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"created C3", "updated C1", "deleted C2"}));
  EXPECT_EQ(IdsOf(*callLogs_->userCallLogs()), "C1,C3");
  // A failed answer changes nothing, and the list is asked for again.
  delegate_->calls.clear();
  // The error reaches applyCallLogs, which drops the list. The next read therefore sends a second
  // subscription and shows its answer, C3 alone, with nothing left of C1.
  core().Play(Subscription(), kRefused);
  EXPECT_TRUE(delegate_->calls.empty());
  core().Script("RETRIEVE_LIST", {10000, CallLogs(R"({"id":"C3"})"), {}, {}});
  EXPECT_EQ(IdsOf(*callLogs_->userCallLogs()), "C3");
  EXPECT_EQ(core().Subscriptions().size(), 2u);
}

TEST_F(QVUserCallLogTest, AFailedFirstAnswerIsAskedForAgain) {
  core().Script("RETRIEVE_LIST", {10002, kRefused, {}, {}});
  // The refusal comes with the send itself. The result is an empty list and not null, which is
  // kept for a model without a user.
  EXPECT_EQ(callLogs_->userCallLogs(), QVEntityList<QVUserCallLog>());
  core().Script("RETRIEVE_LIST", {10000, CallLogs(R"({"id":"C1"})"), {}, {}});
  EXPECT_EQ(IdsOf(*callLogs_->userCallLogs()), "C1");
  EXPECT_EQ(core().Subscriptions().size(), 2u);
}

// Creation and deletion complete once on every road: at once, later, or
// refused; the immediate success that the core may give included.
TEST_F(QVUserCallLogTest, CreateAndDeleteCompleteOnce) {
  struct Case {
    const char* name;
    // In the rows below, the second field is the answer returned by the send, the third holds
    // answers played while the send is still running, and the fourth those held back until
    // PlayLater().
    FakeCoreApi::Reply reply;
    const char* created;  // what the creation hears
    const char* deleted;  // what the deletion hears
  };
  // Serves both commands: the creation takes its id from call_log_id, the deletion only needs the
  // success.
  const std::string made = R"({"code":"RESPONSE_SUCCESS","data":{"call_log_id":"C5"}})";
  const std::vector<Case> cases = {
      {"later", {10001, "", {}, {made}}, "C5", "ok"},
      {"at once", {10000, made, {}, {}}, "C5", "ok"},
      {"inside the send", {10001, "", {made}, {}}, "C5", "ok"},
      {"refused at once", {10002, kRefused, {}, {}}, "error 404", "error 404"},
      {"refused later", {10001, "", {}, {kRefused}}, "error 404", "error 404"},
      {"no id", {10001, "", {}, {kDone}}, "no entry", "ok"},
      {"no answer", {10000, "", {}, {}}, "error 500", "error 500"},
  };
  // Never listed by the model, which is enough for a deletion, as it uses nothing but the uuid.
  const auto entry = std::make_shared<QVUserCallLog>("C1", "U0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core().ClearRequests();
    core().Script("USER_CREATE_CALL_LOG", c.reply);
    core().Script("USER_DELETE_CALL_LOG", c.reply);
    std::vector<std::string> created;
    callLogs_->createUserCallLogWithCallType(
        QVUserCallLog::kCallTypeOutbound, QVUserCallLog::kCallStatusInitialized, QVUserCallLog::kClientTypeDesktop, "B1",
        "900", "U9", QVUserCallLog::kClientTypeDesktop, "",
        [&created](const std::shared_ptr<QVUserCallLog>& log, const QVErrorOpt& error) {
          // Tells apart the three outcomes a creation can have: an error, an entry, or success
          // with neither.
          created.push_back(error ? "error " + std::to_string(error->code) : log ? log->uuid() : "no entry");
        });
    heard_.clear();
    callLogs_->deleteUserCallLog(entry, Done());
    // Delivers the held answers. For the other rows both completions have been called by now.
    core().PlayLater();
    // Whatever comes after the final answer is not heard.
    for (const auto& request : core().requests()) core().Play(request.requestId, made);
    EXPECT_EQ(created, std::vector<std::string>{c.created});
    EXPECT_EQ(heard_, std::vector<std::string>{c.deleted});
    // No command id may stay behind once its final answer has come, whichever way it came.
    EXPECT_TRUE(callLogs_->needCancleCommandRequestIds().empty());
  }
  // The requests are cleared at the start of each round, so this one is from the last. Its data
  // has no peer_sip_address, since the address passed was empty.
  const Json::Value create = core().RequestsOf("USER_CREATE_CALL_LOG").at(0);
  EXPECT_EQ(create["object_id"].asString(), "U0");
  EXPECT_EQ(create["data"], JsonOf(R"({"call_type":10,"call_status":100,"call_client_type":10,"board_id":"B1",)"
                                   R"("session_key":"900","peer_client_type":10,"peer_user_id":"U9"})"));
  const Json::Value remove = core().RequestsOf("USER_DELETE_CALL_LOG").at(0);
  EXPECT_EQ(remove["object_id"].asString(), "U0");
  EXPECT_EQ(remove["data"], JsonOf(R"({"call_log_id":"C1"})"));
}

TEST_F(QVUserCallLogTest, RefusalsSendNothing) {
  struct Case {
    const char* name;
    const char* binder;
    const char* meet;
    const char* peer;
    const char* sip;
    const char* description;
  };
  // The first two rows have a peer, so only the meeting check can refuse them. The third passes
  // that check and fails the next.
  for (const Case& c : {Case{"no binder", "", "900", "U9", "", "meet id or binder id can't be nil"},
                        Case{"no meeting", "B1", "", "U9", "", "meet id or binder id can't be nil"},
                        Case{"no peer", "B1", "900", "", "", "sip address and userID can't be nil in the same time"}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> heard;
    callLogs_->createUserCallLogWithCallType(10, 100, 10, c.binder, c.meet, c.peer, 10, c.sip,
                                             [&heard](const std::shared_ptr<QVUserCallLog>& log, const QVErrorOpt& error) {
                                               // Code, text and entry go into one string: a missing
                                               // error would read "0 ", and an entry handed over
                                               // despite the error would add " entry".
                                               heard.push_back(std::to_string(error ? error->code : 0) + " " +
                                                               (error ? error->description.value_or("") : "") +
                                                               (log ? " entry" : ""));
                                             });
    EXPECT_EQ(heard, std::vector<std::string>{std::string("400 ") + c.description});
  }
  // A SIP address alone is a peer.
  callLogs_->createUserCallLogWithCallType(10, 100, 10, "B1", "900", "", 10, "sip:9", nullptr);
  // This creation passed a null completion, which is allowed: the answer is then simply not
  // reported.
  EXPECT_EQ(core().RequestsOf("USER_CREATE_CALL_LOG").at(0)["data"]["peer_sip_address"].asString(), "sip:9");
  // The accepted creation must be cleared away, or the check for no requests at the end would find
  // it.
  core().ClearRequests();
  std::vector<std::string> heard;
  callLogs_->deleteUserCallLog(nullptr, [&heard](const QVErrorOpt& error) {
    heard.push_back(error ? std::to_string(error->code) + " " + error->description.value_or("") : "ok");
  });
  EXPECT_EQ(heard, std::vector<std::string>{"400 meet id or binder id can't be nil"});
  EXPECT_TRUE(core().requests().empty());
}

}  // namespace
