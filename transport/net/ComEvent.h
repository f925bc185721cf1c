// An event object: a manual-reset event stays signalled until Pulse; an
// automatic one lets exactly one Wait pass per Signal. A Signal given while
// threads wait goes to one of them (all of them for a manual event) and is
// counted until a waiter takes it, so a waiter whose deadline is passing at
// that moment still takes it, and a spurious wake-up of the condition
// variable lets nobody through.
//
// Threading: any thread may wait, signal and pulse.
#pragma once

#include <cstdint>

#include "transport/net/CCmTimeValue.h"
#include "transport/net/CWseMutex.h"
#include "transport/net/ComConditionVariable.h"

namespace QVSE_ {

class ComEvent {
 public:
  // name has no effect.
  ComEvent(signed char manual_reset, signed char initially_signalled, const char* name = nullptr);
  ComEvent(const ComEvent&) = delete;
  ComEvent& operator=(const ComEvent&) = delete;

  // Waits until signalled, at most timeout (null: without limit). 0 when
  // signalled, kWseTimedOut when the deadline passed first, or the failing
  // step's code.
  int Wait(const CCmTimeValue* timeout);
  // Manual: signalled until Pulse, every waiter wakes. Automatic: wakes one
  // waiter, or with none waiting lets the next Wait pass.
  int Signal();
  // Wakes the current waiters (manual: all; automatic: one) and leaves the
  // event not signalled.
  int Pulse();

 protected:
  // The event's state is guarded by mutex_; condition_ wakes its waiters.
  CWseMutex mutex_;
  ComConditionVariable condition_;

 private:
  // Runs step under the event's mutex: its result, or the lock's failure.
  template <typename Step>
  int Locked(Step step);
  int WaitLocked(const CCmTimeValue* timeout);
  // Gives a wake-up to one waiter that has none yet (to all when every).
  int Release(bool every);

  int manual_reset_;
  int signalled_;
  int64_t waiters_ = 0;
  // Wake-ups given to waiters and not yet taken; never above waiters_.
  int64_t releases_ = 0;
};

}  // namespace QVSE_
