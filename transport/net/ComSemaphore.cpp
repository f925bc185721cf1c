/*
 * Wraps an unnamed POSIX semaphore shared by the threads of one process. Lock takes one count,
 * blocking at zero, and PostN adds counts singly. usable_ records whether sem_init succeeded, and
 * keeps the other methods from touching a semaphore that was never initialised.
 */
#include "transport/net/ComSemaphore.h"

#include <cerrno>

#include "base/QvTracerClient.h"
#include "transport/net/WseResult.h"
#include "transport/net/WseTrace.h"

namespace QVSE_ {

ComSemaphore::ComSemaphore(long initial_count, const char*, long) {
  usable_ = sem_init(&semaphore_, 0, static_cast<unsigned>(initial_count)) == 0;
  if (!usable_) {
    QV_MSE_WARNING("ComSemaphore::ComSemaphore, sem_init() failed! err=" << errno);
    QV_LOG_ERROR("FALSE");
  }
}

ComSemaphore::~ComSemaphore() {
  if (usable_ && sem_destroy(&semaphore_) != 0)
    QV_MSE_WARNING("ComSemaphore::~ComSemaphore, sem_destroy() failed! err=" << errno);
}

int ComSemaphore::Lock() {
  if (!usable_ || sem_wait(&semaphore_) != 0) {
    QV_MSE_WARNING("ComSemaphore::Lock, sem_wait() failed! err=" << errno);
    return kWseFailure;
  }
  return kWseOk;
}

int ComSemaphore::PostN(long count) {
  if (count < 1) {
    QV_LOG_ERROR("aCount >= 1");
    return kWseOk;
  }
  // A failure part way does not take back the posts already made.
  for (long i = 0; i < count; ++i) {
    if (!usable_ || sem_post(&semaphore_) != 0) {
      QV_MSE_WARNING("ComSemaphore::UnLock, sem_post() failed! err=" << errno);
      return kWseFailure;
    }
  }
  return kWseOk;
}

}  // namespace QVSE_
