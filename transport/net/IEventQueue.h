// Units of work posted to a task thread, and the queue they are posted to.
#pragma once

namespace QVSE_ {

// Owned by the queue from a successful post until it has fired and been
// destroyed with OnDestorySelf.
class IEvent {
 public:
  // Runs the work on the task thread; the code is not looked at.
  virtual int OnEventFire() = 0;
  virtual void OnDestorySelf() { delete this; }
  virtual ~IEvent() = default;
};

class IEventQueue {
 public:
  // 0 when queued; otherwise the event has been destroyed already.
  virtual int PostEvent(IEvent* event) = 0;
  // Not supported by the queues here: -1, the event stays with the caller.
  virtual int SendEvent(IEvent* event) = 0;
  virtual int GetPendingEventsCount() = 0;
  virtual ~IEventQueue() = default;
};

}  // namespace QVSE_
