/*
 * Tracks partial writes by an offset into the head frame, adjusting unsent_ with each change so
 * the total needs no walk.
 */
#include "transport/websocket/CWebSocketSendQueue.h"

void CWebSocketSendQueue::Push(std::string frame) {
  // Once at the head, an empty frame would make Head() empty while Empty() is still false.
  if (frame.empty()) return;
  unsent_ += frame.size();
  frames_.push_back(Frame{std::move(frame), 0});
}

std::string_view CWebSocketSendQueue::Head() const {
  if (frames_.empty()) return {};
  const Frame& head = frames_.front();
  return std::string_view(head.bytes).substr(head.sent);
}

void CWebSocketSendQueue::Consume(size_t count) {
  // Needs a queued frame and a count within Head().size(); any excess does not carry into the next
  // frame.
  Frame& head = frames_.front();
  head.sent += count;
  unsent_ -= count;
  if (head.sent == head.bytes.size()) frames_.pop_front();
}

void CWebSocketSendQueue::Clear() {
  frames_.clear();
  unsent_ = 0;
}

void CWebSocketSendQueue::DropAllButStartedHead() {
  const bool keep_head = HeadStarted();
  // Popping from the back spares a started head: with 3 of its 10 bytes sent, unsent_ ends at 7.
  while (frames_.size() > (keep_head ? 1u : 0u)) {
    unsent_ -= frames_.back().bytes.size() - frames_.back().sent;
    frames_.pop_back();
  }
}
