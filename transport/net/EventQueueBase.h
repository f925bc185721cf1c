// The pending events of a task thread, in posting order, and the queue that
// other threads post to: EventQueueBase keeps the list (its caller holds the
// queue), EventQueueUsingConditionVariable guards it with a mutex and wakes
// the task thread waiting for events.
//
// Threading: EventQueueBase is not locked. EventQueueUsingConditionVariable
// may be posted to from any thread; one thread (the task thread) pops.
#pragma once

#include <list>

#include "transport/net/CCmTimeValue.h"
#include "transport/net/CWseMutex.h"
#include "transport/net/ComConditionVariable.h"
#include "transport/net/IEventQueue.h"

namespace QVSE_ {

class EventQueueBase : public IEventQueue {
 public:
  using EventList = std::list<IEvent*>;

  // Destroys the pending events unfired.
  ~EventQueueBase() override;

  // Appends the event: 0. A null event or a stopped queue: 2 (a refused
  // event is destroyed at once).
  int PostEvent(IEvent* event) override;
  int SendEvent(IEvent* event) override;
  int GetPendingEventsCount() override { return size_; }

  // Moves up to max events, in order, to the end of events; stores the count
  // left in *remaining when given. 0, or 2 when nothing was pending.
  int PopPendingEvents(EventList& events, unsigned max, unsigned* remaining);
  // Takes the first event. 0, or 2 when nothing was pending.
  int PopOnePendingEvent(IEvent*& event, unsigned* remaining);
  // Fires the event and destroys it; 0 whatever the event answered (2 for null).
  static int ProcessOneEvent(IEvent* event);
  static int ProcessEvents(const EventList& events);
  // Destroys every pending event without firing it.
  void DestoryPendingEvents();
  // From now on every post is refused.
  void SetStopFlag() { stopped_ = true; }

 protected:
  EventList events_;
  int size_ = 0;
  bool stopped_ = false;
};

class EventQueueUsingConditionVariable : public EventQueueBase {
 public:
  EventQueueUsingConditionVariable();

  int PostEvent(IEvent* event) override;
  int GetPendingEventsCount() override;
  // Waits up to timeout (null: without limit) while nothing is pending, then
  // pops up to max events into events: 0, or 2 when still nothing is pending.
  int PopOrWaitPendingEvents(EventList& events, const CCmTimeValue* timeout, unsigned max);
  void SetStopFlag();
  void DestoryPendingEvents();

 private:
  CWseMutex mutex_;
  ComConditionVariable condition_;
};

}  // namespace QVSE_
