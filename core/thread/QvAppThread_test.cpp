/*
 * Checks how QvAppThread delivers, drops and counts its messages, using subclasses that record
 * what their handler receives and report their destruction. The fixture owns the first reference
 * to a Recorder and installs a PlainMainLoop; a test posts messages or tasks, then RunQueued
 * drives the loop on the test's own thread. The reference count, the destroyed flag and the number
 * of deleted records together show whether a message released what it held, whether it was
 * delivered, refused at the post, dropped after Stop or destroyed with its loop.
 */
#include "core/thread/QvAppThread.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/object/Singleton.h"
#include "platform/PlainMainLoop.h"

namespace {

using namespace std::chrono_literals;

struct Message {
  unsigned int message;
  long wparam;
  long lparam;
  std::thread::id thread;
};

class Recorder : public QvAppThread {
 public:
  explicit Recorder(bool* destroyed) : destroyed_(destroyed) {}
  // One means that only the owner's reference is left; each message still queued adds one.
  int RefCount() {
    CriticalSectionScope hold(m_lock);
    return m_refCount;
  }
  std::vector<Message> received;

 protected:
  ~Recorder() override { *destroyed_ = true; }
  long MainThreadHelperProc(unsigned int message, long wparam, long lparam) override {
    received.push_back({message, wparam, lparam, std::this_thread::get_id()});
    return 0;
  }

 private:
  bool* destroyed_;
};

// A record whose deletion is counted.
struct Record {
  explicit Record(int* deleted) : deleted(deleted) {}
  ~Record() { ++*deleted; }
  int* deleted;
};

class QvAppThreadTest : public testing::Test {
 protected:
  void SetUp() override { MainLoop::Install(loop_); }
  // A test that gave up the owner's reference itself leaves destroyed_ set; releasing again would
  // then touch a deleted object.
  void TearDown() override {
    MainLoop::Install(nullptr);
    if (!destroyed_) object_->Release();
  }
  // Delivers everything queued so far.
  void RunQueued() {
    // The quit goes to the end of the queue, so whatever was posted earlier runs before it. This
    // lets a test call RunQueued more than once.
    loop_->Post([this] { loop_->Quit(); });
    const MainLoop::TimerId watchdog = loop_->StartTimer(10s, [this] {
      ADD_FAILURE() << "the loop did not quit";
      loop_->Quit();
    });
    loop_->Run();
    loop_->CancelTimer(watchdog);
  }

