#include "transport/net/QvThread.h"
#include "testing/TestTime.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Records the messages it receives: id, time, and the thread they ran on.
class Recorder : public QvMessageHandler {
 public:
  struct Entry {
    uint32_t id;
    Clock::time_point at;
    QvThread* thread;
  };

  void OnMessage(QvMessage& msg) override {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back({msg.message_id, Clock::now(), QvThread::Current()});
    changed_.notify_all();
  }

  // Waits until count messages have arrived.
  bool WaitFor(size_t count, milliseconds timeout = milliseconds(5000)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, qvtest::Scaled(timeout), [&] { return entries_.size() >= count; });
  }

  std::vector<Entry> Entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }

  std::vector<uint32_t> Ids() {
    std::vector<uint32_t> ids;
    for (const Entry& entry : Entries()) ids.push_back(entry.id);
    return ids;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> entries_;
};

// Counts its own deletions, to show that dropped and cleared data is freed.
struct CountedData : QvMessagePayload {
  explicit CountedData(std::atomic<int>* deleted) : deleted_(deleted) {}
  ~CountedData() override { ++*deleted_; }
  std::atomic<int>* deleted_;
};

TEST(QvThreadTest, PostsRunInOrderOnTheThread) {
  QvThread thread("order");
  Recorder recorder;
  ASSERT_TRUE(thread.Start());
  for (uint32_t id = 0; id < 200; ++id) thread.Post(&recorder, id);
  ASSERT_TRUE(recorder.WaitFor(200));
  std::vector<uint32_t> expected(200);
  for (uint32_t id = 0; id < 200; ++id) expected[id] = id;
  EXPECT_EQ(recorder.Ids(), expected);
  for (const auto& entry : recorder.Entries()) EXPECT_EQ(entry.thread, &thread);
}

TEST(QvThreadTest, DelayedPostsRunAtTheirTime) {
  QvThread thread("delays");
  Recorder recorder;
  ASSERT_TRUE(thread.Start());
  Clock::time_point start = Clock::now();
  thread.PostDelayed(300, &recorder, 300);
  thread.PostDelayed(100, &recorder, 100);
  thread.PostDelayed(200, &recorder, 200);
  thread.Post(&recorder, 0);
  ASSERT_TRUE(recorder.WaitFor(4));
  EXPECT_EQ(recorder.Ids(), (std::vector<uint32_t>{0, 100, 200, 300}));
  for (const auto& entry : recorder.Entries()) {
    auto elapsed = std::chrono::duration_cast<milliseconds>(entry.at - start).count();
    EXPECT_GE(elapsed, entry.id) << "message " << entry.id << " ran early";
    // Late by a second only if it waited for something other than the CPU.
    EXPECT_LT(elapsed, entry.id + qvtest::ScaledMs(1000)) << "message " << entry.id << " ran late";
  }
}

TEST(QvThreadTest, ClearRemovesExactlyThatHandlersMessages) {
  QvThread thread("clear");
  Recorder kept, cleared;
  std::atomic<int> deleted{0};
  // Posts made before the first start wait in the queue.
  for (uint32_t id = 1; id <= 3; ++id) {
    thread.Post(&kept, id);
    thread.Post(&cleared, id, std::make_unique<CountedData>(&deleted));
    thread.PostDelayed(50, &cleared, 10 + id);
  }
  thread.Post(&kept, 9);
  EXPECT_EQ(thread.Pending(&kept), 4u);
  EXPECT_EQ(thread.Clear(&kept, 9), 1u);  // by id only
  EXPECT_EQ(thread.Clear(&cleared), 6u);
  EXPECT_EQ(deleted, 3);
  EXPECT_EQ(thread.Pending(&cleared), 0u);
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(kept.WaitFor(3));
  thread.Invoke([] {});                            // flush: anything still queued would have run by now...
  std::this_thread::sleep_for(milliseconds(100));  // ...and the cleared delayed ones were due at 50 ms
  EXPECT_EQ(kept.Ids(), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_TRUE(cleared.Ids().empty());
}

TEST(QvThreadTest, QuitJoinsAndLaterPostsAreDroppedUntilRestart) {
  QvThread thread("quit");
  Recorder recorder;
  std::atomic<int> deleted{0};
  ASSERT_TRUE(thread.Start());
  thread.Post(&recorder, 1);
  ASSERT_TRUE(recorder.WaitFor(1));
  thread.Stop();
  EXPECT_FALSE(thread.IsRunning());
  thread.Post(&recorder, 2, std::make_unique<CountedData>(&deleted));
  EXPECT_EQ(deleted, 1);  // dropped at once
  EXPECT_EQ(thread.Pending(&recorder), 0u);
  // A stopped thread starts again and serves new posts.
  ASSERT_TRUE(thread.Start());
  thread.Post(&recorder, 3);
  ASSERT_TRUE(recorder.WaitFor(2));
  EXPECT_EQ(recorder.Ids(), (std::vector<uint32_t>{1, 3}));
}

TEST(QvThreadTest, QuitFromTheThreadEndsTheLoopAfterTheCurrentMessage) {
  struct Quitter : QvMessageHandler {
    QvThread* thread = nullptr;
    std::atomic<int> ran{0};
    void OnMessage(QvMessage&) override {
      ++ran;
      thread->Quit();
    }
  } quitter;
  QvThread thread("self-quit");
  quitter.thread = &thread;
  thread.Post(&quitter);
  thread.Post(&quitter);
  ASSERT_TRUE(thread.Start());
  thread.Join();
  EXPECT_EQ(quitter.ran, 1);
  EXPECT_EQ(thread.Pending(&quitter), 1u);  // still queued, not run
}

TEST(QvThreadTest, DeletedHandlerIsNeverCalled) {
  QvThread thread("delete");
  std::atomic<int> deleted{0};
  auto recorder = std::make_unique<Recorder>();
  ASSERT_TRUE(thread.Start());
  thread.PostDelayed(50, recorder.get(), 1, std::make_unique<CountedData>(&deleted));
  recorder.reset();
  EXPECT_EQ(deleted, 1);
  std::this_thread::sleep_for(milliseconds(100));  // a surviving message would now hit freed memory
}

TEST(QvThreadTest, InvokeRunsOnTheThreadAndWaits) {
  QvThread thread("invoke");
  ASSERT_TRUE(thread.Start());
  QvThread* ran_on = nullptr;
  thread.Invoke([&] { ran_on = QvThread::Current(); });
  EXPECT_EQ(ran_on, &thread);
  EXPECT_EQ(QvThread::Current(), nullptr);
}

}  // namespace
