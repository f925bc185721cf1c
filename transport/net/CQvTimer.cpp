/*
 * The timer runs on delayed messages to itself: Arm posts one for the due time, and OnMessage sets
 * the next due time, arms again and then calls the sink. Each message carries the generation of
 * its schedule.
 */
#include "transport/net/CQvTimer.h"

#include "base/QvTracerClient.h"
#include "transport/net/WseResult.h"

std::atomic<int> CQvTimer::s_live{0};

CQvTimer::CQvTimer() {
  QV_LOG_INFO("CQvTimer lref=%d", ++s_live);
}

CQvTimer::~CQvTimer() {
  QV_LOG_INFO("CQvTimer),lref=%d", s_live.load());
  Cancel();
  --s_live;
}

int CQvTimer::Schedule(CQvTimerSink* sink, const QVSE_::CCmTimeValue& interval, unsigned long) {
  if (!sink) {
    QV_LOG_ERROR("pSink");
    return kWseNullPointer;
  }
  sink_ = sink;
  if (scheduled_) return kWseOk;  // the period stays
  thread_ = QvThread::Current();
  if (!thread_) {
    QV_LOG_ERROR("no runtime thread to schedule on");
    return kWseFailure;
  }
  // Millisecond resolution: whole milliseconds of the microseconds.
  period_ = std::chrono::milliseconds(interval.GetSec() * 1000 + interval.GetUsec() / 1000);
  // A negative interval acts as zero and fires once.
  if (period_.count() < 0) period_ = std::chrono::milliseconds(0);
  due_ = Clock::now() + period_;
  scheduled_ = true;
  // Messages still carrying the previous number are ignored by OnMessage.
  ++generation_;
  Arm();
  return kWseOk;
}

int CQvTimer::Cancel() {
  QV_LOG_INFO("");
  if (scheduled_) {
    thread_->Clear(this);
    thread_ = nullptr;
    scheduled_ = false;
    QV_LOG_INFO("Timer cancelled");
  }
  return kWseOk;
}

void CQvTimer::Arm() {
  // Rounding up keeps the message from being posted for a moment before the due time.
  const auto delay = std::chrono::ceil<std::chrono::milliseconds>(due_ - Clock::now());
  thread_->PostDelayed(static_cast<int>(delay.count()), this, generation_);
}

void CQvTimer::OnMessage(QvMessage& msg) {
  if (!scheduled_ || msg.message_id != generation_) return;
  if (period_.count() > 0) {
    // With a 20 ms period, a firing due at 100 and handled at 145 moves on to 160. Counting from
    // the due time avoids drift.
    const Clock::time_point now = Clock::now();
    // Missed periods are skipped: the next firing is the first boundary after now.
    do due_ += period_;
    while (due_ <= now);
    Arm();
  } else {
    scheduled_ = false;  // a zero period fires once
    thread_ = nullptr;
  }
  // The sink comes last, when the state is already settled, so it can cancel or reschedule from
  // inside OnTimer.
  sink_->OnTimer(this);
}
