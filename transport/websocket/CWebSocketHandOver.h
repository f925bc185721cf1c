// When the messages a web socket received cross to its observer, whose
// OnReceivedAll passes them on to another thread together: at a pause in the
// socket's reads, unless part of a frame waits for its rest. The messages
// before it then wait for it too, for at most a mebibyte of reading or
// kMaxHoldMs: a stream of large messages crosses a few times per mebibyte
// instead of once per message, and a frame whose rest is slow to come delays
// the messages before it by two milliseconds at most.
//
// Threading: make, use and destroy it on one QvThread (its timer runs there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "transport/net/QvThread.h"

class CWebSocketHandOver : private QvMessageHandler {
 public:
  static constexpr size_t kMaxHeldBytes = 1024 * 1024;
  static constexpr int kMaxHoldMs = 2;

  // hand_over is called for each hand-over, on the thread the object was made on.
  explicit CWebSocketHandOver(std::function<void()> hand_over);
  ~CWebSocketHandOver() override = default;
  CWebSocketHandOver(const CWebSocketHandOver&) = delete;
  CWebSocketHandOver& operator=(const CWebSocketHandOver&) = delete;

  // A message was reported to the observer; bytes came from the socket.
  void AddMessage() { ++messages_; }
  void AddBytes(size_t bytes) { bytes_ += bytes; }
  // The socket's reads paused; frame_in_progress: part of a frame waits.
  void OnReadPause(bool frame_in_progress);
  // The connection ended: the observer passes on what it holds by itself.
  void Reset();

 private:
  void HandOver();
  void OnMessage(QvMessage& msg) override;

  std::function<void()> hand_over_;
  QvThread* const thread_;  // null off a QvThread: every pause hands over
  size_t messages_ = 0;     // reported since the last hand-over
  size_t bytes_ = 0;        // read since the last hand-over
  bool timer_armed_ = false;
  uint32_t serial_ = 0;  // the id of the armed timer's message; older ones are stale
};
