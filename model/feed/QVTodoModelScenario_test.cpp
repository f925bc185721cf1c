// test-label: e2e
// test-timeout: 300
// A to-do's live model over the whole core against the protocol test server,
// reached as the flow model of a listed to-do routes it: its subscription, a
// comment, a voice comment, a reminder and a due date, each answered once;
// and a pure flow's deletion, which the core refuses, answered once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "binder/QVBinderModelImp.h"
#include "fakes/OpenBinderScenario.h"
#include "feed/QVFlow.h"
#include "feed/QVFlowModel.h"
#include "feed/QVTodoModel.h"

namespace {

constexpr char kTodoScenarioBinder[] = "BTODOS00000000000000001";
const std::vector<std::string> kTodoScenarioOnce = {"ok"};

class TodoModelScenario : public qvtest::OpenBinderScenario {
 protected:
  TodoModelScenario() : OpenBinderScenario("todos.textproto", kTodoScenarioBinder) {}
};

TEST_F(TodoModelScenario, ATodosFlowModelRoutesToItsTodoModel) {
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return imp().todos().size() == 2; }));
  const std::shared_ptr<QVFlow> plan = imp().todos()[0];
  ASSERT_EQ(plan->todoType(), QVFlow::kTodoTypePlainTodo);
  const auto flowModel = QVFlowModel::initWithFlow(plan);
  ASSERT_TRUE(flowModel->todoModel());
  EXPECT_FALSE(flowModel->todoModel()->subscribeRequestID().empty());

  EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) {
    flowModel->createCommentWithText("on it", std::string(), {}, done);
  }),
            kTodoScenarioOnce);
  EXPECT_EQ(scenario_.Arrived("BOARD_REQUEST_CREATE_TODO_COMMENT").size(), 1u);

  const std::filesystem::path voice = std::filesystem::temp_directory_path() / "qv_todo_scenario_voice.m4a";
  std::ofstream(voice) << "not really audio";
  EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) {
    flowModel->createVoiceCommentWithPath(voice.string(), 3, done);
  }),
            kTodoScenarioOnce);
  std::filesystem::remove(voice);

  EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) {
    flowModel->updateReminderTime(1900000000000, done);
  }),
            kTodoScenarioOnce);
  EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) { flowModel->setDuedata(1900000000000, done); }),
            kTodoScenarioOnce);
}

TEST_F(TodoModelScenario, APureFlowsDeletionIsRefusedOnce) {
  const auto flowModel = QVFlowModel::initWithFlow(std::make_shared<QVFlow>("pure-flow", kTodoScenarioBinder));
  const std::vector<std::string> heard = scenario_.Completions(
      [&](QVEntryBase::Completion done) { flowModel->deletePureFlowWithCompletionHandler(done); });
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_NE(heard[0], "ok");
}

}  // namespace
