// A task thread: a loop that fires its due timers and the events other
// threads post to it, at most 5 events per pass, until it is stopped.
//
// Threading: any thread may post to GetEventQueue(). The timer queue has no
// lock: schedule and cancel timers only on the task thread itself (from an
// event or a timer handler). A timer scheduled while the loop waits for
// events without limit is noticed when the next event arrives.
#pragma once

#include <atomic>

#include "transport/net/BaseThread.h"
#include "transport/net/EventQueueBase.h"
#include "transport/net/IEventQueue.h"
#include "transport/net/TimerQueueBase.h"

namespace QVSE_ {

class ComTaskThread : public BaseThread {
 public:
  ComTaskThread() = default;
  // Deletes the timer queue and destroys the events still queued, unfired.
  ~ComTaskThread() override;

  // Posts the stop event and refuses later posts; does not wait. 0. The
  // events posted before the call fire first, in the order posted; one posted
  // while it runs may fire or be destroyed unfired.
  int Stop(CCmTimeValue* timeout) override;
  void OnThreadInit() override;
  void OnThreadRun() override;
  IEventQueue* GetEventQueue() override { return &event_queue_; }
  // Exists once the thread has started.
  ITimerQueue* GetTimerQueue() override { return timer_queue_; }

 private:
  friend class StopThreadEvent;

  TimerQueueBase* timer_queue_ = nullptr;
  EventQueueUsingConditionVariable event_queue_;
  std::atomic<bool> stop_flag_{true};
};

// Ends the loop of the task thread it is fired on.
class StopThreadEvent : public IEvent {
 public:
  explicit StopThreadEvent(ComTaskThread* thread) : thread_(thread) {}
  int OnEventFire() override;

 private:
  ComTaskThread* thread_;
};

}  // namespace QVSE_
