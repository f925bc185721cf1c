// A recursive mutex: a thread that holds it may Enter again and must Leave as
// often as it entered. Shared by all three deliverables.
#pragma once

#include <pthread.h>

class CriticalSectionLock {
 public:
  CriticalSectionLock();
  virtual ~CriticalSectionLock();
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

  virtual void Enter();
  virtual void Leave();
  // The native mutex, for code that must wait on it with a condition variable.
  virtual pthread_mutex_t* GetMutexType();

 private:
  pthread_mutex_t mutex_;
};

// Holds a CriticalSectionLock for the length of a scope.
class CriticalSectionScope {
 public:
  explicit CriticalSectionScope(CriticalSectionLock& lock) : lock_(lock) { lock_.Enter(); }
  ~CriticalSectionScope() { lock_.Leave(); }
  CriticalSectionScope(const CriticalSectionScope&) = delete;
  CriticalSectionScope& operator=(const CriticalSectionScope&) = delete;

 private:
  CriticalSectionLock& lock_;
};
