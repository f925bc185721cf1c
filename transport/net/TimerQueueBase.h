// Timers of a task thread: handlers due at a time, once or every interval.
// TimerQueueBase holds the rules (scheduling, firing, skipping missed
// periods); a derived class keeps the nodes ordered by expiry.
//
// Threading: none; schedule, cancel and check a queue on one thread (a task
// thread's own). Handlers and their arguments are not owned.
#pragma once

#include "transport/net/CCmTimeValue.h"

namespace QVSE_ {

class ITimerHandler {
 public:
  // now: the time the queue's check took.
  virtual void OnTimeout(const CCmTimeValue& now, void* argument) = 0;

 protected:
  ~ITimerHandler() = default;
};

class IObserver {
 public:
  virtual void OnObserve(const char* topic, void* data) = 0;

 protected:
  ~IObserver() = default;
};

class ITimerQueue {
 public:
  // count: the number of firings, 0 for unlimited. 0 scheduled; 2 refused
  // (null handler; an interval of zero or less unless count is 1), or the
  // handler's earlier schedule was replaced by this one.
  virtual int ScheduleTimer(ITimerHandler* handler, void* argument, const CCmTimeValue& interval,
                            unsigned count) = 0;
  // 0 removed; 2 for a null handler or one without a timer.
  virtual int CancelTimer(ITimerHandler* handler) = 0;
  virtual ~ITimerQueue() = default;
};

class TimerQueueBase : public ITimerQueue {
 public:
  // One scheduled timer; a handler has at most one in a queue.
  struct CNode {
    ITimerHandler* handler = nullptr;
    void* argument = nullptr;
    CCmTimeValue expiry;
    CCmTimeValue interval;
    int count = 0;  // firings left; -1 unlimited
  };
  using Clock = CCmTimeValue (*)();

  // observer (may be null) hears "TimerQueue" when a timer goes into an empty
  // queue; clock gives the current time (tests pass their own).
  explicit TimerQueueBase(IObserver* observer, Clock clock = &CCmTimeValue::GetTimeOfDay);

  int ScheduleTimer(ITimerHandler* handler, void* argument, const CCmTimeValue& interval,
                    unsigned count) override;
  int CancelTimer(ITimerHandler* handler) override;
  // Fires every timer due at the time taken once on entry; *remaining (when
  // given) becomes the time to the next expiry, or s_tvMax. Returns the
  // number fired, or kWseNullPointer for a node without handler.
  int CheckExpire(CCmTimeValue* remaining = nullptr);
  // The earliest expiry, or s_tvMax when empty.
  CCmTimeValue GetEarliestTime();

 protected:
  // Ordered list operations; the caller owns the queue.
  // Inserts before the first node expiring at the same time or later,
  // removing the handler's earlier node: 1 when one was removed, else 0.
  virtual int PushNode_l(const CNode& node) = 0;
  // 0 removed, 1 not found.
  virtual int EraseNode_l(ITimerHandler* handler) = 0;
  // Inserts after nodes of earlier expiry, without the duplicate check: 0.
  virtual int RePushNode_l(const CNode& node) = 0;
  // Copies out and removes the first node: 0, or -1 when empty.
  virtual int PopFirstNode_l(CNode& node) = 0;
  // The first node's expiry: 0, or -1 when empty.
  virtual int GetEarliestTime_l(CCmTimeValue& expiry) const = 0;

 private:
  IObserver* observer_;
  Clock clock_;
};

}  // namespace QVSE_
