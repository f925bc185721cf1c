// The base of core objects that receive work from other threads: PostMessage,
// callable from any thread, delivers a message to MainThreadHelperProc on the
// main loop (MainLoop::Current()). A new object drops every message until
// Create; Stop drops them again, also those already queued.
//
// The object's one ownership is its reference count: each queued message holds
// a reference. Owners that share it through std::shared_ptr get it from
// MakeShared, never from make_shared or a shared_ptr of their own, which would
// delete it under its queued messages.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "base/CQVObject.h"

class QvAppThread : public CQVObject {
 public:
  QvAppThread() = default;

  // A new T whose shared owners together hold one reference: when the last
  // of them lets go, the object stops (its queued messages are dropped) and
  // goes with the last message still queued, or at once when none is.
  template <class T, class... Args>
  static std::shared_ptr<T> MakeShared(Args&&... args) {
    static_assert(std::is_base_of_v<QvAppThread, T>);
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [](T* object) {
      object->Stop();
      object->Release();
    });
  }

  // Starts delivering messages.
  bool Create();
  // Stops delivering messages, also those already queued.
  bool Stop();

  // Queues MainThreadHelperProc(message, wparam, lparam) on the main loop and
  // keeps the object alive until it has run. Messages of one posting thread are
  // delivered in the order they were posted. False, with nothing queued, while
  // the object is stopped or no main loop is installed.
  bool PostMessage(unsigned int message, long wparam, long lparam);
  // Queues a task on the main loop under the same rules: dropped (and
  // destroyed unrun) while the object is stopped, the object kept alive until
  // it has run.
  bool PostTask(std::function<void()> task);
  // The same with a record that the message owns: the handler receives it as
  // lparam and takes it over; a message that is dropped instead, now or later,
  // deletes it.
  template <typename T>
  bool PostMessage(unsigned int message, long wparam, std::unique_ptr<T> record) {
    return Post(message, wparam, 0, Payload(record.release(), [](void* p) { delete static_cast<T*>(p); }));
  }

 protected:
  ~QvAppThread() override = default;

  // Runs on the main thread for each message delivered while not stopped; owns
  // what lparam points to when the message was posted with a record.
  virtual long MainThreadHelperProc(unsigned int message, long wparam, long lparam) = 0;

 private:
  using Payload = std::unique_ptr<void, void (*)(void*)>;
  struct Delivery;

  bool Post(unsigned int message, long wparam, long lparam, Payload record);
  // Queues the delivery unless stopped or no main loop is installed.
  bool Enqueue(std::shared_ptr<Delivery> delivery);
  bool IsStopped();

  bool stopped_ = true;  // guarded by m_lock
};
