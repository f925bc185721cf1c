#include "transport/websocket/CWebSocketHandOver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "testing/TestTime.h"

namespace {

using std::chrono::milliseconds;

// A hand-over made and driven on a thread of its own, counting hand-overs.
class HandOverOnThread {
 public:
  HandOverOnThread() {
    thread_.Start();
    thread_.Invoke([&] { hand_over_ = std::make_unique<CWebSocketHandOver>([this] { ++handed_; }); });
  }
  ~HandOverOnThread() {
    thread_.Invoke([&] { hand_over_.reset(); });
    thread_.Stop();
  }
  void On(const std::function<void(CWebSocketHandOver&)>& f) {
    thread_.Invoke([&] { f(*hand_over_); });
  }
  int handed() const { return handed_; }

 private:
  QvThread thread_{"hand-over-test"};
  std::unique_ptr<CWebSocketHandOver> hand_over_;
  std::atomic<int> handed_{0};
};

// Messages cross at the pause that finds no frame half read; with part of a
// frame waiting they wait for it, but no longer than a mebibyte of reading.
TEST(CWebSocketHandOver, HandsOverAtAPauseUnlessAFrameIsHalfRead) {
  struct Case {
    const char* name;
    int messages;
    size_t bytes;
    bool frame_in_progress;
    int handed;
  } cases[] = {
      {"nothing reported", 0, 1000, false, 0},
      {"whole frames only", 2, 1000, false, 1},
      {"a frame half read", 2, 1000, true, 0},
      {"a mebibyte read meanwhile", 2, CWebSocketHandOver::kMaxHeldBytes, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandOverOnThread h;
    // Counted on the hand-over's thread at the pause itself: a held message's
    // timer (two milliseconds) may fire as soon as the thread is free.
    int handed_at_pause = -1;
    h.On([&](CWebSocketHandOver& hand_over) {
      for (int i = 0; i < c.messages; ++i) hand_over.AddMessage();
      hand_over.AddBytes(c.bytes);
      hand_over.OnReadPause(c.frame_in_progress);
      handed_at_pause = h.handed();
    });
    EXPECT_EQ(handed_at_pause, c.handed);
  }
}

// Held messages cross once the hold's time is up, even if the frame's rest
// never comes; a connection that ended meanwhile holds nothing to hand over.
TEST(CWebSocketHandOver, HeldMessagesCrossWhenTheTimeIsUp) {
  HandOverOnThread held;
  held.On([](CWebSocketHandOver& hand_over) {
    hand_over.AddMessage();
    hand_over.OnReadPause(true);
    hand_over.OnReadPause(true);  // one timer for the hold
  });
  qvtest::PollUntil([&] { return held.handed() > 0; }, milliseconds(5000));
  held.On([](CWebSocketHandOver&) {});
  EXPECT_EQ(held.handed(), 1);

  HandOverOnThread reset;
  reset.On([](CWebSocketHandOver& hand_over) {
    hand_over.AddMessage();
    hand_over.OnReadPause(true);
    hand_over.Reset();
  });
  std::this_thread::sleep_for(milliseconds(CWebSocketHandOver::kMaxHoldMs * 25));
  reset.On([](CWebSocketHandOver&) {});
  EXPECT_EQ(reset.handed(), 0);
}

}  // namespace
