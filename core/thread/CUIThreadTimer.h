// A repeating timer whose ticks run on the main loop (MainLoop::Current()).
#pragma once

#include <mutex>

#include "platform/MainLoop.h"

namespace quorvel {

class CUIThreadTimer;

// Receives the ticks of a CUIThreadTimer on the main thread.
class IUITimerSink {
 public:
  virtual ~IUITimerSink() = default;
  virtual void OnTimer(CUIThreadTimer* timer) = 0;
};

// Made with new and never deleted by its owner: after Cancel the timer deletes
// itself on the main loop, so the owner forgets its pointer once it has called
// Cancel.
class CUIThreadTimer {
 public:
  CUIThreadTimer() = default;
  CUIThreadTimer(const CUIThreadTimer&) = delete;
  CUIThreadTimer& operator=(const CUIThreadTimer&) = delete;

  // Calls sink->OnTimer(this) on the main thread every "interval" milliseconds,
  // the first time one interval from now. OnTimer runs under the timer's lock.
  // The sink must stay alive until Cancel returns. Scheduling again restarts
  // the timer with the new sink and interval.
  void Schedule(IUITimerSink* sink, int interval);
  // Stops the ticks, also from inside OnTimer, and keeps the timer for a
  // later Schedule: a timer with nothing to watch does not wake the loop.
  void Pause();
  bool IsScheduled();
  // Any thread, also from inside OnTimer. Called on another thread, it waits
  // for a running OnTimer to return; afterwards OnTimer is not called again.
  void Cancel();

 protected:
  // Only the timer itself deletes it, on the main loop, never during OnTimer.
  virtual ~CUIThreadTimer();

 private:
  void Tick();

  std::recursive_mutex mutex_;  // recursive so that OnTimer may cancel its own timer
  IUITimerSink* sink_ = nullptr;
  std::shared_ptr<MainLoop> loop_;  // the loop it ticks on; null when never scheduled
  MainLoop::TimerId timerId_ = 0;
  bool ticking_ = false;  // timerId_ runs on loop_
  bool cancelled_ = false;
};

}  // namespace quorvel
