#include "core/thread/CUIThreadTimer.h"

#include "base/QvTracerClient.h"

namespace quorvel {

CUIThreadTimer::~CUIThreadTimer() {
  QV_SLOG_INFO("cancle time event handler");
}

void CUIThreadTimer::Schedule(IUITimerSink* sink, int interval) {
  std::lock_guard hold(mutex_);
  if (cancelled_) return;
  sink_ = sink;
  if (ticking_) loop_->CancelTimer(timerId_);
  ticking_ = false;
  loop_ = MainLoop::Current();
  if (!loop_) {
    QV_SLOG_ERROR("no main loop, the timer will not tick");
    return;
  }
  timerId_ = loop_->StartTimer(std::chrono::milliseconds(interval), [this] { Tick(); });
  ticking_ = true;
}

void CUIThreadTimer::Pause() {
  std::lock_guard hold(mutex_);
  if (ticking_) loop_->CancelTimer(timerId_);
  ticking_ = false;
}

bool CUIThreadTimer::IsScheduled() {
  std::lock_guard hold(mutex_);
  return ticking_;
}

void CUIThreadTimer::Tick() {
  std::lock_guard hold(mutex_);
  if (sink_) sink_->OnTimer(this);
}

void CUIThreadTimer::Cancel() {
  std::shared_ptr<MainLoop> loop;
  {
    std::lock_guard hold(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
    sink_ = nullptr;
    loop = std::move(loop_);  // a queued deletion must not keep the loop alive
    if (ticking_) loop->CancelTimer(timerId_);
    ticking_ = false;
  }
  if (!loop) {
    delete this;  // never ticked, so no tick can be under way
    return;
  }
  // A tick already taken off the loop, or the OnTimer that called Cancel, may
  // still be running; the loop runs the deletion after them. A loop that ends
  // first deletes the timer with its unrun tasks.
  loop->Post([self = std::shared_ptr<CUIThreadTimer>(this, [](CUIThreadTimer* timer) { delete timer; })] {});
}

}  // namespace quorvel
