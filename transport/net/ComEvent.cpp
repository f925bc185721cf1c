/*
 * Builds an event from a mutex, a condition variable and two kinds of memory: signalled_ keeps a
 * signal for later waits, and releases_ counts wake-ups given to present waiters. Signal and Pulse
 * change these, and WaitLocked consumes them, all under the mutex taken by Locked.
 */
#include "transport/net/ComEvent.h"

#include "base/QvTracerClient.h"
#include "transport/net/WseResult.h"

namespace QVSE_ {

ComEvent::ComEvent(signed char manual_reset, signed char initially_signalled, const char*)
    : condition_(mutex_), manual_reset_(manual_reset ? 1 : 0), signalled_(initially_signalled ? 1 : 0) {}

template <typename Step>
int ComEvent::Locked(Step step) {
  const int locked = mutex_.Lock();
  if (locked != kWseOk) {
    QV_LOG_ERROR("WSE_SUCCEEDED(rv)");
    return locked;
  }
  const int result = step();
  mutex_.UnLock();
  return result;
}

int ComEvent::Wait(const CCmTimeValue* timeout) {
  return Locked([&] { return WaitLocked(timeout); });
}

int ComEvent::WaitLocked(const CCmTimeValue* timeout) {
  int result = kWseOk;
  if (signalled_) {
    if (!manual_reset_) signalled_ = 0;
  } else {
    // The deadline is fixed once, so wake-ups that let nobody through do not prolong the wait.
    const CCmTimeValue deadline = timeout ? CCmTimeValue::GetTimeOfDay() + *timeout : CCmTimeValue::s_tvMax;
    ++waiters_;
    for (;;) {
      result = timeout ? condition_.WaitUntil(deadline) : condition_.Wait(nullptr);
      // A release counts even when the deadline passed while it was given.
      if (releases_ > 0) {
        --releases_;
        result = kWseOk;
        break;
      }
      if (manual_reset_ && signalled_) {
        result = kWseOk;
        break;
      }
      if (result != kWseOk) break;  // timed out or failed; a plain wake-up waits again
    }
    --waiters_;
  }
  return result;
}

int ComEvent::Release(bool every) {
  // With three waiters and one release pending, two are idle: every raises releases_ to 3, a
  // single release to 2.
  const int64_t idle = waiters_ - releases_;
  if (idle <= 0) return kWseOk;
  releases_ += every ? idle : 1;
  return every ? condition_.Broadcast() : condition_.Signal();
}

int ComEvent::Signal() {
  return Locked([&] {
    if (manual_reset_) {
      signalled_ = 1;
      return condition_.Broadcast();
    }
    // When every waiter already has a release, the signal is stored for the next Wait.
    if (waiters_ > releases_) return Release(false);
    signalled_ = 1;
    return kWseOk;
  });
}

int ComEvent::Pulse() {
  return Locked([&] {
    const int result = Release(manual_reset_ != 0);
    // Woken waiters pass through releases_, so clearing signalled_ before they run does not hold
    // them back.
    signalled_ = 0;
    return result;
  });
}

}  // namespace QVSE_
