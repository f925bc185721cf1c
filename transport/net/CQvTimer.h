// A repeating timer on the runtime thread that schedules it: every period it
// calls its sink's OnTimer on that thread. The period is the interval given
// to the first Schedule, at millisecond resolution; a later Schedule while
// scheduled only replaces the sink. Periods missed while the thread was busy
// are skipped, not made up.
//
// Threading: schedule, cancel and destroy a timer on the QvThread it runs on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "transport/net/CCmTimeValue.h"
#include "transport/net/QvThread.h"

class CQvTimer;

class CQvTimerSink {
 public:
  virtual void OnTimer(CQvTimer* timer) = 0;

 protected:
  ~CQvTimerSink() = default;
};

class CQvTimer : public QvMessageHandler {
 public:
  CQvTimer();
  ~CQvTimer() override;
  CQvTimer(const CQvTimer&) = delete;
  CQvTimer& operator=(const CQvTimer&) = delete;

  // Starts the timer on the calling QvThread (sink must stay alive while
  // scheduled). 0; kWseNullPointer for a null sink; kWseFailure when the
  // calling thread is not a QvThread (the timer stays idle).
  int Schedule(CQvTimerSink* sink, const QVSE_::CCmTimeValue& interval, unsigned long unused = 0);
  // Stops the timer; the sink is kept. Returns 0.
  int Cancel();

  bool IsScheduled() const { return scheduled_; }
  std::chrono::milliseconds Period() const { return period_; }
  // Live timers in the process.
  static int LiveCount() { return s_live.load(); }

 private:
  using Clock = std::chrono::steady_clock;
  void OnMessage(QvMessage& msg) override;
  void Arm();

  static std::atomic<int> s_live;

  bool scheduled_ = false;
  CQvTimerSink* sink_ = nullptr;
  QvThread* thread_ = nullptr;  // while scheduled
  std::chrono::milliseconds period_{0};
  Clock::time_point due_;
  uint32_t generation_ = 0;  // tells the messages of an earlier schedule apart
};
