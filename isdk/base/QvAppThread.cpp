#include "QvAppThread.h"

#include "MainLoop.h"
#include "QvTracerClient.h"

// One queued message. It holds a reference to its object, and the record until
// the handler takes it, so that a message that is dropped, by the stopped
// object or by a loop that ends first, releases both.
struct QvAppThread::Delivery {
  Delivery(QvAppThread* target, unsigned int message, long wparam, long lparam, Payload record)
      : target(target), message(message), wparam(wparam), lparam(lparam), record(std::move(record)) {
    target->Retain();
  }
  ~Delivery() {
    record.reset();
    target->Release();
  }
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;

  void Deliver() {
    if (target->IsStopped()) return;
    if (record) lparam = reinterpret_cast<long>(record.release());
    target->MainThreadHelperProc(message, wparam, lparam);
  }

  QvAppThread* const target;
  const unsigned int message;
  const long wparam;
  long lparam;
  Payload record;
};

bool QvAppThread::Create() {
  QV_LOG_INFO_OBJ(this, "");
  CriticalSectionScope hold(m_lock);
  stopped_ = false;
  return true;
}

bool QvAppThread::Stop() {
  QV_LOG_INFO_OBJ(this, "");
  CriticalSectionScope hold(m_lock);
  stopped_ = true;
  return true;
}

bool QvAppThread::IsStopped() {
  CriticalSectionScope hold(m_lock);
  return stopped_;
}

bool QvAppThread::PostMessage(unsigned int message, long wparam, long lparam) {
  return Post(message, wparam, lparam, Payload(nullptr, nullptr));
}

bool QvAppThread::PostTask(std::function<void()> task) {
  if (IsStopped()) return false;
  const std::shared_ptr<MainLoop> loop = MainLoop::Current();
  if (!loop) {
    QV_SLOG_ERROR("no main loop, task dropped");
    return false;
  }
  Retain();
  // The reference is given back by whichever copy of the holder goes last, so
  // a task that never runs still releases the object.
  auto hold = std::shared_ptr<QvAppThread>(this, [](QvAppThread* self) { self->Release(); });
  loop->Post([hold, task = std::move(task)] {
    if (!hold->IsStopped()) task();
  });
  return true;
}

bool QvAppThread::Post(unsigned int message, long wparam, long lparam, Payload record) {
  if (IsStopped()) return false;
  const std::shared_ptr<MainLoop> loop = MainLoop::Current();
  if (!loop) {
    QV_SLOG_ERROR("no main loop, message %u dropped", message);
    return false;
  }
  // Shared because a loop task must be copyable; the last copy ends the delivery.
  auto delivery = std::make_shared<Delivery>(this, message, wparam, lparam, std::move(record));
  loop->Post([delivery] { delivery->Deliver(); });
  return true;
}
