// The first-in first-out queue of a container's server requests, of which at
// most the head is in flight: handed to the server or the resource manager
// with its answer not yet processed. The in-flight flag, not a lock, keeps
// the queue to one request at a time. Items are named by their request's
// sequence. Main thread only.
#pragma once

#include <cstddef>
#include <list>
#include <string>

#include "core/request/RequestQueueItem.h"

class QVRequestQueue {
 public:
  // Appends a copy; false (logged, nothing queued) for an item without
  // request, which the queue could never name.
  bool Append(const RequestQueueItem& item);
  // Null when the queue is empty; valid until the queue changes.
  const RequestQueueItem* Head() const { return items_.empty() ? nullptr : &items_.front(); }

  void SetInFlight() { in_flight_ = true; }
  bool InFlight() const { return in_flight_; }

  // The head's answer was processed: clears in flight and removes the head
  // when the sequence is its own. Any other sequence is logged and leaves the
  // queue as it was, in flight cleared all the same.
  void RemoveHead(const std::string& sequence);
  // Removes the first item with the sequence, searching from the head. Only
  // the head's removal clears in flight: the head stays in flight while a
  // later item is taken out (a cancelled upload), so it is never sent twice.
  void RemoveAny(const std::string& sequence);
  // The head goes again: in flight cleared, every item kept. A sequence that
  // is not the head's is logged.
  void Rollback(const std::string& sequence);
  // The head becomes the same request that another sender has in flight
  // already (under that sender's sequence) and counts as in flight, so it is
  // not sent a second time. False, nothing changed, for a null request, an
  // empty queue or one in flight.
  bool AdoptHead(const ClientRequestPtr& request);

  std::size_t size() const { return items_.size(); }
  // Head first.
  const std::list<RequestQueueItem>& Items() const { return items_; }
  bool empty() const { return items_.empty(); }

 private:
  // False, with the line that says why, when the sequence does not name the
  // head; verb is "remove" or "rollback".
  bool IsHead(const std::string& sequence, const char* verb) const;

  std::list<RequestQueueItem> items_;
  bool in_flight_ = false;
};
