/*
 * Wraps a POSIX condition variable whose waits release the mutex given at construction and hold it
 * again on return. Wait turns a timeout into an absolute time of day and hands it to WaitUntil;
 * without one it blocks until woken. Failed pthread calls are logged and answered with
 * kWseFailure, except in the constructor and destructor, which can only log.
 */
#include "transport/net/ComConditionVariable.h"

#include <cerrno>

#include "base/QvTracerClient.h"
#include "transport/net/CWseMutex.h"
#include "transport/net/WseResult.h"
#include "transport/net/WseTrace.h"

namespace QVSE_ {

ComConditionVariable::ComConditionVariable(CWseMutex& mutex) : mutex_(mutex) {
  // Null attributes select the realtime clock, so deadlines must be times of day, as GetTimeOfDay
  // gives them.
  const int error = pthread_cond_init(&condition_, nullptr);
  if (error != 0) {
    QV_MSE_WARNING("ComConditionVariable::ComConditionVariable, pthread_cond_init() failed! err=" << error);
    QV_LOG_ERROR("FALSE");
  }
}

ComConditionVariable::~ComConditionVariable() {
  const int error = pthread_cond_destroy(&condition_);
  if (error != 0)
    QV_MSE_WARNING("ComConditionVariable::~ComConditionVariable, pthread_cond_destroy() failed! err=" << error);
}

int ComConditionVariable::Signal() {
  const int error = pthread_cond_signal(&condition_);
  if (error == 0) return kWseOk;
  QV_MSE_WARNING("ComConditionVariable::Signal, pthread_cond_signal() failed! err=" << error);
  return kWseFailure;
}

int ComConditionVariable::Broadcast() {
  const int error = pthread_cond_broadcast(&condition_);
  if (error == 0) return kWseOk;
  QV_MSE_WARNING("ComConditionVariable::Broadcast, pthread_cond_broadcast() failed! err=" << error);
  return kWseFailure;
}

int ComConditionVariable::Wait(const CCmTimeValue* timeout) {
  if (!timeout) {
    const int error = pthread_cond_wait(&condition_, &mutex_.GetMutexType());
    if (error == 0) return kWseOk;
    QV_MSE_WARNING("ComConditionVariable::Wait, pthread_cond_wait() failed! err=" << error);
    return kWseFailure;
  }
  return WaitUntil(CCmTimeValue::GetTimeOfDay() + *timeout);
}

int ComConditionVariable::WaitUntil(const CCmTimeValue& deadline) {
  timespec at{0, 0};  // a deadline before 1970 has passed
  if (deadline > CCmTimeValue::s_tvZero) {
    at.tv_sec = static_cast<time_t>(deadline.GetSec());
    // Microseconds become nanoseconds: 500,000 gives 500,000,000. The result must stay below
    // 1,000,000,000, or the timed wait rejects it.
    at.tv_nsec = static_cast<long>(deadline.GetUsec() * 1000);
  }
  const int error = pthread_cond_timedwait(&condition_, &mutex_.GetMutexType(), &at);
  // The pthread call returns its error directly and does not use errno.
  if (error == 0 || error == EINTR) return kWseOk;
  if (error == ETIMEDOUT) return kWseTimedOut;
  QV_MSE_WARNING("ComConditionVariable::Wait, pthread_cond_timedwait() failed! err=" << error);
  return kWseFailure;
}

}  // namespace QVSE_
