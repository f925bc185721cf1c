/*
 * Turns the pthread results into kWseOk or kWseFailure; a TryLock that finds the mutex held
 * elsewhere also answers kWseFailure.
 */
#include "transport/net/CWseMutex.h"

#include "transport/net/WseResult.h"

int CWseMutex::Lock() {
  return pthread_mutex_lock(&GetMutexType()) == 0 ? kWseOk : kWseFailure;
}

int CWseMutex::UnLock() {
  return pthread_mutex_unlock(&GetMutexType()) == 0 ? kWseOk : kWseFailure;
}

int CWseMutex::TryLock() {
  return pthread_mutex_trylock(&GetMutexType()) == 0 ? kWseOk : kWseFailure;
}
