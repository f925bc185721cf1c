// The frames a web socket client has queued for sending, each whole (header
// and payload in one buffer) with the count already written; the head is the
// frame being written. Used on one thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

class CWebSocketSendQueue {
 public:
  // Appends a frame; an empty one is ignored.
  void Push(std::string frame);
  bool Empty() const { return frames_.empty(); }
  // The unsent rest of the head frame (empty when the queue is).
  std::string_view Head() const;
  // Marks count bytes of the head as sent; removes it once complete.
  void Consume(size_t count);
  // True when the head frame is partly written: nothing may go before its rest.
  bool HeadStarted() const { return !frames_.empty() && frames_.front().sent > 0; }
  // Drops every frame except a partly written head.
  void DropAllButStartedHead();
  // The bytes of all queued frames not yet sent.
  uint64_t UnsentBytes() const { return unsent_; }
  void Clear();

 private:
  struct Frame {
    std::string bytes;
    size_t sent = 0;
  };
  std::deque<Frame> frames_;
  uint64_t unsent_ = 0;
};
