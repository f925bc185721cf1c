// test-label: e2e
// test-timeout: 300
// A binder's to-dos over the whole core against the protocol test server:
// listed, created (the pushed to-do listed once), completed, reordered, and
// a flow copied as a to-do, which the core refuses; each completion once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/feed/QVFlow.h"
#include "model/feed/QVTodo.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/OpenBinderScenario.h"

namespace {

constexpr char kTodosBinder[] = "BTODOS00000000000000001";

class BinderTodosScenario : public qvtest::OpenBinderScenario {
 protected:
  BinderTodosScenario() : OpenBinderScenario("todos.textproto", kTodosBinder) {}
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& todo : imp().todos()) names.push_back(todo->name());
    return names;
  }
};

const std::vector<std::string> kTodoOnce = {"ok"};

TEST_F(BinderTodosScenario, ListedCreatedCompletedAndReordered) {
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return Names().size() == 2; }));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Plan", "Review"}));
  const QVEntityList<QVFlow> listed = imp().todos();
  ASSERT_EQ(listed[0]->todoType(), QVFlow::kTodoTypePlainTodo);

  EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) {
    imp().createTodoWithTitle(std::string("Ship"), {}, [done](const QVErrorOpt& error, const auto&) { done(error); });
  }),
            kTodoOnce);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return Names().size() == 3; }));
  const std::vector<std::string> names = Names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "Ship"), 1);
  EXPECT_EQ(scenario_.Arrived("BOARD_REQUEST_CREATE_TODO").size(), 1u);

  const std::shared_ptr<QVTodo> plan = listed[0]->todo();
  EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) { plan->markCompleteWithFlag(true, done); }),
            kTodoOnce);
  EXPECT_TRUE(scenario_.loop.RunUntil([&] { return plan->isCompleted(); }));

  // The core queues a reorder as a to-do update: accepted, not refused.
  const size_t updates = scenario_.Arrived("BOARD_REQUEST_UPDATE_TODO").size();
  EXPECT_TRUE(imp().moveTodo(listed[1], listed[0]));
  EXPECT_TRUE(scenario_.loop.RunUntil(
      [&] { return scenario_.Arrived("BOARD_REQUEST_UPDATE_TODO").size() == updates + 1; }));
}

TEST_F(BinderTodosScenario, AFlowCopiedAsATodoIsRefusedOnceByTheCore) {
  const auto flow = std::make_shared<QVFlow>("flow-of-a-file", kTodosBinder);
  const auto target = std::make_shared<QVBinder>(std::string(), std::string());
  target->setBinderId(kTodosBinder);
  std::vector<std::string> heard;
  imp().copyTodo(flow, target, [&heard](const QVErrorOpt& error) { heard.push_back(qvtest::HeardWithText(error)); });
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return !heard.empty(); }));
  scenario_.loop.RunFor(std::chrono::milliseconds(200));
  // The core's refusal of the flow copy it has no way for, not the model's
  // own; nothing reaches the server.
  EXPECT_EQ(heard, std::vector<std::string>{"error 400 unsupported request type"});
  EXPECT_TRUE(scenario_.Arrived("BOARD_REQUEST_COPY_TODOS").empty());
}

}  // namespace
