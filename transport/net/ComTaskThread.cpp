/*
 * Runs one loop that fires due timers, then sleeps in the event queue no longer than the next
 * timer allows, then fires one pass of events. Stopping travels through the same queue as an
 * event, so it takes its turn behind earlier posts. The atomic stop flag is read only between
 * passes.
 */
#include "transport/net/ComTaskThread.h"

#include "base/QvTracerClient.h"
#include "transport/net/TimerQueueOrderedList.h"
#include "transport/net/WseResult.h"

namespace QVSE_ {

namespace {
// Bounds how long a backlog can hold up timers: with 8 events pending, timers are checked again
// after the fifth.
constexpr unsigned kEventsPerPass = 5;
}

ComTaskThread::~ComTaskThread() {
  delete timer_queue_;
}

void ComTaskThread::OnThreadInit() {
  if (timer_queue_) QV_LOG_ERROR("!m_pTimerQueue");
  timer_queue_ = new TimerQueueOrderedList(nullptr);
  stop_flag_ = false;
}

void ComTaskThread::OnThreadRun() {
  while (!stop_flag_) {
    CCmTimeValue remaining = CCmTimeValue::s_tvMax;
    if (timer_queue_) timer_queue_->CheckExpire(&remaining);
    // s_tvMax means no timer is pending, and a null limit then waits until an event arrives.
    const CCmTimeValue* limit = remaining == CCmTimeValue::s_tvMax ? nullptr : &remaining;
    EventQueueBase::EventList events;
    if (event_queue_.PopOrWaitPendingEvents(events, limit, kEventsPerPass) == kWseOk) {
      // The rest of a pass still fires when one of its events is the stop event.
      for (IEvent* event : events) EventQueueBase::ProcessOneEvent(event);
    }
  }
  // The queue refuses posts from here on: one accepted after the pending events
  // were destroyed would never fire, though its poster was told it would.
  event_queue_.SetStopFlag();
  event_queue_.DestoryPendingEvents();
  QV_LOG_INFO("ComTaskThread::OnThreadRun, End.");
}

int ComTaskThread::Stop(CCmTimeValue*) {
  QV_LOG_INFO("m_Tid=%llu m_stopp=%d", static_cast<unsigned long long>(GetThreadId()), stop_flag_.load() ? 1 : 0);
  // Must come before SetStopFlag: a closed queue would refuse the stop event, and a loop waiting
  // without limit would not wake.
  if (event_queue_.PostEvent(new StopThreadEvent(this)) != kWseOk)
    QV_LOG_ERROR("ComTaskThread::Stop, PostEvent Failed");
  event_queue_.SetStopFlag();
  QV_LOG_INFO("m_Tid=%llu is stopped", static_cast<unsigned long long>(GetThreadId()));
  return kWseOk;
}

int StopThreadEvent::OnEventFire() {
  QV_LOG_INFO("");
  QV_LOG_INFO("m_bStopFlag=%d", thread_->stop_flag_.exchange(true) ? 1 : 0);
  QV_LOG_INFO("End ");
  return kWseOk;
}

}  // namespace QVSE_
