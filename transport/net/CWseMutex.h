// The media engine's lock: the foundation's recursive lock (the owning thread
// may lock it again and unlocks as often) with result codes, and a scoped
// guard for it.
#pragma once

#include <pthread.h>

#include "base/CriticalSectionLock.h"

class CWseMutex {
 public:
  CWseMutex() = default;
  virtual ~CWseMutex() = default;
  CWseMutex(const CWseMutex&) = delete;
  CWseMutex& operator=(const CWseMutex&) = delete;

  // 0 on success, kWseFailure (2) when the POSIX call fails.
  int Lock();
  int UnLock();
  int TryLock();
  // For a condition variable that waits with this mutex.
  pthread_mutex_t& GetMutexType() { return *lock_.GetMutexType(); }

 private:
  CriticalSectionLock lock_;
};

// Locks the mutex for the guard's lifetime (when the lock succeeded).
template <class Mutex>
class CWseMutexGuardT {
 public:
  explicit CWseMutexGuardT(Mutex& mutex) : mutex_(&mutex), locked_(mutex.Lock() == 0) {}
  virtual ~CWseMutexGuardT() {
    if (locked_) mutex_->UnLock();
    locked_ = false;
  }
  CWseMutexGuardT(const CWseMutexGuardT&) = delete;
  CWseMutexGuardT& operator=(const CWseMutexGuardT&) = delete;

 private:
  Mutex* mutex_;
  bool locked_;
};
