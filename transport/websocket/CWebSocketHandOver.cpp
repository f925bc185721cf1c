/*
 * At a read pause with messages counted, runs the callback at once or leaves it to a single
 * delayed message on the thread.
 */
#include "transport/websocket/CWebSocketHandOver.h"

#include <utility>

CWebSocketHandOver::CWebSocketHandOver(std::function<void()> hand_over)
    : hand_over_(std::move(hand_over)), thread_(QvThread::Current()) {}

void CWebSocketHandOver::OnReadPause(bool frame_in_progress) {
  if (messages_ == 0) {
    bytes_ = 0;
    return;
  }
  if (!frame_in_progress || bytes_ >= kMaxHeldBytes || !thread_) {
    HandOver();
    return;
  }
  if (timer_armed_) return;
  timer_armed_ = true;
  thread_->PostDelayed(kMaxHoldMs, this, serial_);
}

void CWebSocketHandOver::Reset() {
  messages_ = bytes_ = 0;
  timer_armed_ = false;
  ++serial_;
}

void CWebSocketHandOver::HandOver() {
  // Goes first so that the callback finds the counts at zero; the new serial_ also makes a delayed
  // message already posted stale, and OnMessage ignores it.
  Reset();
  hand_over_();
}

void CWebSocketHandOver::OnMessage(QvMessage& msg) {
  if (timer_armed_ && msg.message_id == serial_) HandOver();
}
