/*
 * Wraps a pthread mutex made recursive at construction, so that Enter and Leave merely forward and
 * the mutex itself keeps its owner and depth.
 */
#include "base/CriticalSectionLock.h"

CriticalSectionLock::CriticalSectionLock() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex_, &attributes);
  // An initialised mutex no longer needs its attributes.
  pthread_mutexattr_destroy(&attributes);
}

CriticalSectionLock::~CriticalSectionLock() {
  pthread_mutex_destroy(&mutex_);
}

void CriticalSectionLock::Enter() {
  pthread_mutex_lock(&mutex_);
}

void CriticalSectionLock::Leave() {
  pthread_mutex_unlock(&mutex_);
}

pthread_mutex_t* CriticalSectionLock::GetMutexType() {
  return &mutex_;
}
