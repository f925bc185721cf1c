/*
 * Create starts a POSIX thread and blocks on an event that ThreadProc signals between the init
 * hook and the run hook. The event exists only for that handshake, while the handle is kept for
 * Join and Terminate.
 */
#include "transport/net/BaseThread.h"

#include "base/QvTracerClient.h"
#include "transport/net/ComEvent.h"
#include "transport/net/WseResult.h"
#include "transport/net/WseTrace.h"

namespace QVSE_ {

BaseThread::~BaseThread() {
  delete start_event_;
}

int BaseThread::Create(unsigned type, unsigned flags) {
  QV_MSE_INFO("aType=" << type << " aFlag=" << flags);
  if (flags != TF_JOINABLE && flags != TF_DETACHED) {
    QV_LOG_ERROR("aFlag == TF_JOINABLE || aFlag == TF_DETACHED");
    return kWseNotSupported;
  }
  type_ = type;
  flags_ = flags;
  if (start_event_) {
    QV_LOG_ERROR("!m_pEvent4Start");
    delete start_event_;
  }
  start_event_ = new ComEvent(0, 0);
  // Every exit below calls this, so the pointer is null again once Create returns.
  auto forget_event = [this] {
    delete start_event_;
    start_event_ = nullptr;
  };
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error != 0) {
    QV_MSE_ERROR("pthread_attr_init() failed! err=" << error);
    forget_event();
    return kWseFailure;
  }
  error = pthread_attr_setdetachstate(&attributes,
                                      flags == TF_DETACHED ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE);
  if (error != 0) {
    QV_MSE_ERROR("pthread_attr_setdetachstate() failed! err=" << error);
    pthread_attr_destroy(&attributes);
    forget_event();
    return kWseFailure;
  }
  error = pthread_create(&tid_, &attributes, &BaseThread::ThreadProc, this);
  // The attributes are needed only during the pthread_create call, so they are released before its
  // result is examined.
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    QV_MSE_ERROR("pthread_create() failed! err=" << error);
    // A failed pthread_create leaves the id's contents undefined.
    tid_ = 0;
    forget_event();
    return kWseFailure;
  }
  handle_ = tid_;
  // An OnThreadInit that waits for the creating thread would deadlock here.
  start_event_->Wait(nullptr);
  forget_event();
  return kWseOk;
}

void* BaseThread::ThreadProc(void* argument) {
  auto* thread = static_cast<BaseThread*>(argument);
  if (!thread) {
    QV_LOG_ERROR("pThread");
    return nullptr;
  }
  // This must come before the signal, so that what it sets up is ready when Create returns.
  thread->OnThreadInit();
  if (thread->start_event_) {
    thread->start_event_->Signal();
  } else {
    QV_LOG_ERROR("pThread->m_pEvent4Start");
  }
  thread->OnThreadRun();
  return nullptr;
}

int BaseThread::Join() {
  // Blocks until OnThreadRun has returned or the thread was cancelled.
  const int error = pthread_join(handle_, nullptr);
  if (error == 0) return kWseOk;
  QV_LOG_ERROR("BaseThread::Join, pthread_join() failed! err=%d", error);
  return kWseFailure;
}

int BaseThread::Terminate() {
  // The result is a pthread error number, not one of the kWse codes that Join returns.
  return pthread_cancel(handle_);
}

int BaseThread::Destory() {
  QV_MSE_INFO("BaseThread::Destory");
  // The object must come from new, and the caller must not touch it afterwards.
  delete this;
  return kWseOk;
}

}  // namespace QVSE_
