// A condition variable that waits with a CWseMutex. The caller holds the
// mutex around Wait; a wait may end without a signal (a spurious wake-up), so
// callers check their own condition in a loop.
#pragma once

#include <pthread.h>

#include "transport/net/CCmTimeValue.h"

class CWseMutex;

namespace QVSE_ {

class ComConditionVariable {
 public:
  // mutex must outlive the condition variable.
  explicit ComConditionVariable(CWseMutex& mutex);
  ~ComConditionVariable();
  ComConditionVariable(const ComConditionVariable&) = delete;
  ComConditionVariable& operator=(const ComConditionVariable&) = delete;

  // 0, or kWseFailure (2).
  int Signal();
  int Broadcast();
  // Waits at most timeout (null: without limit). 0 after a wake-up (or an
  // interrupted wait), kWseTimedOut when the deadline passed, 2 on failure.
  int Wait(const CCmTimeValue* timeout);
  // The same, until the absolute time of day deadline.
  int WaitUntil(const CCmTimeValue& deadline);

 private:
  CWseMutex& mutex_;
  pthread_cond_t condition_;
};

}  // namespace QVSE_