  std::shared_ptr<PlainMainLoop> loop_ = std::make_shared<PlainMainLoop>();
  bool destroyed_ = false;
  Recorder* object_ = new Recorder(&destroyed_);
  int recordsDeleted_ = 0;
};

TEST_F(QvAppThreadTest, DeliversOnTheLoopThreadWhileCreated) {
  ASSERT_TRUE(object_->Create());
  EXPECT_TRUE(object_->PostMessage(1125, 7, 42));
  RunQueued();
  ASSERT_EQ(object_->received.size(), 1u);
  const Message& m = object_->received[0];
  EXPECT_EQ(m.message, 1125u);
  EXPECT_EQ(m.wparam, 7);
  EXPECT_EQ(m.lparam, 42);
  EXPECT_EQ(m.thread, std::this_thread::get_id());
  EXPECT_EQ(object_->RefCount(), 1);
}

TEST_F(QvAppThreadTest, DropsWhatIsPostedBeforeCreateAndFreesItsRecord) {
  EXPECT_FALSE(object_->PostMessage(1, 0, 0));
  EXPECT_FALSE(object_->PostMessage(2, 0, std::make_unique<Record>(&recordsDeleted_)));
  EXPECT_EQ(recordsDeleted_, 1);
  ASSERT_TRUE(object_->Create());  // a later Create does not revive them
  RunQueued();
  EXPECT_TRUE(object_->received.empty());
  EXPECT_EQ(object_->RefCount(), 1);
}

TEST_F(QvAppThreadTest, StopDropsMessagesStillQueuedAndLaterOnes) {
  ASSERT_TRUE(object_->Create());
  EXPECT_TRUE(object_->PostMessage(1, 0, 0));
  EXPECT_TRUE(object_->PostMessage(2, 0, std::make_unique<Record>(&recordsDeleted_)));
  // The owner's reference plus one for each of the two queued messages.
  EXPECT_EQ(object_->RefCount(), 3);
  ASSERT_TRUE(object_->Stop());
  EXPECT_FALSE(object_->PostMessage(3, 0, std::make_unique<Record>(&recordsDeleted_)));
  RunQueued();
  EXPECT_TRUE(object_->received.empty());
  // The record of message 3 goes when its post is refused, that of message 2 when the loop drops
  // its delivery.
  EXPECT_EQ(recordsDeleted_, 2);
  EXPECT_EQ(object_->RefCount(), 1);
}

TEST_F(QvAppThreadTest, TheHandlerTakesOverADeliveredRecord) {
  ASSERT_TRUE(object_->Create());
  auto record = std::make_unique<Record>(&recordsDeleted_);
  // The address is kept because the unique_ptr is empty after the move.
  const Record* sent = record.get();
  EXPECT_TRUE(object_->PostMessage(1130, 5, std::move(record)));
  RunQueued();
  ASSERT_EQ(object_->received.size(), 1u);
  EXPECT_EQ(object_->received[0].wparam, 5);
  EXPECT_EQ(reinterpret_cast<const Record*>(object_->received[0].lparam), sent);
  EXPECT_EQ(recordsDeleted_, 0);
  // Recorder stores lparam without freeing it, so the ownership the handler took over ends here.
  delete reinterpret_cast<Record*>(object_->received[0].lparam);
}

TEST_F(QvAppThreadTest, MessagesOfOnePostingThreadArriveInOrder) {
  ASSERT_TRUE(object_->Create());
  constexpr int kThreads = 4, kPosts = 500;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([this, t] {
      // The message number names the posting thread and wparam counts its posts. Posts of
      // different threads may interleave freely, but for each thread the values must come out as
      // 0, 1, 2 and so on, which the next array checks.
      for (long i = 0; i < kPosts; ++i) ASSERT_TRUE(object_->PostMessage(t, i, 0));
    });
  }
  // Joining first puts all 2000 messages in the queue ahead of the quit that RunQueued posts.
  for (auto& poster : posters) poster.join();
  RunQueued();
  ASSERT_EQ(object_->received.size(), size_t(kThreads * kPosts));
  std::vector<long> next(kThreads, 0);
  for (const Message& m : object_->received) ASSERT_EQ(m.wparam, next[m.message]++);
}

TEST_F(QvAppThreadTest, QueuedMessagesKeepTheObjectAliveUntilTheLastIsDelivered) {
  ASSERT_TRUE(object_->Create());
  bool aliveBetween = false, goneAfter = false;
  ASSERT_TRUE(object_->PostMessage(1, 0, 0));
  // The probes sit between and after the messages. Once the owner has released, two references
  // remain: the first probe runs with one left and finds the object alive, the second runs after
  // message 2 has given up the last.
  loop_->Post([&] { aliveBetween = !destroyed_; });
  ASSERT_TRUE(object_->PostMessage(2, 0, 0));
  loop_->Post([&] { goneAfter = destroyed_; });
  object_->Release();  // the owner lets go while both messages are queued
  EXPECT_FALSE(destroyed_);
  RunQueued();
  EXPECT_TRUE(aliveBetween);
  EXPECT_TRUE(goneAfter);
}

TEST_F(QvAppThreadTest, WithoutALoopNothingIsQueuedAndTheRecordIsFreed) {
  ASSERT_TRUE(object_->Create());
  // Done after Create, so that the refusal comes from the absent loop and not from the stopped
  // state.
  MainLoop::Install(nullptr);
  EXPECT_FALSE(object_->PostMessage(1, 0, std::make_unique<Record>(&recordsDeleted_)));
  EXPECT_EQ(recordsDeleted_, 1);
  EXPECT_EQ(object_->RefCount(), 1);
}

