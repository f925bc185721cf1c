// Transactions against a FakeCoreApi: steps in order with their identity kept,
// the current and the active step, the feed messages of action logs, and the
// binder's subscribed list of transactions told to every handle.
#include "model/feed/QVTransaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/feed/QVTransactionActionLog.h"
#include "model/feed/QVTransactionStep.h"
#include "model/member/QVBaseMember.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/HandleRecorder.h"
#include "testing/fakes/ModelAnswers.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;

constexpr char kTxBinder[] = "B1";
constexpr char kTxRefused[] =
    R"({"code":"RESPONSE_FAILED","error":{"detail_code":404,"description":"gone"}})";
// Two buttons share the id "ok" and "no" lacks a text, so both the first-match and the
// missing-text rule show.
constexpr char kTxButtons[] =
    R"([{"id":"ok","feed_msg":"approved"},{"id":"no"},{"id":"ok","feed_msg":"second"}])";

// Takes the items already joined by commas; an empty string gives an empty list.
std::string StepList(const std::string& items) {
  return R"({"code":"RESPONSE_SUCCESS","data":{"steps":[)" + items + "]}}";
}

std::string TransactionList(const std::string& items) {
  return R"({"code":"RESPONSE_SUCCESS","data":{"transactions":[)" + items + "]}}";
}

Json::Value Ids(std::initializer_list<const char*> ids) {
  Json::Value list(Json::arrayValue);
  for (const char* id : ids) list.append(id);
  return list;
}

// Gives ids in list order, so one comparison checks content and order; object identity needs a
// separate pointer check.
template <typename Entity>
std::vector<std::string> UuidsOf(const QVEntityList<Entity>& entities) {
  std::vector<std::string> ids;
  for (const auto& entity : entities) ids.push_back(entity->uuid());
  return ids;
}

// Steps S1..S3 listed out of order; S1 and S2 have action logs.
void ServeSteps(FakeCoreApi& core) {
  // The entry with an empty id must not become a step. The same script serves repeated requests,
  // since steps() and currentOrderNumber() each list again.
  core.Script("RETRIEVE_LIST", {10000, StepList(R"({"id":"S3"},{"id":""},{"id":"S1"},{"id":"S2"})"), {}, {}});
  core.SetProperty(kTxBinder, "S1", "order_number", 1);
  core.SetProperty(kTxBinder, "S2", "order_number", 2);
  core.SetProperty(kTxBinder, "S3", "order_number", 3);
  // L1 matches a button with a text, L2 one without, and L3 none; L4 only marks S2 as acted on.
  core.SetProperty(kTxBinder, "S1", "action_logs", Ids({"L1", "L2", "L3"}));
  core.SetProperty(kTxBinder, "S2", "action_logs", Ids({"L4"}));
  core.SetProperty(kTxBinder, "S1", "actions", kTxButtons);
  core.SetProperty(kTxBinder, "L1", "click_btn_id", "ok");
  core.SetProperty(kTxBinder, "L2", "click_btn_id", "no");
  core.SetProperty(kTxBinder, "L3", "click_btn_id", "gone");
}

// Follows one transaction through three answers: a full list, a shorter one in reverse order, and
// a refusal.
TEST(QVTransactionEntity, StepsInOrderKeepTheirIdentity) {
  FakeModelCore model;
  ServeSteps(model.core());
  // steps() calls shared_from_this(), so the transaction has to be owned by a shared_ptr.
  const auto transaction = std::make_shared<QVTransaction>("T1", kTxBinder);
  const QVEntityList<QVTransactionStep> steps = transaction->steps();
  EXPECT_EQ(UuidsOf(steps), (std::vector<std::string>{"S1", "S2", "S3"}));
  const Json::Value sent = model.core().RequestsOf("RETRIEVE_LIST").at(0);
  EXPECT_EQ(sent["object_id"], kTxBinder);
  EXPECT_EQ(sent["item_id"], "T1");
  EXPECT_EQ(sent["data"]["property"], "steps");
  EXPECT_EQ(steps[0]->transaction(), transaction);
  // S1 has three logs and S2 has one, so S3 with order 3 is the first without any.
  EXPECT_EQ(transaction->currentOrderNumber(), 3u);
  // A step listed again is the same object; one no longer listed is dropped.
  model.core().Script("RETRIEVE_LIST", {10000, StepList(R"({"id":"S2"},{"id":"S1"})"), {}, {}});
  const QVEntityList<QVTransactionStep> again = transaction->steps();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0], steps[0]);
  EXPECT_EQ(again[1], steps[1]);
  // Every step with logs, or none at all: no current step.
  EXPECT_EQ(transaction->currentOrderNumber(), QVTransaction::kNoCurrentStep);
  // A refusal empties the list, and the loop over no steps falls through to kNoCurrentStep.
  model.core().Script("RETRIEVE_LIST", {10000, kTxRefused, {}, {}});
  EXPECT_TRUE(transaction->steps().empty());
  EXPECT_EQ(transaction->currentOrderNumber(), QVTransaction::kNoCurrentStep);
}

