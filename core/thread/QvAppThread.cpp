#include "core/thread/QvAppThread.h"

#include "base/QvTracerClient.h"
#include "platform/MainLoop.h"

// One queued message. It holds a reference to its object, and the record until
// the handler takes it, so that a message that is dropped, by the stopped
// object or by a loop that ends first, releases both.
struct QvAppThread::Delivery {
  Delivery(QvAppThread* target, unsigned int message, long wparam, long lparam, Payload record,
           std::function<void()> task = {})
      : target(target),
        message(message),
        wparam(wparam),
        lparam(lparam),
        record(std::move(record)),
        task(std::move(task)) {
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
    if (task) {
      task();
      return;
    }
    if (record) lparam = reinterpret_cast<long>(record.release());
    target->MainThreadHelperProc(message, wparam, lparam);
  }

  QvAppThread* const target;
  const unsigned int message;
  const long wparam;
  long lparam;
  Payload record;
  std::function<void()> task;  // a posted task runs in place of the handler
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
  return Enqueue(std::make_shared<Delivery>(this, 0, 0, 0, Payload(nullptr, nullptr), std::move(task)));
}

bool QvAppThread::Post(unsigned int message, long wparam, long lparam, Payload record) {
  // Shared because a loop task must be copyable; the last copy ends the delivery.
  return Enqueue(std::make_shared<Delivery>(this, message, wparam, lparam, std::move(record)));
}

bool QvAppThread::Enqueue(std::shared_ptr<Delivery> delivery) {
  if (IsStopped()) return false;
  const std::shared_ptr<MainLoop> loop = MainLoop::Current();
  if (!loop) {
    QV_SLOG_ERROR("no main loop, message %u dropped", delivery->message);
    return false;
  }
  loop->Post([delivery] { delivery->Deliver(); });
  return true;
}