TEST_F(QvAppThreadTest, ALoopThatEndsFirstFreesRecordAndReference) {
  ASSERT_TRUE(object_->Create());
  EXPECT_TRUE(object_->PostMessage(1, 0, std::make_unique<Record>(&recordsDeleted_)));
  MainLoop::Install(nullptr);
  // Uninstalling alone would leave the loop alive through the fixture's pointer; this reset
  // destroys it with the message still queued.
  loop_.reset();
  EXPECT_EQ(recordsDeleted_, 1);
  EXPECT_EQ(object_->RefCount(), 1);
}

// A manager as the core keeps one: shared by its owner, its destructor
// public, started at once.
class SharedManager : public QvAppThread {
 public:
  // A new object is stopped and would refuse the post in the test below, so the constructor starts
  // it.
  SharedManager(int* destroyed, int* delivered) : destroyed_(destroyed), delivered_(delivered) { Create(); }
  ~SharedManager() override { ++*destroyed_; }

 protected:
  long MainThreadHelperProc(unsigned int, long, long) override {
    ++*delivered_;
    return 0;
  }

 private:
  int* destroyed_;
  int* delivered_;
};

// The owner lets go while a message the manager posted is queued: the
// manager is not destroyed under it, and goes once the message is dropped,
// whether the loop runs it or ends first.
TEST_F(QvAppThreadTest, AManagerItsOwnerLetsGoOutlivesTheMessageQueuedForIt) {
  const struct {
    const char* name;
    bool loop_ends_first;
  } cases[] = {{"the loop runs", false}, {"the loop ends first", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a loop of its own, since the second one destroys it.
    loop_ = std::make_shared<PlainMainLoop>();
    MainLoop::Install(loop_);
    int destroyed = 0;
    int delivered = 0;
    using Owner = quorvel::Singleton<SharedManager>;
    Owner::Create(&destroyed, &delivered);
    ASSERT_TRUE(Owner::Instance()->PostMessage(1145, 0, 0));
    // From here the queued message alone keeps the manager alive. It must be dropped and not
    // delivered, hence zero deliveries but one destruction in both cases.
    Owner::Release();
    EXPECT_EQ(destroyed, 0) << "destroyed while a message was queued for it";
    if (c.loop_ends_first) {
      MainLoop::Install(nullptr);
      loop_.reset();
    } else {
      RunQueued();
    }
    EXPECT_EQ(delivered, 0) << "a message reached a manager its owner had let go";
    EXPECT_EQ(destroyed, 1);
  }
  loop_ = std::make_shared<PlainMainLoop>();
}

}  // namespace

TEST_F(QvAppThreadTest, TasksRunOnTheLoopInOrderWithMessagesAndNotOnceStopped) {
  ASSERT_TRUE(object_->Create());
  std::vector<int> order;
  EXPECT_TRUE(object_->PostTask([&] { order.push_back(1); }));
  EXPECT_TRUE(object_->PostMessage(2, 0, 0));
  EXPECT_TRUE(object_->PostTask([&] { order.push_back(3); }));
  RunQueued();
  // Tasks bypass the handler: message 2 shows up only in received, the tasks only in order.
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  ASSERT_EQ(object_->received.size(), 1u);

  // A task queued before Stop is dropped, destroyed unrun with what it holds.
  auto held = std::make_shared<int>(0);
  EXPECT_TRUE(object_->PostTask([&order, held] { order.push_back(4); }));
  ASSERT_TRUE(object_->Stop());
  EXPECT_FALSE(object_->PostTask([&] { order.push_back(5); }));
  RunQueued();
  EXPECT_EQ(order.size(), 2u);
  // While the task was queued its capture made this two; one shows that the dropped task was
  // destroyed and not just skipped.
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(object_->RefCount(), 1);
}
