// test-label: e2e
// test-timeout: 300
// A to-do copied to another binder over the whole core against the protocol
// test server: the copy completes once and the other binder, opened, lists a
// to-do of that name while the first keeps its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/feed/QVFlow.h"
#include "testing/fakes/OpenBinderScenario.h"

namespace {

// Copies one to-do between two open binders and follows it from the completion to the server's
// request and then to the destination's list. The base fixture opens the source binder and the
// test opens the destination itself. Each stage is waited for on the loop, because the completion
// alone does not show that the destination already lists the copy.
constexpr char kMeetingBinder[] = "BMEET000000000000000001";

std::vector<std::string> NamesOf(QVBinderModelImp& binder) {
  std::vector<std::string> names;
  for (const auto& todo : binder.todos()) names.push_back(todo->name());
  return names;
}

class BinderTodoCopyScenario : public qvtest::OpenBinderScenario {
 protected:
  BinderTodoCopyScenario() : OpenBinderScenario("todos.textproto", "BTODOS00000000000000001") {}
  // Lets the second handle go before the base fixture takes down what it was opened on.
  void TearDown() override {
    other_.reset();
    OpenBinderScenario::TearDown();
  }
  std::shared_ptr<QVBinderModel> other_;
};

TEST_F(BinderTodoCopyScenario, ATodoCopiedToAnotherBinderIsListedThere) {
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return NamesOf(imp()).size() == 2; }));
  const std::shared_ptr<QVFlow> review = imp().todos()[1];
  ASSERT_EQ(review->name(), "Review");
  other_ = QVBinderModel::initWithBinderID(kMeetingBinder, nullptr);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return other_->isUptoDate(); }));
  QVBinderModelImp& destination = *other_->binderModelImp();
  // Counted beforehand, so the test needs no fixed number of to-dos in the destination, only one
  // more than before.
  const size_t before = NamesOf(destination).size();

  // A bare binder object whose binder id alone names the destination.
  const auto target = std::make_shared<QVBinder>(std::string(), std::string());
  target->setBinderId(kMeetingBinder);
  EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) { imp().copyTodo(review, target, done); }),
            std::vector<std::string>{"ok"});
  Json::Value copies;
  // The condition stores what arrived in `copies`, so the check below reads the same request that
  // ended the wait.
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return (copies = scenario_.Arrived("BOARD_REQUEST_COPY_TODOS")).size() == 1; }));
  EXPECT_EQ(copies[0]["json"]["object"]["board"]["id"].asString(), kMeetingBinder);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return NamesOf(destination).size() == before + 1; }));
  const std::vector<std::string> names = NamesOf(destination);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Review"), 1);
  EXPECT_EQ(NamesOf(imp()), (std::vector<std::string>{"Plan", "Review"}));
}

}  // namespace
