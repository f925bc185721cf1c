/*
 * Keeps posted events in a list with a separate count, and hands them to the consumer in batches
 * by moving list nodes. The base class does the list work without locking; the derived class takes
 * its mutex around the same operations and adds the wait and the wake-up. An event ends in
 * OnDestorySelf whether it fired, was refused or was still pending at the end.
 */
#include "transport/net/EventQueueBase.h"

#include "base/QvTracerClient.h"
#include "transport/net/WseResult.h"
#include "transport/net/WseTrace.h"

namespace QVSE_ {

// Runs the base version without a lock, since the derived class's mutex is already gone by now.
EventQueueBase::~EventQueueBase() {
  DestoryPendingEvents();
}

int EventQueueBase::PostEvent(IEvent* event) {
  if (!event) {
    QV_LOG_ERROR("aEvent");
    return kWseFailure;
  }
  if (stopped_) {
    QV_LOG_WARN("EventQueueBase::PostEvent, has been stopped.");
    event->OnDestorySelf();
    return kWseFailure;
  }
  events_.push_back(event);
  ++size_;
  return kWseOk;
}

int EventQueueBase::SendEvent(IEvent*) {
  return kWseNotSupported;
}

int EventQueueBase::PopPendingEvents(EventList& events, unsigned max, unsigned* remaining) {
  if (!events.empty()) QV_LOG_ERROR("aEvents.empty()");
  if (max == 0) QV_LOG_ERROR("aMaxCount > 0");
  if (events_.empty()) return kWseFailure;
  if (static_cast<unsigned>(size_) > max) {
    auto end = events_.begin();
    std::advance(end, max);
    // Moves the nodes without copying. With 8 pending and max 5, end is the sixth event, five move
    // over and size_ becomes 3.
    events.splice(events.end(), events_, events_.begin(), end);
    size_ -= static_cast<int>(max);
  } else {
    events.splice(events.end(), events_);
    size_ = 0;
  }
  if (remaining) *remaining = static_cast<unsigned>(size_);
  return kWseOk;
}

int EventQueueBase::PopOnePendingEvent(IEvent*& event, unsigned* remaining) {
  if (event) QV_LOG_ERROR("!aEvent");
  QV_LOG_INFO(" m_dwSize=%d ", size_);
  if (events_.empty()) return kWseFailure;
  event = events_.front();
  events_.pop_front();
  --size_;
  if (remaining) *remaining = static_cast<unsigned>(size_);
  return kWseOk;
}

int EventQueueBase::ProcessOneEvent(IEvent* event) {
  if (!event) {
    QV_LOG_ERROR("aEvent");
    return kWseFailure;
  }
  event->OnEventFire();
  event->OnDestorySelf();
  return kWseOk;
}

// The list still holds the pointers afterwards, now to destroyed events, so the caller must clear
// it before using it again.
int EventQueueBase::ProcessEvents(const EventList& events) {
  for (IEvent* event : events) ProcessOneEvent(event);
  return kWseOk;
}

void EventQueueBase::DestoryPendingEvents() {
  for (IEvent* event : events_) event->OnDestorySelf();
  events_.clear();
  size_ = 0;
}

EventQueueUsingConditionVariable::EventQueueUsingConditionVariable() : condition_(mutex_) {}

int EventQueueUsingConditionVariable::PostEvent(IEvent* event) {
  int result;
  {
    CWseMutexGuardT<CWseMutex> guard(mutex_);
    result = EventQueueBase::PostEvent(event);
  }
  if (result != kWseOk) return result;
  // Signalled after the guard is released, so the woken thread need not wait for this one to let
  // go of the mutex.
  condition_.Signal();
  return kWseOk;
}

int EventQueueUsingConditionVariable::GetPendingEventsCount() {
  CWseMutexGuardT<CWseMutex> guard(mutex_);
  return size_;
}

// Wakes nobody: a thread already waiting sleeps on until a post or its timeout.
void EventQueueUsingConditionVariable::SetStopFlag() {
  CWseMutexGuardT<CWseMutex> guard(mutex_);
  EventQueueBase::SetStopFlag();
}

void EventQueueUsingConditionVariable::DestoryPendingEvents() {
  CWseMutexGuardT<CWseMutex> guard(mutex_);
  EventQueueBase::DestoryPendingEvents();
}

int EventQueueUsingConditionVariable::PopOrWaitPendingEvents(EventList& events, const CCmTimeValue* timeout,
                                                             unsigned max) {
  CWseMutexGuardT<CWseMutex> guard(mutex_);
  if (events_.empty()) {
    // Waits once, not in a loop. After a timeout or a wake-up with nothing queued, the pop below
    // returns kWseFailure and the caller decides whether to come back.
    const int result = condition_.Wait(timeout);
    if (result != kWseOk && result != kWseTimedOut)
      QV_MSE_ERROR("m_Events is not empty. nSize=" << size_ << " rv=" << result);
  }
  return PopPendingEvents(events, max, nullptr);
}

}  // namespace QVSE_
