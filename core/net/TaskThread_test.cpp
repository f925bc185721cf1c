/*
 * Checks that the worker runs tasks in order on its own thread, hands back their results, finishes
 * its queue when it ends and refuses work afterwards.
 */
#include "core/net/TaskThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace quorvel;

TEST(TaskThreadTest, RunsTasksInOrderOffTheCallersThreadAndHandsBackResults) {
  TaskThread worker;
  std::vector<int> order;  // touched by the worker only until the last future is ready
  std::vector<std::future<std::thread::id>> ran;
  for (int i = 0; i < 50; ++i) {
    ran.push_back(worker.enqueue([&order, i] {
      order.push_back(i);
      return std::this_thread::get_id();
    }));
  }
  std::future<std::string> joined = worker.enqueue([](std::string a, int b) { return a + std::to_string(b); },
                                                   std::string("task-"), 7);
  // Waiting for the task queued last means that the 50 before it are done, so order can be read
  // without a lock.
  EXPECT_EQ(joined.get(), "task-7");
  for (auto& f : ran) EXPECT_NE(f.get(), std::this_thread::get_id());
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

TEST(TaskThreadTest, EndingRunsEveryTaskQueuedBeforeAndRefusesLaterOnes) {
  std::vector<int> order;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  {
    TaskThread worker;
    // The first task holds the thread so that the rest are still queued when it ends.
    worker.enqueue([gate] { gate.wait(); });
    for (int i = 0; i < 3; ++i) worker.enqueue([&order, i] { order.push_back(i); });
    // Stop blocks this thread, so another one has to open the gate. The 50 ms give Stop time to
    // raise its flag while three tasks still wait.
    std::thread opener([&release] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      release.set_value();
    });
    worker.Stop();
    opener.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    std::future<int> refused = worker.enqueue([] { return 1; });
    // A refused task shows only in its future, so a caller has to test valid() before get().
    EXPECT_FALSE(refused.valid());
    worker.Stop();  // a second end changes nothing
  }
  EXPECT_EQ(order.size(), 3u);
}

TEST(TaskThreadTest, DestructionWaitsForQueuedTasks) {
  int done = 0;
  {
    TaskThread worker;
    for (int i = 0; i < 5; ++i) {
      // Dropping the returned future does not wait for the task, so only the worker's destructor
      // can make the count reach 5.
      worker.enqueue([&done] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++done;
      });
    }
  }
  EXPECT_EQ(done, 5);
}

}  // namespace
