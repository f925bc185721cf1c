/*
 * Edits a list of queued requests together with the flag that marks the head as sent. Append and
 * AdoptHead turn away null requests, so the other methods read a sequence without a null check.
 * RemoveHead and Rollback clear the flag first and then let IsHead judge the sequence, while
 * RemoveAny clears it only when the match is the head.
 */
#include "core/request/QVRequestQueue.h"

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"

bool QVRequestQueue::Append(const RequestQueueItem& item) {
  if (!item.request) {
    QV_LOG_ERROR("queue item without request");
    return false;
  }
  items_.push_back(item);
  return true;
}

bool QVRequestQueue::IsHead(const std::string& sequence, const char* verb) const {
  if (sequence.empty()) {
    QV_LOG_ERROR("empty sequence");
    return false;
  }
  if (items_.empty()) {
    QV_LOG_ERROR("empty queue item, sequence to %s=%s", verb, sequence.c_str());
    return false;
  }
  const std::string& head = items_.front().request->sequence();
  if (head != sequence) {
    QV_LOG_ERROR("first queue item sequence=%s, sequence to %s=%s", head.c_str(), verb, sequence.c_str());
    return false;
  }
  return true;
}

void QVRequestQueue::RemoveHead(const std::string& sequence) {
  in_flight_ = false;
  if (IsHead(sequence, "remove")) items_.pop_front();
}

void QVRequestQueue::RemoveAny(const std::string& sequence) {
  if (sequence.empty()) {
    QV_LOG_ERROR("empty sequence");
    return;
  }
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->request->sequence() != sequence) continue;
    // Has to come before the erase, which invalidates the iterator and gives the list a new begin.
    if (it == items_.begin()) in_flight_ = false;
    items_.erase(it);
    return;
  }
  QV_LOG_ERROR("sequence to remove not found:%s", sequence.c_str());
}

bool QVRequestQueue::AdoptHead(const ClientRequestPtr& request) {
  // Replacing a head in flight would change the sequence by which its answer is matched.
  if (!request || items_.empty() || in_flight_) return false;
  items_.front().request = request;
  in_flight_ = true;
  return true;
}

void QVRequestQueue::Rollback(const std::string& sequence) {
  in_flight_ = false;
  // Called for its log line alone; the result is not needed because no item is removed.
  IsHead(sequence, "rollback");
}