// Sorting the steps reads each one's order from the core once.
TEST(QVTransactionEntity, StepsReadEachOrderOnce) {
  FakeModelCore model;
  std::string items;
  constexpr int kCount = 40;
  for (int n = 0; n < kCount; ++n) {
    const std::string id = "S" + std::to_string(n);
    items += std::string(n ? "," : "") + R"({"id":")" + id + R"("})";
    // The orders run against the listing: S0 gets 40 and S39 gets 1, so the sort must reverse the
    // whole list.
    model.core().SetProperty(kTxBinder, id, "order_number", kCount - n);
  }
  model.core().Script("RETRIEVE_LIST", {10000, StepList(items), {}, {}});
  const auto transaction = std::make_shared<QVTransaction>("T1", kTxBinder);
  // Only the reads made by steps() below are to be counted.
  model.core().reads.clear();
  const QVEntityList<QVTransactionStep> steps = transaction->steps();
  ASSERT_EQ(steps.size(), static_cast<size_t>(kCount));
  EXPECT_EQ(steps.front()->uuid(), "S39");
  EXPECT_EQ(steps.back()->uuid(), "S0");
  size_t orderReads = 0;
  // The comparison adds 1 or 0, so the total is 40 when each order is read once; reading in the
  // comparator would give more.
  for (const auto& [objectId, itemId, name] : model.core().reads) orderReads += name == "order_number";
  EXPECT_EQ(orderReads, static_cast<size_t>(kCount));
}

TEST(QVTransactionEntity, FeedMessagesOfActionLogs) {
  FakeModelCore model;
  ServeSteps(model.core());
  const auto transaction = std::make_shared<QVTransaction>("T1", kTxBinder);
  const std::shared_ptr<QVTransactionStep> first = transaction->steps().at(0);
  const QVEntityList<QVTransactionActionLog> logs = first->actionLogs();
  ASSERT_EQ(UuidsOf(logs), (std::vector<std::string>{"L1", "L2", "L3"}));
  EXPECT_EQ(first->actionLogs()[0], logs[0]);
  // The first matching button decides; one without a text or no match adds nothing.
  EXPECT_EQ(first->feedMessages(), (std::vector<std::string>{"approved"}));
  EXPECT_EQ(logs[0]->feedMessage(), "approved");
  EXPECT_EQ(logs[1]->feedMessage(), std::nullopt);
  EXPECT_EQ(logs[2]->feedMessage(), std::nullopt);
  // Actions that are no JSON give no buttons and no messages.
  model.core().SetProperty(kTxBinder, "S1", "actions", "[{\"id\":");
  EXPECT_EQ(first->buttons(), std::nullopt);
  EXPECT_TRUE(first->feedMessages().empty());
  // The log asks its step at every call, so the changed actions reach a log object made earlier.
  EXPECT_EQ(logs[0]->feedMessage(), std::nullopt);
}

TEST(QVTransactionEntity, TheActiveStep) {
  // Each later row breaks one condition of the first, active row, so a wrong result points at a
  // single check.
  struct Case {
    const char* name;
    bool transactionActive;
    const char* step;
    const char* assignee;
    bool mine;
    bool active;
  } const cases[] = {
      {"the current step of the user", true, "S3", "U1", true, true},
      {"another member's", true, "S3", "U2", false, false},
      {"an inactive transaction", false, "S3", "U1", true, false},
      {"a step already acted on", true, "S2", "U1", true, false},
      {"no assignee", true, "S3", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeModelCore model;
    FakeCoreApi& core = model.core();
    ServeSteps(core);
    core.SetProperty(kTxBinder, "T1", "is_active", c.transactionActive);
    core.SetProperty(kTxBinder, c.step, "assignee", c.assignee);
    // In the row without an assignee this marks the empty id as the user's own, so only the check
    // for an empty uuid keeps that step inactive.
    core.SetProperty(kTxBinder, c.assignee, "is_myself", c.mine);
    const auto transaction = std::make_shared<QVTransaction>("T1", kTxBinder);
    std::shared_ptr<QVTransactionStep> step;
    for (const auto& listed : transaction->steps()) {
      if (listed->uuid() == c.step) step = listed;
    }
    ASSERT_TRUE(step);
    EXPECT_EQ(step->isActive(), c.active);
  }
  // A step whose transaction is gone is a plain entry.
  FakeModelCore model;
  ServeSteps(model.core());
  auto transaction = std::make_shared<QVTransaction>("T1", kTxBinder);
  const std::shared_ptr<QVTransactionStep> orphan = transaction->steps().at(2);
  // This is the last strong reference, as steps hold their transaction weakly; transaction() then
  // returns null.
  transaction.reset();
  EXPECT_FALSE(orphan->isActive());
}

// Writes each delegate call as one line, such as "created T3", into a vector owned by the test,
// which must outlive the recorder's calls.
struct TransactionRecorder : QVBinderModelDelegate {
  explicit TransactionRecorder(std::vector<std::string>* calls) : calls(calls) {}
  void Add(const char* what, QVBinderModel& handle, const Transactions& transactions) {
    // A delegate told through a handle that is not its own leaves a visible mark in the text.
    std::string text = std::string(what) + (handle.delegate().get() == this ? "" : " (another handle)");
    for (const auto& transaction : transactions) text += " " + transaction->uuid();
    calls->push_back(text);
  }
  void binderModelDidCreateTransactions(QVBinderModel& h, const Transactions& t) override {
    Add("created", h, t);
  }
  void binderModelDidUpdateTransactions(QVBinderModel& h, const Transactions& t) override {
    Add("updated", h, t);
  }
  void binderModelDidDeleteTransactions(QVBinderModel& h, const Transactions& t) override {
    Add("deleted", h, t);
  }
  std::vector<std::string>* calls;
};

// Gives each test one open binder handle with a recorder. Binder instances are released before and
// after, so no test inherits a subscribed list from another.
class TransactionListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QVBinderModelImp::releaseAllInstance();
    qvtest::ScriptPendingBinder(core());
    delegate_ = std::make_shared<TransactionRecorder>(&calls_);
    handle_ = QVBinderModel::initWithBinderID(kTxBinder, delegate_);
    // Requests sent while opening the binder are forgotten, so Lists() counts only those of the
    // test itself.
    core().ClearRequests();
  }
  void TearDown() override {
    handle_.reset();
    QVBinderModelImp::releaseAllInstance();
  }
  FakeCoreApi& core() { return model_.core(); }
  std::vector<Json::Value> Lists() { return core().RequestsOf("RETRIEVE_LIST"); }

  // Declared first and so destroyed last, after the handle and the delegate.
  FakeModelCore model_;
  std::vector<std::string> calls_;
  std::shared_ptr<TransactionRecorder> delegate_;
  std::shared_ptr<QVBinderModel> handle_;
};

