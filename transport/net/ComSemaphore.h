// A counting semaphore (one unnamed POSIX semaphore). Nothing in the product
// creates one; it is part of the media runtime's interface.
#pragma once

#include <semaphore.h>

namespace QVSE_ {

class ComSemaphore {
 public:
  // name and max_count have no effect.
  explicit ComSemaphore(long initial_count = 0, const char* name = nullptr, long max_count = 0x7FFFFFFF);
  ~ComSemaphore();
  ComSemaphore(const ComSemaphore&) = delete;
  ComSemaphore& operator=(const ComSemaphore&) = delete;

  // Waits for a count; 0, or kWseFailure (2) when the wait fails.
  int Lock();
  int UnLock() { return PostN(1); }
  // Posts count times; 0, or 2 at the first failing post. A count below 1
  // posts nothing and returns 0.
  int PostN(long count);

 private:
  sem_t semaphore_;
  bool usable_ = false;
};

}  // namespace QVSE_
