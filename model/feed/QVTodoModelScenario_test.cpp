// test-label: e2e
// test-timeout: 300
// A to-do's live model over the whole core against the protocol test server,
// reached as the flow model of a listed to-do routes it: its subscription, a
// comment, a voice comment, a reminder and a due date, each answered once;
// a reference to a file and an assignee, each answered once; a pure flow's
// deletion, which the core refuses, answered once; a file's flow given to
// the binder's to-do deletion, which deletes the file once; and the media of
// a voice comment, the binder's and a to-do's, read as the server's once it
// is uploaded.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "model/binder/QVBinderModelImp.h"
#include "model/binder/QVFlowModel.h"
#include "model/feed/QVComment.h"
#include "model/feed/QVFlow.h"
#include "model/feed/QVTodoModel.h"
#include "model/file/QVFile.h"
#include "model/member/QVBinderMember.h"
#include "testing/QvTracerTesting.h"
#include "testing/TestTime.h"
#include "testing/fakes/ModelScenarioServer.h"
#include "testing/fakes/OpenBinderScenario.h"

namespace {

constexpr char kTodoScenarioBinder[] = "BTODOS00000000000000001";
const std::vector<std::string> kTodoScenarioOnce = {"ok"};

class TodoModelScenario : public qvtest::OpenBinderScenario {
 protected:
  TodoModelScenario() : OpenBinderScenario("todos.textproto", kTodoScenarioBinder) {}
  std::shared_ptr<QVFile> TopFile(const std::string& name) {
    QVEntityList<QVFile> files;
    EXPECT_TRUE(scenario_.loop.RunUntil([&] { return !(files = handle_->filesInFolder(nullptr)).empty(); }));
    for (const auto& file : files) {
      if (file->name() == name) return file;
    }
    ADD_FAILURE() << "no top file " << name;
    return nullptr;
  }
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

TEST_F(TodoModelScenario, ATodosReferenceAndAssigneeEachAnsweredOnce) {
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return imp().todos().size() == 2; }));
  const auto flowModel = QVFlowModel::initWithFlow(imp().todos()[1]);
  const std::shared_ptr<QVFile> file = TopFile("Top file");
  ASSERT_TRUE(file);
  std::optional<QVEntityList<QVReference>> made;
  EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) {
    made = flowModel->createReferenceWithPagesOrFiles(QVEntityList<QVEntryBase>{file}, done);
  }),
            kTodoScenarioOnce);
  ASSERT_TRUE(made);
  EXPECT_FALSE(made->empty());
  EXPECT_EQ(scenario_.Arrived("BOARD_REQUEST_UPDATE_TODO_ATTACHMENT").size(), 1u);

  std::shared_ptr<QVBinderMember> bob;
  for (const auto& member : imp().members().value_or(QVEntityList<QVBinderMember>())) {
    if (member->userId() == "U0000000000000000000002") bob = member;
  }
  ASSERT_TRUE(bob);
  EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) { flowModel->assignFlowToMember(bob, done); }),
            kTodoScenarioOnce);
  EXPECT_EQ(scenario_.Arrived("BOARD_REQUEST_SET_TODO_ASSIGNEE").size(), 1u);
}

TEST_F(TodoModelScenario, AFilesFlowDeletedAsATodoDeletesTheFileOnce) {
  const std::shared_ptr<QVFile> file = TopFile("Converted");
  ASSERT_TRUE(file);
  const std::shared_ptr<QVFlow> flow = file->flow();
  ASSERT_TRUE(flow);
  // The core reports every flow as no to-do of its own: the flow model of
  // the deletion finds the file.
  EXPECT_EQ(flow->todoType(), QVFlow::kTodoTypeInvalid);
  EXPECT_EQ(flow->type(), QVFlow::kTypeFile);
  EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) { imp().deleteTodo(flow, done); }),
            kTodoScenarioOnce);
  EXPECT_EQ(scenario_.Arrived("BOARD_REQUEST_DELETE_PAGE_GROUP").size(), 1u);
}

// The model sends a copy of a voice comment's recording, which goes with the
// upload's final answer; the server takes the file as the comment's media,
// and the comment's media then reads as the server's, never the copy: a
// binder's comment and a to-do's.
TEST_F(TodoModelScenario, AVoiceCommentsMediaReadsAsTheServersOnceUploaded) {
  const std::string folder = qvtest::FreshTestFolder("todo-voice");
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return imp().todos().size() == 2; }));
  const auto flowModel = QVFlowModel::initWithFlow(imp().todos()[0]);
  ASSERT_TRUE(flowModel->todoModel());
  struct Row {
    const char* where;
    std::function<void(const std::string& path, QVEntryBase::Completion)> send;
    std::function<std::shared_ptr<QVComment>()> made;
  };
  const std::vector<Row> rows = {
      {"binder",
       [&](const std::string& path, QVEntryBase::Completion done) {
         imp().allComments();
         imp().createVoiceComment(path, 3, "", nullptr, done);
       },
       [&]() -> std::shared_ptr<QVComment> {
         const QVEntityList<QVComment> comments = imp().allComments();
         return comments.empty() ? nullptr : comments.back();
       }},
      {"to-do",
       [&](const std::string& path, QVEntryBase::Completion done) {
         flowModel->todoModel()->createCommentWithMediaPath(
             path, 3, [done](const QVErrorOpt& error, const std::shared_ptr<QVComment>&) { done(error); });
       },
       [&]() -> std::shared_ptr<QVComment> {
         const QVEntityList<QVComment> comments = flowModel->todoModel()->comments();
         return comments.empty() ? nullptr : comments.back();
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.where);
    const std::string voice = folder + "/" + row.where + ".m4a";
    const std::string bytes = std::string("recorded on the ") + row.where;
    std::ofstream(voice, std::ios::binary) << bytes;
    EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) { row.send(voice, done); }),
              kTodoScenarioOnce);
    std::shared_ptr<QVComment> comment;
    ASSERT_TRUE(scenario_.loop.RunUntil([&] { return (comment = row.made()) != nullptr; }));
    std::string path;
    const bool shown = scenario_.Eventually([&] {
      path = scenario_.FetchedPath([&](auto done) { comment->fetchMediaPathWithProgressHandler(nullptr, done); });
      return qvtest::ReadFile(path) == bytes;
    });
    EXPECT_TRUE(shown) << path << (std::filesystem::exists(path) ? "" : " (no such file)");
    EXPECT_EQ(qvtest::ReadFile(voice), bytes) << "the user's own recording";
  }
}

}  // namespace