// Two handles on one binder must share a single subscription and the same transaction objects,
// while each tells its own delegate.
TEST_F(TransactionListTest, SubscribedOnceAndChangesReachEveryHandle) {
  core().Script("RETRIEVE_LIST", {10000, TransactionList(R"({"id":"T1"},{"id":""},{"id":"T2"})"), {}, {}});
  std::vector<std::string> otherCalls;
  const auto otherDelegate = std::make_shared<TransactionRecorder>(&otherCalls);
  const auto other = QVBinderModel::initWithBinderID(kTxBinder, otherDelegate);
  const QVEntityList<QVTransaction> first = (*handle_)->transactions();
  EXPECT_EQ(UuidsOf(first), (std::vector<std::string>{"T1", "T2"}));
  EXPECT_EQ(first[0]->objectId(), kTxBinder);
  ASSERT_EQ(Lists().size(), 1u);
  const Json::Value sent = Lists()[0];
  EXPECT_EQ(sent["object_id"], kTxBinder);
  EXPECT_EQ(sent["data"]["property"], "transactions");
  EXPECT_TRUE(sent["options"]["is_subscribe"].asBool());
  // The second handle gets the very object of the first, and the request count stays at one.
  EXPECT_EQ((*other)->transactions()[1], first[1]);
  EXPECT_EQ(Lists().size(), 1u);

  // An update is matched to the subscription by its request id. Each item names its operation: T1
  // and T2, plus T3, less T2, leaves T1 and T3.
  core().Play(sent["request_id"].asString(),
              TransactionList(R"({"id":"T3","operation":"ADD"},{"id":"T1","operation":"UPDATE"},)"
                              R"({"id":"T2","operation":"DELETE"})"));
  EXPECT_EQ(calls_, (std::vector<std::string>{"created T3", "updated T1", "deleted T2"}));
  // Equal texts also show that neither delegate was told through the other's handle.
  EXPECT_EQ(otherCalls, calls_);
  EXPECT_EQ(UuidsOf((*handle_)->transactions()), (std::vector<std::string>{"T1", "T3"}));
}

// After a refusal the list must not count as loaded: the next call subscribes again and gets T1.
TEST_F(TransactionListTest, ARefusedFirstAnswerIsAskedAgain) {
  core().Script("RETRIEVE_LIST", {10000, kTxRefused, {}, {}});
  EXPECT_TRUE((*handle_)->transactions().empty());
  core().Script("RETRIEVE_LIST", {10000, TransactionList(R"({"id":"T1"})"), {}, {}});
  EXPECT_EQ(UuidsOf((*handle_)->transactions()), (std::vector<std::string>{"T1"}));
  std::vector<std::string> subscriptions;
  for (const Json::Value& list : Lists()) {
    if (list["options"]["is_subscribe"].asBool()) subscriptions.push_back(list["request_id"].asString());
  }
  ASSERT_EQ(subscriptions.size(), 2u);
  // With a shared id, a late update for the refused subscription could be taken for the new one's.
  EXPECT_NE(subscriptions[0], subscriptions[1]);
}

}  // namespace
