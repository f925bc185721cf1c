/*
 * Runs queued tasks one by one on a single worker thread. Push adds a task under the mutex and
 * wakes Loop; Stop raises the flag and joins once Loop has emptied the queue.
 */
#include "core/net/TaskThread.h"

#include "base/QvTracerClient.h"

namespace quorvel {

TaskThread::TaskThread() : m_thread([this] { Loop(); }) {}

TaskThread::~TaskThread() { Stop(); }

void TaskThread::Stop() {
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_bStop = true;
  }
  m_wake.notify_all();
  // After the first join the thread is no longer joinable, so the destructor may follow an
  // explicit Stop.
  if (m_thread.joinable()) m_thread.join();
}

bool TaskThread::Push(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_bStop) {
      QV_LOG_ERROR("enqueue on stopped ThreadPool");
      return false;
    }
    m_tasks.push_back(std::move(task));
  }
  m_wake.notify_one();
  return true;
}

void TaskThread::Loop() {
  std::unique_lock<std::mutex> hold(m_mutex);
  for (;;) {
    m_wake.wait(hold, [this] { return m_bStop || !m_tasks.empty(); });
    if (m_tasks.empty()) return;  // stopped, and nothing left to run
    std::function<void()> task = std::move(m_tasks.front());
    m_tasks.pop_front();
    // Unlocked while the task runs, so other threads, and the task itself, can queue more.
    hold.unlock();
    task();
    hold.lock();
  }
}

}  // namespace quorvel
