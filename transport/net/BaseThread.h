// A POSIX thread wrapper: Create starts the thread and returns once the new
// thread has run OnThreadInit; the thread then runs OnThreadRun and ends.
//
// Threading: Create, Join and Terminate from the thread that owns the
// object; destroy it after the thread has ended (join a joinable one first).
#pragma once

#include <pthread.h>

#include "transport/net/CCmTimeValue.h"

namespace QVSE_ {

class ComEvent;
class IEventQueue;
class ITimerQueue;

inline constexpr unsigned TF_JOINABLE = 1;
inline constexpr unsigned TF_DETACHED = 2;

class BaseThread {
 public:
  BaseThread() = default;
  virtual ~BaseThread();
  BaseThread(const BaseThread&) = delete;
  BaseThread& operator=(const BaseThread&) = delete;

  // type is only logged; flags TF_JOINABLE or TF_DETACHED. 0 started; -1 for
  // other flags; kWseFailure when the thread could not be made.
  virtual int Create(unsigned type, unsigned flags);
  // Asks the thread to end; timeout is not read.
  virtual int Stop(CCmTimeValue* timeout) = 0;
  // Runs on the new thread before Create returns.
  virtual void OnThreadInit() {}
  virtual void OnThreadRun() = 0;
  virtual IEventQueue* GetEventQueue() { return nullptr; }
  virtual ITimerQueue* GetTimerQueue() { return nullptr; }

  // Waits for a joinable thread's end: 0, or kWseFailure.
  int Join();
  // Cancels the thread (POSIX cancellation); the call's result.
  int Terminate();
  // Deletes the object: 0.
  int Destory();

  pthread_t GetThreadId() const { return tid_; }

 private:
  static void* ThreadProc(void* thread);

  pthread_t tid_ = 0;
  pthread_t handle_ = static_cast<pthread_t>(-1);
  unsigned type_ = 0;
  unsigned flags_ = 0;
  ComEvent* start_event_ = nullptr;  // only while Create waits
};

}  // namespace QVSE_
