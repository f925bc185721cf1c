// test-label: e2e
// test-timeout: 300
// A binder's transactions over the whole core against the protocol test
// server: the steps in order, the current step, and the feed messages of the
// action logs a later change adds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/feed/QVTransaction.h"
#include "model/feed/QVTransactionActionLog.h"
#include "model/feed/QVTransactionStep.h"
#include "testing/fakes/OpenBinderScenario.h"

namespace {

constexpr char kTransactionsBinder[] = "BTODOS00000000000000001";

std::vector<uint64_t> OrderNumbers(const QVEntityList<QVTransactionStep>& steps) {
  std::vector<uint64_t> numbers;
  for (const auto& step : steps) numbers.push_back(step->orderNumber());
  return numbers;
}

class BinderTransactionsScenario : public qvtest::OpenBinderScenario {
 protected:
  BinderTransactionsScenario() : OpenBinderScenario("todos.textproto", kTransactionsBinder) {}
  // A change of the fixture's transaction, spelt out in text format: a step
  // whose own fields change carries its local revision, as the server's
  // records do (the core takes a record's own fields only when that is
  // newer), and each record has a sequence of its own in the board, as the
  // fixture's have (the core knows the action logs of every step by their
  // sequence alone).
  int PushTransaction(const std::string& fields) {
    return scenario_.Control("POST", "/push",
                             std::string(R"({"object": "board { id: ')") + kTransactionsBinder +
                                 "' transactions { sequence: 3001 " + fields + R"( } }"})");
  }
};

TEST_F(BinderTransactionsScenario, StepsInOrderAndTheCurrentStepFollowsTheActionLogs) {
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return imp().transactions().size() == 1; }));
  const std::shared_ptr<QVTransaction> transaction = imp().transactions()[0];
  EXPECT_EQ(transaction->title(), "Approve");
  EXPECT_EQ(OrderNumbers(transaction->steps()), (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(transaction->currentOrderNumber(), 1u);

  // A third step whose sequence is the lowest still comes last by its order.
  ASSERT_EQ(PushTransaction("revision: 4 steps { client_uuid: 'st-3100' sequence: 3100 order_number: '3' "
                            "revision: 4 local_revision: 4 }"),
            200);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return transaction->steps().size() == 3; }));
  EXPECT_EQ(OrderNumbers(transaction->steps()), (std::vector<uint64_t>{1, 2, 3}));

  // The first step gets its buttons and one press: the second is current.
  ASSERT_EQ(PushTransaction(R"(revision: 5 steps { sequence: 3101 revision: 5 local_revision: 5 )"
                            R"(actions: '[{\"id\":\"yes\",\"feed_msg\":\"Approved\"},{\"id\":\"no\",\"feed_msg\":\"Declined\"}]' )"
                            R"(action_logs { sequence: 3201 revision: 5 click_btn_id: 'yes' click_btn_timestamp: 7000 )"
                            R"(click_btn_from_ip: '192.0.2.7' } })"),
            200);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return transaction->currentOrderNumber() == 2; }));
  const std::shared_ptr<QVTransactionStep> first = transaction->steps()[0];
  EXPECT_EQ(first->feedMessages(), std::vector<std::string>{"Approved"});
  ASSERT_EQ(first->actionLogs().size(), 1u);
  EXPECT_EQ(first->actionLogs()[0]->buttonID(), "yes");
  EXPECT_EQ(first->actionLogs()[0]->timestamp(), 7000u);
  EXPECT_EQ(first->actionLogs()[0]->ip(), "192.0.2.7");
  EXPECT_EQ(transaction->steps()[1]->feedMessages(), std::vector<std::string>{});

  // Every step pressed: no step is current.
  ASSERT_EQ(PushTransaction(R"(revision: 6 )"
                            R"(steps { sequence: 3102 revision: 6 local_revision: 6 actions: '[{\"id\":\"ok\",\"feed_msg\":\"Signed off\"}]' )"
                            R"(action_logs { sequence: 3202 revision: 6 click_btn_id: 'ok' } } )"
                            R"(steps { sequence: 3100 revision: 6 action_logs { sequence: 3203 revision: 6 click_btn_id: 'gone' } })"),
            200);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return transaction->currentOrderNumber() == QVTransaction::kNoCurrentStep; }));
  EXPECT_EQ(transaction->steps()[1]->feedMessages(), std::vector<std::string>{"Signed off"});
  // A press of a button the step does not have gives no feed message.
  EXPECT_EQ(transaction->steps()[2]->feedMessages(), std::vector<std::string>{});
}

}  // namespace
